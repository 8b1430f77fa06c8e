import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The settings view against the real state: the sign-in row in each state (with the engine's real
// sign-in), the folded client group, the secret field that is never filled from the keyring, and the
// rescan when the Auto-Save option changes.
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

    function cleanup() {
        if (AppState.signingIn) {
            AppState.cancelSignIn()
            tryVerify(() => !AppState.signingIn, 10000)
        }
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

        // A sign-in under way: the button waits.
        click(signIn)
        verify(AppState.signingIn)
        verify(signIn.visible)
        verify(!signIn.enabled)
        AppState.cancelSignIn()
        tryVerify(() => !AppState.signingIn, 10000)
        verify(signIn.enabled)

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
