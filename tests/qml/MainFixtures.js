// Small real project folders in the test's temporary home, and the state brought back to rest between
// cases. Every function takes the test case, so it can wait.

let made = 0

// A fresh folder under the home with a name that was not used before in this run.
function freshFolder(name) {
    made += 1
    return testSupport.home + "/case" + made + "/" + name
}

// A folder holding projects: `projects` maps a project path inside the folder (without ".prproj") to
// its media, each { name, size, missing, proxy }; the media go into the folder's "Media" subfolder.
function projectFolder(name, projects) {
    const folder = freshFolder(name)
    testSupport.mkdir(folder)
    for (const project in projects) {
        const media = projects[project].map(medium => ({
            path: folder + "/Media/" + medium.name,
            size: medium.size === undefined ? 1000 : medium.size,
            missing: !!medium.missing,
            proxy: !!medium.proxy
        }))
        testSupport.writeProject(folder + "/" + project + ".prproj", media)
    }
    return folder
}

function urls(paths) {
    return paths.map(path => "file://" + path)
}

function scansDone() {
    if (AppState.scanning)
        return false
    const rows = AppState.projects
    for (let i = 0; i < rows.count; ++i) {
        if (rows.get(i).summary === undefined || rows.get(i).summary === null)
            return false
    }
    return true
}

// Drops folders on the state, as the main view would, and waits until every row has its summary.
function dropAndWait(testCase, paths) {
    AppState.handleDrop(urls(paths))
    testCase.tryVerify(() => AppState.groups.length > 0 && scansDone(), 10000, "scans finish")
}

// Lets a run that is going finish, then clears results, list and desktop records.
function reset(testCase) {
    if (AppState.phase === "running") {
        AppState.cancelRun()
        testCase.tryVerify(() => AppState.phase !== "running", 20000, "the run stops")
    }
    if (AppState.phase === "finished")
        AppState.done()
    AppState.watchEnabled = false
    testCase.tryVerify(() => !AppState.scanning, 10000, "scans finish")
    AppState.clearAll()
    AppState.zipArchives = false
    Accessibility.reduceMotion = false
    Accessibility.reduceTransparency = false
    testDesktop.reset()
}

// A folder whose one project takes a while to archive: its medium is large and the archive is zipped,
// which keeps the run going for about a second.
function slowFolder(name) {
    return projectFolder(name || "Long Shoot", { "Long Edit": [{ name: "long.mov", size: 300e6 }] })
}

function startSlowRun(testCase) {
    dropAndWait(testCase, [slowFolder()])
    AppState.zipArchives = true
    AppState.start()
}
