.pragma library

// The texts the main window's views compute from the state, kept out of the layout so each one can be
// checked against a table of cases.

// ---- Project list

// With one source group its name, otherwise the number of groups and " folders".
function listTitle(groups) {
    return groups.length === 1 ? groups[0].name : groups.length + " folders"
}

// With one source group its path with "~" for the home folder; otherwise how many projects there are.
function listSubtitle(groups, rowCount) {
    if (groups.length === 1)
        return groups[0].displayPath
    return rowCount + " project" + (rowCount === 1 ? "" : "s") + ", each archived on its own"
}

// The count beside a group's name.
function groupCount(count) {
    if (count === 0)
        return "no projects"
    return count + " project" + (count === 1 ? "" : "s")
}

// ---- Progress card

// Only the long steps say how far they are.
function stepShowsPercentage(step) {
    return step === "copying" || step === "uploading"
}

// The step's fraction in whole percent, a half going away from zero, with "%" right after it.
function percentage(fraction) {
    const value = fraction * 100
    return (Math.sign(value) * Math.round(Math.abs(value))) + "%"
}

// How much of the whole run is done, for the run bar: never more than full, empty without projects.
function runFraction(progress) {
    if (!progress || !(progress.count > 0))
        return 0
    return Math.min(1, (progress.index + progress.stepFraction) / progress.count)
}

// ---- Results

function isClean(report) {
    return report.status === "done"
}

function allClean(reports) {
    return reports.every(isClean)
}

function resultsTitle(reports) {
    const n = reports.length
    const k = reports.filter(isClean).length
    return k === n ? "All " + n + " archived" : k + " of " + n + " archived cleanly"
}

// The line under a report's name: files, size, and the relinked paths when there are any.
function reportMeta(report) {
    const parts = [report.fileCount + " files", report.totalSize]
    if (report.relinked > 0)
        parts.push(report.relinked + " paths relinked to the archive")
    return parts.join(" \u00B7 ")
}

// The status icon of a report card: a symbol and a colour role of the theme.
function statusSymbol(status) {
    switch (status) {
    case "done": return "checkmark.circle.fill"
    case "doneWithWarnings": return "exclamationmark.triangle.fill"
    case "failed": return "xmark.octagon.fill"
    default: return "minus.circle.fill"
    }
}
function statusColorRole(status) {
    switch (status) {
    case "done": return "green"
    case "doneWithWarnings": return "orange"
    case "failed": return "red"
    default: return "secondary"
    }
}

// The facts about a report, in order, each a text and a colour role of the theme.
function chips(report) {
    const list = []
    if (report.uploadRequested) {
        if (report.uploaded && report.uploadVerified)
            list.push({ text: "Uploaded and checked", role: "green" })
        else if (report.uploaded)
            list.push({ text: "Uploaded, check failed", role: "red" })
        else
            list.push({ text: "Not uploaded", role: "red" })
    }
    const count = list => list ? list.length : 0
    const offline = count(report.offline)
    const missing = count(report.missing)
    const oversize = count(report.oversize)
    const fonts = count(report.fonts)
    if ((report.status === "done" || report.status === "doneWithWarnings") && offline === 0)
        list.push({ text: "Opens without relinking", role: "green" })
    if (missing > 0)
        list.push({ text: missing + " missing", role: "orange" })
    if (oversize > 0)
        list.push({ text: oversize + " skipped (size)", role: "orange" })
    if (offline > 0)
        list.push({ text: offline + " would be offline", role: "orange" })
    if (fonts > 0)
        list.push({ text: fonts + " font" + (fonts === 1 ? "" : "s"), role: "secondary" })
    return list
}
