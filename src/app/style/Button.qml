import QtQuick
import QtQuick.Controls.impl
import QtQuick.Controls.Fusion as Fusion
import Quillfen

// A push button: every title gets the same room on its sides, long or short, and the edge reads on
// light and dark windows alike.
Fusion.Button {
    id: control

    font: Theme.body
    leftPadding: 14
    rightPadding: 14
    topPadding: 4
    bottomPadding: 4

    contentItem: IconLabel {
        spacing: control.spacing
        mirrored: control.mirrored
        display: control.display
        icon: control.icon
        text: control.text
        font: control.font
        color: !control.enabled ? Theme.disabledText
                                : control.highlighted ? "white" : control.palette.buttonText
    }

    background: Rectangle {
        // Short titles ("OK", "Done") still make a button wide enough to hit comfortably.
        implicitWidth: 72
        implicitHeight: 26
        radius: 5
        visible: !control.flat || control.down || control.checked || control.highlighted || control.visualFocus
                 || (control.enabled && control.hovered)
        readonly property color face: control.highlighted && control.enabled ? Theme.accentFill : Theme.buttonFace
        color: control.down || control.checked ? Qt.darker(face, 1.15)
                                               : control.enabled && control.hovered ? Qt.lighter(face, 1.06) : face
        border.width: control.visualFocus ? 2 : 1
        border.color: control.visualFocus ? Theme.accent
                                          : !control.enabled ? Theme.disabledEdge
                                          : control.highlighted ? Theme.accentFill : Theme.controlEdge
    }
}
