import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The form under the main window's content (first version: the start row only).
ColumnLayout {
    id: panel
    objectName: "optionsPanel"

    property real labelWidth: 92

    spacing: 11

    RowLayout {
        Layout.fillWidth: true
        Item {
            Layout.fillWidth: true
        }
        Button {
            objectName: "startButton"
            Layout.minimumWidth: 150
            text: AppState.selectedCount === 0 ? "Archive" : "Archive " + AppState.selectedCount + " Project"
                                                   + (AppState.selectedCount === 1 ? "" : "s")
            highlighted: true
            enabled: AppState.canStart
            onClicked: AppState.start()
        }
    }
}
