import QtQuick
import QtQuick.Controls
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
        shortcut: StandardKey.Quit
        onTriggered: App.quit()
    }

    menuBar: MenuBar {
        objectName: "menuBar"
        Menu {
            objectName: "fileMenu"
            title: "&File"
            MenuItem { objectName: "chooseFolderItem"; action: chooseFolderAction }
            MenuItem { objectName: "settingsItem"; action: settingsAction }
            MenuSeparator {}
            MenuItem { objectName: "quitItem"; action: quitAction }
        }
        Menu {
            objectName: "helpMenu"
            title: "&Help"
            MenuItem { objectName: "copyLogItem"; action: copyLogAction }
        }
    }

    minimumWidth: mainView.minimumWidth
    minimumHeight: mainView.minimumHeight

    MainView {
        id: mainView
        anchors.fill: parent
        onSettingsRequested: App.openSettingsWindow()
    }
}
