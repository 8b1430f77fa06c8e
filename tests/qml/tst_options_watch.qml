import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen

// The watch panel against the real watch driving: the empty state naming the folder, and one item being
// archived, two waiting and one still changing as four cards in that order. The item being archived is
// held by its upload: the engine's remote points at a local server that never answers, until the test
// cancels the run.
TestCase {
    id: testCase
    name: "OptionsWatch"
    when: windowShown
    visible: true
    width: 780
    height: 600

    readonly property string home: testHome
    readonly property string watchFolder: home + "/Desktop/To archive"
    readonly property string engineConfig: home + "/.local/share/Quillfen/engine.conf"
    readonly property string emptyProject: "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n</PremiereData>\n"

    Component {
        id: panelComponent
        WatchPanel {
            width: 780
            height: 600
        }
    }

    // Waits until every layout above the item has placed it (an item that just appeared may still be
    // at its old place).
    function settle(target) {
        for (let p = target; p; p = p.parent)
            waitForItemPolished(p)
    }

    function part(panel, name) {
        const found = findChild(panel, name)
        verify(found !== null, "no item " + name)
        return found
    }

    // The cards as the list shows them, top to bottom: [name, status, status symbol, tile symbol].
    function cards(panel) {
        const list = part(panel, "watchCardList")
        const result = []
        for (let i = 0; i < list.count; ++i) {
            const card = list.itemAtIndex(i)
            result.push([part(card, "watchCardName").text, part(card, "watchCardStatus").text,
                         part(card, "watchCardStatusIcon").name, part(card, "watchCardTileIcon").name])
        }
        return result
    }

    function init() {
        testDesktop.reset()
        testFiles.remove(watchFolder)
        AppState.watchPath = watchFolder
    }

    function cleanup() {
        AppState.watchEnabled = false
        if (AppState.phase === "running") {
            AppState.cancelRun()
            tryVerify(() => AppState.phase === "finished", 20000)
        }
        if (AppState.phase === "finished")
            AppState.done()
        AppState.uploadToDrive = false
        AppState.driveFolderID = ""
        testFiles.remove(engineConfig)
        AppState.refreshDrive()
    }

    function test_emptyStateNamesTheFolder() {
        AppState.watchEnabled = true
        const panel = createTemporaryObject(panelComponent, testCase)
        verify(part(panel, "watchEmptyState").visible)
        verify(!part(panel, "watchCardList").visible)
        compare(part(panel, "watchEmptyTitle").text, "Drop project folders into To archive")
        compare(part(panel, "watchEmptyCaption").text,
                "Each one is archived once its files stop changing, then moved to Done.\nAnything that needs a look goes to Needs attention, with a report.")
        compare(part(panel, "watchPanelName").text, "To archive")
        compare(part(panel, "watchPanelPath").text, "~/Desktop/To archive")

        const show = part(panel, "watchPanelShowButton")
        settle(show)
        mouseClick(show)
        compare(testDesktop.openedUrls(), ["file://" + watchFolder])

        // "Archive a Folder Now..." asks for folders to archive by hand.
        const archiveNow = part(panel, "watchPanelArchiveNowButton")
        verify(archiveNow.enabled)
        mouseClick(archiveNow)
        compare(testDesktop.openPanelCount(), 1)
    }

    function test_fourCardsInOrder() {
        // Uploads go to a remote that never answers: the first item's run waits on it.
        const port = testState.silentServerPort()
        testFiles.write(engineConfig, "[quillfen]\ntype = alias\nremote = silent:drive\n# refresh_token\n\n"
                        + "[silent]\ntype = sftp\nhost = 127.0.0.1\nport = " + port + "\nuser = quillfen\n"
                        + "pass = e5FtO2wTaqluTxEjOFiH4Qe8Qz7O\n")
        AppState.refreshDrive()
        verify(AppState.signedIn)
        AppState.uploadToDrive = true
        AppState.driveFolderID = "UploadFolderID"

        testFiles.write(watchFolder + "/1 Opening Titles/Opening Titles.prproj", emptyProject)
        testFiles.write(watchFolder + "/2 Promo/Promo.prproj", emptyProject)
        testFiles.write(watchFolder + "/3 Teaser.prproj", emptyProject)
        testFiles.write(watchFolder + "/4 Trailer/Trailer.prproj", emptyProject)

        const panel = createTemporaryObject(panelComponent, testCase)
        AppState.watchEnabled = true
        tryVerify(() => AppState.watchSettling.length === 4, 10000)
        verify(part(panel, "watchCardList").visible)
        verify(!part(panel, "watchEmptyState").visible)

        // Three items stop changing; the fourth is still being written to.
        testState.advanceClock(46)
        testFiles.write(watchFolder + "/4 Trailer/Trailer autosave.prproj", emptyProject)
        AppState.lookAtWatchFolder()
        tryVerify(() => AppState.watchCurrent !== null && AppState.watchCurrent !== undefined
                        && AppState.watchQueued.length === 2 && AppState.watchSettling.length === 1, 10000)
        compare(AppState.phase, "running")
        settle(part(panel, "watchCardList"))
        compare(cards(panel), [
            ["1 Opening Titles", "Archiving now", "arrow.triangle.2.circlepath", "folder"],
            ["2 Promo", "Next in line", "clock", "folder"],
            ["3 Teaser", "Next in line", "clock", "film.stack"],
            ["4 Trailer", "Waiting for the files to stop changing", "hourglass", "folder"]
        ])

        // While a watched item is archived: no manual folder, and room for the progress card.
        verify(!part(panel, "watchPanelArchiveNowButton").enabled)
        compare(part(panel, "watchCardList").bottomMargin, 14 + 150)

        // The card's menu shows the item in the file manager.
        const card = part(panel, "watchCardList").itemAtIndex(2)
        mouseClick(card, 40, 10, Qt.RightButton)
        const reveal = findChild(card, "watchCardReveal")
        tryVerify(() => reveal.visible)
        mouseClick(reveal)
        compare(testDesktop.revealed(), [watchFolder + "/3 Teaser.prproj"])

        // The queue empties when watching stops; the item under way is cancelled and the list follows.
        AppState.watchEnabled = false
        compare(cards(panel).length, 1)
        AppState.cancelRun()
        tryVerify(() => AppState.phase === "finished", 20000)
        verify(part(panel, "watchEmptyState").visible)
        compare(part(panel, "watchCardList").bottomMargin, 14)
    }
}
