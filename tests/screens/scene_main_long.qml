import QtQuick
import QtTest
import Quillfen
import "../qml/MainFixtures.js" as Fixtures

// The main window at its smallest size with the longest texts a card meets: a 120-character project
// name, a deep location and the warning of a file that is not a project, in a list longer than the
// window (its scroll bar shows); then the scanning states with their spinner, and the Drive folder sheet
// under the toolbar.
TestCase {
    id: scene
    name: "SceneMainLong"
    when: windowShown
    visible: true
    width: 780
    height: 700

    Rectangle {
        id: window
        width: view.minimumWidth
        height: view.minimumHeight
        color: Theme.windowBackground
        MainView {
            id: view
            anchors.fill: parent
        }
    }

    readonly property string longName: "Harbour Documentary - Director's Cut - Festival Version with Extended Interviews, Archive Reels and Colour Grade, v12.30"

    function save(name) {
        if (screenshotDir.length > 0)
            grabImage(window).save(screenshotDir + "/main-" + name + screenshotSuffix + ".png")
    }

    function init() {
        Fixtures.reset(scene)
    }

    function test_1_longTexts() {
        compare(longName.length, 120)
        const deep = "2026/Festival Projects/Cuts/Director/Extended Versions/Final Approved"
        const projects = {}
        projects[deep + "/" + longName] = [{ name: "A001_C003.mov", size: 2400000 }, { name: "Drone 04.mp4", missing: true }]
        for (const cut of ["Assembly v3", "Trailer", "Square Cut", "Teaser"])
            projects["Edit/Harbour - " + cut] = [{ name: cut + ".mov", size: 1200000 }]
        const folder = Fixtures.projectFolder("Harbour Documentary", projects)
        testSupport.writeText(folder + "/" + deep + "/" + longName + " (copy).prproj", "this file is no project")
        Fixtures.dropAndWait(scene, [folder])
        wait(200)
        save("6-long-texts")
    }

    function test_2_lookingForProjects() {
        AppState.handleDrop(Fixtures.urls([Fixtures.projectFolder("Card Dump 2026-03-14", {})]))
        verify(AppState.scanning)
        save("7-looking-for-projects")
    }

    function test_3_stillLooking() {
        Fixtures.dropAndWait(scene, [Fixtures.projectFolder("Harbour Documentary", {
            "Harbour - Assembly v3": [{ name: "a.mov", size: 3000000 }],
            "Harbour - Trailer": [{ name: "b.mov", size: 1000000 }]
        })])
        AppState.handleDrop(Fixtures.urls([Fixtures.projectFolder("Client Spots", { "Spot 30s": [{ name: "s.mov" }] })]))
        verify(AppState.scanning)
        save("8-still-looking")
    }

    function test_4_driveFolderSheet() {
        const home = testHome
        const drive = home + "/drive"
        for (const folder of ["Clients", "Personal", "Archive 2024"])
            testFiles.mkdir(drive + "/" + folder)
        testFiles.write(home + "/.local/share/Quillfen/engine.conf", "[quillfen]\ntype = alias\nremote = " + drive + "\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        tryVerify(() => AppState.signedIn)
        const row = findChild(view, "driveRow")
        row.browsing = true
        const picker = row.picker
        tryVerify(() => picker.opened && !picker.loading && picker.folders.length === 3, 10000)
        wait(300)
        save("9-drive-folder-sheet")
        picker.close()
        tryVerify(() => !picker.visible, 2000)
        AppState.uploadToDrive = false
        testFiles.remove(home + "/.local/share/Quillfen/engine.conf")
        AppState.refreshDrive()
    }
}
