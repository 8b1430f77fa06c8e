import QtQuick
import QtTest
import Quillfen

// The pieces every view shares: the spring, the text styles and colours, the symbol table, the chip,
// the round button and the floating card.
TestCase {
    id: testCase
    name: "MainShared"
    when: windowShown
    visible: true
    width: 600
    height: 400

    Component {
        id: circleButtonComponent
        CircleButton {}
    }
    Component {
        id: chipComponent
        Chip {}
    }
    Component {
        id: cardScene
        Item {
            width: 500
            height: 300
            property alias card: card
            property alias stripes: stripes
            // A hard edge behind the card, black to white: through a blur it softens.
            Item {
                id: stripes
                anchors.fill: parent
                Rectangle { anchors.fill: parent; color: "white" }
                Rectangle { width: 250; height: 300; color: "black" }
            }
            FloatingCard {
                id: card
                x: 100
                y: 60
                backdrop: stripes
                Item { width: parent.width; implicitHeight: 120 }
            }
        }
    }

    function cleanup() {
        Accessibility.reduceMotion = false
        Accessibility.reduceTransparency = false
    }

    // The closed form of the damped spring, written out here independently of the curve.
    function springAt(t) {
        const omega = 2 * Math.PI / 0.3
        const zeta = 0.85
        const omegaD = omega * Math.sqrt(1 - zeta * zeta)
        return 1 - Math.exp(-zeta * omega * t) * (Math.cos(omegaD * t) + zeta * omega / omegaD * Math.sin(omegaD * t))
    }

    function test_springFollowsTheDampedSpring_data() {
        return [
            { tag: "start", t: 0 },
            { tag: "early", t: 0.02 },
            { tag: "rising", t: 0.08 },
            { tag: "near peak", t: 0.28 },
            { tag: "settling", t: 0.4 },
        ]
    }
    function test_springFollowsTheDampedSpring(data) {
        fuzzyCompare(Motion.sample(data.t), springAt(data.t), 1e-9)
    }

    function test_springShape() {
        compare(Motion.response, 0.3)
        compare(Motion.dampingFraction, 0.85)
        compare(Motion.duration, 500)
        // A damping fraction under 1 overshoots a little before it comes to rest on the target.
        verify(Motion.sample(0.28) > 1.0)
        verify(Motion.sample(0.28) < 1.01)
        compare(Motion.sample(0.5), 1.0)
        fuzzyCompare(Motion.sample(0.45), 1.0, 0.001)
        verify(Motion.sample(0.05) < Motion.sample(0.1))
    }

    function test_textStylesScaleFromTheSystemFont() {
        const body = Theme.bodyPointSize
        verify(body > 0)
        // The classic proportions of each style to the body font, never under 8 points.
        const expected = points => Math.max(Math.min(8, body), body * points / 13)
        fuzzyCompare(Theme.title2.pointSize, expected(17), 0.01)
        fuzzyCompare(Theme.title3.pointSize, expected(15), 0.01)
        fuzzyCompare(Theme.headline.pointSize, body, 0.01)
        compare(Theme.headline.weight, Font.Bold)
        fuzzyCompare(Theme.subheadline.pointSize, expected(11), 0.01)
        fuzzyCompare(Theme.callout.pointSize, expected(12), 0.01)
        fuzzyCompare(Theme.caption.pointSize, expected(10), 0.01)
        compare(Theme.caption2.weight, Font.Medium)
        fuzzyCompare(Theme.monospacedCaption.pointSize, Theme.caption.pointSize, 0.01)
        verify(Theme.title2.pointSize > Theme.title3.pointSize && Theme.title3.pointSize > Theme.headline.pointSize)
    }

    function test_coloursComeFromThePalette() {
        compare(Theme.windowBackground, Theme.palette.window)
        compare(Theme.controlBackground, Theme.palette.base)
        compare(Theme.primary, Theme.palette.windowText)
        // The tint is the brand blue; secondary is the text colour, fainter.
        compare(Theme.accentFill, Qt.rgba(13 / 255, 68 / 255, 232 / 255, 1))
        verify(Theme.secondary.a < 1 && Theme.secondary.a > 0.4)
    }

    function test_everySymbolDraws() {
        const names = Symbols.names()
        verify(names.length >= 29)
        for (const name of names)
            verify(Symbols.resolves(name), name + " -> " + Symbols.iconName(name))
        verify(!Symbols.resolves("no.such.symbol"))
    }

    function test_circleButton() {
        let clicks = 0
        const button = createTemporaryObject(circleButtonComponent, testCase,
            { systemName: "xmark", help: "Cancel", size: 22, action: function() { clicks++ } })
        compare(button.width, 22)
        const symbol = findChild(button, "circleButtonSymbol")
        // A bold glyph of 9.24 points, drawn like the symbols beside text: 14 px, not a 9 px hairline.
        fuzzyCompare(button.symbolPointSize, 9.24, 1e-9)
        compare(symbol.size, Theme.symbolSizeForPoints(9.24))
        compare(symbol.size, 14)
        compare(symbol.color, Theme.secondary)
        verify(symbol.found)
        compare(button.Accessible.name, "Cancel")
        mouseClick(button, 11, 11)
        compare(clicks, 1)
        // The corners of the square lie outside the circle.
        mouseClick(button, 1, 1)
        compare(clicks, 1)
        // Its circle: the primary colour at 8 %.
        fuzzyCompare(findChild(button, "circleButtonCircle").color.a, Theme.primary.a * 0.08, 0.001)
    }

    function test_chip() {
        const chip = createTemporaryObject(chipComponent, testCase, { text: "2 missing", color: Theme.orange })
        const label = findChild(chip, "chipText")
        compare(label.text, "2 missing")
        compare(label.color, Theme.orange)
        compare(label.font.weight, Font.Medium)
        compare(chip.width, label.implicitWidth + 16)
        compare(chip.height, label.implicitHeight + 6)
        const background = findChild(chip, "chipBackground")
        fuzzyCompare(background.color.a, 0.12, 0.001)
        compare(background.radius, chip.height / 2)
    }

    function test_floatingCardGeometry() {
        const scene = createTemporaryObject(cardScene, testCase)
        compare(scene.card.width, 330)
        compare(scene.card.height, 120 + 24)
        const content = findChild(scene.card, "floatingCardContent")
        compare(content.x, 12)
        compare(content.width, 330 - 24)
        const border = findChild(scene.card, "floatingCardBorder")
        compare(border.border.width, 0.5)
        fuzzyCompare(border.border.color.a, 0.1, 0.001)
    }

    // With Reduce Transparency the card is the window colour, opaque: nothing of the stripes shows.
    function test_floatingCardReduceTransparencyIsOpaque() {
        Accessibility.reduceTransparency = true
        const scene = createTemporaryObject(cardScene, testCase)
        wait(50)
        const image = grabImage(scene)
        const window = Theme.windowBackground
        for (let x = 130; x < 400; x += 7) {
            const pixel = image.pixel(x, 130)
            verify(Math.abs(pixel.r - window.r) < 0.02 && Math.abs(pixel.g - window.g) < 0.02, "x " + x + ": " + pixel)
        }
    }

    // Without it, what lies behind shows through: blurred where the scene graph can blur, else
    // through a translucent veil.
    function test_floatingCardShowsWhatLiesBehind() {
        const scene = createTemporaryObject(cardScene, testCase)
        wait(50)
        const image = grabImage(scene)
        let darkest = 1, lightest = 0, steps = 0
        let previous = image.pixel(130, 130).r
        for (let x = 130; x < 400; x += 1) {
            const value = image.pixel(x, 130).r
            darkest = Math.min(darkest, value)
            lightest = Math.max(lightest, value)
            if (Math.abs(value - previous) > 0.3)
                steps++
            previous = value
        }
        // The edge is seen: the card is not one flat colour (through the blur clearly; through the
        // denser veil the software renderer draws, faintly).
        verify(lightest - darkest > (scene.card.canBlur ? 0.2 : 0.05), "spread " + (lightest - darkest))
        if (scene.card.canBlur) {
            // Blurred: no hard black-to-white step is left.
            compare(steps, 0)
            verify(findChild(scene.card, "floatingCardBlur").visible)
        } else {
            verify(!findChild(scene.card, "floatingCardBlur").visible)
        }
    }
}
