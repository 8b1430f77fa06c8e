import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The options panel in its main states, as the main window shows it under the content: upload off,
// signed in with a chosen Drive folder, signing in (also where no browser opens), and a watch-folder
// notice.
TestCase {
    id: scene
    name: "SceneOptionsPanel"
    visible: true
    when: windowShown
    width: 780
    height: 420

    Rectangle {
        id: sheet
        width: 780
        height: panel.implicitHeight + 28
        color: Theme.windowBackground
        OptionsPanel {
            id: panel
            x: 20
            y: 14
            width: parent.width - 40
            labelWidth: 92
        }
    }

    readonly property string home: testHome
    readonly property string enginePath: home + "/.local/share/Quillfen/engine.conf"

    function project(path) {
        testFiles.write(path, "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n</PremiereData>\n")
    }

    function save(name) {
        wait(80)
        waitForRendering(sheet)
        if (screenshotDir.length > 0)
            grabImage(sheet).save(screenshotDir + "/" + name + screenshotSuffix + ".png")
    }

    function initTestCase() {
        project(home + "/Jobs/Spring Campaign/Spring Campaign.prproj")
        project(home + "/Jobs/Spring Campaign/Cutdowns/Cutdowns 15s.prproj")
        AppState.addSources([Qt.resolvedUrl("file://" + home + "/Jobs/Spring Campaign")])
        tryVerify(() => !AppState.scanning && AppState.selectedCount === 2, 10000)
    }

    function test_1_uploadOff() {
        AppState.uploadToDrive = false
        save("options-upload-off")
    }

    function test_2_signedInWithFolder() {
        testFiles.write(enginePath, "[quillfen]\ntype = alias\nremote = " + home + "/drive\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        AppState.driveFolderID = "1AbCdEfGhIjKlMnOp"
        AppState.driveFolderName = "Client Archives"
        tryVerify(() => AppState.signedIn)
        save("options-signed-in")
    }

    function test_3_signingIn() {
        AppState.signOut()
        AppState.uploadToDrive = true
        AppState.signIn()
        verify(AppState.signingIn)
        // The browser reportedly opened; the address stays offered under the row all the same.
        tryVerify(() => AppState.signInAddress !== undefined && AppState.signInAddress !== null, 20000)
        verify(AppState.signInBrowserOpened)
        save("options-signing-in")
        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
    }

    function test_3b_signingInWithoutABrowser() {
        AppState.uploadToDrive = true
        testDesktop.setOpenUrlFails(true)
        AppState.signIn()
        tryVerify(() => AppState.signInAddress !== undefined && AppState.signInAddress !== null, 20000)
        save("options-signing-in-no-browser")
        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
        testDesktop.setOpenUrlFails(false)
    }

    function test_4_watchNotice() {
        AppState.uploadToDrive = false
        testDesktop.answerOpenPanel([home + "/Archives"])
        testFiles.mkdir(home + "/Archives/Incoming")
        AppState.chooseOutputPanel()
        AppState.watchPath = home + "/Desktop/To archive"
        AppState.watchEnabled = true
        testDesktop.answerOpenPanel([home + "/Archives/Incoming"])
        AppState.chooseWatchFolderPanel()
        verify(AppState.watchNotice !== undefined && AppState.watchNotice !== null)
        save("options-watch-notice")
        AppState.watchEnabled = false
        AppState.resetOutput()
    }

    // The size limit on, in a locale with a decimal comma chosen while the application runs.
    function test_5_limitInAnotherLocale() {
        AppState.watchEnabled = false
        AppState.limitSize = true
        AppState.limitGB = 2.5
        testState.changeLocale("de_DE")
        tryCompare(findChild(panel, "limitField"), "text", "2,5")
        save("options-limit-locale")
        testState.changeLocale("en_US")
    }

    // During a run the main view disables the whole panel: every text, the switch and the boxes read
    // disabled, the Drive folder's name and the output path too.
    function test_6_disabledDuringRun() {
        testFiles.write(enginePath, "[quillfen]\ntype = alias\nremote = " + home + "/drive\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        AppState.zipArchives = true
        AppState.driveFolderID = "1AbCdEfGhIjKlMnOp"
        AppState.driveFolderName = "Client Archives"
        tryVerify(() => AppState.signedIn)
        panel.enabled = false
        save("options-disabled")
        panel.enabled = true
    }
}
