// Watch-folder driving: the timer, the looks, the queue and the watch runs.
#include "AppState.h"

#include "ArchiveRunner.h"
#include "Desktop.h"
#include "Error.h"
#include "Paths.h"
#include "WatchFolder.h"

#include <QFile>
#include <QSysInfo>
#include <QThreadPool>

#include <sys/stat.h>

namespace quillfen {

namespace {

const QString missingNoticeTail =
    QStringLiteral(" is missing. Turn the watch folder off and on to make it again.");

// The whole text of a failure for the log, with the file system's domain and code where there is one.
QString fullDescription(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const FileError*>(&error))
        return QStringLiteral("%1 (%2 error %3)")
            .arg(fileError->description(), fileError->domain(), QString::number(fileError->code()));
    if (const auto* ownError = dynamic_cast<const Error*>(&error))
        return ownError->description();
    return QString::fromLocal8Bit(error.what());
}

// The looks at the watch folder have a thread of their own: at most one look is out at a time, and it
// must never wait behind a scan or anything else holding the shared pool, or the folder would silently go
// unwatched.
QThreadPool& lookPool() {
    static QThreadPool* pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(1);
        return &instance;
    }();
    return *pool;
}

QString shortDescription(const std::exception& error) {
    if (const auto* ownError = dynamic_cast<const Error*>(&error))
        return ownError->description();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

void AppState::startWatching() {
    try {
        WatchFolder::prepare(m_watchPath);
    } catch (const std::exception& error) {
        setWatchNotice(QStringLiteral("Could not create ") + abbreviatingWithTilde(m_watchPath) +
                       QStringLiteral(": ") + shortDescription(error));
        m_log->add(QStringLiteral("Watch folder: could not create ") + m_watchPath + QStringLiteral(": ") +
                   fullDescription(error));
        // Nothing is looked at until the user switches the watch off and on or picks another folder, so a
        // timer left from an earlier start must not go on looking either.
        if (m_watchTimer) {
            m_watchTimer->stop();
            m_watchTimer->deleteLater();
            m_watchTimer = nullptr;
        }
        return;
    }
    setWatchNotice(std::nullopt);
    m_log->add(QStringLiteral("Watch folder on: ") + m_watchPath + QStringLiteral(", output ") +
               watchOutput().toLocalFile() + QStringLiteral(", settle ") +
               QString::number(qint64(m_tracker->settleSeconds())) + QStringLiteral(" s"));

    if (m_watchTimer) {
        m_watchTimer->stop();
        m_watchTimer->deleteLater();
    }
    m_watchTimer = new QTimer(this);
    m_watchTimer->setObjectName(QStringLiteral("watchTimer"));
    m_watchTimer->setInterval(5000);
    m_watchTimer->setSingleShot(false);
    connect(m_watchTimer, &QTimer::timeout, this, &AppState::lookAtWatchFolder, Qt::QueuedConnection);
    m_watchTimer->start();
    lookAtWatchFolder();
}

void AppState::stopWatching() {
    if (m_watchTimer) {
        m_watchTimer->stop();
        m_watchTimer->deleteLater();
        m_watchTimer = nullptr;
    }
    // The item being archived is not the queue's to drop: its run goes on.
    const QList<WatchItem> queued = m_queue.items();
    for (const WatchItem& item : queued)
        m_queue.remove(item.path);
    m_tracker = std::make_unique<SettleTracker>(WatchFolder::defaultSettleSeconds);
    setWatchSettling({});
    setWatchQueued({});
    m_log->add(QStringLiteral("Watch folder off"));
}

void AppState::lookAtWatchFolder() {
    if (!m_watchEnabled || m_looking || m_holds > 0 || m_ending)
        return;
    m_looking = true;
    const QString folder = m_watchPath;
    const QStringList excluding{watchOutput().toLocalFile()};
    const Handle back = handle();
    // The listing and the fingerprints read the file system, which may be slow (a network share).
    lookPool().start([back, folder, excluding] {
        QList<SettleTracker::Observation> pairs;
        for (const WatchItem& item : WatchFolder::candidates(folder, excluding))
            pairs.append({item, WatchFolder::fingerprint(item.path)});
        back.post([folder, pairs](AppState& self) {
            AppState* state = &self;
            // A look lists the folder it was started for. When the watch moved to another folder
            // meanwhile, these items belong to the old one: queued, they would be archived and then filed
            // into the new folder's "Done". Such a look is dropped and the new folder looked at instead.
            if (folder != state->m_watchPath) {
                state->m_looking = false;
                state->lookAtWatchFolder();
                return;
            }
            state->watchLooked(pairs);
        });
    });
}

void AppState::watchLooked(const QList<SettleTracker::Observation>& pairs) {
    m_looking = false;
    if (!m_watchEnabled)
        return;

    if (PathUtil::fileExists(m_watchPath)) {
        if (m_watchNotice && m_watchNotice->endsWith(missingNoticeTail))
            setWatchNotice(std::nullopt);
    } else {
        setWatchNotice(abbreviatingWithTilde(m_watchPath) + missingNoticeTail);
    }

    QSet<QString> busy;
    if (m_watchCurrent)
        busy.insert(m_watchCurrent->path);
    for (const WatchItem& item : m_queue.items())
        busy.insert(item.path);
    QList<SettleTracker::Observation> observed;
    for (const SettleTracker::Observation& pair : pairs) {
        if (!busy.contains(pair.first.path))
            observed.append(pair);
    }

    const QList<WatchItem> ready = m_tracker->update(observed, clock());
    for (const WatchItem& item : ready) {
        if (m_queue.enqueue(item))
            m_log->add(QStringLiteral("Watch folder: ") + item.name() +
                       QStringLiteral(" has stopped changing, queued"));
    }
    setWatchSettling(m_tracker->settling());
    setWatchQueued(m_queue.items());
    pumpWatch();
}

std::optional<QString> AppState::watchBlocked() const {
    if (!m_watchEnabled)
        return std::nullopt;
    if (m_uploadToDrive && !m_signedIn)
        return QStringLiteral("Watch folder is waiting: sign in with Google, or turn off the upload.");
    if (m_uploadToDrive && m_driveFolderID.isEmpty())
        return QStringLiteral("Watch folder is waiting: choose a Google Drive folder.");
    return std::nullopt;
}

void AppState::pumpWatch() {
    if (!m_watchEnabled || m_phase == Phase::running || watchBlocked() || m_ending)
        return;
    QStringList dropped;
    const std::optional<WatchItem> item = nextWatchItem(dropped);
    if (!item) {
        for (const QString& line : dropped)
            m_log->add(line);
        return;
    }
    // While the results of earlier watch items are shown the next item's reports join them; the results
    // of a manual run are replaced.
    if (!(m_phase == Phase::finished && m_isWatchRun))
        setReports({});
    if (m_phase == Phase::idle && !m_isWatchRun)
        m_log->clear();
    for (const QString& line : dropped)
        m_log->add(line);
    m_isWatchRun = true;
    setMessage(std::nullopt);
    setPhase(Phase::running);
    m_activity =
        m_desktop->beginActivity(QStringLiteral("Archiving Premiere projects from the watch folder"));
    emit derivedChanged();
    runWatchItem(*item);
}

void AppState::runWatchItem(const WatchItem& item) {
    setWatchCurrent(item);
    setWatchQueued(m_queue.items());
    m_cancelFlag = std::make_shared<CancelFlag>();
    beginRunLife();

    const QUrl output = watchOutput();
    // The item's projects are found on the task's thread; until it ends, the item stands for them.
    ArchiveJob current;
    current.projectPath = item.path;
    current.archiveName = item.displayName();
    current.outputDir = output.toLocalFile();
    m_runJobs = {current};
    m_runOutput = output;
    const RunSettings settings = currentSettings(output);
    m_runUploads = settings.upload;
    const auto runner = std::make_shared<ArchiveRunner>(m_log, m_uploadToDrive ? engine() : nullptr);
    const QString folder = m_watchPath;
    const bool skipAutoSave = m_skipAutoSave;
    setProgress(std::nullopt);
    m_log->add(QStringLiteral("Quillfen ") + QStringLiteral(QUILLFEN_VERSION) + QStringLiteral(" on ") +
               QSysInfo::prettyProductName());

    const std::shared_ptr<CancelFlag> cancel = m_cancelFlag;
    const WatchProcessor::ProgressHandler progress = progressHandler();
    const Handle back = runHandle();
    runLongTask([back, item, folder, runner, settings, skipAutoSave, cancel, progress, output] {
        const WatchOutcome outcome =
            WatchProcessor::process(item, folder, *runner, settings, skipAutoSave, cancel, progress);
        back.post([outcome, output](AppState& state) { state.watchItemFinished(outcome, output); });
    });
}

std::optional<WatchItem> AppState::nextWatchItem(QStringList& dropped) {
    while (const std::optional<WatchItem> item = m_queue.next()) {
        struct stat info;
        if (::lstat(QFile::encodeName(item->path).constData(), &info) == 0)
            return item;
        // Removed, or the watch folder renamed, while it waited: nothing to archive, and nothing is made
        // at its old place.
        dropped.append(QStringLiteral("Watch folder: ") + item->name() + WatchProcessor::vanishedLine);
        m_queue.finishCurrent();
    }
    setWatchQueued(m_queue.items());
    return std::nullopt;
}

void AppState::watchItemFinished(const WatchOutcome& outcome, const QUrl& output) {
    m_queue.finishCurrent();
    setWatchCurrent(std::nullopt);
    setReports(m_reports + outcome.reports);
    if (outcome.moveError)
        setWatchNotice(*outcome.moveError);
    if (outcome.reportError)
        setWatchNotice(*outcome.reportError);

    if (m_watchEnabled && !watchBlocked() && !m_ending) {
        QStringList dropped;
        const std::optional<WatchItem> next = nextWatchItem(dropped);
        for (const QString& line : dropped)
            m_log->add(line);
        if (next) {
            runWatchItem(*next);
            return;
        }
    }
    setWatchQueued(m_queue.items());
    finish(m_reports, output);
}

QUrl AppState::watchOutput() const {
    if (m_customOutput && m_outputDir)
        return *m_outputDir;
    return watchDefaultOutput();
}

QUrl AppState::watchDefaultOutput() const {
    const QString folder = PathUtil::join(PathUtil::parent(m_watchPath),
                                          PathUtil::lastComponent(m_watchPath) + QStringLiteral(" Archive"));
    return QUrl::fromLocalFile(folder);
}

QString AppState::progressTitle() const {
    if (m_isWatchRun) {
        QString title = QStringLiteral("Watch folder");
        if (!m_watchQueued.isEmpty())
            title += QStringLiteral(" \u00B7 ") + QString::number(m_watchQueued.size()) +
                     QStringLiteral(" more waiting");
        return title;
    }
    if (!m_progress)
        return QStringLiteral("Starting...");
    return QStringLiteral("Project ") + QString::number(std::min(m_progress->index + 1, m_progress->count)) +
           QStringLiteral(" of ") + QString::number(m_progress->count);
}

void AppState::chooseWatchFolderPanel() {
    Desktop::OpenPanel panel;
    panel.message =
        QStringLiteral("Choose the folder to watch. New projects dropped in it are archived automatically.");
    panel.prompt = QStringLiteral("Watch");
    panel.chooseFiles = false;
    panel.chooseFolders = true;
    panel.multiple = false;
    panel.createFolders = true;
    panel.directory = PathUtil::parent(m_watchPath);
    const QList<QUrl> chosen = m_desktop->runOpenPanel(panel);
    if (chosen.isEmpty() || !chosen.first().isLocalFile())
        return;
    const QString path = PathUtil::standardize(chosen.first().toLocalFile());
    if (m_outputDir && m_customOutput) {
        const QString output = PathUtil::standardize(m_outputDir->toLocalFile());
        if (path == output || PathUtil::isInside(path, output)) {
            setWatchNotice(
                QStringLiteral("The watch folder can't be inside the folder the archives are saved to."));
            return;
        }
    }
    setWatchPath(path);
}

} // namespace quillfen
