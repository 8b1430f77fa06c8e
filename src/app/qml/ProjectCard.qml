import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// One found project: a tick that decides whether it is archived, its name, where it lies, what reading
// it found, and its warning. An unticked card fades its content but keeps its card.
Item {
    id: card
    objectName: "projectCard"

    // The row, as the list model gives it.
    property string rowId
    property string name
    property string location
    property bool checked: true
    // Null until the project has been read.
    property var summary: null
    property var warning: null

    readonly property bool running: AppState.phase === "running"
    readonly property bool hasWarning: warning !== null && warning !== undefined
    readonly property string summaryText: summary === null || summary === undefined ? "Reading..." : summary

    implicitHeight: row.implicitHeight + 16

    function toggle() {
        if (!running)
            AppState.setChecked(rowId, !checked)
    }

    Rectangle {
        objectName: "projectCardBackground"
        anchors.fill: parent
        radius: 12
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.08)
    }

    MouseArea {
        objectName: "projectCardArea"
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                card.showContextMenu()
            else
                card.toggle()
        }
    }

    // Made on the first right click: a long list should not carry a menu per card.
    property Menu contextMenu: null
    function showContextMenu() {
        if (!contextMenu)
            contextMenu = menuComponent.createObject(card)
        contextMenu.popup()
    }
    Component {
        id: menuComponent
        Menu {
            objectName: "projectCardMenu"
            MenuItem {
                objectName: "projectCardReveal"
                text: "Show in File Manager"
                onTriggered: FileManager.reveal(card.rowId)
            }
        }
    }

    RowLayout {
        id: row
        objectName: "projectCardContent"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12
        opacity: card.checked ? 1 : 0.55

        CheckBox {
            objectName: "projectCheckBox"
            checked: card.checked
            enabled: !card.running
            padding: 0
            spacing: 0
            text: ""
            Accessible.name: card.name
            onToggled: AppState.setChecked(card.rowId, checked)
        }
        Rectangle {
            objectName: "projectCardTile"
            implicitWidth: 34
            implicitHeight: 34
            radius: 8
            color: Theme.withOpacity(Theme.accent, 0.12)
            SymbolIcon {
                anchors.centerIn: parent
                name: "film.stack"
                size: 17
                color: Theme.accent
            }
        }
        ColumnLayout {
            id: textColumn
            objectName: "projectCardTexts"
            // Takes what the warning leaves; the name and the location give way by cutting their middle.
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.minimumWidth: 0
            spacing: 2
            Text {
                id: nameText
                objectName: "projectCardName"
                Layout.fillWidth: true
                text: card.name
                font: Theme.body
                color: Theme.primary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            // Where the project lies, then what reading it found. The separator is the one the summary
            // uses between its own parts, so every gap on the line is the same.
            Item {
                id: detail
                objectName: "projectCardDetail"
                Layout.fillWidth: true
                implicitHeight: summaryText.implicitHeight
                // The summary stays whole while the location can give way down to a short cut; only on a
                // very narrow line is the summary cut at its end too.
                readonly property real locationFloor: Math.min(locationText.implicitWidth, 40)
                readonly property real summaryWidth: Math.max(0, Math.min(summaryText.implicitWidth, width - separator.implicitWidth - locationFloor))
                readonly property real locationWidth: Math.max(0, Math.min(locationText.implicitWidth, width - separator.implicitWidth - summaryWidth))

                Text {
                    id: locationText
                    objectName: "projectCardLocation"
                    width: detail.locationWidth
                    text: card.location
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
                Text {
                    id: separator
                    objectName: "projectCardSeparator"
                    // Right after the location's last glyph: a location cut short ends before its box does.
                    x: Math.min(locationText.width, locationText.contentWidth)
                    text: " \u00B7 "
                    font: Theme.caption
                    color: Theme.secondary
                }
                Text {
                    id: summaryText
                    objectName: "projectCardSummary"
                    Accessible.name: text
                    x: separator.x + separator.implicitWidth
                    width: detail.summaryWidth
                    text: card.summaryText
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
        }
        // The flexible space after the texts (and before any warning), at least 8 wide.
        Item {
            Layout.preferredWidth: 8
            Layout.minimumWidth: 8
        }
        // One line at most about 45 % of the card's width, cut at its end; the help text has it whole.
        Item {
            id: warningLabel
            objectName: "projectCardWarning"
            visible: card.hasWarning
            readonly property real widest: Math.round(0.45 * row.width)
            readonly property real fullWidth: warningIcon.width + 4 + warningText.implicitWidth
            Layout.preferredWidth: Math.min(fullWidth, widest)
            Layout.minimumWidth: Layout.preferredWidth
            Layout.maximumWidth: Layout.preferredWidth
            implicitHeight: Math.max(warningIcon.height, warningText.implicitHeight)

            SymbolIcon {
                id: warningIcon
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: Theme.symbolSize(Theme.caption)
                color: Theme.orange
            }
            Text {
                id: warningText
                objectName: "projectCardWarningText"
                Accessible.name: card.hasWarning ? card.warning : ""
                anchors.verticalCenter: parent.verticalCenter
                x: warningIcon.width + 4
                width: parent.width - x
                text: card.hasWarning ? card.warning : ""
                font: Theme.caption
                color: Theme.orange
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            HoverHandler {
                id: warningHover
            }
            ToolTip.visible: warningHover.hovered && card.hasWarning
            ToolTip.delay: 600
            ToolTip.text: card.hasWarning ? card.warning : ""
        }
    }
}
