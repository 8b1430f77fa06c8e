import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// One item of the watch folder in the watch panel: its tile, its name and what is happening to it.
// Not clickable; its context menu reveals the item in the file manager.
Rectangle {
    id: card
    objectName: "watchCard"

    // A watch item map: path, name, displayName, isLooseProject.
    property var item: ({})
    property string status: ""
    // The symbol shown before the status line.
    property string icon: ""

    implicitWidth: row.implicitWidth + 24
    implicitHeight: row.implicitHeight + 16
    radius: 12
    color: Theme.controlBackground
    border.width: 1
    border.color: Theme.withOpacity(Theme.primary, 0.08)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        spacing: 12

        Rectangle {
            objectName: "watchCardTile"
            Layout.preferredWidth: 34
            Layout.preferredHeight: 34
            radius: 8
            color: Theme.withOpacity(Theme.accent, 0.12)

            SymbolIcon {
                objectName: "watchCardTileIcon"
                anchors.centerIn: parent
                name: card.item.isLooseProject ? "film.stack" : "folder"
                size: 17
                color: Theme.accent
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "watchCardName"
                Layout.fillWidth: true
                text: card.item.displayName ?? ""
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font: Theme.body
                color: Theme.primary
            }
            RowLayout {
                spacing: 4
                SymbolIcon {
                    objectName: "watchCardStatusIcon"
                    name: card.icon
                    size: Theme.symbolSize(Theme.caption)
                    color: Theme.secondary
                }
                Label {
                    objectName: "watchCardStatus"
                    text: card.status
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: contextMenu.popup()
    }

    Menu {
        id: contextMenu
        objectName: "watchCardMenu"
        MenuItem {
            objectName: "watchCardReveal"
            text: "Show in File Manager"
            onTriggered: FileManager.reveal(card.item.path)
        }
    }
}
