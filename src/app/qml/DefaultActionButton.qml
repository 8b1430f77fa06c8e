import QtQuick
import QtQuick.Controls
import Quillfen

// The prominent button of a window or sheet, the one Return presses: filled with the accent colour,
// white title. Disabled it turns into a plain grey button, so it no longer calls for a click.
Button {
    id: button

    font: Theme.body
    leftPadding: 16
    rightPadding: 16
    topPadding: 6
    bottomPadding: 6

    contentItem: Text {
        text: button.text
        font: button.font
        color: button.enabled ? "white" : Theme.disabledText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideMiddle
    }

    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 28
        radius: 6
        color: !button.enabled ? Theme.withOpacity(Theme.primary, 0.07)
                               : button.down ? Qt.darker(Theme.accentFill, 1.2)
                               : button.hovered ? Qt.lighter(Theme.accentFill, 1.08) : Theme.accentFill
        border.width: button.visualFocus ? 2 : (button.enabled ? 0 : 1)
        border.color: button.visualFocus ? Theme.withOpacity(Theme.accent, 0.6) : Theme.withOpacity(Theme.primary, 0.1)
    }
}
