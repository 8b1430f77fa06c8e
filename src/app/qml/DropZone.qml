import QtQuick
import QtQuick.Shapes
import Quillfen

// The empty window's invitation: drop project folders, or click to choose them. The main view is the
// drop target and tells the zone through `targeted` whether files are being dragged over the window.
Item {
    id: zone
    objectName: "dropZone"

    property bool targeted: false
    readonly property bool reduceMotion: Accessibility.reduceMotion
    readonly property real radius: 16

    // The symbol's colour, the fill and the border's colour: all three move with the spring when a drag
    // comes or goes, together with the scale.
    property color tint: targeted ? Theme.accent : Theme.secondary
    property color fillColor: targeted ? Theme.withOpacity(Theme.accent, 0.08) : Theme.withOpacity(Theme.primary, 0.025)
    property color stroke: targeted ? Theme.accent : Theme.withOpacity(Theme.secondary, 0.4)
    Behavior on tint {
        enabled: !zone.reduceMotion
        ColorAnimation {
            duration: Motion.duration
            easing: Motion.spring
        }
    }
    Behavior on fillColor {
        enabled: !zone.reduceMotion
        ColorAnimation {
            duration: Motion.duration
            easing: Motion.spring
        }
    }
    Behavior on stroke {
        enabled: !zone.reduceMotion
        ColorAnimation {
            duration: Motion.duration
            easing: Motion.spring
        }
    }

    implicitWidth: message.implicitWidth + 32
    implicitHeight: message.implicitHeight + 32

    scale: targeted && !reduceMotion ? 1.02 : 1.0
    Behavior on scale {
        enabled: !zone.reduceMotion
        NumberAnimation {
            duration: Motion.duration
            easing: Motion.spring
        }
    }

    // One element for assistive tools: a button named by what the zone says. Its texts and symbol are
    // not read out again one by one.
    Accessible.role: Accessible.Button
    Accessible.name: "Drop project folders, or click to choose them"
    Accessible.description: explanation.text
    Accessible.focusable: true
    Accessible.onPressAction: AppState.chooseFolderPanel()

    Rectangle {
        id: background
        objectName: "dropZoneBackground"
        anchors.fill: parent
        radius: zone.radius
        color: zone.fillColor
    }

    // The dashed border: 1.5 wide inside the edge, 6 drawn and 6 left out, butt caps, mitre joins.
    Shape {
        id: border
        objectName: "dropZoneBorder"
        anchors.fill: parent
        antialiasing: true
        readonly property real inset: 0.75
        readonly property real r: zone.radius - inset
        ShapePath {
            id: borderPath
            strokeWidth: 1.5
            strokeColor: zone.stroke
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            // In units of the line width: 6 points each.
            dashPattern: [4, 4]
            dashOffset: 0
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            miterLimit: 10
            startX: border.inset + border.r
            startY: border.inset
            PathLine { x: border.width - border.inset - border.r; y: border.inset }
            PathArc { x: border.width - border.inset; y: border.inset + border.r; radiusX: border.r; radiusY: border.r }
            PathLine { x: border.width - border.inset; y: border.height - border.inset - border.r }
            PathArc { x: border.width - border.inset - border.r; y: border.height - border.inset; radiusX: border.r; radiusY: border.r }
            PathLine { x: border.inset + border.r; y: border.height - border.inset }
            PathArc { x: border.inset; y: border.height - border.inset - border.r; radiusX: border.r; radiusY: border.r }
            PathLine { x: border.inset; y: border.inset + border.r }
            PathArc { x: border.inset + border.r; y: border.inset; radiusX: border.r; radiusY: border.r }
        }
    }

    Column {
        id: message
        anchors.centerIn: parent
        spacing: 10

        SymbolIcon {
            objectName: "dropZoneSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "archivebox"
            size: 44
            color: zone.tint
            Accessible.ignored: true
        }
        Text {
            objectName: "dropZoneTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Drop project folders"
            font: Theme.weighted(Theme.title3, Font.DemiBold)
            color: Theme.primary
            Accessible.ignored: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            objectName: "dropZoneSubtitle"
            text: "or click to choose..."
            font: Theme.body
            color: Theme.secondary
            Accessible.ignored: true
        }
        Text {
            id: explanation
            objectName: "dropZoneExplanation"
            anchors.horizontalCenter: parent.horizontalCenter
            // 4 more above it than between the other lines.
            topPadding: 4
            width: Math.min(implicitWidth, zone.width - 32)
            text: "Drop one or several folders at once. Each project gets its own archive with only the media it uses."
            font: Theme.caption
            color: Theme.secondary
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignHCenter
            Accessible.ignored: true
        }
    }

    MouseArea {
        id: clickArea
        objectName: "dropZoneClickArea"
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        // The whole rounded rectangle answers, its transparent middle too, but not the cut corners.
        onPressed: mouse => mouse.accepted = zone.insideShape(mouse.x, mouse.y)
        onClicked: AppState.chooseFolderPanel()
    }

    function insideShape(x, y) {
        const r = radius
        const cx = Math.max(r, Math.min(width - r, x))
        const cy = Math.max(r, Math.min(height - r, y))
        return x >= 0 && y >= 0 && x <= width && y <= height && (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r
    }
}
