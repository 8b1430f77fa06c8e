import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen
import "Texts.js" as Texts

// The outcome of one project: its status, name and sizes, where to find the archive, the facts worth a
// look as chips, any error, and on request the full report text.
Item {
    id: card
    objectName: "reportCard"

    // The report as the state gives it.
    property var report: ({})
    // Whether the report text is shown.
    property bool expanded: false

    readonly property string meta: Texts.reportMeta(report)
    readonly property var chips: Texts.chips(report)
    readonly property string revealPath: report.revealPath || ""
    readonly property bool hasError: report.error !== null && report.error !== undefined && report.error !== ""

    implicitHeight: column.implicitHeight + 24

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.controlBackground
        border.width: 1
        border.color: Theme.withOpacity(Theme.primary, 0.08)
    }

    ColumnLayout {
        id: column
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        RowLayout {
            Layout.fillWidth: true
            spacing: 10
            SymbolIcon {
                objectName: "reportStatusSymbol"
                name: Texts.statusSymbol(card.report.status)
                size: Theme.symbolSize(Theme.title3)
                color: Theme.role(Texts.statusColorRole(card.report.status))
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    objectName: "reportName"
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: card.report.projectName || ""
                    font: Theme.headline
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "reportMeta"
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: card.meta
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            IconButton {
                objectName: "driveFolderButton"
                visible: !!card.report.driveLink
                text: "Drive Folder"
                symbol: "arrow.up.forward.square"
                onClicked: AppState.open(card.report.driveLink)
            }
            IconButton {
                objectName: "revealButton"
                visible: card.revealPath !== ""
                text: "Show in File Manager"
                symbol: "folder"
                onClicked: FileManager.reveal(card.revealPath)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            Repeater {
                model: card.chips
                Chip {
                    required property var modelData
                    text: modelData.text
                    color: Theme.role(modelData.role)
                }
            }
            Item {
                Layout.fillWidth: true
            }
            LinkButton {
                objectName: "detailsButton"
                text: card.expanded ? "Hide Details" : "Details"
                font: Theme.caption
                onClicked: card.expanded = !card.expanded
            }
        }

        TextEdit {
            objectName: "reportError"
            Accessible.name: text
            Layout.fillWidth: true
            visible: card.hasError
            text: card.hasError ? card.report.error : ""
            font: Theme.caption
            color: Theme.red
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            selectedTextColor: Theme.palette.highlightedText
            selectionColor: Theme.palette.highlight
        }

        Rectangle {
            objectName: "reportDetails"
            Layout.fillWidth: true
            visible: card.expanded
            implicitHeight: reportText.implicitHeight + 20
            radius: 8
            color: Theme.withOpacity(Theme.primary, 0.04)
            TextEdit {
                id: reportText
                objectName: "reportText"
                x: 10
                y: 10
                width: parent.width - 20
                text: card.expanded ? (card.report.text || "") : ""
                font: Theme.monospacedCaption
                color: Theme.primary
                wrapMode: TextEdit.Wrap
                readOnly: true
                selectByMouse: true
                selectedTextColor: Theme.palette.highlightedText
                selectionColor: Theme.palette.highlight
            }
        }
    }
}
