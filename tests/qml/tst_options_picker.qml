import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The Drive folder picker with the real engine: a remote of type alias lists a local folder of nested
// folders in place of My Drive. Such a remote ignores the folder ID it is given, so before a folder is
// opened the test points the remote at that folder; the listing, its errors and its timing stay real.
TestCase {
    id: testCase
    name: "OptionsPicker"
    when: windowShown
    visible: true
    width: 780
    height: 640

    readonly property string home: testHome
    readonly property string drive: home + "/drive"
    readonly property string engineConfig: home + "/.local/share/Quillfen/engine.conf"

    Component {
        id: rowComponent
        DriveRow {
            x: 20
            y: 560
            width: 740
        }
    }

    function pointDriveAt(folder) {
        testFiles.write(engineConfig, "[quillfen]\ntype = alias\nremote = " + drive + folder + "\n# refresh_token\n")
    }

    function initTestCase() {
        for (const folder of ["Clients/Northwind/2025 Spring/Selects", "Clients/Northwind/2026 Launch",
                              "Clients/Contoso", "Personal", "Empty"])
            testFiles.mkdir(drive + "/" + folder)
        testFiles.write(drive + "/notes.txt", "files are not listed")
    }

    function init() {
        testDesktop.reset()
        pointDriveAt("")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        AppState.driveFolderID = ""
        AppState.driveFolderName = ""
    }

    // Waits until every layout above the item has placed it (an item that just appeared may still be
    // at its old place).
    function settle(target) {
        for (let p = target; p; p = p.parent)
            waitForItemPolished(p)
    }

    function part(picker, name) {
        const found = findChild(picker.contentItem, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // Opens the picker from the Drive row and waits for My Drive to be listed.
    function openPicker() {
        const row = createTemporaryObject(rowComponent, testCase)
        const choose = findChild(row, "chooseDriveFolderButton")
        settle(choose)
        mouseClick(choose)
        verify(row.browsing)
        const picker = row.picker
        tryVerify(() => picker.opened && !picker.loading, 10000)
        return picker
    }

    function names(picker) {
        return picker.folders.map(folder => folder.name)
    }

    function crumbs(picker) {
        return picker.path.map(folder => folder.name)
    }

    function rowAt(picker, index) {
        const row = part(picker, "driveFolderRow" + index)
        settle(row)
        return row
    }

    function test_opensAtMyDrive() {
        const picker = openPicker()
        compare(names(picker), ["Clients", "Empty", "Personal"])
        compare(crumbs(picker), [])
        verify(part(picker, "crumbMyDrive").visible)
        compare(picker.selection, "")
        const choose = part(picker, "pickerChooseButton")
        compare(choose.text, "Choose")
        verify(!choose.enabled, "nothing to choose at the root without a selection")
        verify(!part(picker, "noFoldersHere").visible)
        verify(!part(picker, "pickerErrorLine").visible)
    }

    function test_doubleClickOpensAndCrumbsGoBack() {
        const picker = openPicker()
        // A click selects...
        mouseClick(rowAt(picker, 0))
        compare(picker.selection, "Clients")
        compare(part(picker, "pickerChooseButton").text, "Choose \"Clients\"")

        // ...a double-click opens: the breadcrumb grows, the subfolders are listed, nothing is selected.
        pointDriveAt("/Clients")
        mouseDoubleClickSequence(rowAt(picker, 0))
        compare(crumbs(picker), ["Clients"])
        tryVerify(() => !picker.loading, 10000)
        compare(names(picker), ["Contoso", "Northwind"])
        compare(picker.selection, "")
        compare(part(picker, "pickerChooseButton").text, "Choose \"Clients\"")

        pointDriveAt("/Clients/Northwind")
        mouseDoubleClickSequence(rowAt(picker, 1))
        tryVerify(() => !picker.loading, 10000)
        pointDriveAt("/Clients/Northwind/2025 Spring")
        mouseDoubleClickSequence(rowAt(picker, 0))
        tryVerify(() => !picker.loading, 10000)
        compare(crumbs(picker), ["Clients", "Northwind", "2025 Spring"])
        compare(names(picker), ["Selects"])

        // The first crumb keeps only its folder and lists it again.
        pointDriveAt("/Clients")
        const crumb = part(picker, "crumb0")
        settle(crumb)
        mouseClick(crumb)
        compare(crumbs(picker), ["Clients"])
        verify(picker.loading)
        tryVerify(() => !picker.loading, 10000)
        compare(names(picker), ["Contoso", "Northwind"])

        // "My Drive" goes back to the root.
        pointDriveAt("")
        mouseClick(part(picker, "crumbMyDrive"))
        tryVerify(() => !picker.loading, 10000)
        compare(crumbs(picker), [])
        compare(names(picker), ["Clients", "Empty", "Personal"])
    }

    function test_choosingTheFolderShown() {
        const picker = openPicker()
        pointDriveAt("/Clients")
        mouseDoubleClickSequence(rowAt(picker, 0))
        tryVerify(() => !picker.loading, 10000)
        const choose = part(picker, "pickerChooseButton")
        verify(choose.enabled)
        compare(choose.text, "Choose \"Clients\"")
        mouseClick(choose)
        tryVerify(() => !picker.visible)
        // The alias remote has no IDs: a folder's path stands for it.
        compare(AppState.driveFolderID, "Clients")
        compare(AppState.driveFolderName, "Clients")
    }

    function test_returnChoosesTheSelectionAndEscapeCancels() {
        let picker = openPicker()
        mouseClick(rowAt(picker, 2))
        keyClick(Qt.Key_Escape)
        tryVerify(() => !picker.visible)
        compare(AppState.driveFolderID, "", "Escape stores nothing")

        picker = openPicker()
        compare(picker.selection, "", "every opening starts afresh")
        mouseClick(rowAt(picker, 2))
        keyClick(Qt.Key_Return)
        tryVerify(() => !picker.visible)
        compare(AppState.driveFolderID, "Personal")
        compare(AppState.driveFolderName, "Personal")
    }

    function test_aFolderWithoutSubfolders() {
        const picker = openPicker()
        pointDriveAt("/Empty")
        mouseDoubleClickSequence(rowAt(picker, 1))
        const none = part(picker, "noFoldersHere")
        verify(picker.loading)
        verify(!none.visible, "not while loading")
        tryVerify(() => !picker.loading, 10000)
        compare(names(picker), [])
        verify(none.visible)
    }

    function test_aListingThatFails() {
        const picker = openPicker()
        // The folder went away on the other side.
        pointDriveAt("/Gone")
        mouseDoubleClickSequence(rowAt(picker, 0))
        tryVerify(() => !picker.loading, 10000)
        compare(names(picker), [])
        verify(part(picker, "pickerErrorLine").visible)
        verify(picker.error.startsWith("Could not list Drive folders. "), picker.error)
        verify(!part(picker, "noFoldersHere").visible, "not together with an error")

        // A crumb tries again.
        pointDriveAt("")
        mouseClick(part(picker, "crumbMyDrive"))
        compare(picker.error, "", "a new listing clears the error")
        tryVerify(() => !picker.loading, 10000)
        compare(names(picker), ["Clients", "Empty", "Personal"])
    }

    function test_pastedLinks() {
        const picker = openPicker()
        const field = part(picker, "driveLinkField")
        const useLink = part(picker, "useLinkButton")
        mouseClick(rowAt(picker, 0))

        // No usable ID: the button is off and Return in the field does nothing, not even choose.
        mouseClick(field)
        for (const c of "short-id")
            keyClick(c)
        verify(!useLink.enabled)
        keyClick(Qt.Key_Return)
        verify(!picker.loading)
        verify(picker.opened)
        compare(AppState.driveFolderID, "")

        // A folder the account cannot open: the engine's reason after the link error; nothing stored.
        field.text = "https://drive.google.com/drive/folders/1NotMineAtAll_x?usp=sharing"
        verify(useLink.enabled)
        pointDriveAt("/Gone")
        mouseClick(useLink)
        verify(picker.loading)
        tryVerify(() => !picker.loading, 10000)
        verify(picker.error.startsWith("This folder can't be opened with your Google account. Could not list Drive folders. "),
               picker.error)
        verify(part(picker, "pickerErrorLine").visible)
        verify(picker.opened, "the sheet stays open")
        compare(AppState.driveFolderID, "")
        compare(names(picker), ["Clients", "Empty", "Personal"], "a link test leaves the list alone")
        compare(picker.selection, "Clients")

        // A link that opens, with Return in the field: stored without a name, and the sheet closes.
        pointDriveAt("")
        field.text = "https://drive.google.com/open?id=1LinkedFolder-ok"
        field.forceActiveFocus()
        keyClick(Qt.Key_Return)
        tryVerify(() => !picker.visible, 10000)
        compare(AppState.driveFolderID, "1LinkedFolder-ok")
        compare(AppState.driveFolderName, "")
    }

    function test_closingBeforeALinkTestReturnsStoresNothing() {
        const picker = openPicker()
        const field = part(picker, "driveLinkField")
        field.text = "https://drive.google.com/drive/folders/1LinkedFolder-late"
        mouseClick(part(picker, "useLinkButton"))
        verify(picker.loading)
        keyClick(Qt.Key_Escape)
        // An answer that comes while the sheet is still sliding away stores nothing either.
        if (picker.lister)
            picker.lister.linkWorked("1LinkedFolder-late")
        compare(AppState.driveFolderID, "")
        tryVerify(() => !picker.visible)
        // Long enough for the engine to have answered.
        wait(1500)
        compare(AppState.driveFolderID, "")
    }

    function test_notSignedIn() {
        testFiles.remove(engineConfig)
        const picker = openPicker()
        compare(picker.error, "Not signed in to Google Drive.")
        compare(names(picker), [])
    }
}
