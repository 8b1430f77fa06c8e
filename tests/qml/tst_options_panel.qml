import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The options panel against the real state: the start button's title and the Return key, each notice
// winning in its turn, the size field in two locales, the output row, the Drive row in every sign-in
// state (with the real engine's sign-in) and the watch row.
TestCase {
    id: testCase
    name: "OptionsPanel"
    when: windowShown
    visible: true
    width: 780
    height: 400

    readonly property string home: testHome
    readonly property string engineConfig: home + "/.local/share/Quillfen/engine.conf"
    property int folderCount: 0

    Component {
        id: panelComponent
        OptionsPanel {
            width: 740
            x: 20
            y: 14
        }
    }

    function item(panel, name) {
        const found = findChild(panel, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // A folder of `count` project files, listed as one source group; its rows all come ticked.
    function listProjects(count) {
        const folder = home + "/Jobs/Job " + (++folderCount)
        for (let i = 1; i <= count; ++i)
            testFiles.write(folder + "/Edit " + i + ".prproj",
                            "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n</PremiereData>\n")
        AppState.addSources(["file://" + folder])
        tryVerify(() => !AppState.scanning && AppState.projects.rowCount() === count, 10000)
        return folder
    }

    function signInOnDisk(signedIn) {
        if (signedIn)
            testFiles.write(engineConfig, "[quillfen]\ntype = alias\nremote = " + home + "/drive\n# refresh_token\n")
        else
            testFiles.remove(engineConfig)
        AppState.refreshDrive()
        compare(AppState.signedIn, signedIn)
    }

    // Waits until every layout above the item has placed it (an item that just appeared may still be
    // at its old place).
    function settle(target) {
        for (let p = target; p; p = p.parent)
            waitForItemPolished(p)
    }

    function click(target) {
        settle(target)
        mouseClick(target)
    }

    function init() {
        testDesktop.reset()
    }

    function cleanup() {
        if (AppState.signingIn) {
            AppState.cancelSignIn()
            tryVerify(() => !AppState.signingIn, 10000)
        }
        testState.holdSignInPort(false)
        AppState.watchEnabled = false
        if (AppState.phase === "running")
            tryVerify(() => AppState.phase !== "running", 20000)
        if (AppState.phase === "finished")
            AppState.done()
        AppState.clearAll()
        AppState.uploadToDrive = false
        AppState.driveFolderID = ""
        AppState.driveFolderName = ""
        signInOnDisk(false)
        AppState.resetOutput()
        AppState.limitSize = false
        AppState.limitGB = 50
        testFiles.remove(home + "/Desktop/To archive")
        AppState.watchPath = home + "/Desktop/To archive"
        // A notice stays until watching starts well again.
        if (AppState.watchNotice !== null && AppState.watchNotice !== undefined) {
            AppState.watchEnabled = true
            AppState.watchEnabled = false
        }
    }

    function test_startTitleFollowsTheTickedRows() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const button = item(panel, "startButton")
        compare(button.text, "Archive")
        verify(!button.enabled, "nothing listed, nothing to start")

        listProjects(12)
        compare(button.text, "Archive 12 Projects")
        verify(button.enabled)

        AppState.setAll(false)
        compare(button.text, "Archive")
        verify(!button.enabled)
        compare(item(panel, "noticeText").text, "Tick at least one project.")

        AppState.setChecked(AppState.projects.get(0).id, true)
        compare(button.text, "Archive 1 Project")
        verify(button.enabled)
    }

    function test_eachNoticeWinsInItsTurn() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const line = item(panel, "noticeLine")
        const text = item(panel, "noticeText")
        const icon = item(panel, "noticeIcon")
        verify(!line.visible, "an empty window has nothing to say")

        // The last message, once nothing else applies.
        listProjects(2)
        AppState.copyReport()
        verify(line.visible)
        compare(text.text, "Report copied")
        compare(icon.name, "checkmark.circle")
        compare(String(text.color), String(Theme.secondary))

        // The start hint comes before the message.
        AppState.setAll(false)
        compare(text.text, "Tick at least one project.")
        compare(icon.name, "info.circle")

        // Watching, waiting for a sign-in: with folders listed and nothing queued the reason stays out of
        // the way...
        AppState.uploadToDrive = true
        AppState.watchEnabled = true
        verify(AppState.watchBlocked !== null && AppState.watchBlocked !== undefined)
        compare(text.text, "Tick at least one project.")
        // ...and shows once nothing is listed.
        AppState.clearAll()
        compare(text.text, "Watch folder is waiting: sign in with Google, or turn off the upload.")
        compare(icon.name, "info.circle")

        // With folders listed again, an item queued in the watch folder brings the reason back.
        listProjects(1)
        compare(text.text, "Sign in with Google to upload, or turn off the upload.")
        testFiles.write(home + "/Desktop/To archive/Promo/Promo.prproj", "<PremiereData/>")
        AppState.lookAtWatchFolder()
        tryVerify(() => AppState.watchSettling.length === 1, 10000)
        testState.advanceClock(46)
        tryVerify(() => { AppState.lookAtWatchFolder(); return AppState.watchQueued.length === 1 }, 10000)
        compare(text.text, "Watch folder is waiting: sign in with Google, or turn off the upload.")

        // A watch notice beats every other notice, in orange.
        testDesktop.answerOpenPanel([home + "/Archives"])
        AppState.chooseOutputPanel()
        testDesktop.answerOpenPanel([home + "/Archives/Incoming"])
        AppState.chooseWatchFolderPanel()
        compare(text.text, "The watch folder can't be inside the folder the archives are saved to.")
        compare(icon.name, "exclamationmark.triangle")
        compare(String(text.color), String(Theme.orange))
        compare(String(icon.color), String(Theme.orange))
        compare(text.maximumLineCount, 2)
    }

    function test_aLongWatchNoticeWrapsToTwoLines() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const text = item(panel, "noticeText")
        // A watch folder that cannot be made: the notice names it and gives the system's reason.
        testFiles.write(home + "/blocker", "a file where a folder should be")
        AppState.watchPath = home + "/blocker/with a rather long name for the folder that should be watched/To archive"
        AppState.watchEnabled = true
        verify(text.text.startsWith("Could not create "), text.text)
        settle(text)
        compare(text.lineCount, 2)
        verify(text.truncated, "the rest of a notice too long for two lines is cut")
    }

    function test_limitFieldInTheUsersLocale_data() {
        return [
            { tag: "English", locale: "en_US", stored: 2.5, shown: "2.5", typed: "7.5", typedValue: 7.5 },
            { tag: "German", locale: "de_DE", stored: 2.5, shown: "2,5", typed: "7,5", typedValue: 7.5 },
            { tag: "whole number", locale: "de_DE", stored: 50, shown: "50", typed: "12", typedValue: 12 }
        ]
    }
    function test_limitFieldInTheUsersLocale(data) {
        const panel = createTemporaryObject(panelComponent, testCase, { locale: Qt.locale(data.locale) })
        const field = item(panel, "limitField")
        const toggle = item(panel, "limitToggle")
        AppState.limitGB = data.stored
        compare(field.text, data.shown)
        verify(!field.enabled, "greyed out while the limit is off")

        click(toggle)
        verify(AppState.limitSize)
        verify(field.enabled)
        compare(field.text, data.shown, "it keeps its value")

        // Typed and confirmed with Return (nothing is listed, so Return cannot start a run).
        click(field)
        field.selectAll()
        keySequence("Backspace")
        for (const c of data.typed)
            keyClick(c)
        keyClick(Qt.Key_Return)
        compare(AppState.limitGB, data.typedValue)
        compare(field.text, data.typed)

        // Text the locale cannot read, and a number no byte count holds, leave the value.
        for (const bad of ["lots", "99999999999", "-1"]) {
            field.selectAll()
            keySequence("Backspace")
            for (const c of bad)
                keyClick(c)
            keyClick(Qt.Key_Tab)
            compare(AppState.limitGB, data.typedValue, bad)
            compare(field.text, data.typed, "the field shows the stored value again after " + bad)
        }

        click(toggle)
        verify(!AppState.limitSize)
        verify(!field.enabled)
        compare(field.text, data.typed, "the last limit stays visible")
    }

    // The user switches the locale while the application runs: the field's number format follows.
    function test_limitFieldFollowsALocaleChange() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const field = item(panel, "limitField")
        AppState.limitGB = 2.5
        testState.changeLocale("en_US")
        tryCompare(field, "text", "2.5")
        testState.changeLocale("de_DE")
        tryCompare(field, "text", "2,5")
        testState.changeLocale("en_US")
        tryCompare(field, "text", "2.5")
        AppState.limitGB = 50
    }

    // "Skip files over", its field and "GB" stand 14 apart, as every item of the options row.
    function test_optionsRowSpacing() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const zip = item(panel, "zipToggle")
        const toggle = item(panel, "limitToggle")
        const field = item(panel, "limitField")
        const unit = item(panel, "limitUnit")
        settle(unit)
        const right = it => it.mapToItem(panel, it.width, 0).x
        const left = it => it.mapToItem(panel, 0, 0).x
        compare(left(toggle) - right(zip), 14)
        compare(left(field) - right(toggle), 14)
        compare(left(unit) - right(field), 14)
        compare(field.width, 52)
    }

    // While a run goes on the main view disables the panel: every text, switch and box reads disabled,
    // including the Drive row's switch and folder name and the output path.
    function test_disabledPanelReadsDisabled() {
        signInOnDisk(true)
        AppState.uploadToDrive = true
        AppState.driveFolderID = "1AbCdEfGhIjKlMnOp"
        AppState.driveFolderName = "Client Archives"
        const panel = createTemporaryObject(panelComponent, testCase)
        const texts = ["outputDescription", "driveFolderName", "driveLabel", "watchLabel", "limitUnit"]
        for (const name of texts)
            verify(!Qt.colorEqual(item(panel, name).color, Theme.disabledText), name + " reads enabled first")
        panel.enabled = false
        for (const name of texts)
            verify(Qt.colorEqual(item(panel, name).color, Theme.disabledText), name + " reads disabled")
        const uploadSwitch = item(panel, "uploadSwitch")
        verify(uploadSwitch.checked)
        verify(!Qt.colorEqual(uploadSwitch.indicator.color, Theme.accent), "the switch is not in the accent")
        verify(Qt.colorEqual(uploadSwitch.contentItem.color, Theme.disabledText))
        verify(Qt.colorEqual(item(panel, "zipToggle").contentItem.color, Theme.disabledText))
        verify(Qt.colorEqual(item(panel, "openDriveFolderButton").contentItem.color, Theme.disabledText))
        AppState.uploadToDrive = false
        AppState.driveFolderID = ""
        AppState.driveFolderName = ""
        signInOnDisk(false)
    }

    function test_useDefaultOnlyWithACustomOutput() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const useDefault = item(panel, "useDefaultOutputButton")
        const description = item(panel, "outputDescription")
        compare(description.ToolTip.text, "Each folder's archives are saved next to it. Choose a folder to put them all in one place, one subfolder per project.")
        listProjects(1)
        verify(!useDefault.visible)
        verify(description.text.startsWith("~/Jobs/Job "), description.text)

        testFiles.mkdir(home + "/Archives")
        testDesktop.answerOpenPanel([home + "/Archives"])
        click(item(panel, "chooseOutputButton"))
        compare(testDesktop.openPanelCount(), 1)
        verify(AppState.customOutput)
        verify(useDefault.visible)
        compare(description.text, "~/Archives")
        compare(description.ToolTip.text, home + "/Archives", "the help names the whole path")

        click(useDefault)
        verify(!AppState.customOutput)
        verify(!useDefault.visible)
        verify(description.text.startsWith("~/Jobs/Job "), description.text)
    }

    function test_returnStartsOnlyWhileTheButtonIsEnabled() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const button = item(panel, "startButton")
        listProjects(1)
        AppState.setAll(false)
        verify(!button.enabled)
        keyClick(Qt.Key_Return)
        keyClick(Qt.Key_Enter)
        compare(AppState.phase, "idle")

        AppState.setAll(true)
        verify(button.enabled)
        keyClick(Qt.Key_Return)
        verify(AppState.phase !== "idle", "Return started the run")
        tryVerify(() => AppState.phase === "finished", 30000)
        compare(AppState.reports.length, 1)

        // While a run goes on the main view disables the panel: Return does nothing then either.
        AppState.done()
        panel.enabled = false
        keyClick(Qt.Key_Return)
        compare(AppState.phase, "idle")
    }

    function test_driveRowInEachSignInState() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const row = item(panel, "driveRow")
        const uploadSwitch = item(panel, "uploadSwitch")
        const signingIn = item(panel, "signingInForm")
        const signedIn = item(panel, "signedInForm")
        const signInButton = item(panel, "signInButton")
        const folderLine = item(panel, "driveFolderLine")
        const caption = item(panel, "driveFolderCaption")
        const errorLine = item(panel, "driveErrorLine")

        function shown() {
            return [signingIn.visible, signedIn.visible, signInButton.visible, folderLine.visible, caption.visible]
        }

        // Upload off: nothing after the switch, whether signed in or not.
        compare(shown(), [false, false, false, false, false])
        signInOnDisk(true)
        compare(shown(), [false, false, false, false, false])

        // Upload on and signed in: "Signed in" and the folder line.
        click(uploadSwitch)
        verify(AppState.uploadToDrive)
        compare(shown(), [false, true, false, true, true])
        verify(item(panel, "noDriveFolder").visible)
        verify(!item(panel, "openDriveFolderButton").visible)

        // A sign-in under way while signed in: the spinner form, and still the folder line.
        AppState.signIn()
        verify(AppState.signingIn && AppState.signedIn)
        compare(shown(), [true, false, false, true, true])
        verify(item(panel, "signingInSpinner").running)
        click(item(panel, "cancelSignInButton"))
        tryVerify(() => !AppState.signingIn, 10000)
        verify(AppState.signedIn, "cancelling keeps the sign-in state")
        verify(!errorLine.visible, "a cancelled sign-in shows no error")
        compare(shown(), [false, true, false, true, true])

        // Not signed in: the sign-in button, no folder line.
        signInOnDisk(false)
        compare(shown(), [false, false, true, false, false])
        click(signInButton)
        verify(AppState.signingIn)
        compare(shown(), [true, false, false, false, false])
        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
        compare(shown(), [false, false, true, false, false])

        // A sign-in that fails leaves its error under the row, also once the upload is off.
        // (The cancelled engine may take a moment to let go of the port.)
        tryVerify(() => testState.holdSignInPort(true), 5000)
        AppState.signIn()
        tryVerify(() => !AppState.signingIn, 20000)
        verify(errorLine.visible)
        verify(item(panel, "driveErrorText").text.startsWith("Google sign-in did not finish."),
               item(panel, "driveErrorText").text)
        click(uploadSwitch)
        verify(!AppState.uploadToDrive)
        verify(errorLine.visible)
        compare(shown(), [false, false, false, false, false])
    }

    // While a sign-in waits, the row offers its address with Copy whatever the desktop answered: an opener
    // can report that the browser opened and show nothing. At the panel's width in the smallest window.
    function test_driveRowOffersTheAddressToCopyWhileSigningIn_data() {
        return [
            { tag: "no browser", openUrlFails: true, prompt: "Open this address in a browser to sign in:" },
            { tag: "browser reported opened", openUrlFails: false,
              prompt: "If no browser opened, open this address to sign in:" }
        ]
    }

    function test_driveRowOffersTheAddressToCopyWhileSigningIn(data) {
        // The main window's smallest content width, less the panel's margins.
        const panel = createTemporaryObject(panelComponent, testCase, { width: 680 - 2 * 20 })
        const row = item(panel, "driveRow")
        const line = item(panel, "signInAddressLine")
        const address = item(panel, "signInAddressText")
        const prompt = item(panel, "signInAddressPrompt")
        const copy = item(panel, "copySignInAddressButton")
        testDesktop.setOpenUrlFails(data.openUrlFails)
        AppState.uploadToDrive = true
        verify(!line.visible)

        AppState.signIn()
        tryVerify(() => testDesktop.openedUrls().length === 1, 20000)
        verify(AppState.signingIn)
        verify(line.visible, "no address offered while the sign-in waits")
        verify(copy.visible)
        verify(item(panel, "signingInForm").visible, "the sign-in is still under way")
        compare(prompt.text, data.prompt)
        compare(address.text, testDesktop.openedUrls()[0])
        verify(/^http:\/\/127\.0\.0\.1:[0-9]+\/auth\?state=\S+$/.test(address.text), address.text)
        // The address wraps inside the row, beside its Copy button, however long it is; the prompt is
        // short enough for one line there, and the first line's Cancel stays inside the row.
        settle(panel)
        const right = row.mapFromItem(copy, copy.width, 0).x
        verify(right <= row.width + 0.5, right + " > " + row.width)
        verify(row.mapFromItem(address, address.width, 0).x <= row.mapFromItem(copy, 0, 0).x)
        verify(address.lineCount >= 1)
        verify(address.contentWidth <= address.width + 0.5)
        compare(prompt.lineCount, 1)
        verify(prompt.contentWidth <= prompt.width + 0.5, prompt.contentWidth + " > " + prompt.width)
        const cancel = item(panel, "cancelSignInButton")
        const cancelRight = row.mapFromItem(cancel, cancel.width, 0).x
        verify(cancelRight <= row.width + 0.5, cancelRight + " > " + row.width)

        click(copy)
        compare(testDesktop.clipboard(), address.text)

        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
        verify(!line.visible)
        compare(AppState.signInAddress, undefined)
    }

    function test_driveFolderLine() {
        const panel = createTemporaryObject(panelComponent, testCase)
        signInOnDisk(true)
        AppState.uploadToDrive = true
        const name = item(panel, "driveFolderName")
        const open = item(panel, "openDriveFolderButton")

        AppState.driveFolderID = "1AbCdEfGhIjKlMn"
        AppState.driveFolderName = ""
        verify(name.visible)
        compare(name.text, "Folder from link")
        verify(open.visible)
        verify(!item(panel, "noDriveFolder").visible)
        click(open)
        compare(testDesktop.openedUrls(), ["https://drive.google.com/drive/folders/1AbCdEfGhIjKlMn"])

        AppState.driveFolderName = "Client Archives"
        compare(name.text, "Client Archives")

        // Choose Folder... opens the picker as a sheet; closing it ends the browsing.
        const row = item(panel, "driveRow")
        click(item(panel, "chooseDriveFolderButton"))
        verify(row.browsing)
        tryVerify(() => row.picker.opened)
        keyClick(Qt.Key_Escape)
        tryVerify(() => !row.picker.visible)
        verify(!row.browsing)
        compare(AppState.driveFolderName, "Client Archives", "Escape stores nothing")
    }

    function test_watchRow() {
        const panel = createTemporaryObject(panelComponent, testCase)
        const toggle = item(panel, "watchToggle")
        const parts = ["watchEye", "watchPathLabel", "openAtLoginToggle", "chooseWatchFolderButton"]
        for (const part of parts)
            verify(!item(panel, part).visible, part + " hidden while not watching")

        click(toggle)
        verify(AppState.watchEnabled)
        for (const part of parts)
            verify(item(panel, part).visible, part + " shown while watching")
        compare(item(panel, "watchPathLabel").text, "~/Desktop/To archive")
        compare(item(panel, "watchPathLabel").ToolTip.text, home + "/Desktop/To archive")

        // The login switch asks the state and shows what the desktop made of it.
        const login = item(panel, "openAtLoginToggle")
        compare(login.ToolTip.text, "Start Quillfen when you log in, so the folder is watched overnight too.")
        click(login)
        verify(AppState.openAtLogin)
        verify(login.checked)
        testDesktop.setLoginFailure("read-only folder")
        click(login)
        verify(AppState.openAtLogin, "the desktop refused, so it stays on")
        verify(login.checked)
        compare(login.ToolTip.text, AppState.loginNotice)
        testDesktop.setLoginFailure("")
        click(login)
        verify(!AppState.openAtLogin)
        verify(!login.checked)

        testFiles.mkdir(home + "/Elsewhere/Drop here")
        testDesktop.answerOpenPanel([home + "/Elsewhere/Drop here"])
        click(item(panel, "chooseWatchFolderButton"))
        compare(AppState.watchPath, home + "/Elsewhere/Drop here")
        compare(item(panel, "watchPathLabel").text, "~/Elsewhere/Drop here")

        click(toggle)
        verify(!AppState.watchEnabled)
        for (const part of parts)
            verify(!item(panel, part).visible, part + " hidden again")
    }
}
