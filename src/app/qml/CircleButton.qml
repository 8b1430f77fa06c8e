import QtQuick
import QtQuick.Controls
import Quillfen

// A small round icon button without bezel: the symbol as a bold glyph of 0.42 × the side in points, in
// the secondary colour over a faint circle that is also the clickable area.
Item {
    id: button

    property string systemName
    property string help
    property real size: 22
    // Run when the button is clicked.
    property var action: null
    signal clicked

    // The symbol's size as a glyph of the system font would have it, in points.
    readonly property real symbolPointSize: size * 0.42
    // Where a text beside the button lines up with it: the baseline of that glyph, centred in the circle
    // (a symbol sits on the baseline with its middle at about a third of the font size above it).
    baselineOffset: height / 2 + symbolPointSize * 96 / 72 * 0.35

    implicitWidth: size
    implicitHeight: size

    Accessible.role: Accessible.Button
    Accessible.name: help
    Accessible.onPressAction: activate()

    function insideCircle(x, y) {
        const r = width / 2
        return (x - r) * (x - r) + (y - height / 2) * (y - height / 2) <= r * r
    }
    function activate() {
        if (typeof action === "function")
            action()
        clicked()
    }

    Rectangle {
        id: circle
        objectName: "circleButtonCircle"
        anchors.fill: parent
        radius: width / 2
        color: Theme.withOpacity(Theme.primary, mouse.pressed ? 0.16 : 0.08)
    }
    SymbolIcon {
        id: symbol
        objectName: "circleButtonSymbol"
        anchors.centerIn: parent
        name: button.systemName
        size: Theme.symbolSizeForPoints(button.symbolPointSize)
        color: Theme.secondary
    }
    MouseArea {
        id: mouse
        objectName: "circleButtonArea"
        anchors.fill: parent
        hoverEnabled: true
        // Only the circle answers clicks, not the corners of its square.
        onPressed: mouse => mouse.accepted = button.insideCircle(mouse.x, mouse.y)
        onClicked: button.activate()
    }
    ToolTip.visible: help.length > 0 && mouse.containsMouse
    ToolTip.delay: 600
    ToolTip.text: help
}
