import QtQuick
import QtQuick.Controls
import Quillfen

// A bordered button with a symbol before its title, or only the symbol (`iconOnly`, as toolbars show
// their buttons); the title then is the accessible name alone.
Button {
    id: button

    property string symbol
    property bool iconOnly: false
    property color symbolColor: enabled ? Theme.primary : Theme.disabledText
    // The help text shown on hover.
    property string help

    ToolTip.visible: help.length > 0 && hovered
    ToolTip.delay: 600
    ToolTip.text: help
    Accessible.name: text

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 6
            SymbolIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: 16
                color: button.symbolColor
                visible: button.symbol.length > 0
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                visible: !button.iconOnly
                text: button.text
                font: button.font
                color: button.enabled ? button.palette.buttonText : Theme.disabledText
            }
        }
    }
}
