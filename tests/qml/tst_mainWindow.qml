import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen
import "MainFixtures.js" as Fixtures

// The main view: which content fills the window, drops anywhere on it, the floating progress card, and
// what a run switches off; against the real state.
TestCase {
    id: testCase
    name: "MainWindow"
    when: windowShown
    visible: true
    width: 780
    height: 700

    Component {
        id: viewComponent
        Item {
            width: 780
            height: 700
            property alias view: view
            Rectangle {
                anchors.fill: parent
                color: Theme.windowBackground
            }
            MainView {
                id: view
                anchors.fill: parent
            }
        }
    }

    property Item scene: null
    property Item view: null

    function init() {
        Fixtures.reset(testCase)
        scene = createTemporaryObject(viewComponent, testCase)
        view = scene.view
    }
    function cleanup() {
        Fixtures.reset(testCase)
    }

    function find(name) {
        const item = findChild(view, name)
        verify(item, name)
        return item
    }
    function contentArea() {
        return find("contentArea")
    }
    function shootFolder(name) {
        return Fixtures.projectFolder(name || "Shoot A", { "Edit/Main Edit": [{ name: "a.mov", size: 3000 }], "Second": [{ name: "b.mov" }] })
    }
    function near(a, b) {
        return Math.abs(a.r - b.r) < 0.03 && Math.abs(a.g - b.g) < 0.03 && Math.abs(a.b - b.b) < 0.03
    }
    // A colour drawn with `alpha` over the window's background.
    function over(colour, alpha) {
        const base = Theme.windowBackground
        return Qt.rgba(base.r + (colour.r - base.r) * alpha, base.g + (colour.g - base.g) * alpha, base.b + (colour.b - base.b) * alpha, 1)
    }

    function test_contentFollowsPhaseFolderAndWatch() {
        compare(view.content, "dropZone")
        verify(find("dropZone").visible)
        verify(!find("projectListHost").active)
        verify(find("optionsPanelHost").visible)
        verify(find("optionsDivider").visible)

        // Watch folder on, nothing listed: the watch panel.
        AppState.watchEnabled = true
        compare(view.content, "watch")
        verify(!find("dropZone").visible)
        verify(find("watchPanelHost").active)

        // The first folder replaces it with the list; clearing brings it back.
        Fixtures.dropAndWait(testCase, [shootFolder()])
        compare(view.content, "list")
        verify(find("projectListHost").active)
        verify(!find("watchPanelHost").active)
        AppState.clearAll()
        compare(view.content, "watch")

        // Watch folder off: the drop zone.
        AppState.watchEnabled = false
        compare(view.content, "dropZone")

        // The end of a run shows the results, without the options panel and its divider; Done goes back.
        Fixtures.dropAndWait(testCase, [shootFolder()])
        AppState.start()
        tryCompare(AppState, "phase", "finished", 20000)
        compare(view.content, "results")
        verify(find("resultsHost").active)
        verify(!find("optionsPanelHost").visible)
        verify(!find("optionsDivider").visible)
        AppState.done()
        compare(view.content, "list")
        verify(find("optionsPanelHost").visible)
    }

    function test_dragOverTheDropZone_data() {
        return [{ tag: "with motion", reduceMotion: false }, { tag: "reduce motion", reduceMotion: true }]
    }
    function test_dragOverTheDropZone(data) {
        Accessibility.reduceMotion = data.reduceMotion
        const zone = find("dropZone")
        const symbol = find("dropZoneSymbol")
        compare(symbol.color, Theme.secondary)
        wait(20)
        const resting = grabImage(view)
        const probe = find("dropZoneBackground").mapToItem(view, 40, 40)
        verify(near(resting.pixel(probe.x, probe.y), over(Theme.primary, 0.025 * Theme.primary.a)))

        const border = find("dropZoneBorder").data[0]
        testSupport.dragFiles(contentArea(), "enter", 300, 300, [testSupport.home + "/anything"])
        verify(view.targeted)
        verify(zone.targeted)
        // The symbol's and the border's colours move with the spring like the fill and the scale; with
        // Reduce Motion they change at once.
        if (data.reduceMotion) {
            compare(symbol.color, Theme.accent)
            compare(border.strokeColor, Theme.accent)
        } else {
            wait(Motion.duration / 6)
            verify(!Qt.colorEqual(symbol.color, Theme.accent) && !Qt.colorEqual(symbol.color, Theme.secondary),
                   "the symbol on its way: " + symbol.color)
            verify(!Qt.colorEqual(border.strokeColor, Theme.accent), "the border on its way: " + border.strokeColor)
            tryVerify(() => Qt.colorEqual(symbol.color, Theme.accent) && Qt.colorEqual(border.strokeColor, Theme.accent), 2000)
        }
        // Grows to 102 % on the spring, or not at all with Reduce Motion.
        if (data.reduceMotion) {
            wait(100)
            compare(zone.scale, 1.0)
        } else {
            tryCompare(zone, "scale", 1.02, 2000)
        }
        wait(Motion.duration + 50)
        const targeted = grabImage(view)
        // The background takes the accent at 8 %.
        const centre = zone.mapToItem(view, zone.width / 2, 60)
        verify(near(targeted.pixel(centre.x, centre.y), over(Theme.accent, 0.08)), "tinted: " + targeted.pixel(centre.x, centre.y))

        testSupport.dragFiles(contentArea(), "leave")
        verify(!view.targeted)
        tryVerify(() => Qt.colorEqual(symbol.color, Theme.secondary), 2000)
        tryCompare(zone, "scale", 1.0, 2000)
    }

    // For assistive tools the zone is one button named by what it says; its texts and symbol are not
    // separate elements.
    function test_dropZoneIsOneAccessibleElement() {
        const zone = find("dropZone")
        compare(zone.Accessible.role, Accessible.Button)
        compare(zone.Accessible.name, "Drop project folders, or click to choose them")
        compare(zone.Accessible.description, find("dropZoneExplanation").text)
        for (const name of ["dropZoneSymbol", "dropZoneTitle", "dropZoneSubtitle", "dropZoneExplanation"])
            verify(find(name).Accessible.ignored, name + " is read out on its own")
    }

    // Only local files and folders are taken: a link dragged from a browser lights nothing up, and from
    // a drag of both only the files reach the state.
    function test_onlyFileUrlsAreTaken() {
        testSupport.dragFiles(contentArea(), "enter", 300, 300, ["https://example.com/Shoot A"])
        verify(!view.targeted, "a web link is not taken")
        testSupport.dragFiles(contentArea(), "leave")

        const folder = shootFolder("Mixed")
        testSupport.dragFiles(contentArea(), "enter", 300, 300, ["https://example.com/other", folder])
        verify(view.targeted)
        testSupport.dragFiles(contentArea(), "drop")
        tryVerify(() => AppState.groups.length === 1 && Fixtures.scansDone(), 10000)
        compare(AppState.groups.map(group => group.path), [folder])
    }

    function test_dragWithoutFilesIsNotTaken() {
        testSupport.dragFiles(contentArea(), "enter", 300, 300, [])
        verify(!view.targeted)
        testSupport.dragFiles(contentArea(), "leave")
    }

    function test_dropHandsTheFilesInOrder() {
        const first = shootFolder("First")
        const second = shootFolder("Second")
        testSupport.dragFiles(contentArea(), "enter", 100, 100, [first, second])
        testSupport.dragFiles(contentArea(), "drop")
        verify(!view.targeted)
        tryVerify(() => AppState.groups.length === 2 && Fixtures.scansDone(), 10000)
        compare(AppState.groups.map(group => group.path), [first, second])
    }

    function test_dragOverTheListShowsTheOutline() {
        Fixtures.dropAndWait(testCase, [shootFolder()])
        const outline = find("dropOutline")
        compare(outline.opacity, 0)
        compare(outline.anchors.margins, 6)
        compare(outline.radius, 12)
        compare(outline.border.width, 2)
        testSupport.dragFiles(contentArea(), "enter", 300, 300, [testSupport.home + "/more"])
        compare(outline.opacity, 1)
        const image = grabImage(view)
        const edge = outline.mapToItem(view, outline.width / 2, 1)
        verify(near(image.pixel(edge.x, edge.y), Theme.accent), "outline: " + image.pixel(edge.x, edge.y))
        testSupport.dragFiles(contentArea(), "leave")
        compare(outline.opacity, 0)
    }

    function test_dropOnResultsOrWatchPanelStillReachesTheState() {
        // The watch panel: no highlight, yet the drop is taken.
        AppState.watchEnabled = true
        const folder = shootFolder()
        testSupport.dragFiles(contentArea(), "enter", 300, 300, [folder])
        verify(!find("dropZone").visible)
        verify(!find("dropOutline").visible)
        testSupport.dragFiles(contentArea(), "drop")
        tryVerify(() => AppState.groups.length === 1 && Fixtures.scansDone(), 10000)
        compare(view.content, "list")
        AppState.watchEnabled = false

        // The results: a drop after a run replaces the list and leaves the results.
        AppState.start()
        tryCompare(AppState, "phase", "finished", 20000)
        const other = shootFolder("Other")
        testSupport.dragFiles(contentArea(), "enter", 300, 300, [other])
        verify(!find("dropOutline").visible)
        testSupport.dragFiles(contentArea(), "drop")
        tryVerify(() => AppState.phase === "idle" && AppState.groups.length === 1 && AppState.groups[0].path === other, 10000)
        compare(view.content, "list")
    }

    // The Drive folder sheet hangs below the toolbar, centred across the window, never over the toolbar.
    function test_driveFolderSheetHangsBelowTheToolbar() {
        const row = find("driveRow")
        const picker = row.picker
        row.browsing = true
        tryVerify(() => picker.opened, 2000)
        const toolbar = find("mainToolbar")
        const toolbarBottom = toolbar.mapToItem(null, 0, toolbar.height).y
        const sheet = picker.contentItem.parent
        const top = sheet.mapToItem(null, 0, 0)
        compare(Math.round(top.y), Math.round(toolbarBottom))
        verify(Math.abs(top.x + sheet.width / 2 - testCase.width / 2) <= 1, "centred: " + top.x + " + " + sheet.width)
        row.browsing = false
        tryVerify(() => !picker.visible, 2000)
    }

    function test_whileRunningTheOptionsAreInertAndTheToolbarIsNot() {
        Fixtures.startSlowRun(testCase)
        compare(AppState.phase, "running")
        const options = find("optionsPanelHost")
        verify(options.visible)
        verify(!options.enabled)
        const copyLog = find("copyLogButton")
        const settings = find("settingsButton")
        verify(copyLog.enabled && settings.enabled)
        compare(copyLog.text, "Copy log")
        compare(copyLog.symbol, "doc.on.clipboard")
        mouseClick(copyLog)
        verify(AppState.logCopied)
        compare(copyLog.text, "Log Copied")
        compare(copyLog.symbol, "checkmark")
        let asked = 0
        view.settingsRequested.connect(() => asked++)
        mouseClick(settings)
        compare(asked, 1)
        compare(settings.help, "Settings")
        compare(copyLog.help, "Copy the log of the last run, with any errors")

        // The card floats in at the bottom-trailing corner, 16 from the edges.
        const card = find("progressFloat")
        tryCompare(card, "opacity", 1, 2000)
        compare(AppState.phase, "running")
        tryVerify(() => Math.abs(card.x + card.width - (contentArea().width - 16)) < 0.01, 2000, "settles at the corner")
        compare(card.y + card.height, contentArea().height - 16)
        compare(card.width, 330)
        AppState.cancelRun()
        tryCompare(AppState, "phase", "finished", 20000)
        tryCompare(card, "visible", false, 2000)
    }

    function test_progressCardSlidesInOrOnlyFades_data() {
        return [{ tag: "with motion", reduceMotion: false }, { tag: "reduce motion", reduceMotion: true }]
    }
    function test_progressCardSlidesInOrOnlyFades(data) {
        Accessibility.reduceMotion = data.reduceMotion
        const card = find("progressFloat")
        // Part way in: fading in; sliding from the trailing edge unless Reduce Motion is on. The first
        // frame part way in is caught as it comes, whatever the machine's load does to the frame times.
        let partWay = null
        const catchPartWay = () => {
            if (partWay === null && card.visible && card.opacity > 0 && card.opacity < 1)
                partWay = { x: card.x, rest: card.restX }
        }
        card.opacityChanged.connect(catchPartWay)
        Fixtures.startSlowRun(testCase)
        tryVerify(() => partWay !== null, 2000, "seen part way in")
        card.opacityChanged.disconnect(catchPartWay)
        const rest = card.restX
        if (data.reduceMotion)
            compare(partWay.x, partWay.rest)
        else
            verify(partWay.x > partWay.rest, "x " + partWay.x + " rest " + partWay.rest)
        tryCompare(card, "opacity", 1, 2000)
        tryVerify(() => Math.abs(card.x - rest) < 0.01, 2000, "settles at rest")
        AppState.cancelRun()
        tryCompare(AppState, "phase", "finished", 20000)
    }
}
