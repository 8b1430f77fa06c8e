import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen
import "../qml/MainFixtures.js" as Fixtures

// The real main window, menu bar and all, from the application shell: at its smallest size, and after a
// menu was opened and closed with Escape (no title stays lit), the Drive folder sheet under the toolbar,
// and a sign-in waiting for the browser, its address offered under the Drive row.
TestCase {
    id: scene
    name: "SceneWindow"
    when: windowShown
    visible: true
    width: 100
    height: 100

    property var mainWindow: null

    function save(name) {
        if (screenshotDir.length > 0)
            testSupport.saveWindow(mainWindow, screenshotDir + "/window-" + name + screenshotSuffix + ".png")
    }

    function initTestCase() {
        Fixtures.reset(scene)
        mainWindow = testSupport.appWindow("main")
        verify(mainWindow)
        mainWindow.width = mainWindow.minimumWidth
        mainWindow.height = mainWindow.minimumHeight
        tryVerify(() => mainWindow.width === mainWindow.minimumWidth && mainWindow.height === mainWindow.minimumHeight, 2000)
    }

    function test_1_smallest() {
        Fixtures.dropAndWait(scene, [Fixtures.projectFolder("Harbour Documentary", {
            "Harbour - Assembly v3": [{ name: "a.mov", size: 3000000 }],
            "Harbour - Trailer": [{ name: "b.mov", size: 1000000 }, { name: "gone.mov", missing: true }]
        })])
        // The pointer rests over the content, not over a menu title it would light.
        mouseMove(mainWindow.contentItem, 300, 300)
        wait(300)
        save("1-smallest")
    }

    function test_2_menuClosedWithEscape() {
        const bar = findChild(mainWindow.contentItem.parent, "menuBar")
        verify(bar)
        const file = bar.itemAt(0)
        const fileMenu = bar.menuAt(0)
        mouseMove(file, file.width / 2, file.height / 2)
        mouseClick(file)
        tryVerify(() => fileMenu.opened, 2000)
        wait(100)
        save("2-file-menu-open")
        keyClick(Qt.Key_Escape)
        tryVerify(() => !fileMenu.visible, 2000)
        wait(300)
        verify(!file.highlighted, "the File title stays lit")
        save("3-menu-closed")
    }

    function test_3_driveFolderSheet() {
        const drive = testHome + "/drive"
        for (const folder of ["Clients", "Personal", "Archive 2024"])
            testFiles.mkdir(drive + "/" + folder)
        testFiles.write(testHome + "/.local/share/Quillfen/engine.conf", "[quillfen]\ntype = alias\nremote = " + drive + "\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        tryVerify(() => AppState.signedIn)
        const row = findChild(mainWindow.contentItem, "driveRow")
        verify(row)
        row.browsing = true
        const picker = row.picker
        // The window is the application's, its picker of another engine: its lists do not reach here.
        tryVerify(() => picker.opened && !picker.loading, 10000)
        wait(600)
        save("4-drive-folder-sheet")
        picker.close()
        tryVerify(() => !picker.visible, 2000)
        AppState.uploadToDrive = false
        testFiles.remove(testHome + "/.local/share/Quillfen/engine.conf")
        AppState.refreshDrive()
    }

    // At the smallest width, in both wordings: the browser reportedly opened, and none could be opened.
    function test_4_signingIn() {
        testFiles.remove(testHome + "/.local/share/Quillfen/engine.conf")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        for (const noBrowser of [false, true]) {
            testDesktop.setOpenUrlFails(noBrowser)
            AppState.signIn()
            tryVerify(() => AppState.signInAddress !== undefined && AppState.signInAddress !== null, 20000)
            compare(AppState.signInBrowserOpened, !noBrowser)
            // The pointer rests over the list, not over the File title the earlier scene left it on.
            mouseMove(mainWindow.contentItem, 300, 300)
            wait(300)
            save(noBrowser ? "6-signing-in-no-browser" : "5-signing-in")
            AppState.cancelSignIn()
            tryVerify(() => !AppState.signingIn, 10000)
        }
        testDesktop.setOpenUrlFails(false)
        AppState.uploadToDrive = false
    }
}
