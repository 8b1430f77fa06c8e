import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen
import "Texts.js" as Texts

// The line above one source group's cards, drawn only while several groups are listed: what the group
// is, its name, how many projects it holds, and a button that takes it off the list.
Item {
    id: header
    objectName: "groupHeader"

    // The source group: a map with `path`, `name` and `isLoose` (individually dropped projects).
    property var group: ({})
    property int count: 0
    property bool showsHeader: true

    readonly property bool running: AppState.phase === "running"
    readonly property string countText: Texts.groupCount(count)

    visible: showsHeader
    implicitWidth: showsHeader ? row.implicitWidth : 0
    implicitHeight: showsHeader ? row.implicitHeight + 6 : 0

    // Hover for the path, right click for the file manager.
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.RightButton
        onClicked: header.showContextMenu()
    }
    ToolTip.visible: showsHeader && area.containsMouse
    ToolTip.delay: 800
    ToolTip.text: group.path || ""

    // Made on the first right click.
    property Menu contextMenu: null
    function showContextMenu() {
        if (!contextMenu)
            contextMenu = menuComponent.createObject(header)
        contextMenu.popup()
    }
    Component {
        id: menuComponent
        Menu {
            objectName: "groupHeaderMenu"
            MenuItem {
                objectName: "groupHeaderReveal"
                text: "Show in File Manager"
                onTriggered: FileManager.reveal(header.group.path)
            }
        }
    }

    RowLayout {
        id: row
        visible: header.showsHeader
        y: 6
        width: parent.width
        spacing: 8

        SymbolIcon {
            objectName: "groupHeaderSymbol"
            name: header.group.isLoose ? "doc" : "folder"
            size: Theme.symbolSize(Theme.subheadline)
            color: Theme.secondary
        }
        Text {
            objectName: "groupHeaderName"
            // Its full name while there is room; cut at the end only when the window is narrow.
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: 40
            text: header.group.name || ""
            font: Theme.weighted(Theme.subheadline, Font.DemiBold)
            color: Theme.primary
            elide: Text.ElideRight
            maximumLineCount: 1
        }
        Text {
            objectName: "groupHeaderCount"
            text: header.countText
            font: Theme.caption
            color: Theme.secondary
        }
        Item {
            Layout.fillWidth: true
        }
        AbstractButton {
            id: removeButton
            objectName: "groupHeaderRemove"
            enabled: !header.running
            hoverEnabled: true
            implicitWidth: removeSymbol.implicitWidth
            implicitHeight: removeSymbol.implicitHeight
            contentItem: SymbolIcon {
                id: removeSymbol
                name: "xmark.circle.fill"
                size: 16
                color: Theme.secondary
                opacity: removeButton.enabled ? (removeButton.pressed ? 0.6 : 1) : 0.4
            }
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Remove " + (header.group.name || "") + " from the list"
            Accessible.name: ToolTip.text
            onClicked: AppState.removeGroup(header.group.path)
        }
    }
}
