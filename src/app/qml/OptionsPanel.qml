import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillfen

// The form under the main window's content: where the archives go, the archive options, the Drive and
// watch-folder rows, and the start row with its one notice line. It holds no state of its own.
ColumnLayout {
    id: panel
    objectName: "optionsPanel"

    // The width of the label column every row lines its labels up in.
    property real labelWidth: 92
    // The number format of the size field: the user's, following a change of locale while we run.
    property var locale: Qt.locale(OptionsSupport.localeName)

    // Qt Quick Controls 6.4 keep a built-in light palette of their own; the controls here take the
    // desktop's colours instead, so that a dark desktop theme reads right.
    palette.window: Theme.palette.window
    palette.windowText: Theme.palette.windowText
    palette.base: Theme.palette.base
    palette.alternateBase: Theme.palette.alternateBase
    palette.text: Theme.palette.text
    palette.button: Theme.palette.button
    palette.buttonText: Theme.palette.buttonText
    palette.light: Theme.palette.light
    palette.midlight: Theme.palette.midlight
    palette.mid: Theme.palette.mid
    palette.dark: Theme.palette.dark
    palette.shadow: Theme.palette.shadow
    palette.disabled.windowText: disabledColors.windowText
    palette.disabled.text: disabledColors.text
    palette.disabled.buttonText: disabledColors.buttonText

    SystemPalette {
        id: disabledColors
        colorGroup: SystemPalette.Disabled
    }

    readonly property string startTitle: startTitleFor(AppState.selectedCount)
    readonly property var notice: noticeFor(AppState.watchNotice, AppState.watchBlocked,
                                            AppState.watchQueued.length, AppState.folder.toString() !== "",
                                            AppState.startHint, AppState.message)

    // Whether an optional value of the state is there (none reads as null or undefined).
    function present(value) {
        return value !== undefined && value !== null && value !== ""
    }

    // "Archive", or "Archive <n> Project(s)" for n ticked rows.
    function startTitleFor(n) {
        if (n === 0)
            return "Archive"
        return "Archive " + n + " Project" + (n === 1 ? "" : "s")
    }

    // The one notice of the start row: the first that applies of the watch notice, the reason queued
    // watch items wait (shown only while it matters: items are queued, or no folders are listed), the
    // start hint and the last message. Null when none applies.
    function noticeFor(watchNotice, watchBlocked, queuedCount, hasGroups, startHint, message) {
        if (panel.present(watchNotice))
            return { kind: "watchNotice", symbol: "exclamationmark.triangle", text: watchNotice }
        if (panel.present(watchBlocked) && (queuedCount > 0 || !hasGroups))
            return { kind: "watchBlocked", symbol: "info.circle", text: watchBlocked }
        if (panel.present(startHint))
            return { kind: "startHint", symbol: "info.circle", text: startHint }
        if (panel.present(message))
            return { kind: "message", symbol: "checkmark.circle", text: message }
        return null
    }

    // The size limit as the field shows it in `locale`: at most one fraction digit, none for a whole number.
    function limitText(value, locale) {
        const rounded = Math.round(value * 10) / 10
        return Number(rounded).toLocaleString(locale, "f", Number.isInteger(rounded) ? 0 : 1)
    }

    // The size limit typed in `locale`, rounded to the one fraction digit the field shows; null for text
    // that is not a number there, and for numbers no byte count can hold (the stored value then stays).
    function parseLimit(text, locale) {
        const trimmed = text.trim()
        if (trimmed === "")
            return null
        let value
        try {
            value = Number.fromLocaleString(locale, trimmed)
        } catch (e) {
            return null
        }
        if (!Number.isFinite(value) || value < 0)
            return null
        value = Math.round(value * 10) / 10
        // The limit becomes a signed 64-bit count of bytes: 2^63 bytes and above do not fit.
        if (value * 1e9 >= 9223372036854775808)
            return null
        return value
    }

    // Takes what the size field holds; unreadable text gives way to the stored value again.
    function commitLimit() {
        const value = parseLimit(limitField.text, panel.locale)
        if (value !== null && value !== AppState.limitGB)
            AppState.limitGB = value
        limitField.text = Qt.binding(() => panel.limitText(AppState.limitGB, panel.locale))
    }

    function start() {
        if (limitField.activeFocus)
            commitLimit()
        AppState.start()
    }

    spacing: 11

    // 1. Where the archives go.
    RowLayout {
        objectName: "outputRow"
        Layout.fillWidth: true
        spacing: 10

        Label {
            Layout.preferredWidth: panel.labelWidth
            horizontalAlignment: Text.AlignRight
            text: "Save to"
            font: Theme.body
            color: enabled ? Theme.secondary : Theme.disabledText
        }
        SymbolIcon {
            name: "folder"
            size: Theme.symbolSize(Theme.body)
            color: enabled ? Theme.secondary : Theme.disabledText
        }
        Label {
            id: outputLabel
            objectName: "outputDescription"
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            text: AppState.outputDescription
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: Theme.body
            color: enabled ? Theme.primary : Theme.disabledText

            HoverHandler {
                id: outputHover
            }
            ToolTip.visible: outputHover.hovered
            ToolTip.delay: 600
            ToolTip.text: AppState.effectiveOutput.toString() !== ""
                          ? OptionsSupport.localPath(AppState.effectiveOutput)
                          : "Each folder's archives are saved next to it. Choose a folder to put them all in one place, one subfolder per project."
        }
        LinkButton {
            objectName: "useDefaultOutputButton"
            visible: AppState.customOutput
            text: "Use Default"
            onClicked: AppState.resetOutput()
        }
        Button {
            objectName: "chooseOutputButton"
            text: "Choose..."
            onClicked: AppState.chooseOutputPanel()
        }
    }

    // 2. Archive options.
    RowLayout {
        objectName: "optionsRow"
        Layout.fillWidth: true
        spacing: 14

        Label {
            Layout.preferredWidth: panel.labelWidth
            horizontalAlignment: Text.AlignRight
            text: "Options"
            font: Theme.body
            color: enabled ? Theme.secondary : Theme.disabledText
        }
        CheckBox {
            objectName: "zipToggle"
            text: "Zip each archive"
            checked: AppState.zipArchives
            onToggled: AppState.zipArchives = checked
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "One zip per project, stored without compression so it is fast. Large files are fine."
        }
        RowLayout {
            spacing: 14
            CheckBox {
                objectName: "limitToggle"
                text: "Skip files over"
                checked: AppState.limitSize
                onToggled: AppState.limitSize = checked
            }
            TextField {
                id: limitField
                objectName: "limitField"
                Layout.preferredWidth: 52
                horizontalAlignment: TextInput.AlignRight
                enabled: AppState.limitSize
                selectByMouse: true
                inputMethodHints: Qt.ImhFormattedNumbersOnly
                text: panel.limitText(AppState.limitGB, panel.locale)
                onEditingFinished: panel.commitLimit()
                // Leaving the field any other way takes the value too.
                onActiveFocusChanged: if (!activeFocus)
                                          panel.commitLimit()
            }
            Label {
                objectName: "limitUnit"
                text: "GB"
                font: Theme.body
                color: enabled ? Theme.secondary : Theme.disabledText
            }
        }
        Item {
            Layout.fillWidth: true
        }
    }

    // 3. Google Drive.
    DriveRow {
        Layout.fillWidth: true
        labelWidth: panel.labelWidth
    }

    // 4. The watch folder.
    WatchRow {
        Layout.fillWidth: true
        labelWidth: panel.labelWidth
    }

    // 5. The notice line and the start button.
    RowLayout {
        objectName: "startRow"
        Layout.fillWidth: true
        Layout.topMargin: 2
        spacing: 10

        RowLayout {
            objectName: "noticeLine"
            visible: panel.notice !== null
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: 6

            readonly property color tint: !enabled ? Theme.disabledText
                                      : panel.notice && panel.notice.kind === "watchNotice" ? Theme.orange
                                                                                              : Theme.secondary
            SymbolIcon {
                objectName: "noticeIcon"
                Layout.alignment: Qt.AlignVCenter
                name: panel.notice ? panel.notice.symbol : ""
                size: Theme.symbolSize(Theme.callout)
                color: parent.tint
            }
            Label {
                objectName: "noticeText"
                Layout.fillWidth: true
                text: panel.notice ? panel.notice.text : ""
                font: Theme.callout
                color: parent.tint
                wrapMode: Text.Wrap
                // A watch notice can be long (a path and a reason); it wraps to two lines at most.
                maximumLineCount: panel.notice && panel.notice.kind === "watchNotice" ? 2 : 3
                elide: Text.ElideRight
            }
        }
        Item {
            visible: panel.notice === null
            Layout.fillWidth: true
        }

        DefaultActionButton {
            id: startButton
            objectName: "startButton"
            Layout.minimumWidth: 150
            text: panel.startTitle
            // The large control size.
            topPadding: 8
            bottomPadding: 8
            enabled: AppState.canStart
            onClicked: panel.start()
        }
    }

    // The start button is the window's default action: Return starts a run while it is enabled.
    Shortcut {
        objectName: "startShortcut"
        sequences: ["Return", "Enter"]
        enabled: startButton.enabled && panel.visible
        onActivated: panel.start()
    }
}
