import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// Fills the main window while the watch folder is on and no folders are listed: names the watched
// folder and lists what it is doing with the items dropped in it.
Item {
    id: panel
    objectName: "watchPanel"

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

    readonly property bool running: AppState.phase === "running"
    readonly property string folderName: OptionsSupport.folderName(AppState.watchPath)
    readonly property bool hasItems: panel.present(AppState.watchCurrent) || AppState.watchQueued.length > 0
                                     || AppState.watchSettling.length > 0

    // The cards in their order: the item being archived, the queue, then the items still changing.
    readonly property var cards: {
        const result = []
        if (panel.present(AppState.watchCurrent))
            result.push({ item: AppState.watchCurrent, status: "Archiving now", icon: "arrow.triangle.2.circlepath" })
        for (const item of AppState.watchQueued)
            result.push({ item: item, status: "Next in line", icon: "clock" })
        for (const item of AppState.watchSettling)
            result.push({ item: item, status: "Waiting for the files to stop changing", icon: "hourglass" })
        return result
    }

    implicitWidth: 480
    implicitHeight: 320

    // The list keeps one entry per item path and is updated in place, so a look at the folder every few
    // seconds does not rebuild the cards or throw the reader back to the top.
    ListModel {
        id: cardModel
    }

    // Whether an optional value of the state is there (none reads as null or undefined).
    function present(value) {
        return value !== undefined && value !== null && value !== ""
    }

    function syncCards() {
        const wanted = panel.cards
        for (let i = 0; i < wanted.length; ++i) {
            const entry = {
                path: wanted[i].item.path ?? "",
                name: wanted[i].item.name ?? "",
                displayName: wanted[i].item.displayName ?? "",
                isLooseProject: !!wanted[i].item.isLooseProject,
                status: wanted[i].status,
                icon: wanted[i].icon
            }
            let found = -1
            for (let j = i; j < cardModel.count; ++j) {
                if (cardModel.get(j).path === entry.path) {
                    found = j
                    break
                }
            }
            if (found < 0) {
                cardModel.insert(i, entry)
            } else {
                if (found !== i)
                    cardModel.move(found, i, 1)
                cardModel.set(i, entry)
            }
        }
        if (cardModel.count > wanted.length)
            cardModel.remove(wanted.length, cardModel.count - wanted.length)
    }

    onCardsChanged: syncCards()
    Component.onCompleted: syncCards()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "watchPanelHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 12
            Layout.bottomMargin: 12
            spacing: 10

            SymbolIcon {
                name: "eye.fill"
                size: 20
                color: Theme.accent
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 1
                Label {
                    objectName: "watchPanelName"
                    Layout.fillWidth: true
                    text: panel.folderName
                    font: Theme.headline
                    color: Theme.primary
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                Label {
                    objectName: "watchPanelPath"
                    Layout.fillWidth: true
                    text: AppState.abbreviatingWithTilde(AppState.watchPath)
                    font: Theme.caption
                    color: Theme.secondary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }

            Button {
                objectName: "watchPanelShowButton"
                text: "Show in File Manager"
                onClicked: OptionsSupport.openFolder(AppState.watchPath)
            }

            Button {
                objectName: "watchPanelArchiveNowButton"
                text: "Archive a Folder Now..."
                enabled: !panel.running
                onClicked: AppState.chooseFolderPanel()
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.withOpacity(Theme.primary, 0.12)
        }

        Item {
            objectName: "watchPanelBody"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ListView {
                id: list
                objectName: "watchCardList"
                visible: panel.hasItems
                anchors.fill: parent
                clip: true
                spacing: 8
                topMargin: 14
                // Room for the floating progress card while an item is archived.
                bottomMargin: 14 + (panel.running ? 150 : 0)
                leftMargin: 20
                rightMargin: 20
                model: cardModel
                ScrollBar.vertical: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }
                delegate: WatchCard {
                    required property string path
                    required property string name
                    required property string displayName
                    required property bool isLooseProject
                    required status
                    required icon
                    width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                    item: ({ path: path, name: name, displayName: displayName, isLooseProject: isLooseProject })
                }
            }

            // The empty state, centred in the body.
            Column {
                objectName: "watchEmptyState"
                visible: !panel.hasItems
                anchors.centerIn: parent
                width: Math.min(parent.width - 40, 520)
                spacing: 6

                SymbolIcon {
                    anchors.horizontalCenter: parent.horizontalCenter
                    name: "tray.and.arrow.down"
                    size: 30
                    color: Theme.secondary
                }
                Label {
                    objectName: "watchEmptyTitle"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "Drop project folders into " + panel.folderName
                    font: Theme.headline
                    color: Theme.primary
                    elide: Text.ElideMiddle
                }
                Label {
                    objectName: "watchEmptyCaption"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Each one is archived once its files stop changing, then moved to Done.\nAnything that needs a look goes to Needs attention, with a report."
                    font: Theme.caption
                    color: Theme.secondary
                }
            }
        }
    }
}
