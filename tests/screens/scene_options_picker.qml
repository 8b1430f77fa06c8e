import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The Drive folder picker as a sheet over the main window, two folders deep, with a folder selected.
// The real engine lists a local folder through an alias remote. Such a remote ignores the folder ID it
// is given, so before each listing the scene points the remote at the folder being opened.
TestCase {
    id: scene
    name: "SceneOptionsPicker"
    visible: true
    when: windowShown
    width: 780
    height: 640

    readonly property string home: testHome
    readonly property string drive: home + "/drive"

    Rectangle {
        id: sheet
        width: 780
        height: 640
        color: Theme.windowBackground
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            y: 640 - options.implicitHeight - 29
            height: 1
            color: Theme.withOpacity(Theme.primary, 0.12)
        }
        OptionsPanel {
            id: options
            x: 20
            width: parent.width - 40
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 14
        }
    }

    function pointDriveAt(folder) {
        testFiles.write(home + "/.local/share/Quillfen/engine.conf",
                        "[quillfen]\ntype = alias\nremote = " + drive + folder + "\n# refresh_token\n")
    }

    function findByName(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findByName(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function test_picker() {
        for (const folder of ["Clients/Northwind/2025 Spring", "Clients/Northwind/2026 Launch",
                              "Clients/Northwind/Festival cuts", "Clients/Northwind/Social",
                              "Clients/Contoso", "Personal", "Archive 2024"])
            testFiles.mkdir(drive + "/" + folder)
        pointDriveAt("")
        AppState.refreshDrive()
        AppState.uploadToDrive = true
        tryVerify(() => AppState.signedIn)

        const row = findByName(options, "driveRow")
        row.browsing = true
        const picker = row.picker
        tryVerify(() => picker.opened && !picker.loading && picker.folders.length === 3, 10000)
        pointDriveAt("/Clients")
        picker.openFolder(picker.folders[1])
        tryVerify(() => !picker.loading && picker.folders.length === 2, 10000)
        pointDriveAt("/Clients/Northwind")
        picker.openFolder(picker.folders[1])
        tryVerify(() => !picker.loading && picker.folders.length === 4, 10000)
        picker.selection = picker.folders[1].id
        wait(300)
        waitForRendering(sheet)
        if (screenshotDir.length > 0)
            grabImage(sheet).save(screenshotDir + "/options-picker" + screenshotSuffix + ".png")
        picker.close()
    }
}
