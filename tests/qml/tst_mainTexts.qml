import QtQuick
import QtTest
import "qrc:/Quillfen/qml/Texts.js" as Texts

// The texts the main window's views compute, case by case.
TestCase {
    name: "MainTexts"

    function test_listTitle_data() {
        return [
            { tag: "one folder", groups: [{ name: "Shoot A", displayPath: "~/Shoot A" }], expected: "Shoot A" },
            { tag: "two folders", groups: [{ name: "A" }, { name: "B" }], expected: "2 folders" },
            { tag: "three folders", groups: [{ name: "A" }, { name: "B" }, { name: "C" }], expected: "3 folders" },
            { tag: "none", groups: [], expected: "0 folders" },
        ]
    }
    function test_listTitle(data) {
        compare(Texts.listTitle(data.groups), data.expected)
    }

    function test_listSubtitle_data() {
        const two = [{ name: "A" }, { name: "B" }]
        return [
            { tag: "one folder: its path", groups: [{ name: "Shoot A", displayPath: "~/Work/Shoot A" }], rows: 5, expected: "~/Work/Shoot A" },
            { tag: "one project", groups: two, rows: 1, expected: "1 project, each archived on its own" },
            { tag: "seven projects", groups: two, rows: 7, expected: "7 projects, each archived on its own" },
            { tag: "no projects", groups: two, rows: 0, expected: "0 projects, each archived on its own" },
        ]
    }
    function test_listSubtitle(data) {
        compare(Texts.listSubtitle(data.groups, data.rows), data.expected)
    }

    function test_groupCount_data() {
        return [
            { tag: "none", count: 0, expected: "no projects" },
            { tag: "one", count: 1, expected: "1 project" },
            { tag: "twelve", count: 12, expected: "12 projects" },
        ]
    }
    function test_groupCount(data) {
        compare(Texts.groupCount(data.count), data.expected)
    }

    function test_percentage_data() {
        return [
            { tag: "0.4", fraction: 0.4, expected: "40%" },
            { tag: "0.996 rounds up", fraction: 0.996, expected: "100%" },
            { tag: "0.004 rounds down", fraction: 0.004, expected: "0%" },
            { tag: "a half goes up", fraction: 0.125, expected: "13%" },
            { tag: "not clamped", fraction: 1.03, expected: "103%" },
            { tag: "a negative half goes away from zero", fraction: -0.125, expected: "-13%" },
        ]
    }
    function test_percentage(data) {
        compare(Texts.percentage(data.fraction), data.expected)
    }

    function test_stepShowsPercentage_data() {
        return ["reading", "copying", "writing", "verifying", "zipping", "uploading", "done"].map(step => ({
            tag: step, step: step, expected: step === "copying" || step === "uploading"
        }))
    }
    function test_stepShowsPercentage(data) {
        compare(Texts.stepShowsPercentage(data.step), data.expected)
    }

    function test_runFraction_data() {
        return [
            { tag: "no progress", progress: null, expected: 0 },
            { tag: "second of four, half way", progress: { index: 1, count: 4, stepFraction: 0.5 }, expected: 0.375 },
            { tag: "no projects", progress: { index: 0, count: 0, stepFraction: 0.5 }, expected: 0 },
            { tag: "past the end stays full", progress: { index: 3, count: 4, stepFraction: 1.03 }, expected: 1 },
            { tag: "the last report", progress: { index: 4, count: 4, stepFraction: 0 }, expected: 1 },
        ]
    }
    function test_runFraction(data) {
        fuzzyCompare(Texts.runFraction(data.progress), data.expected, 1e-12)
    }

    function report(status, extra) {
        return Object.assign({ status: status, fileCount: 3, totalSize: "1.5 MB", relinked: 0, uploadRequested: false,
                               uploaded: false, uploadVerified: false, offline: [], missing: [], oversize: [], fonts: [] }, extra || {})
    }

    function test_resultsTitle_data() {
        return [
            { tag: "no reports", reports: [], title: "All 0 archived", clean: true },
            { tag: "all clean", reports: [report("done"), report("done")], title: "All 2 archived", clean: true },
            { tag: "two of three", reports: [report("done"), report("done"), report("doneWithWarnings")],
              title: "2 of 3 archived cleanly", clean: false },
            { tag: "failed and cancelled", reports: [report("failed"), report("cancelled")], title: "0 of 2 archived cleanly", clean: false },
        ]
    }
    function test_resultsTitle(data) {
        compare(Texts.resultsTitle(data.reports), data.title)
        compare(Texts.allClean(data.reports), data.clean)
    }

    function test_reportMeta_data() {
        return [
            { tag: "nothing relinked", report: report("done", { fileCount: 12, totalSize: "3.2 GB" }), expected: "12 files \u00B7 3.2 GB" },
            { tag: "one file has no singular", report: report("done", { fileCount: 1, totalSize: "5 kB" }), expected: "1 files \u00B7 5 kB" },
            { tag: "relinked paths", report: report("done", { fileCount: 4, totalSize: "1 MB", relinked: 5 }),
              expected: "4 files \u00B7 1 MB \u00B7 5 paths relinked to the archive" },
        ]
    }
    function test_reportMeta(data) {
        compare(Texts.reportMeta(data.report), data.expected)
    }

    function test_statusIcon_data() {
        return [
            { tag: "done", status: "done", symbol: "checkmark.circle.fill", role: "green" },
            { tag: "doneWithWarnings", status: "doneWithWarnings", symbol: "exclamationmark.triangle.fill", role: "orange" },
            { tag: "failed", status: "failed", symbol: "xmark.octagon.fill", role: "red" },
            { tag: "cancelled", status: "cancelled", symbol: "minus.circle.fill", role: "secondary" },
        ]
    }
    function test_statusIcon(data) {
        compare(Texts.statusSymbol(data.status), data.symbol)
        compare(Texts.statusColorRole(data.status), data.role)
    }

    function chipTexts(r) {
        return Texts.chips(r).map(chip => chip.text + "/" + chip.role)
    }

    function test_chips_data() {
        return [
            { tag: "clean, no upload asked", report: report("done"), expected: ["Opens without relinking/green"] },
            { tag: "uploaded and checked", report: report("done", { uploadRequested: true, uploaded: true, uploadVerified: true }),
              expected: ["Uploaded and checked/green", "Opens without relinking/green"] },
            { tag: "check failed", report: report("done", { uploadRequested: true, uploaded: true }),
              expected: ["Uploaded, check failed/red", "Opens without relinking/green"] },
            { tag: "not uploaded", report: report("doneWithWarnings", { uploadRequested: true }),
              expected: ["Not uploaded/red", "Opens without relinking/green"] },
            { tag: "failed never opens without relinking", report: report("failed"), expected: [] },
            { tag: "cancelled neither", report: report("cancelled"), expected: [] },
            { tag: "one font", report: report("done", { fonts: ["Inter"] }), expected: ["Opens without relinking/green", "1 font/secondary"] },
            { tag: "two fonts", report: report("done", { fonts: ["Inter", "Lato"] }), expected: ["Opens without relinking/green", "2 fonts/secondary"] },
            { tag: "every warning in order", report: report("doneWithWarnings", {
                  missing: ["a", "b"], oversize: ["c"], offline: [{ name: "x" }, { name: "y" }, { name: "z" }], fonts: ["F"] }),
              expected: ["2 missing/orange", "1 skipped (size)/orange", "3 would be offline/orange", "1 font/secondary"] },
        ]
    }
    function test_chips(data) {
        compare(chipTexts(data.report), data.expected)
    }
}
