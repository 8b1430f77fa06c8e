import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// Every text and every control edge the views draw must read in the light and in the dark palette:
// 4.5:1 for text, 3:1 for placeholders, disabled texts and the edges of controls (WCAG contrast of the
// colours as they land on their background). The colours come from the real theme and the real
// controls of the application's style, not from copies of their values.
TestCase {
    id: testCase
    name: "Contrast"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Rectangle {
        anchors.fill: parent
        color: Theme.windowBackground
        Column {
            spacing: 4
            CheckBox {
                id: checkBox
                text: "Zip each archive"
            }
            CheckBox {
                id: disabledCheckBox
                text: "Skip files over"
                enabled: false
            }
            Switch {
                id: offSwitch
                text: "Upload each archive"
            }
            Switch {
                id: disabledOnSwitch
                text: "Upload each archive"
                checked: true
                enabled: false
            }
            TextField {
                id: field
                placeholderText: "Paste a Drive folder link"
            }
            TextField {
                id: disabledField
                text: "50"
                enabled: false
            }
            Button {
                id: button
                text: "Choose..."
            }
            Button {
                id: disabledButton
                text: "Save Secret"
                enabled: false
            }
            ProgressBar {
                id: bar
                value: 0.4
            }
        }
    }

    // WCAG 2 relative luminance and contrast ratio, written out here so the test does not lean on the
    // theme's own arithmetic.
    function opaque(c, background) {
        const a = c.a
        return Qt.rgba(c.r * a + background.r * (1 - a), c.g * a + background.g * (1 - a),
                       c.b * a + background.b * (1 - a), 1)
    }
    function luminance(c) {
        const lin = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b)
    }
    function ratio(foreground, background) {
        const bg = opaque(background, Theme.windowBackground)
        const fg = opaque(foreground, bg)
        const a = luminance(fg), b = luminance(bg)
        return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)
    }
    function child(item, name) {
        return findChild(item, name)
    }

    // What is drawn on what, and the least contrast it must reach.
    function pairs() {
        const window = Theme.windowBackground
        const base = Theme.controlBackground
        return [
            { what: "text on the window", fg: Theme.primary, bg: window, min: 4.5 },
            { what: "text on a card or field", fg: Theme.primary, bg: base, min: 4.5 },
            { what: "secondary text on the window", fg: Theme.secondary, bg: window, min: 4.5 },
            { what: "secondary text on a card", fg: Theme.secondary, bg: base, min: 4.5 },
            { what: "link text on the window", fg: Theme.accent, bg: window, min: 4.5 },
            { what: "title of a filled button", fg: Qt.rgba(1, 1, 1, 1), bg: Theme.accentFill, min: 4.5 },
            { what: "orange notice on the window", fg: Theme.orange, bg: window, min: 3 },
            { what: "placeholder on a field", fg: Theme.placeholder, bg: base, min: 3 },
            { what: "disabled text on the window", fg: Theme.disabledText, bg: window, min: 3 },
            { what: "disabled text on a card", fg: Theme.disabledText, bg: base, min: 3 },
            { what: "disabled title on a button", fg: Theme.disabledText, bg: Theme.buttonFace, min: 3 },
            { what: "control edge on the window", fg: Theme.controlEdge, bg: window, min: 3 },
            { what: "control edge on a card", fg: Theme.controlEdge, bg: base, min: 3 },
            { what: "switch track (off) on the window", fg: Theme.switchTrackOff, bg: window, min: 3 },
            // The controls as the style draws them.
            { what: "check box edge", fg: checkBox.indicator.border.color, bg: window, min: 3 },
            { what: "check box edge on a card", fg: checkBox.indicator.border.color, bg: base, min: 3 },
            { what: "check box label", fg: checkBox.contentItem.color, bg: window, min: 4.5 },
            { what: "disabled check box label", fg: disabledCheckBox.contentItem.color, bg: window, min: 3 },
            { what: "switch track edge (off)", fg: offSwitch.indicator.border.color, bg: window, min: 3 },
            { what: "switch knob (off)", fg: child(offSwitch.indicator, "switchKnob").color, bg: window, min: 3 },
            { what: "switch label", fg: offSwitch.contentItem.color, bg: window, min: 4.5 },
            { what: "disabled switch label", fg: disabledOnSwitch.contentItem.color, bg: window, min: 3 },
            { what: "field border", fg: field.background.border.color, bg: window, min: 3 },
            { what: "field placeholder", fg: field.placeholderTextColor, bg: field.background.color, min: 3 },
            { what: "disabled field text", fg: disabledField.color, bg: disabledField.background.color, min: 3 },
            { what: "button edge", fg: button.background.border.color, bg: window, min: 3 },
            { what: "button title", fg: button.contentItem.color, bg: button.background.color, min: 4.5 },
            { what: "disabled button title", fg: disabledButton.contentItem.color, bg: disabledButton.background.color, min: 3 },
            { what: "progress bar on its track", fg: child(bar, "progressFill").color,
              bg: opaque(child(bar, "progressTrack").color, window), min: 3 }
        ]
    }

    function cleanupTestCase() {
        testPalette.use("light")
    }

    function test_contrast_data() {
        return [{ tag: "light", palette: "light" }, { tag: "dark", palette: "dark" }]
    }

    function test_contrast(data) {
        testPalette.use(data.palette)
        compare(Theme.dark, data.palette === "dark", "the theme follows the desktop's palette")
        waitForRendering(checkBox)
        const failures = []
        for (const pair of pairs()) {
            const r = ratio(pair.fg, pair.bg)
            if (!(r >= pair.min))
                failures.push(pair.what + ": " + r.toFixed(2) + ":1 (" + pair.fg + " on " + pair.bg + ")")
        }
        compare(failures, [], "pairs below their contrast in the " + data.palette + " palette")
    }

    // The dark palette's own outline and field colours are the faint ones (#1e1e1e on #2b2b2b): the
    // theme must not just pass them through.
    function test_darkEdgesAreNotThePalettes() {
        testPalette.use("dark")
        verify(ratio(Theme.palette.base, Theme.windowBackground) < 1.5, "the palette's field colour is faint")
        verify(ratio(checkBox.indicator.border.color, Theme.windowBackground) >= 3)
        testPalette.use("light")
    }
}
