import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The watch panel as it fills the main window: empty, naming the folder; then with an item being
// archived, two waiting and one still changing. The archived item is held by its upload, whose remote
// is a local server that never answers, until the scene cancels it.
TestCase {
    id: scene
    name: "SceneOptionsWatch"
    visible: true
    when: windowShown
    width: 780
    height: 440

    readonly property string home: testHome
    readonly property string watchFolder: home + "/Desktop/To archive"
    readonly property string emptyProject: "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n</PremiereData>\n"

    Rectangle {
        id: sheet
        width: 780
        height: 440
        color: Theme.windowBackground
        WatchPanel {
            anchors.fill: parent
        }
    }

    function save(name) {
        wait(100)
        waitForRendering(sheet)
        if (screenshotDir.length > 0)
            grabImage(sheet).save(screenshotDir + "/" + name + screenshotSuffix + ".png")
    }

    function test_1_empty() {
        AppState.watchEnabled = true
        tryVerify(() => !AppState.looking)
        save("options-watch-empty")
        AppState.watchEnabled = false
    }

    function test_2_cards() {
        const port = testState.silentServerPort()
        testFiles.write(home + "/.local/share/Quillfen/engine.conf",
                        "[quillfen]\ntype = alias\nremote = silent:drive\n# refresh_token\n\n[silent]\ntype = sftp\n"
                        + "host = 127.0.0.1\nport = " + port + "\nuser = quillfen\npass = e5FtO2wTaqluTxEjOFiH4Qe8Qz7O\n")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        AppState.driveFolderID = "UploadFolderID"
        testFiles.write(watchFolder + "/Northwind Spring Launch - Hero Film/Hero Film.prproj", emptyProject)
        testFiles.write(watchFolder + "/Northwind Social Cutdowns/Cutdowns.prproj", emptyProject)
        testFiles.write(watchFolder + "/Festival Teaser v3.prproj", emptyProject)
        testFiles.write(watchFolder + "/Harbour Documentary/Harbour.prproj", emptyProject)
        AppState.watchEnabled = true
        tryVerify(() => AppState.watchSettling.length === 4, 10000)
        testState.advanceClock(46)
        testFiles.write(watchFolder + "/Harbour Documentary/Harbour Reel.prproj", emptyProject)
        AppState.lookAtWatchFolder()
        tryVerify(() => AppState.watchCurrent !== null && AppState.watchCurrent !== undefined
                        && AppState.watchQueued.length === 2, 10000)
        save("options-watch-cards")
        AppState.watchEnabled = false
        AppState.cancelRun()
        tryVerify(() => AppState.phase === "finished", 20000)
        AppState.done()
    }
}
