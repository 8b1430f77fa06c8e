import QtQuick
import QtQuick.Controls
import QtTest
import Quillfen
import "MainFixtures.js" as Fixtures

// The project list over the real state: its header texts and buttons, group headers, cards, the scanning
// and empty states, and what a run switches off.
TestCase {
    id: testCase
    name: "MainProjectList"
    when: windowShown
    visible: true
    width: 780
    height: 600

    Component {
        id: listComponent
        Rectangle {
            width: 780
            height: 600
            color: Theme.windowBackground
            property alias list: list
            ProjectList {
                id: list
                anchors.fill: parent
            }
        }
    }
    Component {
        id: cardComponent
        Rectangle {
            width: 600
            height: 80
            color: Theme.windowBackground
            property alias card: card
            ProjectCard {
                id: card
                x: 20
                y: 10
                width: 560
            }
        }
    }

    property Item scene: null
    property Item list: null

    function init() {
        Fixtures.reset(testCase)
        scene = createTemporaryObject(listComponent, testCase)
        list = scene.list
    }
    function cleanup() {
        Fixtures.reset(testCase)
    }

    function find(name, root) {
        const item = findChild(root || list, name)
        verify(item, name)
        return item
    }
    // The entries of one kind ("groupHeader" or "projectCard") the list view shows, top to bottom.
    function shown(kind) {
        const view = find("projectListView")
        // The view lays out model changes when it is next polished.
        waitForItemPolished(view)
        const found = []
        for (let i = 0; i < view.count; ++i) {
            const entry = view.itemAtIndex(i)
            if (entry && entry.item && entry.item.objectName === kind && entry.item.visible)
                found.push(entry.item)
        }
        return found
    }
    function threeProjects(name) {
        return Fixtures.projectFolder(name, {
            "Edit/Main Edit": [{ name: "a.mov", size: 1500000 }, { name: "gone1.mov", missing: true }, { name: "gone2.mov", missing: true }],
            "Second": [{ name: "b.mov" }],
            "Third": [{ name: "c.mov" }, { name: "c-proxy.mov", proxy: true }]
        })
    }

    function test_oneFolder() {
        const folder = threeProjects("Shoot A")
        Fixtures.dropAndWait(testCase, [folder])
        compare(find("projectListTitle").text, "Shoot A")
        compare(find("projectListSubtitle").text, folder.replace(testSupport.home, "~"))
        compare(find("projectListSubtitle").elide, Text.ElideMiddle)
        compare(find("projectListSymbol").name, "folder.fill")
        compare(shown("groupHeader").length, 0)
        const cards = shown("projectCard")
        compare(cards.length, 3)
        compare(cards.map(card => card.name), ["Main Edit", "Second", "Third"])
        // The warning of the first card, and its location and summary after the dot.
        const first = cards[0]
        verify(findChild(first, "projectCardWarning").visible)
        compare(findChild(first, "projectCardWarningText").text, "2 missing")
        compare(findChild(first, "projectCardLocation").text, AppState.projects.get(0).location)
        compare(findChild(first, "projectCardSummary").text, "1 file \u00B7 1.50 MB")
        // One separator on the detail line: the one inside the summary, with nothing added around it.
        const location = findChild(first, "projectCardLocation")
        const separator = findChild(first, "projectCardSeparator")
        const summary = findChild(first, "projectCardSummary")
        verify(summary.text.indexOf(separator.text) > 0, "the summary's own separator: '" + separator.text + "'")
        compare(separator.x, location.x + location.contentWidth)
        compare(summary.x, separator.x + separator.width)
        verify(!findChild(cards[1], "projectCardWarning").visible)
        // Cards 8 apart, 20 in from the sides, the first 14 below the divider.
        const view = find("projectListView")
        compare(view.spacing, 8)
        compare(cards[0].parent.width, view.width - 40)
        compare(view.topMargin, 14)
        compare(view.bottomMargin, 14)
    }

    function test_twoFoldersOneEmpty() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot A"), Fixtures.projectFolder("Empty", {})])
        compare(find("projectListTitle").text, "2 folders")
        compare(find("projectListSubtitle").text, "3 projects, each archived on its own")
        compare(find("projectListSymbol").name, "folder.fill.badge.plus")
        const headers = shown("groupHeader")
        compare(headers.length, 2)
        compare(findChild(headers[0], "groupHeaderName").text, "Shoot A")
        compare(findChild(headers[0], "groupHeaderCount").text, "3 projects")
        compare(findChild(headers[0], "groupHeaderSymbol").name, "folder")
        compare(findChild(headers[1], "groupHeaderName").text, "Empty")
        compare(findChild(headers[1], "groupHeaderCount").text, "no projects")
        // Nothing under the second header: it is the last entry.
        const cards = shown("projectCard")
        compare(cards.length, 3)
        verify(cards.every(card => card.parent.y < headers[1].parent.y))
        compare(find("projectListModel").count, 5)
    }

    function test_looseProjectsAndRemovingAGroup() {
        const folder = threeProjects("Shoot B")
        const loose = Fixtures.projectFolder("Loose", { "Single": [{ name: "s.mov" }] })
        Fixtures.dropAndWait(testCase, [folder, loose + "/Single.prproj"])
        const headers = shown("groupHeader")
        compare(headers.length, 2)
        compare(findChild(headers[1], "groupHeaderSymbol").name, "doc")
        compare(findChild(headers[1], "groupHeaderCount").text, "1 project")
        const remove = findChild(headers[0], "groupHeaderRemove")
        compare(remove.ToolTip.text, "Remove Shoot B from the list")
        mouseClick(remove)
        compare(AppState.groups.length, 1)
        compare(shown("groupHeader").length, 0)
        compare(shown("projectCard").length, 1)
        compare(find("projectListTitle").text, "Loose")
    }

    function test_showInFileManager() {
        const folder = threeProjects("Shoot C")
        Fixtures.dropAndWait(testCase, [folder, Fixtures.projectFolder("Other", { "X": [{ name: "x.mov" }] })])
        const card = shown("projectCard")[0]
        mouseClick(card, card.width / 2, card.height / 2, Qt.RightButton)
        const reveal = findChild(card, "projectCardReveal")
        compare(reveal.text, "Show in File Manager")
        reveal.triggered()
        const header = shown("groupHeader")[0]
        mouseClick(header, 100, header.height / 2, Qt.RightButton)
        const revealGroup = findChild(header, "groupHeaderReveal")
        compare(revealGroup.text, "Show in File Manager")
        revealGroup.triggered()
        compare(testDesktop.revealed(), [folder + "/Edit/Main Edit.prproj", folder])
        compare(header.ToolTip.text, folder)
    }

    function test_selectAllAndNone() {
        verify(!find("selectAllButton").visible)
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot D")])
        const button = find("selectAllButton")
        verify(button.visible)
        compare(button.text, "Select None")
        mouseClick(button)
        compare(AppState.selectedCount, 0)
        compare(button.text, "Select All")
        // One ticked row still reads "Select All", and ticks the rest.
        const cards = shown("projectCard")
        mouseClick(cards[1])
        compare(AppState.selectedCount, 1)
        compare(button.text, "Select All")
        mouseClick(button)
        compare(AppState.selectedCount, 3)
        compare(button.text, "Select None")
    }

    function test_cardClickAndCheckboxTick() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot E")])
        const card = shown("projectCard")[0]
        mouseClick(card, card.width / 2, card.height / 2)
        compare(AppState.projects.get(0).checked, false)
        const box = findChild(card, "projectCheckBox")
        mouseClick(box)
        compare(AppState.projects.get(0).checked, true)
    }

    // An unticked card dims its content to 55 %; its card stays as it was.
    function test_untickedCardIsDimmed() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot F")])
        const card = shown("projectCard")[0]
        const content = findChild(card, "projectCardContent")
        compare(content.opacity, 1)
        const tile = findChild(card, "projectCardTile")
        const tilePoint = tile.mapToItem(scene, 3, tile.height / 2)
        const backgroundPoint = card.mapToItem(scene, card.width - 4, card.height / 2)
        const before = grabImage(scene)
        AppState.setChecked(card.rowId, false)
        compare(content.opacity, 0.55)
        const after = grabImage(scene)
        const background = Theme.controlBackground
        const bg = after.pixel(backgroundPoint.x, backgroundPoint.y)
        verify(Math.abs(bg.r - background.r) < 0.02 && Math.abs(bg.b - background.b) < 0.02, "background " + bg)
        // The tile (accent at 12 % on the card) fades towards the card's colour.
        const tileBefore = before.pixel(tilePoint.x, tilePoint.y)
        const tileAfter = after.pixel(tilePoint.x, tilePoint.y)
        const expected = background.r + (tileBefore.r - background.r) * 0.55
        verify(Math.abs(tileAfter.r - expected) < 0.03, "tile " + tileBefore + " -> " + tileAfter)
    }

    function test_readingBeforeTheSummary() {
        const holder = createTemporaryObject(cardComponent, testCase)
        holder.card.name = "Edit"
        holder.card.location = "Shoot"
        compare(findChild(holder.card, "projectCardSummary").text, "Reading...")
        holder.card.summary = "3 files \u00B7 2 MB"
        compare(findChild(holder.card, "projectCardSummary").text, "3 files \u00B7 2 MB")
        verify(!findChild(holder.card, "projectCardWarning").visible)
        holder.card.warning = "1 missing"
        verify(findChild(holder.card, "projectCardWarning").visible)
    }

    // The longest texts at the window's smallest width: the name, the detail line and the warning share
    // the card and nothing runs over another or past the card.
    function test_longTextsShareTheCard_data() {
        const longName = "Harbour Documentary - Director's Cut - Festival Version with Extended Interviews and Archive Footage v12"
        const deep = "Harbour Documentary \u203A Projects \u203A 2026 \u203A Festival \u203A Cuts \u203A Director \u203A Extended \u203A Final"
        return [
            { tag: "not a project", name: longName, location: deep, summary: "Could not read this project",
              warning: "This is not a Premiere Pro project: " + longName + ".prproj", cut: true },
            { tag: "many missing", name: longName, location: deep, summary: "1,204 files \u00B7 3.28 TB \u00B7 12 proxies",
              warning: "1204 missing", cut: false },
            { tag: "no warning", name: longName, location: deep, summary: "3 files \u00B7 4.80 MB", warning: null, cut: false }
        ]
    }
    function test_longTextsShareTheCard(data) {
        compare(data.name.length >= 100, true)
        const holder = createTemporaryObject(cardComponent, testCase, { width: 680 })
        const card = holder.card
        // The list at the window's smallest width: 680, less 20 on each side.
        card.width = 640
        card.name = data.name
        card.location = data.location
        card.summary = data.summary
        card.warning = data.warning
        const content = findChild(card, "projectCardContent")
        waitForItemPolished(content)
        const name = findChild(card, "projectCardName")
        const detail = findChild(card, "projectCardDetail")
        const location = findChild(card, "projectCardLocation")
        const summary = findChild(card, "projectCardSummary")
        const warning = findChild(card, "projectCardWarning")
        const warningText = findChild(card, "projectCardWarningText")
        const right = item => item.mapToItem(card, item.width, 0).x
        const left = item => item.mapToItem(card, 0, 0).x

        verify(name.truncated, "the long name is cut")
        compare(name.elide, Text.ElideMiddle)
        verify(location.truncated, "the deep location is cut")
        compare(location.elide, Text.ElideMiddle)
        verify(!summary.truncated, "the summary stays whole")
        // The cut location is followed by the separator with no more room than anywhere else.
        const separator = findChild(card, "projectCardSeparator")
        verify(Math.abs(separator.x - location.x - location.contentWidth) < 0.5, "gap after the location")
        verify(location.contentWidth <= location.width + 0.5)
        verify(right(summary) <= right(detail) + 0.5)
        if (data.warning === null) {
            verify(!warning.visible)
            verify(right(name) <= card.width - 12 - 20, "the name ends before the card's edge")
            return
        }
        verify(warning.visible)
        // Whatever the warning, at least 8 of flexible space and the spacing on each side before it.
        verify(right(name) <= left(warning) - 8, "name " + right(name) + " against warning " + left(warning))
        verify(right(detail) <= left(warning) - 8, "detail line " + right(detail) + " against warning " + left(warning))
        verify(right(warning) <= card.width - 12 + 0.5, "the warning ends inside the card: " + right(warning))
        verify(warning.width <= 0.45 * (card.width - 24) + 1, "the warning keeps at most 45 %: " + warning.width)
        verify(right(warningText) <= right(warning) + 0.5)
        compare(warningText.truncated, data.cut)
        compare(warningText.elide, Text.ElideRight)
        compare(warningText.maximumLineCount, 1)
        // The help text has it whole.
        compare(warning.ToolTip.text, data.warning)
        compare(warningText.Accessible.name, data.warning)
    }

    // A list longer than its view shows its scroll bar without being touched; one that fits shows none.
    function test_scrollBarShowsWhileTheListOverflows() {
        // Two groups of five cards fit in the list's 600.
        Fixtures.dropAndWait(testCase, [threeProjects("Short"), Fixtures.projectFolder("Other", { "A": [{ name: "a.mov" }], "B": [{ name: "b.mov" }] })])
        const bar = find("projectListScrollBar")
        const view = find("projectListView")
        waitForItemPolished(view)
        wait(700)
        compare(bar.contentItem.opacity, 0, "nothing to scroll")

        const projects = {}
        for (let i = 1; i <= 14; ++i)
            projects["Edit " + (i < 10 ? "0" : "") + i] = [{ name: "m" + i + ".mov" }]
        Fixtures.dropAndWait(testCase, [Fixtures.projectFolder("Long", projects)])
        waitForItemPolished(find("projectListView"))
        tryVerify(() => bar.contentItem.opacity > 0.5, 2000, "the bar shows the list scrolls")
        verify(bar.visible)
        // Still there a while later, with nobody scrolling.
        wait(1000)
        verify(bar.contentItem.opacity > 0.5)
    }

    function test_scanningAndEmptyStates() {
        // The moment a folder is dropped the scan has begun and found nothing yet.
        AppState.handleDrop(Fixtures.urls([Fixtures.projectFolder("Nothing", {})]))
        verify(AppState.scanning)
        compare(list.body, "scanning")
        verify(find("projectListScanning").visible)
        // A spinner that reads as one: a ring of spokes round an empty middle, in every quarter of its
        // square, at the small control size.
        const spinner = find("projectListSpinner")
        verify(spinner.width >= 16 && spinner.height >= 16, "size " + spinner.width)
        const picture = grabImage(list)
        const origin = spinner.mapToItem(list, 0, 0)
        const background = picture.pixel(origin.x - 2, origin.y - 2)
        const differs = (x, y) => {
            const p = picture.pixel(origin.x + x, origin.y + y)
            return Math.abs(p.r - background.r) + Math.abs(p.g - background.g) + Math.abs(p.b - background.b) > 0.15
        }
        const quarters = [0, 0, 0, 0]
        for (let y = 0; y < spinner.height; ++y) {
            for (let x = 0; x < spinner.width; ++x) {
                if (differs(x, y))
                    quarters[(x < spinner.width / 2 ? 0 : 1) + (y < spinner.height / 2 ? 0 : 2)] += 1
            }
        }
        verify(quarters.every(count => count >= 4), "spokes in every quarter: " + quarters)
        verify(!differs(Math.floor(spinner.width / 2), Math.floor(spinner.height / 2)), "an empty middle")
        verify(!find("projectListEmpty").visible)
        tryCompare(AppState, "scanning", false, 10000)
        compare(list.body, "empty")
        verify(find("projectListEmpty").visible)
        compare(find("projectListEmptyTitle").text, "No Premiere projects in this folder")
        verify(!find("selectAllButton").visible)
        Fixtures.dropAndWait(testCase, [Fixtures.projectFolder("Nothing Either", {})])
        compare(find("projectListEmptyTitle").text, "No Premiere projects in these folders")
    }

    function test_rowsWhileStillScanning() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot G")])
        AppState.handleDrop(Fixtures.urls([threeProjects("Shoot H")]))
        verify(AppState.scanning)
        compare(list.body, "rows")
        verify(find("projectListStillScanning").visible)
        tryVerify(() => Fixtures.scansDone(), 10000)
        verify(!find("projectListStillScanning").visible)
        compare(shown("projectCard").length, 6)
    }

    function test_whileRunningNothingReacts() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot I"), Fixtures.projectFolder("More", { "M": [{ name: "m.mov" }] })])
        AppState.setChecked(AppState.projects.get(1).id, false)
        AppState.start()
        compare(AppState.phase, "running")
        const view = find("projectListView")
        compare(view.bottomMargin, 14 + 150)
        const card = shown("projectCard")[1]
        card.toggle()
        verify(!findChild(card, "projectCheckBox").enabled)
        verify(!find("selectAllButton").enabled)
        verify(!find("clearButton").enabled)
        verify(!find("addButton").enabled)
        verify(!findChild(shown("groupHeader")[0], "groupHeaderRemove").enabled)
        compare(AppState.projects.get(1).checked, false)
        tryCompare(AppState, "phase", "finished", 20000)
        compare(view.bottomMargin, 14)
    }

    function test_headerButtons() {
        Fixtures.dropAndWait(testCase, [threeProjects("Shoot J")])
        const add = find("addButton")
        compare(add.help, "Add more project folders. You can also drop them here.")
        testDesktop.answerOpenPanel([])
        mouseClick(add)
        compare(testDesktop.openPanelCount(), 1)
        const clear = find("clearButton")
        compare(clear.help, "Empty the list")
        mouseClick(clear)
        compare(AppState.groups.length, 0)
    }
}
