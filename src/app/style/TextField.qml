import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Quillfen

// A text field whose border, placeholder and disabled text read on light and dark windows.
Fusion.TextField {
    id: control

    font: Theme.body
    color: enabled ? Theme.palette.text : Theme.disabledText
    placeholderTextColor: Theme.placeholder
    selectionColor: Theme.palette.highlight
    selectedTextColor: Theme.palette.highlightedText

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 24
        radius: 4
        color: Theme.controlBackground
        border.width: control.activeFocus ? 2 : 1
        border.color: control.activeFocus ? Theme.accent : control.enabled ? Theme.controlEdge : Theme.disabledEdge
    }
}
