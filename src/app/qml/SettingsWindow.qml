import QtQuick
import QtQuick.Controls
import Quillfen

// The window "settings": exactly as large as the settings view asks to be.
ApplicationWindow {
    id: settingsWindow
    objectName: "settingsWindow"
    title: "Settings"
    visible: false
    palette.highlight: App.brandBlue
    width: settingsView.implicitWidth
    height: settingsView.implicitHeight
    minimumWidth: settingsView.implicitWidth
    maximumWidth: settingsView.implicitWidth
    minimumHeight: settingsView.implicitHeight
    maximumHeight: settingsView.implicitHeight

    // Closing only hides the window; the next opening starts as a new view would.
    onClosing: function (close) {
        close.accepted = App.windowMayClose(settingsWindow)
        if (close.accepted)
            settingsView.startAfresh()
    }

    SettingsView {
        id: settingsView
        anchors.fill: parent
    }

    // The application's commands answer here as in the main window, whose menu bar shows them.
    Shortcut { sequence: "Ctrl+O"; onActivated: App.state.chooseFolderPanel() }
    Shortcut { sequence: "Ctrl+,"; onActivated: App.openSettingsWindow() }
    Shortcut { sequence: "Ctrl+Q"; onActivated: App.quit() }
    Shortcut {
        sequences: ["Escape", "Ctrl+W"]
        onActivated: settingsWindow.close()
    }
}
