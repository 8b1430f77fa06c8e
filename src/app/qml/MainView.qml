import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The main window's content: the toolbar's two buttons, then the content area (results, watch panel, drop
// zone or project list) that takes drops of folders and project files anywhere, the floating progress
// card over it while a run is going, and under a divider the options panel.
Item {
    id: view
    objectName: "mainView"

    // The smallest size the window may take.
    readonly property int minimumWidth: 680
    readonly property int minimumHeight: 600 + toolbar.height

    // Sheets opened from the content (the Drive folder picker) hang from the toolbar's lower edge.
    readonly property real sheetTop: toolbar.height

    // True while a drag that carries file URLs is over the content area.
    property bool targeted: false

    readonly property bool reduceMotion: Accessibility.reduceMotion
    readonly property bool running: AppState.phase === "running"
    readonly property bool finished: AppState.phase === "finished"
    readonly property bool hasFolder: AppState.folder.toString() !== ""
    // What fills the content area, first match wins: "results", "watch", "dropZone" or "list".
    readonly property string content: finished ? "results"
                                               : !hasFolder && AppState.watchEnabled ? "watch"
                                               : !hasFolder ? "dropZone" : "list"

    // The settings button; the window that hosts the view opens the settings window.
    signal settingsRequested

    implicitWidth: 780
    implicitHeight: 700

    // The controls take the desktop's palette too. A style whose theme knows no desktop palette (Fusion
    // offscreen, or without a platform theme) would otherwise draw light buttons and bars on a dark window.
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
    palette.highlight: Theme.accentFill
    palette.highlightedText: "white"
    palette.toolTipBase: Theme.palette.toolTipBase
    palette.toolTipText: Theme.palette.toolTipText

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The window toolbar: its buttons in the primary-action place, at the trailing end.
        ToolBar {
            id: toolbar
            objectName: "mainToolbar"
            Layout.fillWidth: true
            RowLayout {
                anchors.fill: parent
                anchors.rightMargin: 8
                spacing: 6
                Item {
                    Layout.fillWidth: true
                }
                IconButton {
                    objectName: "copyLogButton"
                    flat: true
                    text: AppState.logCopied ? "Log Copied" : "Copy log"
                    symbol: AppState.logCopied ? "checkmark" : "doc.on.clipboard"
                    help: "Copy the log of the last run, with any errors"
                    onClicked: AppState.copyLog()
                }
                IconButton {
                    objectName: "settingsButton"
                    flat: true
                    iconOnly: true
                    text: "Settings"
                    symbol: "gearshape"
                    help: "Settings"
                    onClicked: view.settingsRequested()
                }
            }
        }

        Item {
            id: contentArea
            objectName: "contentArea"
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Everything the floating card may float over; the card blurs this into its background.
            Item {
                id: backdrop
                objectName: "contentBackdrop"
                anchors.fill: parent

                // The window colour under the content, so the card blurs an opaque picture.
                Rectangle {
                    anchors.fill: parent
                    color: Theme.windowBackground
                }

                Loader {
                    id: resultsHost
                    objectName: "resultsHost"
                    anchors.fill: parent
                    active: view.content === "results"
                    source: "ResultsView.qml"
                    // The results arrive with the end of a run: they fade in on the spring.
                    opacity: 0
                    onLoaded: opacity = 1
                    onActiveChanged: if (!active) opacity = 0
                    Behavior on opacity {
                        enabled: !view.reduceMotion
                        NumberAnimation {
                            duration: Motion.duration
                            easing: Motion.spring
                        }
                    }
                }
                Loader {
                    id: watchHost
                    objectName: "watchPanelHost"
                    anchors.fill: parent
                    active: view.content === "watch"
                    source: "WatchPanel.qml"
                }
                DropZone {
                    id: dropZone
                    anchors.fill: parent
                    anchors.margins: 20
                    visible: view.content === "dropZone"
                    targeted: view.targeted
                }
                Loader {
                    id: listHost
                    objectName: "projectListHost"
                    anchors.fill: parent
                    active: view.content === "list"
                    sourceComponent: ProjectList {}
                }
                // The drop outline over the list: 6 in from its edges, the accent colour, 2 wide.
                Rectangle {
                    id: dropOutline
                    objectName: "dropOutline"
                    anchors.fill: parent
                    anchors.margins: 6
                    visible: view.content === "list"
                    radius: 12
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.accent
                    opacity: view.targeted ? 1 : 0
                    antialiasing: true
                }
            }

            // The whole content area takes drops, whatever it shows; the state decides what is added.
            DropArea {
                id: dropArea
                objectName: "dropArea"
                anchors.fill: parent
                // Only local files and folders are taken: a link dragged from a browser is a URL too.
                function fileUrls(urls) {
                    return (urls || []).filter(url => url.toString().startsWith("file:"))
                }
                onEntered: drag => {
                    if (fileUrls(drag.urls).length > 0) {
                        view.targeted = true
                        drag.accept(Qt.CopyAction)
                    } else {
                        drag.accepted = false
                    }
                }
                onExited: view.targeted = false
                onDropped: drop => {
                    view.targeted = false
                    const files = fileUrls(drop.urls)
                    if (files.length > 0)
                        AppState.handleDrop(files)
                    drop.accept(Qt.CopyAction)
                }
            }

            // While a run is going: the progress card, floating at the bottom-trailing corner. It slides
            // in from the trailing edge while fading in; with Reduce Motion it only fades.
            FloatingCard {
                id: progressFloat
                objectName: "progressFloat"
                backdrop: backdrop
                readonly property real restX: contentArea.width - width - 16
                // Hidden, the card waits just past the trailing edge.
                property real slideOffset: view.running ? 0 : contentArea.width - restX
                x: restX + (view.reduceMotion ? 0 : slideOffset)
                y: contentArea.height - height - 16
                opacity: view.running ? 1 : 0
                visible: opacity > 0
                Behavior on slideOffset {
                    enabled: !view.reduceMotion
                    NumberAnimation {
                        duration: Motion.duration
                        easing: Motion.spring
                    }
                }
                Behavior on opacity {
                    NumberAnimation {
                        duration: view.reduceMotion ? 200 : Motion.duration
                        easing: view.reduceMotion ? Motion.fade : Motion.spring
                    }
                }

                ProgressCard {
                    width: parent.width
                }
            }
        }

        Rectangle {
            objectName: "optionsDivider"
            Layout.fillWidth: true
            implicitHeight: 1
            visible: !view.finished
            color: Theme.separator
        }
        Loader {
            id: optionsHost
            objectName: "optionsPanelHost"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            visible: !view.finished
            active: !view.finished
            // Visible but inert while a run is going.
            enabled: !view.running
            source: "OptionsPanel.qml"
            onLoaded: item.labelWidth = 92
        }
    }
}
