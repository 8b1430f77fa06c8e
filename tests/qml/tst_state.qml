import QtQuick
import QtTest
import Quillfen

// The views' side of the state: every published value can be bound to, in the form the views read, and
// every operation can be called from QML.
TestCase {
    name: "StateFromQml"

    // One binding per published value; a value QML cannot read would leave its binding undefined.
    QtObject {
        id: bound
        property var groups: AppState.groups
        property var projects: AppState.projects
        property bool scanning: AppState.scanning
        property url outputDir: AppState.outputDir
        property bool customOutput: AppState.customOutput
        property bool zipArchives: AppState.zipArchives
        property bool limitSize: AppState.limitSize
        property real limitGB: AppState.limitGB
        property bool includeProxies: AppState.includeProxies
        property bool skipAutoSave: AppState.skipAutoSave
        property bool uploadToDrive: AppState.uploadToDrive
        property string driveFolderID: AppState.driveFolderID
        property string driveFolderName: AppState.driveFolderName
        property string googleClientID: AppState.googleClientID
        property bool signedIn: AppState.signedIn
        property bool signingIn: AppState.signingIn
        property var signInAddress: AppState.signInAddress
        property bool signInBrowserOpened: AppState.signInBrowserOpened
        property var driveError: AppState.driveError
        property string phase: AppState.phase
        property var progress: AppState.progress
        property var reports: AppState.reports
        property var message: AppState.message
        property bool logCopied: AppState.logCopied
        property bool reportSaved: AppState.reportSaved
        property bool watchEnabled: AppState.watchEnabled
        property string watchPath: AppState.watchPath
        property var watchSettling: AppState.watchSettling
        property var watchQueued: AppState.watchQueued
        property var watchCurrent: AppState.watchCurrent
        property var watchNotice: AppState.watchNotice
        property bool openAtLogin: AppState.openAtLogin
        property var loginNotice: AppState.loginNotice
        property var groupedRows: AppState.groupedRows
        property url folder: AppState.folder
        property int selectedCount: AppState.selectedCount
        property bool canStart: AppState.canStart
        property var startHint: AppState.startHint
        property url defaultOutput: AppState.defaultOutput
        property url effectiveOutput: AppState.effectiveOutput
        property string outputDescription: AppState.outputDescription
        property var watchBlocked: AppState.watchBlocked
        property url watchOutput: AppState.watchOutput
        property url watchDefaultOutput: AppState.watchDefaultOutput
        property string progressTitle: AppState.progressTitle
        property bool hasEngine: AppState.hasEngine
    }

    ListView {
        id: rows
        model: AppState.projects
        delegate: Item {
            required property string id
            required property string name
            required property string location
            required property bool checked
            required property var summary
            required property var warning
        }
    }

    function cleanup() {
        AppState.clearAll()
    }

    function test_valuesHaveTheirViewForms() {
        compare(bound.phase, "idle")
        compare(bound.scanning, false)
        // Lists a Repeater or ListView takes as its model.
        compare(bound.groups.length, 0)
        compare(bound.reports.length, 0)
        compare(bound.groupedRows.length, 0)
        compare(bound.watchSettling.length, 0)
        compare(bound.watchQueued.length, 0)
        compare(bound.progress, undefined)
        compare(bound.message, undefined)
        compare(bound.driveError, undefined)
        compare(bound.startHint, undefined)
        compare(bound.watchCurrent, undefined)
        compare(bound.projects.count, 0)
        compare(bound.selectedCount, 0)
        compare(bound.canStart, false)
        compare(bound.outputDescription, "Next to the chosen folder")
        verify(bound.watchPath.endsWith("/Desktop/To archive"))
    }

    function test_settingsWriteThroughAndRefuseUnusableLimits() {
        const zip = AppState.zipArchives
        AppState.zipArchives = !zip
        compare(bound.zipArchives, !zip)
        AppState.zipArchives = zip
        AppState.limitGB = 2.5
        compare(bound.limitGB, 2.5)
        AppState.limitGB = Infinity
        compare(bound.limitGB, 2.5)
        AppState.limitGB = -3
        compare(bound.limitGB, 2.5)
        AppState.limitGB = 50
    }

    function test_aDropListsTheFolderWithItsRows() {
        AppState.handleDrop([Qt.resolvedUrl("file://" + testHome), "https://example.com/no"])
        compare(bound.groups.length, 1)
        compare(bound.groups[0].path, testHome)
        compare(bound.groups[0].isLoose, false)
        compare(bound.groups[0].looseProjects, undefined)
        compare(bound.groups[0].displayPath, "~")
        tryCompare(AppState, "scanning", false)
        compare(bound.groupedRows.length, 1)
        compare(bound.groupedRows[0].group.path, testHome)
        compare(bound.groupedRows[0].rows.length, 0)
        compare(bound.groupedRows[0].count, 0)
        compare(bound.folder, Qt.resolvedUrl("file://" + testHome))
        AppState.setAll(true)
        AppState.setAll(false)
        AppState.setChecked("/no/such/row", true)
        compare(rows.count, 0)
        compare(AppState.projects.get(0), ({}))
        AppState.removeGroup(testHome)
        compare(bound.groups.length, 0)
    }

    function test_everyOperationIsCallable() {
        AppState.resetOutput()
        compare(bound.customOutput, false)
        // Nothing is ticked, so nothing starts.
        AppState.start()
        compare(bound.phase, "idle")
        AppState.cancelRun()
        AppState.done()
        compare(bound.phase, "idle")
        AppState.copyReport()
        compare(bound.message, "Report copied")
        AppState.copyLog()
        compare(bound.logCopied, true)
        tryCompare(bound, "logCopied", false, 3000)
        tryCompare(bound, "message", undefined, 3000)
        compare(AppState.abbreviatingWithTilde(testHome + "/Archives"), "~/Archives")
        verify(typeof AppState.chooseFolderPanel === "function")
        verify(typeof AppState.chooseOutputPanel === "function")
        verify(typeof AppState.saveReport === "function")
        verify(typeof AppState.rescanAll === "function")
        verify(typeof AppState.pumpWatch === "function")
        verify(typeof AppState.signIn === "function")
        verify(typeof AppState.open === "function")
    }
}
