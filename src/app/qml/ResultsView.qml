import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen
import "Texts.js" as Texts

// A finished run: a header that sums it up with the report actions, then one card per project.
Item {
    id: results
    objectName: "resultsView"

    readonly property var reports: AppState.reports
    readonly property bool allClean: Texts.allClean(reports)
    readonly property string title: Texts.resultsTitle(reports)
    readonly property bool hasMessage: AppState.message !== null && AppState.message !== undefined
    // Which cards show their report text, by report id: it stays with the report while the list
    // scrolls cards out and back in.
    property var expandedIds: ({})

    implicitWidth: 600
    implicitHeight: 400

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10

            SymbolIcon {
                objectName: "resultsSymbol"
                name: results.allClean ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                size: Theme.symbolSize(Theme.title2)
                color: results.allClean ? Theme.green : Theme.orange
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "resultsTitle"
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: results.title
                    font: Theme.headline
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "reportSavedLine"
                    // Hidden, it takes no room: the title alone is centred in the header.
                    visible: AppState.reportSaved
                    Layout.fillWidth: true
                    text: "A report was also saved next to the archives."
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
            }
            Text {
                objectName: "resultsMessage"
                Accessible.name: text
                visible: results.hasMessage
                text: results.hasMessage ? AppState.message : ""
                font: Theme.callout
                color: Theme.secondary
            }
            IconButton {
                objectName: "copyReportButton"
                text: "Copy Report"
                onClicked: AppState.copyReport()
            }
            IconButton {
                objectName: "saveReportButton"
                text: "Save Report..."
                onClicked: AppState.saveReport()
            }
            DefaultActionButton {
                objectName: "doneButton"
                text: "Done"
                // Back to the list (or the watch panel or the drop zone), and let a waiting watch-folder
                // item start.
                onClicked: AppState.done()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        ListView {
            id: cards
            objectName: "resultsListView"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 10
            leftMargin: 20
            rightMargin: 20
            topMargin: 20
            bottomMargin: 20
            boundsBehavior: Flickable.StopAtBounds
            model: results.reports
            ScrollBar.vertical: ScrollBar {
                policy: ScrollBar.AsNeeded
            }
            delegate: ReportCard {
                required property var modelData
                width: cards.width - cards.leftMargin - cards.rightMargin
                report: modelData
                expanded: !!results.expandedIds[modelData.id]
                onExpandedChanged: {
                    if (expanded !== !!results.expandedIds[modelData.id]) {
                        const ids = Object.assign({}, results.expandedIds)
                        ids[modelData.id] = expanded
                        results.expandedIds = ids
                    }
                }
            }
        }
    }
}
