import QtQuick
import QtTest
import Quillfen
import "MainFixtures.js" as Fixtures

// The results of real runs: the header, one card per report with its status, meta line, chips, error,
// details and file-manager button, and the report actions.
TestCase {
    id: testCase
    name: "MainResults"
    when: windowShown
    visible: true
    width: 780
    height: 700

    Component {
        id: resultsComponent
        Rectangle {
            width: 780
            height: 700
            color: Theme.windowBackground
            property alias results: results
            ResultsView {
                id: results
                anchors.fill: parent
            }
        }
    }

    Component {
        id: cardComponent
        ReportCard {
            width: 700
        }
    }

    property Item results: null

    function init() {
        Fixtures.reset(testCase)
        results = createTemporaryObject(resultsComponent, testCase).results
    }
    function cleanup() {
        Fixtures.reset(testCase)
    }

    function find(root, name) {
        const item = findChild(root, name)
        verify(item, name)
        return item
    }
    function cards() {
        const view = find(results, "resultsListView")
        waitForItemPolished(view)
        const found = []
        for (let i = 0; i < view.count; ++i)
            found.push(view.itemAtIndex(i))
        return found
    }
    function chips(card) {
        const texts = []
        const row = find(card, "detailsButton").parent
        for (let i = 0; i < row.children.length; ++i) {
            const child = row.children[i]
            if (child.objectName === "chip")
                texts.push(child.text)
        }
        return texts
    }
    // Archives a folder of a clean project, one with a missing file, and one that is no project.
    function runMixed() {
        const folder = Fixtures.projectFolder("Shoot", {
            "A Clean": [{ name: "a.mov", size: 4000 }],
            "B Missing": [{ name: "b.mov" }, { name: "gone.mov", missing: true }]
        })
        testSupport.writeText(folder + "/C Broken.prproj", "not a project")
        Fixtures.dropAndWait(testCase, [folder])
        AppState.start()
        tryCompare(AppState, "phase", "finished", 20000)
        return folder
    }

    function test_noReports() {
        compare(find(results, "resultsTitle").text, "All 0 archived")
        compare(find(results, "resultsSymbol").name, "checkmark.circle.fill")
        compare(find(results, "resultsSymbol").color, Theme.green)
        compare(cards().length, 0)
    }

    // The header says a report was saved beside the archives only when the run saved one. Without that
    // line the title sits alone in the middle of the header, with no room kept for the line.
    function test_savedReportLine() {
        const line = find(results, "reportSavedLine")
        const title = find(results, "resultsTitle")
        const header = title.parent.parent
        verify(!line.visible, "nothing has run")

        runMixed()
        verify(AppState.reportSaved)
        verify(line.visible)
        waitForItemPolished(header)
        const lineRect = line.mapToItem(header, 0, 0, line.width, line.height)
        verify(lineRect.y >= 0 && lineRect.y + lineRect.height <= header.height, "the line fits the header")
        compare(line.height, line.implicitHeight)

        AppState.done()
        verify(!line.visible, "the results were left")

        // A run whose output folder cannot be made saves no report.
        AppState.clearAll()
        const blocker = testFiles.write(Fixtures.freshFolder("Blocked"), "a file where a folder should be")
        testDesktop.answerOpenPanel([blocker + "/Archives"])
        AppState.chooseOutputPanel()
        try {
            Fixtures.dropAndWait(testCase, [Fixtures.projectFolder("Shoot", { "Edit": [{ name: "a.mov" }] })])
            AppState.start()
            tryCompare(AppState, "phase", "finished", 20000)
            verify(!AppState.reportSaved)
            verify(!line.visible)
            waitForItemPolished(header)
            const done = find(results, "doneButton")
            const titleMiddle = title.mapToItem(results, 0, title.height / 2).y
            const doneMiddle = done.mapToItem(results, 0, done.height / 2).y
            verify(Math.abs(titleMiddle - doneMiddle) <= 1, "title at " + titleMiddle + ", Done at " + doneMiddle)
        } finally {
            AppState.resetOutput()
        }
    }

    function test_mixedRun() {
        runMixed()
        compare(find(results, "resultsTitle").text, "1 of 3 archived cleanly")
        compare(find(results, "resultsSymbol").name, "exclamationmark.circle.fill")
        compare(find(results, "resultsSymbol").color, Theme.orange)

        const list = cards()
        compare(list.length, 3)
        const [clean, missing, broken] = list
        compare(find(clean, "reportName").text, "A Clean")
        compare(find(clean, "reportStatusSymbol").name, "checkmark.circle.fill")
        compare(find(clean, "reportStatusSymbol").color, Theme.green)
        compare(chips(clean), ["Opens without relinking"])
        compare(find(clean, "reportMeta").text, AppState.reports[0].meta)

        compare(find(missing, "reportStatusSymbol").name, "exclamationmark.triangle.fill")
        compare(find(missing, "reportStatusSymbol").color, Theme.orange)
        compare(chips(missing), ["1 missing", "1 would be offline"])

        compare(find(broken, "reportStatusSymbol").name, "xmark.octagon.fill")
        compare(find(broken, "reportStatusSymbol").color, Theme.red)
        compare(chips(broken), [])
        const error = find(broken, "reportError")
        verify(error.visible)
        compare(error.color, Theme.red)
        verify(error.text.length > 0)
        verify(!find(clean, "reportError").visible)
        // Nothing was uploaded or zipped: no Drive button; the archive folder is revealed.
        verify(!find(clean, "driveFolderButton").visible)
        verify(find(clean, "revealButton").visible)
        verify(!find(broken, "revealButton").visible)
        mouseClick(find(clean, "revealButton"))
        compare(testDesktop.revealed(), [AppState.reports[0].archivePath])
    }

    function test_revealWithoutAFileManagerSaysSoAndCopiesThePath() {
        runMixed()
        testDesktop.setNoFileManager(true)
        const message = find(results, "resultsMessage")
        verify(!message.visible)
        mouseClick(find(cards()[0], "revealButton"))
        const path = AppState.reports[0].archivePath
        compare(testDesktop.revealed(), [path])
        tryVerify(() => message.visible)
        compare(message.text, "No file manager to show it in: " + path)
        compare(testDesktop.clipboard(), path)
    }

    function test_driveFolderButtonOnlyWithALink() {
        runMixed()
        const uploaded = Object.assign({}, AppState.reports[0], {
            uploadRequested: true, uploaded: true, uploadVerified: true,
            driveLink: "https://drive.google.com/drive/folders/abc"
        })
        const card = createTemporaryObject(cardComponent, testCase, { report: uploaded })
        const button = find(card, "driveFolderButton")
        verify(button.visible)
        compare(button.text, "Drive Folder")
        compare(button.symbol, "arrow.up.forward.square")
        compare(chips(card), ["Uploaded and checked", "Opens without relinking"])
        const plain = createTemporaryObject(cardComponent, testCase, { report: AppState.reports[0] })
        verify(!find(plain, "driveFolderButton").visible)
    }

    // A project that failed before anything was written has nothing to show in the file manager.
    function test_nothingToRevealWhenNothingWasWritten() {
        const blocker = testFiles.write(Fixtures.freshFolder("Blocked"), "a file where a folder should be")
        testDesktop.answerOpenPanel([blocker + "/Archives"])
        AppState.chooseOutputPanel()
        try {
            Fixtures.dropAndWait(testCase, [Fixtures.projectFolder("Shoot", { "Edit": [{ name: "a.mov" }] })])
            AppState.start()
            tryCompare(AppState, "phase", "finished", 20000)
            const report = AppState.reports[0]
            compare(report.status, "failed")
            verify(report.archivePath)
            verify(!find(cards()[0], "revealButton").visible)
        } finally {
            AppState.resetOutput()
        }
    }

    function test_revealShowsTheZipWhenThereIsOne() {
        Fixtures.dropAndWait(testCase, [Fixtures.projectFolder("Zipped", { "Edit": [{ name: "a.mov" }] })])
        AppState.zipArchives = true
        AppState.start()
        tryCompare(AppState, "phase", "finished", 20000)
        const report = AppState.reports[0]
        verify(report.zipPath && report.archivePath)
        mouseClick(find(cards()[0], "revealButton"))
        compare(testDesktop.revealed(), [report.zipPath])
    }

    function test_detailsShowTheReportText() {
        runMixed()
        const card = cards()[0]
        const button = find(card, "detailsButton")
        compare(button.text, "Details")
        verify(!find(card, "reportDetails").visible)
        mouseClick(button)
        compare(button.text, "Hide Details")
        verify(find(card, "reportDetails").visible)
        compare(find(card, "reportText").text, AppState.reports[0].text)
        compare(find(card, "reportText").font.family, Theme.monospacedCaption.family)
        mouseClick(button)
        compare(button.text, "Details")
        verify(!find(card, "reportDetails").visible)
    }

    // "Done" is the header's main action: filled with the accent, white title, like the start button.
    // The other push buttons share one side padding, long titles as short ones.
    function test_headerButtons() {
        runMixed()
        const done = find(results, "doneButton")
        verify(Qt.colorEqual(done.background.color, Theme.accentFill), "Done is filled with the accent")
        verify(Qt.colorEqual(done.contentItem.color, "white"))
        const reveal = find(cards()[0], "revealButton")
        const buttons = [find(results, "copyReportButton"), find(results, "saveReportButton"), reveal]
        for (const button of buttons) {
            waitForItemPolished(button)
            const side = (button.width - button.contentItem.implicitWidth) / 2
            verify(side >= 12, button.text + " has " + side + " px beside its title")
            compare(button.leftPadding, buttons[0].leftPadding, button.text)
            compare(button.rightPadding, buttons[0].rightPadding, button.text)
        }
    }

    function test_reportActionsAndDone() {
        runMixed()
        mouseClick(find(results, "copyReportButton"))
        verify(testSupport.clipboard().indexOf("A Clean") >= 0)
        verify(find(results, "resultsMessage").visible)
        compare(find(results, "resultsMessage").text, AppState.message)
        mouseClick(find(results, "saveReportButton"))
        compare(testSupport.savePanelCount(), 1)
        mouseClick(find(results, "doneButton"))
        compare(AppState.phase, "idle")
        compare(AppState.reports.length, 0)
        verify(AppState.groups.length > 0)
    }
}
