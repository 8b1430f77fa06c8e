import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The last Drive error, while the state has one; a long one wraps at the line's width. Shown in the Drive
// row and in the settings, as a sign-in can start from either.
RowLayout {
    objectName: "driveErrorLine"

    visible: AppState.driveError !== undefined && AppState.driveError !== null && AppState.driveError !== ""
    spacing: 4

    SymbolIcon {
        Layout.alignment: Qt.AlignTop
        name: "exclamationmark.triangle.fill"
        size: Theme.symbolSize(Theme.caption)
        color: enabled ? Theme.orange : Theme.disabledText
    }
    Label {
        objectName: "driveErrorText"
        Layout.fillWidth: true
        text: AppState.driveError ?? ""
        wrapMode: Text.Wrap
        font: Theme.caption
        color: enabled ? Theme.orange : Theme.disabledText
    }
}
