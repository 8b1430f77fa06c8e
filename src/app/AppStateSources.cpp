// Sources, scanning and project rows.
#include "AppState.h"
#include "Desktop.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "ProjectRowModel.h"

#include <QHash>
#include <QSet>

namespace quillfen {

namespace {

// Joins the parts of a row's summary, so the file count, total size and proxy count read as one
// line separated by middle dots.
const QString dotSeparator = QStringLiteral(" \u00B7 ");

// The summary text is always filled; the warning stays empty when the project was read and nothing
// is missing.
struct Summary {
    QString summary;
    std::optional<QString> warning;
};

// Reads one project for its row: files found with their size, proxies, and missing files as warning.
Summary summarize(const QString& projectPath) {
    // A failure thrown as Error or std::exception becomes a row that says it could not be read,
    // with the error as its warning, so one broken project does not end the scan of the others.
    try {
        const ProjectParser::Loaded loaded = ProjectParser::load(projectPath);
        const ParsedProject project = ProjectParser::parse(loaded.xml, loaded.gzip, projectPath);
        const QList<MediaReference> found = project.found();
        // Only references with a resolved path add bytes; the others still count toward the file
        // count in the summary.
        qint64 bytes = 0;
        int proxies = 0;
        for (const MediaReference& reference : found) {
            if (reference.resolvedPath)
                bytes += PathUtil::totalSize(*reference.resolvedPath);
            if (reference.isProxy)
                ++proxies;
        }
        const qsizetype count = found.size();
        // The count picks the singular or plural noun: 1 gives "1 file", 3 gives "3 files", and 0
        // gives "0 files".
        QString summary = QString::number(count) +
                          (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files")) + dotSeparator +
                          ProjectReport::sizeText(bytes);
        if (proxies > 0)
            summary += dotSeparator + QString::number(proxies) +
                       (proxies == 1 ? QStringLiteral(" proxy") : QStringLiteral(" proxies"));
        const qsizetype missing = project.missing().size();
        std::optional<QString> warning;
        if (missing > 0)
            warning = QString::number(missing) + QStringLiteral(" missing");
        return {summary, warning};
    } catch (const Error& error) {
        return {QStringLiteral("Could not read this project"), error.description()};
    } catch (const std::exception& error) {
        return {QStringLiteral("Could not read this project"), QString::fromLocal8Bit(error.what())};
    }
}

} // namespace

// Example: subfolder "Shoot/Day1" with sourceFolder "Shoot" splits to [Shoot, Day1]; the first
// part equals the source folder, so it is dropped and put back once, giving "Shoot › Day1". An
// empty subfolder gives the source folder alone.
QString ProjectRow::location() const {
    QStringList parts;
    for (const QString& part : subfolder.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        parts.append(part);
    // The same name spelled in another Unicode form (a decomposed "é" from another file system) is
    // still the same folder, and is not named twice.
    if (!parts.isEmpty() && parts.first().normalized(QString::NormalizationForm_C) ==
                                sourceFolder.normalized(QString::NormalizationForm_C))
        parts.removeFirst();
    parts.prepend(sourceFolder);
    return parts.join(QStringLiteral(" \u203A "));
}

void AppState::chooseFolderPanel() {
    Desktop::OpenPanel panel;
    panel.message = QStringLiteral(
        "Choose one or more project folders (or Premiere projects). Hold Ctrl to pick several.");
    panel.prompt = QStringLiteral("Add");
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.multiple = true;
    panel.nameFilters = {QStringLiteral("*.prproj")};
    const QList<QUrl> chosen = m_desktop->runOpenPanel(panel);
    if (!chosen.isEmpty())
        addSources(chosen);
}

void AppState::handleDrop(const QList<QUrl>& urls) {
    // A drop hands over its URLs in drop order; anything that is not a local file is left out, the
    // rest keep their order.
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        // A file URL whose local path comes out empty is dropped as well.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    addSources(files);
}

void AppState::addSources(const QList<QUrl>& urls) {
    // Nothing is added during a run, and an empty list changes nothing, not even the phase.
    if (m_phase == Phase::running || urls.isEmpty())
        return;
    if (m_phase == Phase::finished) {
        // A drop after a finished run starts a new list.
        setGroups({});
        m_projectModel->clear();
    }
    // Any earlier results and message are cleared, so the list and the results view never show
    // together.
    setPhase(Phase::idle);
    setReports({});
    setMessage(std::nullopt);

    // The groups from before the call are kept so that only the groups this call adds are scanned;
    // rows already listed are not read again.
    const QList<SourceGroup> before = m_groups;
    QStringList paths;
    for (const QUrl& url : urls)
        paths.append(url.toLocalFile());
    setGroups(ProjectGroups::groups(paths, before));

    QList<SourceGroup> added;
    QStringList addedPaths;
    for (const SourceGroup& group : m_groups) {
        if (!before.contains(group)) {
            added.append(group);
            addedPaths.append(group.path);
        }
    }
    // The count is of the items handed in, while the paths are only of new groups: dropping a
    // folder already listed logs one item and no path.
    m_log->add(QStringLiteral("Added ") + QString::number(urls.size()) + QStringLiteral(" item(s): ") +
               addedPaths.join(QStringLiteral(", ")));
    scan(added);
}

// Runs in the background in two passes: all new rows are posted at once, then each row's summary
// is read and applied in turn. The scanning flag goes off when the rows arrive, while summaries
// may still be coming.
void AppState::scan(const QList<SourceGroup>& groups) {
    if (groups.isEmpty())
        return;
    setScanning(true);
    // The task gets copies of what it needs and reaches the state only through posts on the
    // handle.
    const bool skipAutoSave = m_skipAutoSave;
    // Ids already in the list seed the seen set, so a project listed by an earlier scan gets no
    // second row.
    const QSet<QString> known = m_projectModel->ids();
    const Handle back = handle();

    runInBackground([groups, skipAutoSave, known, back] {
        // Find the rows, group by group, each project once.
        QList<ProjectRow> found;
        QList<int> foundPerGroup;
        QSet<QString> seen = known;
        for (const SourceGroup& group : groups) {
            int count = 0;
            const QStringList projects = ProjectGroups::projects(group, skipAutoSave);
            // ProjectGroups::sourceFolder with the group's projects as siblings, its set of first folders
            // taken once per group instead of once per project: a folder of a thousand projects would
            // otherwise cost a million path comparisons.
            QList<std::optional<QString>> tops;
            QSet<QString> distinctTops;
            tops.reserve(projects.size());
            for (const QString& project : projects) {
                // A project with no first folder counts as the empty name among the distinct
                // folders.
                tops.append(ProjectGroups::topFolder(project, group.path));
                distinctTops.insert(tops.last().value_or(QString()));
            }
            // A local folder's name, as ProjectGroups::sourceFolder gives it: a backslash is part of it.
            const QString groupName = group.name();
            for (qsizetype i = 0; i < projects.size(); ++i) {
                const QString& project = projects.at(i);
                if (seen.contains(project))
                    continue;
                seen.insert(project);
                ProjectRow row;
                row.id = project;
                const QString fileName = PathUtil::lastComponent(project);
                const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
                // Only the last extension is removed, and only when the dot is not the first
                // character: "Edit.v2.prproj" becomes "Edit.v2", while ".prproj" stays whole.
                row.name = dot > 0 ? fileName.left(dot) : fileName;
                row.groupPath = group.path;
                // A project's own first folder is used only when the group's projects lie under at
                // least two different first folders. Projects under A/ and B/ show "A" and "B";
                // when all sit under A/, each shows the group's name.
                row.sourceFolder = distinctTops.size() >= 2 && tops.at(i) ? *tops.at(i) : groupName;
                row.subfolder = ProjectGroups::subfolder(project, group.path);
                // Every newly found project starts ticked.
                row.checked = true;
                found.append(row);
                ++count;
            }
            foundPerGroup.append(count);
        }

        back.post([groups, found, foundPerGroup](AppState& state) {
            QSet<QString> groupPaths;
            for (const SourceGroup& group : state.m_groups)
                groupPaths.insert(group.path);
            // A group removed meanwhile loses its rows; a row another scan listed first is not doubled.
            QList<ProjectRow> rows;
            QSet<QString> ids = state.m_projectModel->ids();
            for (const ProjectRow& row : found) {
                if (groupPaths.contains(row.groupPath) && !ids.contains(row.id)) {
                    ids.insert(row.id);
                    rows.append(row);
                }
            }
            state.m_projectModel->append(rows);
            // The counts logged were taken before rows of removed groups and rows listed twice
            // were dropped, so they can exceed the rows added.
            state.setScanning(false);
            for (qsizetype i = 0; i < groups.size(); ++i)
                state.m_log->add(QStringLiteral("Found ") + QString::number(foundPerGroup.at(i)) +
                                 QStringLiteral(" project(s) in ") + groups.at(i).path);
        });

        // Then read them one at a time, in row order, each summary applied before the next is read.
        for (const ProjectRow& row : found) {
            // Checked before each read, so a stopped handle ends the loop between projects rather
            // than during one.
            if (back.stopped())
                return;
            const Summary summary = summarize(row.id);
            back.postAndWait([id = row.id, summary](AppState& state) {
                state.m_projectModel->setSummary(id, summary.summary, summary.warning);
            });
        }
    });
}

void AppState::rescanAll() {
    // All rows go, ticks included; every project comes back ticked and has its summary read again.
    m_projectModel->clear();
    scan(m_groups);
}

void AppState::removeGroup(const QString& path) {
    if (m_phase == Phase::running)
        return;
    QList<SourceGroup> kept = m_groups;
    kept.removeIf([&path](const SourceGroup& group) { return group.path == path; });
    // Rows are removed before the groups change. Removing the last group also leaves a finished
    // run's results.
    m_projectModel->removeGroup(path);
    setGroups(kept);
    if (m_groups.isEmpty()) {
        setPhase(Phase::idle);
        setReports({});
    }
}

void AppState::clearAll() {
    if (m_phase == Phase::running)
        return;
    // Groups, rows and reports all go, whatever the phase was, as long as no run is going.
    setGroups({});
    m_projectModel->clear();
    setReports({});
    setPhase(Phase::idle);
}

void AppState::setAll(bool value) {
    m_projectModel->setAllChecked(value);
}

void AppState::setChecked(const QString& id, bool checked) {
    m_projectModel->setChecked(m_projectModel->indexOf(id), checked);
}

QList<ProjectRow> AppState::selected() const {
    QList<ProjectRow> result;
    for (const ProjectRow& row : m_projectModel->rows()) {
        if (row.checked)
            result.append(row);
    }
    return result;
}

// Counts over every row on each call, with no cached total.
int AppState::selectedCount() const {
    int count = 0;
    for (const ProjectRow& row : m_projectModel->rows())
        count += row.checked ? 1 : 0;
    return count;
}

std::optional<QUrl> AppState::folder() const {
    // Only the first group is given, even when there are several.
    if (m_groups.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(m_groups.first().path);
}

QList<std::pair<SourceGroup, QList<int>>> AppState::groupedRows() const {
    // Groups come in list order, each with the indexes of its rows in model order; a group with no
    // rows gets an empty list, and rows whose group is no longer listed appear in none.
    QHash<QString, QList<int>> positions;
    const QList<ProjectRow>& rows = m_projectModel->rows();
    for (int i = 0; i < rows.size(); ++i)
        positions[rows.at(i).groupPath].append(i);
    QList<std::pair<SourceGroup, QList<int>>> result;
    result.reserve(m_groups.size());
    for (const SourceGroup& group : m_groups)
        result.append({group, positions.value(group.path)});
    return result;
}

} // namespace quillfen
