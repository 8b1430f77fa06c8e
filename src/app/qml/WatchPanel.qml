import QtQuick
import QtQuick.Controls
import Quillfen

// Fills the main window while the watch folder is on and no folders are listed (first version).
Item {
    objectName: "watchPanel"
    implicitWidth: 480
    implicitHeight: 320

    Label {
        anchors.centerIn: parent
        text: "Drop project folders into " + AppState.watchPath
    }
}
