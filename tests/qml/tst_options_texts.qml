import QtQuick
import QtTest
import Quillfen

// The texts the option views compute: the start button's title, the choice of the one notice line, the
// size limit in the user's locale and the folder picker's choose button.
TestCase {
    name: "OptionsTexts"
    when: windowShown

    Component {
        id: panelComponent
        OptionsPanel {}
    }
    Component {
        id: pickerComponent
        DriveFolderPicker {}
    }

    function test_startTitle_data() {
        return [
            { tag: "none ticked", n: 0, title: "Archive" },
            { tag: "one ticked", n: 1, title: "Archive 1 Project" },
            { tag: "four ticked", n: 4, title: "Archive 4 Projects" },
            { tag: "twelve ticked", n: 12, title: "Archive 12 Projects" }
        ]
    }
    function test_startTitle(data) {
        const panel = createTemporaryObject(panelComponent, this)
        compare(panel.startTitleFor(data.n), data.title)
    }

    // Arguments: watch notice, watch-blocked reason, queued items, whether folders are listed, start hint,
    // message. Absent values come as null, the way the state hands out its optional texts.
    function test_notice_data() {
        const blocked = "Watch folder is waiting: choose a Google Drive folder."
        return [
            { tag: "nothing", args: [null, null, 0, true, null, null], kind: "" },
            { tag: "watch notice beats everything", args: ["~/Desktop/To archive is missing.", blocked, 2, false, "Tick at least one project.", "Report copied"], kind: "watchNotice", symbol: "exclamationmark.triangle" },
            { tag: "blocked with items queued", args: [null, blocked, 1, true, "Tick at least one project.", "Report copied"], kind: "watchBlocked", symbol: "info.circle" },
            { tag: "blocked with no folders listed", args: [null, blocked, 0, false, null, "Report copied"], kind: "watchBlocked", symbol: "info.circle" },
            { tag: "blocked but folders listed and nothing queued", args: [null, blocked, 0, true, "Tick at least one project.", null], kind: "startHint", symbol: "info.circle" },
            { tag: "blocked, listed, nothing queued, no hint", args: [null, blocked, 0, true, null, "Report copied"], kind: "message", symbol: "checkmark.circle" },
            { tag: "start hint beats the message", args: [null, null, 0, true, "Choose a Google Drive folder.", "Report copied"], kind: "startHint", symbol: "info.circle" },
            { tag: "message alone", args: [null, null, 0, true, null, "Report copied"], kind: "message", symbol: "checkmark.circle" },
            { tag: "undefined counts as absent", args: [undefined, undefined, 0, false, undefined, undefined], kind: "" }
        ]
    }
    function test_notice(data) {
        const panel = createTemporaryObject(panelComponent, this)
        const notice = panel.noticeFor.apply(panel, data.args)
        if (data.kind === "") {
            compare(notice, null)
            return
        }
        compare(notice.kind, data.kind)
        compare(notice.symbol, data.symbol)
        const texts = { watchNotice: 0, watchBlocked: 1, startHint: 4, message: 5 }
        compare(notice.text, data.args[texts[data.kind]])
    }

    function test_limitShown_data() {
        return [
            { tag: "2.5 in English", value: 2.5, locale: "en_US", text: "2.5" },
            { tag: "2.5 in German", value: 2.5, locale: "de_DE", text: "2,5" },
            { tag: "50 in English", value: 50, locale: "en_US", text: "50" },
            { tag: "50 in German", value: 50, locale: "de_DE", text: "50" },
            { tag: "one fraction digit at most", value: 2.25, locale: "en_US", text: "2.3" },
            { tag: "rounding to a whole number", value: 9.96, locale: "de_DE", text: "10" },
            { tag: "thousands grouped", value: 1500, locale: "en_US", text: "1,500" }
        ]
    }
    function test_limitShown(data) {
        const panel = createTemporaryObject(panelComponent, this)
        compare(panel.limitText(data.value, Qt.locale(data.locale)), data.text)
    }

    function test_limitParsed_data() {
        return [
            { tag: "decimal point in English", text: "2.5", locale: "en_US", value: 2.5 },
            { tag: "decimal comma in German", text: "2,5", locale: "de_DE", value: 2.5 },
            { tag: "whole number", text: "50", locale: "de_DE", value: 50 },
            { tag: "spaces around", text: " 7 ", locale: "en_US", value: 7 },
            { tag: "more digits are rounded to one", text: "2.54", locale: "en_US", value: 2.5 },
            { tag: "zero", text: "0", locale: "en_US", value: 0 },
            { tag: "letters", text: "lots", locale: "en_US", value: null },
            { tag: "empty", text: "", locale: "en_US", value: null },
            { tag: "negative", text: "-3", locale: "en_US", value: null },
            { tag: "a comma where English wants a point", text: "2,5x", locale: "en_US", value: null },
            { tag: "too large for a byte count", text: "10000000000", locale: "en_US", value: null },
            { tag: "just fits a byte count", text: "9000000000", locale: "en_US", value: 9000000000 },
            { tag: "infinite", text: "inf", locale: "en_US", value: null },
            { tag: "not a number", text: "nan", locale: "en_US", value: null }
        ]
    }
    function test_limitParsed(data) {
        const panel = createTemporaryObject(panelComponent, this)
        compare(panel.parseLimit(data.text, Qt.locale(data.locale)), data.value)
    }

    function test_chooseTitle_data() {
        const folders = [{ id: "id-a", name: "Clients" }, { id: "id-b", name: "Drafts" }]
        const current = { id: "id-p", name: "Projects" }
        return [
            { tag: "root, nothing selected", selection: "", folders: folders, current: null, title: "Choose" },
            { tag: "root, a folder selected", selection: "id-b", folders: folders, current: null, title: "Choose \"Drafts\"" },
            { tag: "inside a folder, nothing selected", selection: "", folders: folders, current: current, title: "Choose \"Projects\"" },
            { tag: "the selection beats the folder shown", selection: "id-a", folders: folders, current: current, title: "Choose \"Clients\"" },
            { tag: "a selection no longer listed", selection: "id-gone", folders: folders, current: current, title: "Choose \"Projects\"" },
            { tag: "a selection no longer listed at the root", selection: "id-gone", folders: [], current: null, title: "Choose" }
        ]
    }
    function test_chooseTitle(data) {
        const picker = createTemporaryObject(pickerComponent, this)
        compare(picker.chooseTitleFor(data.selection, data.folders, data.current), data.title)
    }
}
