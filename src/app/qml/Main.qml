import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The window "main": the main view under a menu bar that carries the application's commands.
ApplicationWindow {
    id: mainWindow
    objectName: "mainWindow"
    title: "Quillfen"
    width: 780
    height: 700
    visible: false
    palette.highlight: App.brandBlue
    // The window and its menu bar in the desktop's colours: Qt Quick Controls 6.4 keep a light palette
    // of their own, which on a dark desktop left the menu bar and the window behind the options light.
    color: Theme.windowBackground
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.highlightedText: "white"

    onClosing: function (close) {
        close.accepted = App.windowMayClose(mainWindow)
    }

    Action {
        id: chooseFolderAction
        objectName: "chooseFolderAction"
        text: "Choose Folder..."
        shortcut: "Ctrl+O"
        onTriggered: App.state.chooseFolderPanel()
    }
    Action {
        id: settingsAction
        objectName: "settingsAction"
        text: "Settings..."
        shortcut: "Ctrl+,"
        onTriggered: App.openSettingsWindow()
    }
    Action {
        id: copyLogAction
        objectName: "copyLogAction"
        text: "Copy Log"
        onTriggered: App.state.copyLog()
    }
    Action {
        id: quitAction
        objectName: "quitAction"
        text: "Quit"
        shortcut: "Ctrl+Q"
        onTriggered: App.quit()
    }

    // A menu item that shows its command's shortcut at its trailing end, as desktop menus do.
    component CommandItem: MenuItem {
        id: commandItem
        contentItem: RowLayout {
            spacing: 28
            Label {
                Layout.fillWidth: true
                text: commandItem.text
                color: commandItem.highlighted ? commandItem.palette.highlightedText : commandItem.palette.windowText
            }
            Label {
                objectName: "shortcutText"
                text: commandItem.action && commandItem.action.shortcut ? String(commandItem.action.shortcut) : ""
                visible: text !== ""
                opacity: 0.7
                color: commandItem.highlighted ? commandItem.palette.highlightedText : commandItem.palette.windowText
            }
        }
    }

    menuBar: MenuBar {
        id: mainMenuBar
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: "&File"
            onClosed: App.putMenuBarAtRest(mainMenuBar)
            CommandItem { objectName: "chooseFolderItem"; action: chooseFolderAction }
            CommandItem { objectName: "settingsItem"; action: settingsAction }
            MenuSeparator {}
            CommandItem { objectName: "quitItem"; action: quitAction }
        }
        Menu {
            objectName: "helpMenu"
            title: "&Help"
            onClosed: App.putMenuBarAtRest(mainMenuBar)
            CommandItem { objectName: "copyLogItem"; action: copyLogAction }
        }
    }

    // The window's own size counts the menu bar too; the view's minimum is for what lies under it.
    minimumWidth: mainView.minimumWidth
    minimumHeight: mainView.minimumHeight + (menuBar ? menuBar.implicitHeight : 0)

    MainView {
        id: mainView
        anchors.fill: parent
        onSettingsRequested: App.openSettingsWindow()
    }
}
