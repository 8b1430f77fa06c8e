import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The options panel's watch-folder row: switches the mode, shows and changes the watched folder, and
// switches opening at login.
RowLayout {
    id: row
    objectName: "watchRow"

    property real labelWidth: 92

    // Whether an optional value of the state is there (none reads as null or undefined).
    function present(value) {
        return value !== undefined && value !== null && value !== ""
    }

    spacing: 10

    Label {
        objectName: "watchLabel"
        Layout.preferredWidth: row.labelWidth
        horizontalAlignment: Text.AlignRight
        text: "Watch"
        font: Theme.body
        color: enabled ? Theme.secondary : Theme.disabledText
    }

    CheckBox {
        id: watchToggle
        objectName: "watchToggle"
        text: "Watch a folder"
        checked: AppState.watchEnabled
        // Starting and stopping is the state's business; the box only asks for it.
        onToggled: AppState.watchEnabled = checked
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: "While the app is open, new projects dropped in this folder are archived with the settings above, then moved to its Done folder."
    }

    SymbolIcon {
        objectName: "watchEye"
        visible: AppState.watchEnabled
        name: "eye"
        size: Theme.symbolSize(Theme.body)
        color: enabled ? Theme.secondary : Theme.disabledText
    }

    Label {
        id: pathLabel
        objectName: "watchPathLabel"
        visible: AppState.watchEnabled
        Layout.fillWidth: true
        Layout.minimumWidth: 40
        text: AppState.abbreviatingWithTilde(AppState.watchPath)
        elide: Text.ElideMiddle
        maximumLineCount: 1
        font: Theme.body
        color: enabled ? Theme.primary : Theme.disabledText

        HoverHandler {
            id: pathHover
        }
        ToolTip.visible: pathHover.hovered
        ToolTip.delay: 600
        ToolTip.text: AppState.watchPath
    }

    // Takes the place of the folder, the login switch and the button while watching is off.
    Item {
        visible: !AppState.watchEnabled
        Layout.fillWidth: true
    }

    CheckBox {
        id: loginToggle
        objectName: "openAtLoginToggle"
        visible: AppState.watchEnabled
        text: "Open at login"
        checked: AppState.openAtLogin
        onToggled: {
            // The switch shows what the desktop made of the request, not the click itself.
            const wanted = checked
            checked = Qt.binding(() => AppState.openAtLogin)
            AppState.setOpenAtLogin(wanted)
        }
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: row.present(AppState.loginNotice) ? AppState.loginNotice
                                                          : "Start Quillfen when you log in, so the folder is watched overnight too."
    }

    Button {
        objectName: "chooseWatchFolderButton"
        visible: AppState.watchEnabled
        text: "Choose..."
        onClicked: AppState.chooseWatchFolderPanel()
    }
}
