import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen
import "Texts.js" as Texts

// What was dropped: a header that sums it up with the selection, clear and add buttons; then the found
// projects, grouped by the folder they came from, one card each.
Item {
    id: list
    objectName: "projectList"

    readonly property bool running: AppState.phase === "running"
    readonly property var groups: AppState.groups
    readonly property int rowCount: AppState.projects.count
    readonly property bool everyRowTicked: rowCount > 0 && AppState.selectedCount === rowCount
    readonly property string title: Texts.listTitle(groups)
    readonly property string subtitle: Texts.listSubtitle(groups, rowCount)
    // The body shown: "scanning", "empty" or "rows".
    readonly property string body: rowCount === 0 ? (AppState.scanning ? "scanning" : "empty") : "rows"
    // Room under the last card so the floating progress card can be scrolled clear of it.
    readonly property real bottomSpace: running ? 150 : 0

    implicitWidth: 600
    implicitHeight: 400

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            id: headerRow
            objectName: "projectListHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10

            SymbolIcon {
                objectName: "projectListSymbol"
                name: list.groups.length >= 2 ? "folder.fill.badge.plus" : "folder.fill"
                size: 22
                color: Theme.accent
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Text {
                    objectName: "projectListTitle"
                    Accessible.name: text
                    Layout.fillWidth: true
                    text: list.title
                    font: Theme.headline
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Text {
                    objectName: "projectListSubtitle"
                    Layout.fillWidth: true
                    text: list.subtitle
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            LinkButton {
                objectName: "selectAllButton"
                visible: list.rowCount > 0
                enabled: !list.running
                text: list.everyRowTicked ? "Select None" : "Select All"
                onClicked: AppState.setAll(!list.everyRowTicked)
            }
            IconButton {
                objectName: "clearButton"
                text: "Clear"
                help: "Empty the list"
                enabled: !list.running
                onClicked: AppState.clearAll()
            }
            IconButton {
                objectName: "addButton"
                text: "Add..."
                help: "Add more project folders. You can also drop them here."
                enabled: !list.running
                onClicked: AppState.chooseFolderPanel()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.separator
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Looking for the first projects.
            Row {
                objectName: "projectListScanning"
                anchors.centerIn: parent
                visible: list.body === "scanning"
                spacing: 8
                ActivitySpinner {
                    objectName: "projectListSpinner"
                    anchors.verticalCenter: parent.verticalCenter
                    running: parent.visible
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Looking for projects..."
                    font: Theme.body
                    color: Theme.secondary
                }
            }

            // A scan that found nothing.
            Column {
                objectName: "projectListEmpty"
                anchors.centerIn: parent
                visible: list.body === "empty"
                spacing: 6
                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "questionmark.folder"
                    size: 30
                    color: Theme.secondary
                }
                Text {
                    objectName: "projectListEmptyTitle"
                    Accessible.name: text
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: list.groups.length >= 2 ? "No Premiere projects in these folders" : "No Premiere projects in this folder"
                    font: Theme.headline
                    color: Theme.primary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Auto-Save copies are skipped. You can change that in Settings."
                    font: Theme.caption
                    color: Theme.secondary
                }
            }

            ListView {
                id: rows
                objectName: "projectListView"
                anchors.fill: parent
                visible: list.body === "rows"
                clip: true
                spacing: 8
                leftMargin: 20
                rightMargin: 20
                topMargin: 14
                bottomMargin: 14 + list.bottomSpace
                boundsBehavior: Flickable.StopAtBounds
                model: ProjectListModel {
                    id: listModel
                    objectName: "projectListModel"
                    state: AppState
                }
                // Shown for as long as the cards do not all fit, so a list cut off at the divider says
                // that it scrolls; hidden when everything is in view. While rows arrive the view's
                // estimate of its length jumps about for a moment: the bar follows it once it has settled.
                property bool overflows: false
                readonly property bool longerThanView: visibleArea.heightRatio < 1
                onLongerThanViewChanged: overflowSettle.restart()
                Timer {
                    id: overflowSettle
                    interval: 150
                    onTriggered: rows.overflows = rows.longerThanView
                }
                ScrollBar.vertical: ScrollBar {
                    objectName: "projectListScrollBar"
                    policy: rows.overflows ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
                    // The style draws the handle in the palette's mid colour, which nearly vanishes on a
                    // dark window; the text colour, faint, reads on both.
                    palette.mid: Theme.withOpacity(Theme.primary, 0.45)
                    palette.dark: Theme.withOpacity(Theme.primary, 0.6)
                }

                // Cards scrolled out are kept and handed the next rows, rather than made anew.
                reuseItems: true
                delegate: Loader {
                    id: entry
                    required property string kind
                    required property string groupPath
                    required property string groupName
                    required property bool isLoose
                    required property int groupCount
                    required property string rowId
                    required property string name
                    required property string location
                    required property bool checked
                    required property var summary
                    required property var warning

                    width: rows.width - rows.leftMargin - rows.rightMargin
                    sourceComponent: kind === "header" ? headerComponent : cardComponent
                }

                Component {
                    id: headerComponent
                    GroupHeader {
                        group: ({ "path": parent.groupPath, "name": parent.groupName, "isLoose": parent.isLoose })
                        count: parent.groupCount
                        showsHeader: true
                    }
                }
                Component {
                    id: cardComponent
                    ProjectCard {
                        rowId: parent.rowId
                        name: parent.name
                        location: parent.location
                        checked: parent.checked
                        summary: parent.summary
                        warning: parent.warning
                    }
                }

                footer: Item {
                    width: rows.width - rows.leftMargin - rows.rightMargin
                    height: AppState.scanning ? scanningRow.implicitHeight + 12 : 0
                    Row {
                        id: scanningRow
                        objectName: "projectListStillScanning"
                        // The list's spacing and 4 more.
                        y: 12
                        visible: AppState.scanning
                        spacing: 8
                        ActivitySpinner {
                            objectName: "projectListStillScanningSpinner"
                            anchors.verticalCenter: parent.verticalCenter
                            running: parent.visible
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: "Looking for projects..."
                            font: Theme.body
                            color: Theme.secondary
                        }
                    }
                }
            }
        }
    }
}
