import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Quillfen

// A switch that reads off as well as on: off, a grey knob in an outlined track; on, a white knob on the
// accent; disabled, both in the faint grey of a control not in use (never the accent).
Fusion.Switch {
    id: control

    font: Theme.body

    indicator: Rectangle {
        objectName: "switchTrack"
        implicitWidth: 32
        implicitHeight: 18
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: !control.checked ? Theme.withOpacity(Theme.primary, 0.06)
                                : control.enabled ? Theme.accent : Theme.disabledEdge
        border.width: 1
        border.color: !control.enabled ? Theme.disabledEdge
                                       : control.checked ? Theme.accent : Theme.switchTrackOff

        Rectangle {
            objectName: "switchKnob"
            width: parent.height - 6
            height: width
            radius: width / 2
            y: 3
            x: 3 + control.visualPosition * (parent.width - width - 6)
            color: !control.enabled ? (control.checked ? Theme.windowBackground : Theme.disabledEdge)
                                    : control.checked ? (Theme.dark ? Theme.windowBackground : "white")
                                                      : Theme.switchTrackOff
            Behavior on x {
                enabled: !control.down
                SmoothedAnimation {
                    velocity: 200
                }
            }
        }
        // The keyboard focus ring.
        Rectangle {
            anchors.fill: parent
            anchors.margins: -3
            radius: height / 2
            color: "transparent"
            border.width: 2
            border.color: Theme.withOpacity(Theme.accent, 0.6)
            visible: control.visualFocus
        }
    }

    contentItem: Text {
        leftPadding: control.indicator && !control.mirrored ? control.indicator.width + control.spacing : 0
        rightPadding: control.indicator && control.mirrored ? control.indicator.width + control.spacing : 0
        text: control.text
        font: control.font
        color: control.enabled ? Theme.primary : Theme.disabledText
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
}
