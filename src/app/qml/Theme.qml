pragma Singleton
import QtQuick
import Quillfen

// The look every view shares: text styles scaled from the desktop's font, and colours from the desktop's
// palette, so a dark theme reads right. Sizes are logical pixels; the text styles keep the proportions
// of the classic desktop scale (body 13, title 2 17, title 3 15, headline 13 bold, callout 12,
// subheadline 11, caption 10) with the desktop's body font as 13.
QtObject {
    id: theme

    readonly property SystemPalette palette: SystemPalette {
        colorGroup: SystemPalette.Active
    }
    readonly property SystemPalette disabledPalette: SystemPalette {
        colorGroup: SystemPalette.Disabled
    }

    // ---- Text styles
    readonly property font body: Qt.application.font
    readonly property real bodyPointSize: body.pointSize > 0 ? body.pointSize : body.pixelSize * 0.75
    readonly property font title2: scaled(17, Font.Normal)
    readonly property font title3: scaled(15, Font.Normal)
    readonly property font headline: scaled(13, Font.Bold)
    readonly property font subheadline: scaled(11, Font.Normal)
    readonly property font callout: scaled(12, Font.Normal)
    readonly property font caption: scaled(10, Font.Normal)
    readonly property font caption2: scaled(10, Font.Medium)
    readonly property font monospacedCaption: Typography.familyFont("monospace", pointSize(10), Font.Normal)

    // The point size of a text style of `points` on the classic scale. Small desktop fonts (9 points is
    // common) would take captions under 7 points, which no screen font reads well: nothing goes below 8.
    readonly property real minimumPointSize: 8
    function pointSize(points) {
        return Math.max(Math.min(minimumPointSize, bodyPointSize), bodyPointSize * points / 13)
    }
    function scaled(points, weight) {
        return Typography.font(body, pointSize(points), weight)
    }
    // A text style in another weight ("Drop project folders" is title 3, semibold).
    function weighted(style, weight) {
        return Typography.font(style, style.pointSize, weight)
    }
    // A symbol drawn beside text of a style: the style's size in logical pixels, and a little more,
    // since icon themes leave a pixel of margin around each drawing that a font's symbol would not.
    function symbolSize(style) {
        return symbolSizeForPoints(style.pointSize)
    }
    function symbolSizeForPoints(points) {
        return Math.round(points * 96 / 72 * 1.15)
    }

    // ---- Colours
    readonly property bool dark: palette.window.hslLightness < 0.5

    // The application's tint, an sRGB blue of 13, 68, 232. Filled controls (white text on the tint) use
    // it as it is; as a foreground on a dark window it would fall to a contrast near 2:1, so symbols,
    // outlines and links there take a lighter step of the same hue.
    readonly property color brandBlue: Qt.rgba(13 / 255, 68 / 255, 232 / 255, 1)
    readonly property color accent: dark ? Qt.rgba(0.4, 0.6, 1.0, 1) : brandBlue
    readonly property color accentFill: brandBlue

    readonly property color primary: palette.windowText
    readonly property color secondary: withOpacity(primary, dark ? 0.6 : 0.56)
    // Warm and status colours, deep enough to read as caption text on a light card and bright enough
    // on a dark one.
    readonly property color orange: dark ? "#ff9f0a" : "#c25700"
    readonly property color green: dark ? "#32d74b" : "#1b8a36"
    readonly property color red: dark ? "#ff5a4f" : "#d1281f"
    readonly property color controlBackground: palette.base
    // Dividers between the window's parts.
    readonly property color separator: withOpacity(primary, dark ? 0.16 : 0.12)
    readonly property color windowBackground: palette.window

    // Control colours from the desktop's roles, each taken darker or lighter (towards the text colour)
    // only as far as it needs to read on the window and on a field's or card's background: 3:1 for the
    // edge of a control, for placeholders and for disabled texts. Many themes draw these fainter, and a
    // dark theme's outline can vanish altogether.
    readonly property color controlEdge: ensureContrast(palette.mid, [windowBackground, controlBackground], 3)
    readonly property color switchTrackOff: controlEdge
    readonly property color placeholder: ensureContrast(palette.placeholderText, [controlBackground, windowBackground], 3)
    readonly property color disabledText: ensureContrast(disabledPalette.windowText,
                                                          [windowBackground, controlBackground, buttonFace], 3)
    // A disabled control's edge and fill: visibly there, visibly not in use.
    readonly property color disabledEdge: mix(controlEdge, windowBackground, 0.45)
    readonly property color buttonFace: palette.button
    // The track under a progress bar's accent fill.
    readonly property color progressTrack: withOpacity(primary, 0.12)

    // A colour role by name ("green", "orange", "red", "secondary", "accent"), as tables of texts give it.
    function role(name) {
        switch (name) {
        case "green": return green
        case "orange": return orange
        case "red": return red
        case "accent": return accent
        case "primary": return primary
        default: return secondary
        }
    }

    function withOpacity(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, c.a * opacity)
    }

    // `a` moved the fraction `t` of the way to `b`.
    function mix(a, b, t) {
        return Qt.rgba(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                       a.a + (b.a - a.a) * t)
    }
    // The colour `c` looks on the opaque `background`.
    function over(c, background) {
        return Qt.rgba(c.r * c.a + background.r * (1 - c.a), c.g * c.a + background.g * (1 - c.a),
                       c.b * c.a + background.b * (1 - c.a), 1)
    }
    function luminance(c) {
        const channel = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    // `c` (made opaque on the first background), moved towards the text colour in small steps until it
    // reaches `ratio` against every background; the theme's own colour when it already does.
    function ensureContrast(c, backgrounds, ratio) {
        const start = over(c, backgrounds[0])
        const target = over(primary, backgrounds[0])
        for (let step = 0; step <= 20; ++step) {
            const candidate = mix(start, target, step / 20)
            if (backgrounds.every(background => contrast(candidate, background) >= ratio))
                return candidate
        }
        return target
    }
}
