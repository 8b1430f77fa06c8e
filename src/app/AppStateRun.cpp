// The manual archive run, its reports and the log copy.
#include "AppState.h"
#include "Desktop.h"
#include "Paths.h"
#include "ProjectRowModel.h"
#include "WatchFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen {

namespace {

QString versionText(const char* value) {
    const QString text = QString::fromUtf8(value);
    return text.isEmpty() ? QStringLiteral("?") : text;
}

QString shortVersion() {
    return versionText(QUILLFEN_VERSION);
}
QString buildNumber() {
    return versionText(QUILLFEN_BUILD_NUMBER);
}

// What a finished run comes to, in the words of the results view's header.
QString resultTitle(const QList<ProjectReport>& reports) {
    const qsizetype clean = std::count_if(reports.cbegin(), reports.cend(), [](const ProjectReport& report) {
        return report.status == ProjectReport::Status::done;
    });
    const QString n = QString::number(reports.size());
    return clean == reports.size()
               ? QStringLiteral("All ") + n + QStringLiteral(" archived")
               : QString::number(clean) + QStringLiteral(" of ") + n + QStringLiteral(" archived cleanly");
}

// One line for each project: its name and how it ended.
QString resultLines(const QList<ProjectReport>& reports) {
    QStringList lines;
    for (const ProjectReport& report : reports) {
        QString how;
        switch (report.status) {
        case ProjectReport::Status::done:
            how = QStringLiteral("archived");
            break;
        case ProjectReport::Status::doneWithWarnings:
            how = QStringLiteral("archived, with things to check");
            break;
        case ProjectReport::Status::failed:
            how = QStringLiteral("failed");
            break;
        case ProjectReport::Status::cancelled:
            how = QStringLiteral("cancelled");
            break;
        }
        lines.append(report.projectName + QStringLiteral(": ") + how);
    }
    return lines.join(QLatin1Char('\n'));
}

// The process's file-creation mask. The kernel tells it in /proc; setting a mask only to read the old one
// back would, for that moment, let files that other threads create go without it.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return mode_t(mask & 0777);
        }
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Writes a new report file "<base>.txt" in the folder, or "<base> (2).txt", "<base> (3).txt" ... when the
// name is taken: two runs ending within the same minute keep a report each. The text is complete on the
// disk before it takes its name, and the file is readable as the archive's other files are, not only by
// its owner as a temporary file is made.
bool writeNewReport(const QString& folder, const QString& base, const QString& text) {
    QTemporaryFile temporary(PathUtil::join(folder, QStringLiteral(".report-XXXXXX.tmp")));
    const QByteArray bytes = text.toUtf8();
    if (!temporary.open() || ::fchmod(temporary.handle(), 0666 & ~currentUmask()) != 0 ||
        temporary.write(bytes) != bytes.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0)
        return false;
    const QByteArray from = QFile::encodeName(temporary.fileName());
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1
                                 ? base + QStringLiteral(".txt")
                                 : base + QStringLiteral(" (") + QString::number(n) + QStringLiteral(").txt");
        const int code = WatchFolder::renameNoReplace(from, QFile::encodeName(PathUtil::join(folder, name)));
        if (code == 0) {
            temporary.setAutoRemove(false);
            return true;
        }
        if (code != EEXIST)
            return false;
    }
    return false;
}

} // namespace

std::optional<QUrl> AppState::defaultOutput() const {
    if (m_groups.size() != 1)
        return std::nullopt;
    return QUrl::fromLocalFile(m_groups.first().defaultOutput());
}

std::optional<QUrl> AppState::effectiveOutput() const {
    if (m_customOutput && m_outputDir)
        return m_outputDir;
    if (const std::optional<QUrl> fallback = defaultOutput())
        return fallback;
    if (m_watchEnabled && m_groups.isEmpty()) {
        const QUrl watchDefault = watchDefaultOutput();
        if (!watchDefault.isEmpty())
            return watchDefault;
    }
    return std::nullopt;
}

QString AppState::outputDescription() const {
    const std::optional<QUrl> output = effectiveOutput();
    if (!output) {
        if (m_groups.size() < 2)
            return QStringLiteral("Next to the chosen folder");
        return QStringLiteral("Next to each folder, as \u201C<folder> Archive\u201D");
    }
    QString text = abbreviatingWithTilde(output->toLocalFile());
    if (m_customOutput && m_groups.size() >= 2)
        text += QStringLiteral(" (one folder per project)");
    return text;
}

void AppState::chooseOutputPanel() {
    Desktop::OpenPanel panel;
    panel.message = QStringLiteral("Choose where the archives go");
    panel.prompt = QStringLiteral("Choose");
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.multiple = false;
    panel.createFolders = true;
    const QList<QUrl> chosen = m_desktop->runOpenPanel(panel);
    if (chosen.isEmpty())
        return;
    setCustomOutput(true);
    setOutputDir(chosen.first());
}

void AppState::resetOutput() {
    setCustomOutput(false);
    m_settings->remove(QStringLiteral("outputDir"));
    setOutputDir(std::nullopt);
}

bool AppState::canStart() const {
    if (m_phase == Phase::running)
        return false;
    if (selectedCount() == 0)
        return false;
    if (!effectiveOutput() && m_groups.isEmpty())
        return false;
    if (!m_uploadToDrive)
        return true;
    if (!m_signedIn)
        return false;
    return !m_driveFolderID.isEmpty();
}

std::optional<QString> AppState::startHint() const {
    if (selectedCount() > 0) {
        if (m_uploadToDrive && !m_signedIn)
            return QStringLiteral("Sign in with Google to upload, or turn off the upload.");
        if (m_uploadToDrive && m_driveFolderID.isEmpty())
            return QStringLiteral("Choose a Google Drive folder.");
        return std::nullopt;
    }
    if (!m_projectModel->rows().isEmpty())
        return QStringLiteral("Tick at least one project.");
    return std::nullopt;
}

void AppState::start() {
    if (!canStart())
        return;
    m_isWatchRun = false;
    m_log->clear();
    setReports({});
    setMessage(std::nullopt);
    setPhase(Phase::running);
    m_cancelFlag = std::make_shared<CancelFlag>();
    beginRunLife();

    std::optional<QString> customOutput;
    if (m_customOutput && m_outputDir)
        customOutput = m_outputDir->toLocalFile();

    QHash<QString, SourceGroup> groupsByPath;
    for (const SourceGroup& group : m_groups)
        groupsByPath.insert(group.path, group);
    QList<ProjectGroups::Pair> pairs;
    for (const ProjectRow& row : selected()) {
        const auto group = groupsByPath.constFind(row.groupPath);
        if (group != groupsByPath.cend())
            pairs.append({row.id, *group});
    }
    // Until the run has made its jobs, its projects go to the folders the jobs will name, under the
    // projects' own names.
    m_runJobs.clear();
    m_runOutput = QUrl();
    for (const ProjectGroups::Pair& pair : pairs) {
        ArchiveJob job;
        job.projectPath = pair.project;
        job.groupPath = pair.group.path;
        job.outputDir = PathUtil::standardize(customOutput ? *customOutput : pair.group.defaultOutput());
        job.archiveName = job.projectName();
        m_runJobs.append(job);
    }

    const RunSettings settings =
        currentSettings(QUrl::fromLocalFile(customOutput.value_or(QStringLiteral("/"))));
    m_runUploads = settings.upload;
    const ArchiveRunner runner(m_log, m_uploadToDrive ? engine() : nullptr);
    m_activity = m_desktop->beginActivity(QStringLiteral("Archiving Premiere projects"));
    m_log->add(QStringLiteral("Quillfen ") + shortVersion() + QStringLiteral(" on ") +
               QSysInfo::prettyProductName());

    const std::shared_ptr<CancelFlag> cancel = m_cancelFlag;
    const std::shared_ptr<RunLog> log = m_log;
    const ArchiveRunner::ProgressHandler progress = progressHandler();
    const Handle back = runHandle();
    runLongTask([runner, pairs, customOutput, settings, cancel, log, progress, back] {
        const QList<ArchiveJob> jobs = runner.makeJobs(pairs, customOutput, settings, true, cancel);
        back.post([jobs](AppState& state) { state.m_runJobs = jobs; });
        for (const ArchiveJob& job : jobs)
            log->add(QLatin1Char('[') + job.archiveName + QStringLiteral("] from ") + job.sourceFolder +
                     QStringLiteral(": ") + job.projectPath + QStringLiteral(" -> ") + job.outputDir +
                     QLatin1Char('/') + job.archiveName);
        const QList<ProjectReport> reports =
            runner.run(jobs, settings, cancel, progress, [back](const ProjectReport& report) {
                back.post([report](AppState& state) {
                    QList<ProjectReport> grown = state.m_reports;
                    grown.append(report);
                    state.setReports(grown);
                });
            });
        QMap<QString, QStringList> outs;
        for (const ArchiveJob& job : jobs)
            outs[job.outputDir].append(job.projectPath);
        back.post([reports, outs](AppState& state) { state.finish(reports, outs); });
    });
}

void AppState::cancelRun() {
    m_cancelFlag->cancel();
    m_log->add(QStringLiteral("Cancel pressed"));
}

void AppState::done() {
    setPhase(Phase::idle);
    setReports({});
    pumpWatch();
}

void AppState::finish(const QList<ProjectReport>& reports, const QMap<QString, QStringList>& outs) {
    // The combined reports are written first, so the results appear already knowing whether one was saved.
    bool saved = false;
    for (auto out = outs.cbegin(); out != outs.cend(); ++out) {
        QList<ProjectReport> own;
        for (const ProjectReport& report : reports) {
            if (out.value().contains(report.projectPath))
                own.append(report);
        }
        if (own.isEmpty())
            continue;
        const QString base = QStringLiteral("Quillfen report ") +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm"));
        // A run stopped before its first project, or whose projects were all refused, has not made its
        // output folder yet; its report still tells what became of every project. A report that cannot be
        // written is not worth stopping for: the reports are on screen.
        if (QDir().mkpath(out.key()) && writeNewReport(out.key(), base, ProjectReport::combinedText(own)))
            saved = true;
        else
            m_log->add(QStringLiteral("Could not save the combined report in ") + out.key());
    }
    m_runJobs.clear();
    m_runOutput = QUrl();
    m_reports = reports;
    emit reportsChanged();
    setProgress(std::nullopt);
    setReportSaved(saved);
    setPhase(Phase::finished);
    if (m_activity) {
        m_desktop->endActivity(*m_activity);
        m_activity = std::nullopt;
    }
    m_desktop->requestAttention(resultTitle(reports), resultLines(reports));
}

void AppState::abandonRun() {
    if (m_phase != Phase::running)
        return;
    // The task goes on where it is stuck; whatever it posts from now on would report this run again.
    endRunLife();
    m_cancelFlag->cancel();
    // A manual run's reports so far are of its own projects; a watch run's are of the items before the
    // current one, none of whose projects has reported yet.
    QSet<QString> reported;
    if (!m_isWatchRun) {
        for (const ProjectReport& report : m_reports)
            reported.insert(report.projectPath);
    }
    QList<ProjectReport> reports = m_reports;
    QMap<QString, QStringList> outs;
    for (const ArchiveJob& job : std::as_const(m_runJobs)) {
        outs[job.outputDir].append(job.projectPath);
        if (!reported.contains(job.projectPath))
            reports.append(ProjectReport::notStarted(job.archiveName, job.projectPath, m_runUploads));
    }
    m_log->add(
        QStringLiteral("The run did not stop in time; its unfinished projects are listed as cancelled"));
    if (!m_isWatchRun) {
        finish(reports, outs);
        return;
    }
    // The item stays in the watch folder, as after any cancel, and is archived again at the next start.
    m_queue.finishCurrent();
    setWatchCurrent(std::nullopt);
    setWatchQueued(m_queue.items());
    finish(reports, m_runOutput);
}

void AppState::finish(const QList<ProjectReport>& reports, const QUrl& out) {
    QStringList projects;
    for (const ProjectReport& report : reports)
        projects.append(report.projectPath);
    finish(reports, QMap<QString, QStringList>{{out.toLocalFile(), projects}});
}

void AppState::copyReport() {
    m_desktop->setClipboardText(ProjectReport::combinedText(m_reports));
    flash(QStringLiteral("Report copied"));
}

void AppState::saveReport() {
    const std::optional<QUrl> target = m_desktop->runSavePanel(QStringLiteral("Quillfen report.txt"),
                                                               {QStringLiteral("Plain text (*.txt)")});
    if (!target || !target->isLocalFile())
        return;
    writeTextAtomically(target->toLocalFile(), ProjectReport::combinedText(m_reports));
}

void AppState::copyLog() {
    QString text = QStringLiteral("Quillfen log\n");
    text += QStringLiteral("Version ") + shortVersion() + QStringLiteral(" (") + buildNumber() +
            QStringLiteral("), ") + QSysInfo::prettyProductName() + QLatin1Char('\n');
    text += QStringLiteral("Engine: ") +
            (engine()->hasEngine() ? QStringLiteral("ok") : QStringLiteral("missing")) +
            QStringLiteral(", Google Drive: ") +
            (m_signedIn ? QStringLiteral("signed in") : QStringLiteral("not signed in")) +
            QStringLiteral("\n\n");
    const QString logText = m_log->text();
    text += logText.isEmpty() ? QStringLiteral("(nothing has run yet)") : logText;
    QStringList problems;
    for (const ProjectReport& report : m_reports) {
        if (report.status == ProjectReport::Status::failed || report.hasWarnings())
            problems.append(report.text());
    }
    if (!problems.isEmpty())
        text += QStringLiteral("\n\nProblems:\n") + problems.join(QLatin1Char('\n'));

    m_desktop->setClipboardText(Secrets::mask(text));
    setLogCopied(true);
    QTimer::singleShot(1600, this, [this] { setLogCopied(false); });
}

void AppState::flash(const QString& text, int milliseconds) {
    setMessage(text);
    QTimer::singleShot(milliseconds, this, [this, text] {
        if (m_message == text)
            setMessage(std::nullopt);
    });
}

} // namespace quillfen
