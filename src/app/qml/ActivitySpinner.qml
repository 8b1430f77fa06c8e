import QtQuick
import Quillfen

// A small spinning progress indicator: eight spokes fading round a circle, in the secondary colour.
// It keeps still while the desktop asks for less motion.
Item {
    id: spinner

    property bool running: true
    property color color: Theme.secondary

    implicitWidth: 16
    implicitHeight: 16
    visible: running

    Item {
        id: wheel
        anchors.fill: parent

        Repeater {
            model: 8
            Rectangle {
                required property int index
                x: (wheel.width - width) / 2
                y: 0
                width: Math.max(1.5, wheel.width * 0.13)
                height: wheel.height * 0.3
                radius: width / 2
                color: spinner.color
                opacity: 0.2 + 0.8 * index / 7
                antialiasing: true
                transform: Rotation {
                    origin.x: width / 2
                    origin.y: wheel.height / 2
                    angle: index * 45
                }
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
            running: spinner.running && spinner.visible && !Accessibility.reduceMotion
        }
    }
}
