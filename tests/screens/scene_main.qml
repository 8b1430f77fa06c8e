import QtQuick
import QtTest
import Quillfen
import "../qml/MainFixtures.js" as Fixtures

// The main window's states, each from real project folders and the real state: the empty drop zone,
// the zone with files dragged over it, two groups with summaries and a warning, a run in progress under
// the floating card, and the results of a run with a clean, a warned, a failed and a cancelled project.
TestCase {
    id: scene
    name: "SceneMain"
    when: windowShown
    visible: true
    width: 780
    height: 700

    Rectangle {
        id: window
        anchors.fill: parent
        color: Theme.windowBackground
        MainView {
            id: view
            anchors.fill: parent
        }
    }

    function save(name) {
        if (screenshotDir.length > 0)
            grabImage(window).save(screenshotDir + "/main-" + name + screenshotSuffix + ".png")
    }
    function contentArea() {
        return findChild(view, "contentArea")
    }

    function init() {
        Fixtures.reset(scene)
    }

    function test_1_emptyDropZone() {
        wait(50)
        save("1-drop-zone")
    }

    function test_2_dropZoneTargeted() {
        testSupport.dragFiles(contentArea(), "enter", 390, 300, [testSupport.home + "/Anything"])
        wait(Motion.duration + 100)
        save("2-drop-zone-targeted")
        testSupport.dragFiles(contentArea(), "leave")
    }

    function test_3_twoGroups() {
        const first = Fixtures.projectFolder("Harbour Documentary", {
            "Edit/Harbour - Assembly v3": [{ name: "A001_C003.mov", size: 2400000 }, { name: "A001_C004.mov", size: 1800000 },
                                           { name: "Interview Lena.wav", size: 600000 }],
            "Edit/Harbour - Trailer": [{ name: "A001_C003.mov", size: 2400000 }, { name: "Drone 04.mp4", missing: true },
                                       { name: "Drone 05.mp4", missing: true }],
            "Social/Harbour - Square Cut": [{ name: "Square.mov", size: 900000 }, { name: "Square proxy.mov", size: 90000, proxy: true }]
        })
        const second = Fixtures.projectFolder("Client Spots 2024", {
            "Spring Spot 30s": [{ name: "spot.mov", size: 5200000 }],
            "Spring Spot 15s": [{ name: "spot15.mov", size: 2100000 }]
        })
        Fixtures.dropAndWait(scene, [first, second])
        AppState.setChecked(AppState.projects.get(4).id, false)
        wait(100)
        save("3-two-groups")
    }

    function test_4_runInProgress() {
        const folder = Fixtures.projectFolder("Harbour Documentary", {
            "Harbour - Assembly v3": [{ name: "A001_C003.mov", size: 3000000 }],
            "Harbour - Director's Cut": [{ name: "A001_C003_full.mov", size: 500e6 }, { name: "Interview Lena.wav", size: 600000 }]
        })
        Fixtures.dropAndWait(scene, [folder])
        AppState.zipArchives = true
        AppState.start()
        tryVerify(() => AppState.progress && AppState.progress.index === 1 && AppState.progress.step === "zipping", 20000,
                  "the second project is being zipped")
        wait(Motion.duration)
        save("4-run-in-progress")
        AppState.cancelRun()
        tryCompare(AppState, "phase", "finished", 20000)
    }

    function test_5_results() {
        const folder = Fixtures.projectFolder("Harbour Documentary", {
            "A Harbour - Assembly v3": [{ name: "A001_C003.mov", size: 3000000 }, { name: "Interview Lena.wav", size: 600000 }],
            "B Harbour - Trailer": [{ name: "A001_C003.mov", size: 3000000 }, { name: "Drone 04.mp4", missing: true }],
            "D Harbour - Director's Cut": [{ name: "A001_C003_full.mov", size: 500e6 }]
        })
        testSupport.writeText(folder + "/C Harbour - Old Backup.prproj", "this file was cut short")
        Fixtures.dropAndWait(scene, [folder])
        AppState.zipArchives = true
        AppState.start()
        tryVerify(() => AppState.progress && AppState.progress.index === 3 && AppState.progress.step === "zipping", 20000,
                  "the last project is being zipped")
        AppState.cancelRun()
        tryCompare(AppState, "phase", "finished", 20000)
        compare(AppState.reports.map(report => report.status), ["done", "doneWithWarnings", "failed", "cancelled"])
        // One card open, as a user checking a warning would leave it.
        const list = findChild(view, "resultsListView")
        waitForItemPolished(list)
        mouseClick(findChild(list.itemAtIndex(1), "detailsButton"))
        wait(Motion.duration + 100)
        save("5-results")
    }
}
