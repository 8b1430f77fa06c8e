import QtQuick
import QtTest
import Quillfen
import "MainFixtures.js" as Fixtures

// The progress card: what it shows for each kind of report, and its Cancel button on a real run.
TestCase {
    id: testCase
    name: "MainProgress"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component {
        id: cardComponent
        Rectangle {
            width: 354
            height: 200
            color: Theme.windowBackground
            property alias card: card
            ProgressCard {
                id: card
                x: 12
                y: 12
                width: 330
            }
        }
    }

    function init() {
        Fixtures.reset(testCase)
    }
    function cleanup() {
        Fixtures.reset(testCase)
    }

    function find(root, name) {
        const item = findChild(root, name)
        verify(item, name)
        return item
    }
    function progress(extra) {
        return Object.assign({ index: 0, count: 1, projectName: "Main Edit", step: "copying", stepText: "Copying media",
                               stepFraction: 0.5, detail: null }, extra)
    }

    function test_reports_data() {
        return [
            { tag: "copying at 0.996", progress: progress({ stepFraction: 0.996 }), name: "Main Edit", step: "Copying media", percentage: "100%", bar: 0.996 },
            { tag: "copying at 0.004", progress: progress({ stepFraction: 0.004 }), name: "Main Edit", step: "Copying media", percentage: "0%", bar: 0.004 },
            { tag: "uploading at 0.4", progress: progress({ step: "uploading", stepText: "Uploading to Google Drive", stepFraction: 0.4 }),
              name: "Main Edit", step: "Uploading to Google Drive", percentage: "40%", bar: 0.4 },
            { tag: "reading: no percentage", progress: progress({ step: "reading", stepText: "Reading project", stepFraction: 0 }),
              name: "Main Edit", step: "Reading project", percentage: null, bar: 0 },
            { tag: "second of four half way", progress: progress({ index: 1, count: 4, stepFraction: 0.5 }),
              name: "Main Edit", step: "Copying media", percentage: "50%", bar: 0.375 },
            { tag: "no projects", progress: progress({ count: 0, stepFraction: 0.5 }), name: "Main Edit", step: "Copying media", percentage: "50%", bar: 0 },
            { tag: "the last report", progress: progress({ index: 3, count: 3, projectName: "", step: "done", stepText: "Done", stepFraction: 0 }),
              name: "", step: "Done", percentage: null, bar: 1 },
            { tag: "not clamped", progress: progress({ index: 0, count: 1, stepFraction: 1.03 }), name: "Main Edit", step: "Copying media", percentage: "103%", bar: 1 },
        ]
    }
    function test_reports(data) {
        const holder = createTemporaryObject(cardComponent, testCase)
        const card = holder.card
        card.progress = data.progress
        compare(find(card, "progressProjectName").text, data.name)
        compare(find(card, "progressStep").text, data.step)
        const percentage = find(card, "progressPercentage")
        compare(percentage.visible, data.percentage !== null)
        if (data.percentage !== null)
            compare(percentage.text, data.percentage)
        fuzzyCompare(find(card, "progressBar").value, data.bar, 1e-9)
        verify(!find(card, "progressDetail").visible)
    }

    function test_detailLineOnlyWithADetail() {
        const holder = createTemporaryObject(cardComponent, testCase)
        const card = holder.card
        card.progress = progress({})
        waitForItemPolished(card)
        const shorter = card.implicitHeight
        card.progress = progress({ detail: "a.mov, 12 of 40" })
        waitForItemPolished(card)
        const detail = find(card, "progressDetail")
        verify(detail.visible)
        compare(detail.text, "a.mov, 12 of 40")
        verify(card.implicitHeight > shorter)
    }

    function test_longTextsAreCutInTheMiddle() {
        const holder = createTemporaryObject(cardComponent, testCase)
        const card = holder.card
        const longName = "The very long name of a documentary project, first assembly, version twelve, final"
        card.progress = progress({ projectName: longName, detail: "/Volumes/Media/" + "deep/".repeat(30) + "clip.mov" })
        waitForItemPolished(card)
        const name = find(card, "progressProjectName")
        compare(name.elide, Text.ElideMiddle)
        verify(name.truncated)
        const detail = find(card, "progressDetail")
        compare(detail.elide, Text.ElideMiddle)
        verify(detail.truncated)
    }

    // On the real state: before the first report, then Cancel pressed twice.
    function test_beforeTheFirstReportAndCancelTwice() {
        const holder = createTemporaryObject(cardComponent, testCase)
        const card = holder.card
        Fixtures.startSlowRun(testCase)
        // Nothing of the run has reached the main thread yet.
        compare(AppState.phase, "running")
        compare(find(card, "progressTitle").text, AppState.progressTitle)
        compare(find(card, "progressProjectName").text, " ")
        compare(find(card, "progressBar").value, 0)
        compare(find(card, "progressStep").text, "")
        verify(!find(card, "progressPercentage").visible)
        verify(!find(card, "progressDetail").visible)
        verify(find(card, "progressProjectName").implicitHeight > 0)

        const cancel = find(card, "cancelButton")
        compare(cancel.help, "Cancel")
        compare(cancel.size, 22)
        compare(cancel.systemName, "xmark")
        mouseClick(cancel)
        mouseClick(cancel)
        compare(testSupport.logCount("Cancel pressed"), 2)
        // The card stays until the run has noticed and stopped.
        compare(AppState.phase, "running")
        tryCompare(AppState, "phase", "finished", 20000)
        compare(AppState.reports.map(report => report.status), ["cancelled"])
    }

    // The top row lines the title and the Cancel button up on the first text baseline; the bar is a
    // slim line in the accent colour on a quiet track.
    function test_topRowAndBar() {
        const holder = createTemporaryObject(cardComponent, testCase)
        const card = holder.card
        const title = find(card, "progressTitle")
        const cancel = find(card, "cancelButton")
        waitForItemPolished(title.parent)
        const baseline = item => item.mapToItem(card, 0, item.baselineOffset).y
        fuzzyCompare(baseline(cancel), baseline(title), 0.5)
        verify(title.mapToItem(card, 0, 0).y > 0, "the caption sits lower than the top of the circle")

        const bar = find(card, "progressBar")
        verify(bar.height <= 8, "a slim bar, not a tall trough: " + bar.height)
        compare(findChild(bar, "progressFill").color, Theme.accent)
    }
}
