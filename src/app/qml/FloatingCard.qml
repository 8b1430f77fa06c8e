import QtQuick
import Qt5Compat.GraphicalEffects
import Quillfen

// A card that floats over the window's content: 330 wide, its content inset by 12, on a blur of what
// lies behind it (or the opaque window colour with Reduce Transparency), with a hairline border and a
// soft shadow below.
Item {
    id: card
    objectName: "floatingCard"

    // What lies behind the card; its picture is blurred into the card's background. It must not
    // contain the card itself.
    property Item backdrop: null
    property bool reduceTransparency: Accessibility.reduceTransparency
    // The held view.
    default property alias content: holder.data

    readonly property real radius: 16
    // Shader effects need a GPU scene graph; the software renderer draws a plain translucent fill.
    readonly property bool canBlur: GraphicsInfo.api !== GraphicsInfo.Software && GraphicsInfo.api !== GraphicsInfo.Unknown
    readonly property bool blurred: !reduceTransparency && backdrop !== null && canBlur

    width: 330
    implicitWidth: 330
    implicitHeight: holder.implicitHeight + 24
    height: implicitHeight

    // Shadow: black at 25 %, blur radius 16, 6 down.
    Item {
        id: shadowSource
        anchors.fill: parent
        visible: false
        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: "black"
        }
    }
    DropShadow {
        objectName: "floatingCardShadow"
        anchors.fill: parent
        visible: card.canBlur
        source: shadowSource
        radius: 16
        samples: 33
        horizontalOffset: 0
        verticalOffset: 6
        color: Qt.rgba(0, 0, 0, 0.25)
        transparentBorder: true
    }
    // Without shader effects, a few widening rings of faint black stand in for the blurred shadow.
    Repeater {
        model: card.canBlur ? 0 : 6
        Rectangle {
            required property int index
            x: -index * 1.5
            y: 6 - index * 1.5 + index * 0.5
            width: card.width + index * 3
            height: card.height + index * 3
            radius: card.radius + index * 1.5
            color: Qt.rgba(0, 0, 0, 0.05 - index * 0.007)
        }
    }

    // Background, Reduce Transparency: the window colour, opaque.
    Rectangle {
        objectName: "floatingCardOpaque"
        anchors.fill: parent
        radius: card.radius
        visible: card.reduceTransparency
        color: Theme.windowBackground
    }

    // Background, regular material: the backdrop blurred, clipped to the card's shape, under a veil of
    // the window colour so text stays readable whatever lies behind.
    ShaderEffectSource {
        id: behind
        visible: false
        live: true
        sourceItem: card.blurred ? card.backdrop : null
        sourceRect: {
            // Follow the card while it slides.
            card.x; card.y; card.width; card.height; card.backdrop
            if (!card.backdrop)
                return Qt.rect(0, 0, 0, 0)
            const p = card.mapToItem(card.backdrop, 0, 0)
            return Qt.rect(p.x, p.y, card.width, card.height)
        }
        width: card.width
        height: card.height
    }
    FastBlur {
        id: blur
        anchors.fill: parent
        visible: false
        source: behind
        radius: 48
        transparentBorder: false
    }
    Rectangle {
        id: shapeMask
        anchors.fill: parent
        radius: card.radius
        visible: false
    }
    OpacityMask {
        objectName: "floatingCardBlur"
        anchors.fill: parent
        visible: card.blurred
        source: blur
        maskSource: shapeMask
    }
    Rectangle {
        objectName: "floatingCardMaterial"
        anchors.fill: parent
        radius: card.radius
        visible: !card.reduceTransparency
        color: Theme.withOpacity(Theme.windowBackground, card.blurred ? 0.62 : 0.9)
    }

    // Hairline border: the primary colour at 10 %, half a point, inside the edge.
    Rectangle {
        objectName: "floatingCardBorder"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.width: 0.5
        border.color: Theme.withOpacity(Theme.primary, 0.1)
    }

    Item {
        id: holder
        objectName: "floatingCardContent"
        x: 12
        y: 12
        width: card.width - 24
        implicitHeight: childrenRect.height
        height: implicitHeight
    }
}
