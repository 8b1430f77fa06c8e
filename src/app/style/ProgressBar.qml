import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Quillfen

// A slim bar: the accent colour on a quiet track of the text colour at 12 %.
Fusion.ProgressBar {
    id: control

    background: Rectangle {
        objectName: "progressTrack"
        implicitWidth: 120
        implicitHeight: 6
        radius: height / 2
        color: Theme.progressTrack
    }

    contentItem: Item {
        implicitWidth: 120
        implicitHeight: 6
        Rectangle {
            objectName: "progressFill"
            width: control.indeterminate ? parent.width : control.visualPosition * parent.width
            height: parent.height
            radius: height / 2
            color: Theme.accent
            opacity: control.indeterminate ? 0.5 : 1
        }
    }
}
