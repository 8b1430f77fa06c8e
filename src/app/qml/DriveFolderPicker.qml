import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The sheet in which the user picks the Google Drive folder that receives the uploads: My Drive folder
// by folder with a breadcrumb, or a pasted folder link. Every opening starts again at My Drive.
Popup {
    id: picker

    // Qt Quick Controls 6.4 keep a built-in light palette of their own; the controls here take the
    // desktop's colours instead, so that a dark desktop theme reads right.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.disabled.windowText: disabledColors.windowText
    palette.disabled.text: disabledColors.text
    palette.disabled.buttonText: disabledColors.buttonText

    SystemPalette {
        id: disabledColors
        colorGroup: SystemPalette.Disabled
    }

    // The folders opened from the root of My Drive, in order (maps with id and name); the last is shown.
    property var path: []
    // The content of the link field.
    property alias link: linkField.text
    // The ID of the folder selected in the list; empty for none.
    property string selection: ""

    readonly property var current: path.length > 0 ? path[path.length - 1] : null
    // The background listing of this opening of the sheet; a new one each time, so that nothing a
    // listing or link test of an earlier opening brings back can reach the sheet shown now.
    property DriveFolderLister lister: null
    // Set from the moment the sheet starts to close: a link test that answers during the closing
    // animation stores nothing, as the user has already left the sheet.
    property bool closing: false
    readonly property var folders: lister ? lister.folders : []
    readonly property bool loading: lister ? lister.loading : false
    readonly property string error: lister ? lister.error : ""
    readonly property string linkID: OptionsSupport.folderID(link)
    readonly property string chooseTitle: chooseTitleFor(selection, folders, current)
    readonly property bool canChoose: selectedFolder(selection, folders) !== null || current !== null

    // The folder of `folders` whose ID is `id`, or null.
    function selectedFolder(id, folders) {
        if (id === "")
            return null
        for (const folder of folders) {
            if (folder.id === id)
                return folder
        }
        return null
    }

    // The choose button's title: the selected folder, else the folder shown, else plain "Choose".
    function chooseTitleFor(selectionID, folders, currentFolder) {
        const selected = selectedFolder(selectionID, folders)
        if (selected !== null)
            return "Choose \"" + selected.name + "\""
        if (currentFolder)
            return "Choose \"" + currentFolder.name + "\""
        return "Choose"
    }

    function load() {
        selection = ""
        if (lister)
            lister.load(current ? current.id : "")
    }

    function openFolder(folder) {
        path = path.concat([{ id: folder.id, name: folder.name }])
        load()
    }

    // Shortens the breadcrumb to the folders up to `index` (-1 for My Drive alone) and lists it again.
    function openCrumb(index) {
        path = path.slice(0, index + 1)
        load()
    }

    function useLink() {
        if (lister)
            lister.useLink(link)
    }

    function choose() {
        if (!canChoose)
            return
        const selected = selectedFolder(selection, folders)
        if (selected !== null) {
            AppState.driveFolderID = selected.id
            AppState.driveFolderName = selected.name
        } else if (current) {
            AppState.setDriveFolder(current.id, current.name)
        }
        close()
    }

    // The item the picker was declared in. The sheet itself lives in the window's overlay, over
    // everything, but hangs below the toolbar of the view that holds that item: a view with a toolbar
    // says where its toolbar ends (`sheetTop`), so the sheet never covers the menu bar or the toolbar.
    property Item opener: null
    property real top: 0
    function sheetTop() {
        for (let item = opener; item; item = item.parent) {
            if (item.sheetTop !== undefined)
                return Math.round(item.mapToItem(null, 0, item.sheetTop).y)
        }
        return 0
    }
    Component.onCompleted: {
        opener = parent
        parent = Qt.binding(() => opener ? opener.Overlay.overlay : null)
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    // A sheet: below the toolbar, centred across the window.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: top
    width: 520
    padding: 20

    onAboutToShow: {
        closing = false
        top = sheetTop()
        if (lister)
            lister.destroy()
        lister = listerComponent.createObject(picker)
        path = []
        linkField.text = ""
        selection = ""
        load()
    }
    onOpened: list.forceActiveFocus()

    background: Rectangle {
        color: Theme.windowBackground
        radius: 10
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.12)
        // Only the lower corners are round: the sheet hangs from the toolbar's lower edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.leftMargin: 1
            anchors.rightMargin: 1
            height: parent.radius
            color: parent.color
        }
    }

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.22)
    }

    // It comes out from under the toolbar: a short drop while it fades in, and back.
    enter: Transition {
        NumberAnimation {
            property: "y"
            from: picker.top - 16
            to: picker.top
            duration: Accessibility.reduceMotion ? 0 : 200
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            property: "opacity"
            from: 0
            to: 1
            duration: Accessibility.reduceMotion ? 0 : 200
        }
    }
    exit: Transition {
        NumberAnimation {
            property: "y"
            to: picker.top - 16
            duration: Accessibility.reduceMotion ? 0 : 160
            easing.type: Easing.InCubic
        }
        NumberAnimation {
            property: "opacity"
            to: 0
            duration: Accessibility.reduceMotion ? 0 : 160
        }
    }

    onAboutToHide: closing = true
    onClosed: {
        if (lister)
            lister.destroy()
        lister = null
    }

    Component {
        id: listerComponent
        DriveFolderLister {
            onLinkWorked: folderID => {
                if (picker.closing)
                    return
                AppState.driveFolderID = folderID
                AppState.driveFolderName = ""
                picker.close()
            }
        }
    }

    // Return chooses, except in the link field, where it tests the link.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: picker.opened && !linkField.activeFocus
        onActivated: picker.choose()
    }

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: "Choose a Google Drive folder"
            font: Theme.headline
            color: Theme.primary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TextField {
                id: linkField
                objectName: "driveLinkField"
                Layout.fillWidth: true
                placeholderText: "Paste a Drive folder link"
                selectByMouse: true
                onAccepted: picker.useLink()
            }
            Button {
                objectName: "useLinkButton"
                text: "Use Link"
                enabled: picker.linkID !== ""
                onClicked: picker.useLink()
            }
        }

        RowLayout {
            objectName: "breadcrumb"
            Layout.fillWidth: true
            spacing: 4

            LinkButton {
                objectName: "crumbMyDrive"
                text: "My Drive"
                font: Theme.callout
                onClicked: picker.openCrumb(-1)
            }
            Repeater {
                objectName: "crumbs"
                model: picker.path
                delegate: RowLayout {
                    required property var modelData
                    required property int index
                    spacing: 4
                    SymbolIcon {
                        name: "chevron.right"
                        size: Theme.symbolSize(Theme.caption2)
                        color: Theme.secondary
                    }
                    LinkButton {
                        objectName: "crumb" + index
                        text: modelData.name
                        font: Theme.callout
                        Layout.maximumWidth: 160
                        onClicked: picker.openCrumb(index)
                    }
                }
            }
            Item {
                Layout.fillWidth: true
            }
            ActivitySpinner {
                objectName: "pickerSpinner"
                running: picker.loading
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.minimumHeight: 260
            Layout.preferredHeight: 260
            color: Theme.controlBackground
            radius: 6
            border.width: 1
            border.color: Theme.withOpacity(Theme.primary, 0.12)

            ListView {
                id: list
                objectName: "driveFolderList"
                anchors.fill: parent
                anchors.margins: 1
                clip: true
                model: picker.folders
                keyNavigationEnabled: true
                currentIndex: -1
                ScrollBar.vertical: ScrollBar {}

                delegate: Rectangle {
                    id: folderRow
                    required property var modelData
                    required property int index
                    readonly property bool selected: picker.selection === modelData.id

                    objectName: "driveFolderRow" + index
                    width: ListView.view.width
                    height: 28
                    color: selected ? Theme.accentFill : "transparent"

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 10
                        anchors.rightMargin: 10
                        spacing: 8
                        SymbolIcon {
                            name: "folder.fill"
                            size: Theme.symbolSize(Theme.body)
                            color: folderRow.selected ? "white" : Theme.accent
                        }
                        Label {
                            Layout.fillWidth: true
                            text: folderRow.modelData.name
                            elide: Text.ElideRight
                            color: folderRow.selected ? "white" : Theme.primary
                            font: Theme.body
                        }
                    }

                    // A click anywhere in the row selects it, a double-click opens it.
                    MouseArea {
                        anchors.fill: parent
                        onClicked: picker.selection = folderRow.modelData.id
                        onDoubleClicked: picker.openFolder(folderRow.modelData)
                    }
                }

                Label {
                    objectName: "noFoldersHere"
                    anchors.centerIn: parent
                    visible: !picker.loading && picker.folders.length === 0 && picker.error === ""
                    text: "No folders here"
                    color: Theme.secondary
                    font: Theme.body
                }
            }
        }

        RowLayout {
            objectName: "pickerErrorLine"
            visible: picker.error !== ""
            Layout.fillWidth: true
            spacing: 4
            SymbolIcon {
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle.fill"
                size: Theme.symbolSize(Theme.caption)
                color: Theme.orange
            }
            Label {
                objectName: "pickerError"
                Layout.fillWidth: true
                text: picker.error
                wrapMode: Text.Wrap
                font: Theme.caption
                color: Theme.orange
            }
        }

        Label {
            Layout.fillWidth: true
            text: "Double-click a folder to open it. Archives go into the folder you choose, one subfolder per project."
            wrapMode: Text.Wrap
            font: Theme.caption
            color: Theme.secondary
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "pickerCancelButton"
                text: "Cancel"
                onClicked: picker.close()
            }
            DefaultActionButton {
                objectName: "pickerChooseButton"
                Layout.maximumWidth: 300
                text: picker.chooseTitle
                enabled: picker.canChoose
                onClicked: picker.choose()
            }
        }
    }
}
