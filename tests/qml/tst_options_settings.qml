import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The settings view against the real state: the sign-in row in each state (with the engine's real
// sign-in), what it offers while a sign-in waits, the error of one that failed, the folded client group,
// the secret field that is never filled from the keyring, and the rescan when the Auto-Save option changes.
TestCase {
    id: testCase
    name: "OptionsSettings"
    when: windowShown
    visible: true
    width: 460
    height: 500

    readonly property string home: testHome
    readonly property string engineConfig: home + "/.local/share/Quillfen/engine.conf"
    readonly property string emptyProject: "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n</PremiereData>\n"

    Component {
        id: viewComponent
        SettingsView {}
    }

    Component {
        id: driveRowComponent
        DriveRow {}
    }

    SignalSpy {
        id: scanSpy
        target: AppState
        signalName: "scanningChanged"
    }

    function part(view, name) {
        const found = findChild(view, name)
        verify(found !== null, "no item " + name)
        return found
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

    function typeText(text) {
        for (const c of text)
            keyClick(c)
    }

    function rowNames() {
        const names = []
        for (let i = 0; i < AppState.projects.rowCount(); ++i)
            names.push(AppState.projects.get(i).name)
        return names.sort()
    }

    // Whether a keyring answers in this session: a value stored can be read back.
    function keyringWorks() {
        testFiles.setKeychainValue("probe", "quillfenTestProbe")
        const works = testFiles.keychainValue("quillfenTestProbe") === "probe"
        testFiles.setKeychainValue("", "quillfenTestProbe")
        return works
    }

    function init() {
        testDesktop.reset()
    }

    // Fails unless the item lies wholly inside the other one (both where the view placed them).
    function verifyInside(target, outer, what) {
        const r = outer.mapFromItem(target, 0, 0, target.width, target.height)
        verify(r.x >= -0.5 && r.y >= -0.5 && r.x + r.width <= outer.width + 0.5
               && r.y + r.height <= outer.height + 0.5,
               what + " at " + [r.x, r.y, r.width, r.height] + " is outside " + [outer.width, outer.height])
    }

    function cleanup() {
        if (AppState.signingIn) {
            AppState.cancelSignIn()
            tryVerify(() => !AppState.signingIn, 10000)
        }
        testState.holdSignInPort(false)
        testFiles.remove(engineConfig)
        AppState.refreshDrive()
        AppState.clearAll()
        AppState.skipAutoSave = true
        AppState.includeProxies = true
        AppState.googleClientID = ""
        testFiles.setKeychainValue("", "googleClientSecret")
    }

    function test_signInRow() {
        const view = createTemporaryObject(viewComponent, testCase)
        const state = part(view, "signInStateText")
        const signIn = part(view, "settingsSignInButton")
        const signOut = part(view, "signOutButton")
        compare(state.text, "Not signed in")
        verify(signIn.visible && signIn.enabled)
        verify(!signOut.visible)

        // A sign-in under way: Cancel in place of the button (what the wait shows is checked below).
        click(signIn)
        verify(AppState.signingIn)
        verify(!signIn.visible)
        verify(part(view, "settingsCancelSignInButton").visible)
        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
        verify(signIn.visible && signIn.enabled)

        // Signed in: the other text and Sign Out, which forgets the Drive folder too.
        testFiles.write(engineConfig, "[quillfen]\ntype = alias\nremote = " + home + "/drive\n# refresh_token\n")
        AppState.refreshDrive()
        AppState.driveFolderID = "1AbCdEfGhIjK"
        AppState.driveFolderName = "Client Archives"
        compare(state.text, "Signed in to Google Drive")
        verify(signOut.visible)
        verify(!signIn.visible)
        click(signOut)
        verify(!AppState.signedIn)
        compare(AppState.driveFolderID, "")
        compare(AppState.driveFolderName, "")
        verify(!testFiles.exists(engineConfig), "signing out removes the engine's sign-in")
        compare(state.text, "Not signed in")
    }

    // Started here with uploading off, a sign-in has no Drive row in the main window to show it: the
    // group itself must say that it waits, offer the address with Copy in either wording, and Cancel.
    function test_signingInShowsTheWaitTheAddressAndCancel_data() {
        return [
            { tag: "no browser", openUrlFails: true, prompt: "Open this address in a browser to sign in:" },
            { tag: "browser reported opened", openUrlFails: false,
              prompt: "If no browser opened, open this address to sign in:" }
        ]
    }

    function test_signingInShowsTheWaitTheAddressAndCancel(data) {
        AppState.uploadToDrive = false
        testDesktop.setOpenUrlFails(data.openUrlFails)
        // Unsized, the view takes its implicit size, as the settings window does.
        const view = createTemporaryObject(viewComponent, testCase)
        const group = part(view, "driveGroup")
        const state = part(view, "signInStateText")
        const spinner = part(view, "settingsSigningInSpinner")
        const cancel = part(view, "settingsCancelSignInButton")
        const line = part(view, "settingsSignInAddressLine")
        const prompt = part(line, "signInAddressPrompt")
        const address = part(line, "signInAddressText")
        const copy = part(line, "copySignInAddressButton")
        verify(!line.visible && !cancel.visible && !spinner.visible)

        click(part(view, "settingsSignInButton"))
        tryVerify(() => testDesktop.openedUrls().length === 1, 20000)
        verify(AppState.signingIn)
        compare(state.text, "Finish signing in in your browser...")
        verify(spinner.visible)
        verify(cancel.visible)
        verify(!part(view, "settingsSignInButton").visible)
        verify(line.visible, "no address offered while the sign-in waits")
        compare(prompt.text, data.prompt)
        compare(address.text, testDesktop.openedUrls()[0])
        verify(/^http:\/\/127\.0\.0\.1:[0-9]+\/auth\?state=\S+$/.test(address.text), address.text)

        // Everything inside the group, the group inside the window; no text wider than its place; the
        // first row's text clear of Cancel, the address clear of Copy and below the first row.
        settle(line)
        settle(cancel)
        compare(view.width, view.implicitWidth)
        compare(view.height, view.implicitHeight)
        verifyInside(group, view, "the group")
        for (const [name, target] of [["spinner", spinner], ["waiting text", state], ["Cancel", cancel],
                                      ["prompt", prompt], ["address", address], ["Copy", copy]])
            verifyInside(target, group, name)
        for (const [name, text] of [["waiting text", state], ["prompt", prompt], ["address", address]])
            verify(text.contentWidth <= text.width + 0.5, name + ": " + text.contentWidth + " > " + text.width)
        verify(group.mapFromItem(state, state.contentWidth, 0).x <= group.mapFromItem(cancel, 0, 0).x)
        verify(group.mapFromItem(address, address.width, 0).x <= group.mapFromItem(copy, 0, 0).x)
        const firstRowBottom = Math.max(group.mapFromItem(cancel, 0, cancel.height).y,
                                        group.mapFromItem(state, 0, state.height).y)
        verify(group.mapFromItem(prompt, 0, 0).y >= firstRowBottom - 0.5)
        verify(group.mapFromItem(copy, 0, 0).y >= firstRowBottom - 0.5)

        verify(testDesktop.clipboard() !== address.text)
        click(copy)
        compare(testDesktop.clipboard(), address.text)

        click(cancel)
        tryVerify(() => !AppState.signingIn, 10000)
        compare(state.text, "Not signed in")
        verify(!line.visible && !cancel.visible && !spinner.visible)
        verify(part(view, "settingsSignInButton").visible)
        compare(AppState.signInAddress, undefined)
    }

    // With uploading off the main window has no Drive row: a sign-in started here that fails must say
    // why here, under the first row and inside the window, for as long as the Drive row would.
    function test_aFailedSignInShowsItsErrorInTheGroup() {
        AppState.uploadToDrive = false
        const view = createTemporaryObject(viewComponent, testCase)
        // The main window's Drive row, to follow: hidden there with uploading off, but its line is set.
        const driveRow = createTemporaryObject(driveRowComponent, testCase, { y: view.height + 20 })
        const group = part(view, "driveGroup")
        const state = part(view, "signInStateText")
        const signIn = part(view, "settingsSignInButton")
        const line = part(view, "settingsDriveErrorLine")
        const text = part(line, "driveErrorText")
        const rowLine = part(driveRow, "driveErrorLine")
        const disclosure = part(view, "clientIDDisclosure")
        verify(!line.visible && !rowLine.visible)

        // The engine cannot listen for the browser's answer: the sign-in fails at once. (An engine from
        // an earlier sign-in may take a moment to let go of the port.)
        tryVerify(() => testState.holdSignInPort(true), 5000)
        click(signIn)
        tryVerify(() => !AppState.signingIn, 20000)
        compare(state.text, "Not signed in")
        verify(line.visible, "the failed sign-in says nothing in the settings")
        verify(rowLine.visible)
        verify(text.text.startsWith("Google sign-in did not finish. "), text.text)
        compare(text.text, AppState.driveError)

        // At the window's own size: the line inside the group, the group inside the window, the text
        // wrapped at the line's width rather than running past it; between the first row and the client
        // group, clear of both.
        settle(text)
        settle(disclosure)
        compare(view.width, view.implicitWidth)
        compare(view.height, view.implicitHeight)
        verifyInside(group, view, "the group")
        verifyInside(line, group, "the error line")
        verifyInside(text, group, "the error text")
        verify(text.contentWidth <= text.width + 0.5 && !text.truncated,
               "the error runs past its line or is cut: " + [text.contentWidth, text.width, text.truncated])
        const firstRowBottom = Math.max(group.mapFromItem(signIn, 0, signIn.height).y,
                                        group.mapFromItem(state, 0, state.height).y)
        verify(group.mapFromItem(line, 0, 0).y >= firstRowBottom - 0.5)
        verify(group.mapFromItem(disclosure, 0, 0).y >= group.mapFromItem(line, 0, line.height).y - 0.5)

        // A new sign-in clears it in both places at once, and cancelling brings no error back.
        testState.holdSignInPort(false)
        click(signIn)
        verify(AppState.signingIn)
        verify(!line.visible && !rowLine.visible)
        click(part(view, "settingsCancelSignInButton"))
        tryVerify(() => !AppState.signingIn, 10000)
        verify(!line.visible && !rowLine.visible)
    }

    function test_clientGroupStartsClosedAndEmpty() {
        AppState.googleClientID = "123-abc.apps.example.com"
        let view = createTemporaryObject(viewComponent, testCase)
        const group = part(view, "clientIDGroup")
        verify(!group.visible)
        verify(!view.showAdvanced)

        click(part(view, "clientIDDisclosure"))
        verify(view.showAdvanced)
        verify(group.visible)
        compare(part(view, "clientIDField").text, "123-abc.apps.example.com")

        // The client ID is the state's and saved as it is typed.
        const idField = part(view, "clientIDField")
        click(idField)
        idField.selectAll()
        typeText("456-def")
        compare(AppState.googleClientID, "456-def")

        const secretField = part(view, "clientSecretField")
        const save = part(view, "saveSecretButton")
        compare(secretField.echoMode, TextInput.Password)
        compare(secretField.text, "")
        verify(!save.enabled, "nothing to save yet")
        click(secretField)
        typeText("s3cret")
        compare(view.secret, "s3cret")
        verify(save.enabled)
        click(save)
        compare(secretField.text, "s3cret", "the field keeps its text after saving")

        // Reopened: closed again, and the secret field empty even though a secret is stored (where a
        // keyring answers).
        if (keyringWorks())
            compare(testFiles.keychainValue("googleClientSecret"), "s3cret")
        view.destroy()
        wait(0)
        view = createTemporaryObject(viewComponent, testCase)
        verify(!view.showAdvanced)
        compare(view.secret, "")
        compare(part(view, "clientSecretField").text, "")
        compare(part(view, "clientIDField").text, "456-def")
    }

    function test_secretIsKeptInTheKeyring() {
        if (!keyringWorks())
            skip("no keyring answers in this session")
        const view = createTemporaryObject(viewComponent, testCase)
        click(part(view, "clientIDDisclosure"))
        const secretField = part(view, "clientSecretField")
        click(secretField)
        typeText("first secret")
        click(part(view, "saveSecretButton"))
        compare(testFiles.keychainValue("googleClientSecret"), "first secret")

        // Return saves too, and an empty field removes what is stored.
        secretField.forceActiveFocus()
        secretField.selectAll()
        keyClick(Qt.Key_Backspace)
        verify(!part(view, "saveSecretButton").enabled)
        keyClick(Qt.Key_Return)
        compare(testFiles.keychainValue("googleClientSecret"), undefined, "nothing stored any more")
    }

    function test_autoSaveOptionRescansTheListedFolders() {
        const job = home + "/Jobs/Harbour Film"
        testFiles.write(job + "/Harbour Film.prproj", emptyProject)
        testFiles.write(job + "/Adobe Premiere Pro Auto-Save/Harbour Film--12-03-2026.prproj", emptyProject)
        const view = createTemporaryObject(viewComponent, testCase)
        AppState.addSources(["file://" + job])
        tryVerify(() => !AppState.scanning && AppState.projects.rowCount() === 1, 10000)
        compare(rowNames(), ["Harbour Film"])

        // Off: the Auto-Save copies appear as rows.
        click(part(view, "skipAutoSaveSwitch"))
        verify(!AppState.skipAutoSave)
        tryVerify(() => !AppState.scanning && AppState.projects.rowCount() === 2, 10000)
        compare(rowNames(), ["Harbour Film", "Harbour Film--12-03-2026"])

        // On again: they go.
        click(part(view, "skipAutoSaveSwitch"))
        tryVerify(() => !AppState.scanning && AppState.projects.rowCount() === 1, 10000)
        compare(rowNames(), ["Harbour Film"])

        // The proxies option changes nothing in the list.
        scanSpy.clear()
        click(part(view, "includeProxiesSwitch"))
        verify(!AppState.includeProxies)
        wait(200)
        compare(scanSpy.count, 0)
        compare(AppState.projects.rowCount(), 1)

        // Assigning the value it already has is no change: no rescan.
        AppState.skipAutoSave = true
        wait(200)
        compare(scanSpy.count, 0)
    }
}
