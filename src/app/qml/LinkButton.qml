import QtQuick
import QtQuick.Controls
import Quillfen

// A button drawn as a link: its title in the accent colour, no bezel.
AbstractButton {
    id: button

    font: Theme.body
    hoverEnabled: true
    padding: 2
    implicitWidth: label.implicitWidth + leftPadding + rightPadding
    implicitHeight: label.implicitHeight + topPadding + bottomPadding

    contentItem: Text {
        id: label
        text: button.text
        font.family: button.font.family
        font.pointSize: button.font.pointSize
        font.weight: button.font.weight
        font.underline: button.hovered && button.enabled
        // Disabled, it greys like every other text of a disabled form, rather than a faint blue.
        color: button.enabled ? Theme.accent : Theme.disabledText
        opacity: button.enabled && button.pressed ? 0.6 : 1
        verticalAlignment: Text.AlignVCenter
    }
    Accessible.role: Accessible.Button
    Accessible.name: text
}
