import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The settings window's content at its own size, signed in, with the client group open and a secret
// typed; then as the window shows it again after closing; then a sign-in started here waiting for the
// browser, with uploading off, in both wordings of its address; then one that failed, with its error.
TestCase {
    id: scene
    name: "SceneOptionsSettings"
    visible: true
    when: windowShown
    width: 460
    height: 520

    SettingsView {
        id: view
    }

    function save(name) {
        // Past the disclosure chevron's turn.
        wait(400)
        waitForRendering(view)
        if (screenshotDir.length > 0)
            grabImage(view).save(screenshotDir + "/" + name + screenshotSuffix + ".png")
    }

    function test_1_closed() {
        save("options-settings")
    }

    function test_2_clientGroupOpen() {
        testFiles.write(testHome + "/.local/share/Quillfen/engine.conf", "[quillfen]\ntype = alias\nremote = /tmp\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.googleClientID = "1234567890-abcdefghijkl.apps.googleusercontent.com"
        view.showAdvanced = true
        view.secret = "not a real secret"
        save("options-settings-client")
    }

    // Closing the window puts the view back as a new one: the next opening shows the group folded and,
    // opened, an empty secret field.
    function test_3_reopened() {
        view.showAdvanced = true
        view.secret = "typed, never saved"
        view.startAfresh()
        save("options-settings-reopened")
        view.showAdvanced = true
        save("options-settings-reopened-client")
        view.showAdvanced = false
    }

    function test_4_signingIn() {
        testFiles.remove(testHome + "/.local/share/Quillfen/engine.conf")
        AppState.refreshDrive()
        AppState.uploadToDrive = false
        for (const noBrowser of [false, true]) {
            testDesktop.setOpenUrlFails(noBrowser)
            AppState.signIn()
            tryVerify(() => AppState.signInAddress !== undefined && AppState.signInAddress !== null, 20000)
            compare(AppState.signInBrowserOpened, !noBrowser)
            save(noBrowser ? "options-settings-signing-in-no-browser" : "options-settings-signing-in")
            AppState.cancelSignIn()
            tryVerify(() => !AppState.signingIn, 10000)
        }
        testDesktop.setOpenUrlFails(false)
    }

    // The engine cannot listen for the browser's answer, so the sign-in fails at once and leaves the
    // engine's long reason under the first row. (The engine cancelled above may take a moment to let go
    // of the port.)
    function test_5_signInFailed() {
        AppState.uploadToDrive = false
        tryVerify(() => testState.holdSignInPort(true), 5000)
        AppState.signIn()
        tryVerify(() => !AppState.signingIn, 20000)
        verify(AppState.driveError !== undefined && AppState.driveError !== null)
        save("options-settings-sign-in-failed")
        testState.holdSignInPort(false)
    }
}
