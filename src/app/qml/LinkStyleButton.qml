import QtQuick
import QtQuick.Controls
import Quillfen

// A button drawn as a link: accent-coloured text without a bezel, underlined while hovered.
AbstractButton {
    id: button

    font: Theme.body
    padding: 0
    hoverEnabled: true
    focusPolicy: Qt.TabFocus

    contentItem: Text {
        text: button.text
        font.family: button.font.family
        font.pointSize: button.font.pointSize
        font.weight: button.font.weight
        font.underline: button.hovered && button.enabled
        color: button.enabled ? Theme.accent : Theme.secondary
        opacity: button.down ? 0.7 : 1
        elide: Text.ElideRight
        verticalAlignment: Text.AlignVCenter
    }
    background: null

    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
