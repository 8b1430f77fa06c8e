// The application state: construction, settings, published values and their QML forms.
#include "AppState.h"

#include "Desktop.h"
#include "Paths.h"
#include "ProjectRowModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QQmlEngine>
#include <QSaveFile>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace quillfen {

// Shared by the state and every task it started: tells the tasks when the state is gone, and wakes the
// ones waiting for a main-thread step.
struct AppState::TaskLife {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;

    void stop() {
        {
            std::lock_guard guard(lock);
            stopped = true;
        }
        changed.notify_all();
    }

    bool isStopped() {
        std::lock_guard guard(lock);
        return stopped;
    }
};

namespace {

// Stored settings come back as text from an INI file and typed from other formats; anything that does
// not read as the setting's type counts as absent.
std::optional<bool> storedBool(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const qlonglong number = value.toLongLong();
        if (number == 0 || number == 1)
            return number == 1;
        return std::nullopt;
    }
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<double> storedNumber(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    bool ok = false;
    double number = 0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = value.toDouble(&ok);
        break;
    case QMetaType::QString:
        number = value.toString().trimmed().toDouble(&ok);
        break;
    default:
        break;
    }
    if (!ok)
        return std::nullopt;
    return number;
}

std::optional<QString> storedString(const QSettings& settings, const QString& key) {
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

// An empty stored path names no folder (the archives would land in whatever the working folder is), so it
// counts as no choice at all.
std::optional<QString> storedOutputDir(const QSettings& settings) {
    std::optional<QString> path = storedString(settings, QStringLiteral("outputDir"));
    if (path && path->isEmpty())
        return std::nullopt;
    return path;
}

// A size limit that converts to a byte count: finite, not negative, and its bytes fit 64 bits.
bool isUsableLimit(double gigabytes) {
    // 9.2e18 bytes; the largest double below 2^63 / 1e9 keeps the product under 2^63.
    constexpr double largest = 9223372036.0;
    return std::isfinite(gigabytes) && gigabytes >= 0 && gigabytes <= largest;
}

QVariant optionalText(const std::optional<QString>& text) {
    return text ? QVariant(*text) : QVariant();
}

QString stepCaseName(RunProgress::Step step) {
    switch (step) {
    case RunProgress::Step::reading:
        return QStringLiteral("reading");
    case RunProgress::Step::copying:
        return QStringLiteral("copying");
    case RunProgress::Step::writing:
        return QStringLiteral("writing");
    case RunProgress::Step::verifying:
        return QStringLiteral("verifying");
    case RunProgress::Step::zipping:
        return QStringLiteral("zipping");
    case RunProgress::Step::uploading:
        return QStringLiteral("uploading");
    case RunProgress::Step::done:
        return QStringLiteral("done");
    }
    return {};
}

QVariantMap groupMap(const SourceGroup& group) {
    return {
        {QStringLiteral("path"), group.path},
        {QStringLiteral("name"), group.name()},
        {QStringLiteral("looseProjects"), group.looseProjects ? QVariant(*group.looseProjects) : QVariant()},
        {QStringLiteral("isLoose"), group.looseProjects.has_value()},
        {QStringLiteral("defaultOutput"), group.defaultOutput()},
        {QStringLiteral("displayPath"), AppState::abbreviatingWithTilde(group.path)},
    };
}

QVariantMap watchItemMap(const WatchItem& item) {
    return {
        {QStringLiteral("path"), item.path},
        {QStringLiteral("name"), item.name()},
        {QStringLiteral("displayName"), item.displayName()},
        {QStringLiteral("isLooseProject"), item.isLooseProject()},
    };
}

QVariantList watchItemList(const QList<WatchItem>& items) {
    QVariantList list;
    list.reserve(items.size());
    for (const WatchItem& item : items)
        list.append(watchItemMap(item));
    return list;
}

// The meta line of a report card: files, size and, when any, the relinked paths.
QString reportMeta(const ProjectReport& report) {
    QStringList parts = {QString::number(report.fileCount) + QStringLiteral(" files"),
                         ProjectReport::sizeText(report.totalBytes)};
    if (report.relinked > 0)
        parts.append(QString::number(report.relinked) + QStringLiteral(" paths relinked to the archive"));
    return parts.join(QStringLiteral(" \u00B7 "));
}

// What the card's file-manager button shows: the zip when there is one, else the archive folder. A project
// that failed before anything was written (no room, an output folder that cannot be made) has a path but
// nothing at it, and a button that shows nothing would look broken.
QString revealPath(const ProjectReport& report) {
    for (const std::optional<QString>& path : {report.zipPath, report.archivePath}) {
        if (path && !path->isEmpty() && PathUtil::fileExists(*path))
            return *path;
    }
    return QString();
}

QVariantMap reportMap(const ProjectReport& report) {
    QVariantList offline;
    for (const ArchiveVerifier::Problem& problem : report.offline)
        offline.append(QVariantMap{{QStringLiteral("name"), problem.name},
                                   {QStringLiteral("path"), problem.path},
                                   {QStringLiteral("reason"), problem.reason}});
    return {
        {QStringLiteral("id"), report.id.toString(QUuid::WithoutBraces)},
        {QStringLiteral("projectName"), report.projectName},
        {QStringLiteral("projectPath"), report.projectPath},
        {QStringLiteral("archivePath"), optionalText(report.archivePath)},
        {QStringLiteral("zipPath"), optionalText(report.zipPath)},
        {QStringLiteral("revealPath"), revealPath(report)},
        {QStringLiteral("status"), ProjectReport::statusText(report.status)},
        {QStringLiteral("error"), optionalText(report.error)},
        {QStringLiteral("fileCount"), report.fileCount},
        {QStringLiteral("totalBytes"), double(report.totalBytes)},
        {QStringLiteral("totalSize"), ProjectReport::sizeText(report.totalBytes)},
        {QStringLiteral("proxies"), report.proxies},
        {QStringLiteral("linkedFiles"), report.linkedFiles},
        {QStringLiteral("missing"), report.missing},
        {QStringLiteral("oversize"), report.oversize},
        {QStringLiteral("offline"), offline},
        {QStringLiteral("notes"), report.notes},
        {QStringLiteral("fonts"), report.fonts},
        {QStringLiteral("relinked"), report.relinked},
        {QStringLiteral("uploadRequested"), report.uploadRequested},
        {QStringLiteral("uploaded"), report.uploaded},
        {QStringLiteral("uploadVerified"), report.uploadVerified},
        {QStringLiteral("uploadMessage"), optionalText(report.uploadMessage)},
        {QStringLiteral("driveLink"), optionalText(report.driveLink)},
        {QStringLiteral("started"), report.started},
        {QStringLiteral("finished"), report.finished ? QVariant(*report.finished) : QVariant()},
        {QStringLiteral("hasWarnings"), report.hasWarnings()},
        {QStringLiteral("text"), report.text()},
        {QStringLiteral("meta"), reportMeta(report)},
    };
}

} // namespace

AppState::AppState(QSettings* settings, Desktop* desktop, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_desktop(desktop ? desktop : systemDesktop())
    , m_life(std::make_shared<TaskLife>())
    , m_runLife(std::make_shared<TaskLife>()) {
    if (!m_settings)
        m_settings = new QSettings(this);
    const QSettings& stored = *m_settings;

    // 1. The published values from the groups to logCopied, in declaration order.
    m_groups = {};
    m_projectModel = new ProjectRowModel(this);
    m_scanning = false;
    m_outputDir = std::nullopt;
    m_customOutput = storedOutputDir(stored).has_value();
    m_zipArchives = storedBool(stored, QStringLiteral("zipArchives")).value_or(false);
    m_limitSize = storedBool(stored, QStringLiteral("limitSize")).value_or(false);
    // A stored limit that could not become a byte count is treated like any other unusable value.
    const std::optional<double> limit = storedNumber(stored, QStringLiteral("limitGB"));
    m_limitGB = limit && isUsableLimit(*limit) ? *limit : 50.0;
    m_includeProxies = storedBool(stored, QStringLiteral("includeProxies")).value_or(true);
    m_skipAutoSave = storedBool(stored, QStringLiteral("skipAutoSave")).value_or(true);
    m_uploadToDrive = storedBool(stored, QStringLiteral("uploadToDrive")).value_or(false);
    m_driveFolderID = storedString(stored, QStringLiteral("driveFolderID")).value_or(QString());
    m_driveFolderName = storedString(stored, QStringLiteral("driveFolderName")).value_or(QString());
    m_googleClientID = storedString(stored, QStringLiteral("googleClientID")).value_or(QString());
    m_signedIn = false;
    m_signingIn = false;
    m_driveError = std::nullopt;
    m_phase = Phase::idle;
    m_progress = std::nullopt;
    m_reports = {};
    m_message = std::nullopt;
    m_logCopied = false;

    // 2. The log, two fresh cancel flags, no activity; the engine is made on first use.
    m_log = std::make_shared<RunLog>();
    m_cancelFlag = std::make_shared<CancelFlag>();
    m_signInCancel = std::make_shared<CancelFlag>();
    m_activity = std::nullopt;

    // 3. The watch folder and the login item.
    m_watchEnabled = storedBool(stored, QStringLiteral("watchEnabled")).value_or(false);
    m_watchPath = storedString(stored, QStringLiteral("watchPath"))
                      .value_or(WatchFolder::defaultPath(QDir::homePath()));
    m_watchSettling = {};
    m_watchQueued = {};
    m_watchCurrent = std::nullopt;
    m_watchNotice = std::nullopt;
    m_openAtLogin = m_desktop->loginItemEnabled();
    m_loginNotice = std::nullopt;

    // 4. Watch driving starts empty.
    m_isWatchRun = false;
    openMainWindow = nullptr;
    m_tracker = std::make_unique<SettleTracker>(WatchFolder::defaultSettleSeconds);
    m_watchTimer = nullptr;
    m_looking = false;

    // 5. Last, the stored output folder; its change handler stores the same path again.
    if (const std::optional<QString> output = storedOutputDir(stored))
        setOutputDir(QUrl::fromLocalFile(*output));

    auto rowsMoved = [this] {
        emit groupedRowsChanged();
        emit derivedChanged();
    };
    connect(m_projectModel, &QAbstractItemModel::rowsInserted, this, rowsMoved);
    connect(m_projectModel, &QAbstractItemModel::rowsRemoved, this, rowsMoved);
    connect(m_projectModel, &QAbstractItemModel::modelReset, this, rowsMoved);
    // Only the ticks feed derived values (the selection, canStart, the hint); summaries do not.
    connect(m_projectModel, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex&, const QModelIndex&, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(ProjectRowModel::CheckedRole))
                    emit derivedChanged();
            });
    // The pool's threads are waited for when the application object goes: tasks waiting for the main
    // thread give up, and a run still going stops at its next check instead of holding up the exit.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            m_life->stop();
            m_cancelFlag->cancel();
        });
}

AppState::~AppState() {
    // Whatever still runs for this state stops at its next check and has nothing to report to.
    m_life->stop();
    m_cancelFlag->cancel();
    if (m_activity) {
        m_desktop->endActivity(*m_activity);
        m_activity = std::nullopt;
    }
}

AppState* AppState::shared() {
    static AppState* instance = new AppState(nullptr);
    return instance;
}

AppState* AppState::create(QQmlEngine*, QJSEngine*) {
    AppState* state = shared();
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

// ---- Background tasks ----

AppState::Handle AppState::handle() {
    Handle result;
    result.m_state = this;
    result.m_life = m_life;
    return result;
}

void AppState::Handle::post(std::function<void(AppState&)> step) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The application object outlives every state, so the step is queued to it and finds the state
    // through the guarded pointer, which is only read on the main thread.
    QMetaObject::invokeMethod(
        app,
        [state = m_state, run = m_run, step = std::move(step)] {
            if (!state)
                return;
            // Checked when the step runs, not when it arrives: a hold may keep it past its run's end.
            state->deliver([run, step](AppState& self) {
                if (!run || !run->isStopped())
                    step(self);
            });
        },
        Qt::QueuedConnection);
}

void AppState::Handle::postAndWait(std::function<void(AppState&)> step) const {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || stopped())
        return;
    auto done = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        app,
        [state = m_state, life = m_life, run = m_run, done, step = std::move(step)] {
            const auto complete = [life, done] {
                {
                    std::lock_guard guard(life->lock);
                    *done = true;
                }
                life->changed.notify_all();
            };
            if (!state) {
                complete();
                return;
            }
            state->deliver([run, step, complete](AppState& self) {
                if (!run || !run->isStopped())
                    step(self);
                complete();
            });
        },
        Qt::QueuedConnection);
    std::unique_lock guard(m_life->lock);
    while (!*done && !m_life->stopped) {
        // The application may be tearing down without running its event loop again.
        if (QCoreApplication::closingDown())
            return;
        m_life->changed.wait_for(guard, std::chrono::milliseconds(100));
    }
}

bool AppState::Handle::stopped() const {
    if (m_run && m_run->isStopped())
        return true;
    std::lock_guard guard(m_life->lock);
    return m_life->stopped || QCoreApplication::closingDown();
}

void AppState::beginRunLife() {
    m_runLife = std::make_shared<TaskLife>();
}

void AppState::endRunLife() {
    m_runLife->stop();
}

AppState::Handle AppState::runHandle() {
    Handle result = handle();
    result.m_run = m_runLife;
    return result;
}

void AppState::deliver(std::function<void(AppState&)> step) {
    if (m_holds > 0) {
        m_heldSteps.append(std::move(step));
        return;
    }
    step(*this);
}

AppState::ResultHold::ResultHold(AppState* state)
    : m_state(state) {
    if (m_state)
        ++m_state->m_holds;
}

AppState::ResultHold::~ResultHold() {
    if (!m_state || --m_state->m_holds > 0)
        return;
    // A step may itself hold again (a question of its own); what it did not run waits, still in order.
    while (!m_state->m_heldSteps.isEmpty() && m_state->m_holds == 0) {
        const std::function<void(AppState&)> step = m_state->m_heldSteps.takeFirst();
        step(*m_state);
        if (!m_state)
            return;
    }
}

void AppState::prepareToEnd() {
    m_ending = true;
    if (m_watchTimer) {
        m_watchTimer->stop();
        m_watchTimer->deleteLater();
        m_watchTimer = nullptr;
    }
}

void AppState::runInBackground(std::function<void()> work) {
    QThreadPool::globalInstance()->start(std::move(work));
}

namespace {

// Each long task gets a thread: only a handful ever run at once (one run, one sign-in, a few listings),
// and none of them may wait behind another. Process exit waits for them, as for the shared pool.
QThreadPool* longTaskPool() {
    static QThreadPool* pool = [] {
        static QThreadPool instance;
        instance.setMaxThreadCount(256);
        instance.setExpiryTimeout(10000);
        return &instance;
    }();
    return pool;
}

} // namespace

void AppState::runLongTask(std::function<void()> work) {
    longTaskPool()->start(std::move(work));
}

ArchiveRunner::ProgressHandler AppState::progressHandler() {
    // Called one at a time (the run's thread, or the engine's reader while the run waits), so what was
    // last published needs no lock; only the hand-over to the main thread does.
    struct Published {
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::time_point::min();
        std::optional<RunProgress> progress;
        std::mutex lock;
        std::optional<RunProgress> waiting;
    };
    auto last = std::make_shared<Published>();
    const Handle back = runHandle();
    return [last, back](const RunProgress& progress) {
        const auto now = std::chrono::steady_clock::now();
        // Only a report that moves the fraction on is thinned out: one that names another project, step
        // or file would leave the card showing the old one for as long as the new one takes.
        const bool fractionOnly = last->progress && last->progress->index == progress.index &&
                                  last->progress->projectName == progress.projectName &&
                                  last->progress->step == progress.step &&
                                  last->progress->detail == progress.detail;
        if (fractionOnly && now - last->at <= std::chrono::milliseconds(100) && progress.stepFraction != 0.0)
            return;
        last->at = now;
        last->progress = progress;
        // A run through thousands of small files names a new one every fraction of a millisecond. At most
        // one step waits for the main thread, and it shows the newest report when it runs: a queue of
        // stale ones would hold up the window, and a Cancel or a quit behind them.
        std::lock_guard guard(last->lock);
        const bool queued = last->waiting.has_value();
        last->waiting = progress;
        if (queued)
            return;
        back.post([last](AppState& state) {
            std::optional<RunProgress> newest;
            {
                std::lock_guard guard(last->lock);
                newest.swap(last->waiting);
            }
            if (newest)
                state.setProgress(newest);
        });
    };
}

QString AppState::abbreviatingWithTilde(const QString& path) {
    const QString home = QDir::homePath();
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

bool AppState::writeTextAtomically(const QString& path, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // A short buffer can fail only when flushed, and commit() does not always say so: flush here and
    // check it, so a full disk never leaves a truncated report under the final name.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        file.commit();
        return false;
    }
    return file.commit();
}

const QList<ProjectRow>& AppState::projects() const {
    return m_projectModel->rows();
}

QAbstractItemModel* AppState::projectItemModel() const {
    return m_projectModel;
}

// ---- Settings: every assignment is stored, also of an equal value ----

void AppState::setOutputDir(const std::optional<QUrl>& url) {
    const bool changed = m_outputDir != url;
    m_outputDir = url;
    if (m_customOutput && m_outputDir)
        m_settings->setValue(QStringLiteral("outputDir"), m_outputDir->toLocalFile());
    if (changed) {
        emit outputDirChanged();
        emit derivedChanged();
    }
}

void AppState::setCustomOutput(bool value) {
    if (m_customOutput == value)
        return;
    m_customOutput = value;
    emit customOutputChanged();
    emit derivedChanged();
}

void AppState::setZipArchives(bool value) {
    m_settings->setValue(QStringLiteral("zipArchives"), value);
    if (m_zipArchives == value)
        return;
    m_zipArchives = value;
    emit zipArchivesChanged();
}

void AppState::setLimitSize(bool value) {
    m_settings->setValue(QStringLiteral("limitSize"), value);
    if (m_limitSize == value)
        return;
    m_limitSize = value;
    emit limitSizeChanged();
}

void AppState::setLimitGB(double value) {
    if (!isUsableLimit(value)) {
        // Tell a bound field that its text did not take, so it shows the kept value again.
        emit limitGBChanged();
        return;
    }
    m_settings->setValue(QStringLiteral("limitGB"), value);
    if (m_limitGB == value)
        return;
    m_limitGB = value;
    emit limitGBChanged();
}

void AppState::setIncludeProxies(bool value) {
    m_settings->setValue(QStringLiteral("includeProxies"), value);
    if (m_includeProxies == value)
        return;
    m_includeProxies = value;
    emit includeProxiesChanged();
}

void AppState::setSkipAutoSave(bool value) {
    m_settings->setValue(QStringLiteral("skipAutoSave"), value);
    if (m_skipAutoSave == value)
        return;
    m_skipAutoSave = value;
    emit skipAutoSaveChanged();
}

void AppState::setUploadToDrive(bool value) {
    m_settings->setValue(QStringLiteral("uploadToDrive"), value);
    if (m_uploadToDrive == value)
        return;
    m_uploadToDrive = value;
    emit uploadToDriveChanged();
    emit derivedChanged();
}

void AppState::setDriveFolderID(const QString& value) {
    m_settings->setValue(QStringLiteral("driveFolderID"), value);
    if (m_driveFolderID == value)
        return;
    m_driveFolderID = value;
    emit driveFolderIDChanged();
    emit derivedChanged();
}

void AppState::setDriveFolderName(const QString& value) {
    m_settings->setValue(QStringLiteral("driveFolderName"), value);
    if (m_driveFolderName == value)
        return;
    m_driveFolderName = value;
    emit driveFolderNameChanged();
}

void AppState::setGoogleClientID(const QString& value) {
    m_settings->setValue(QStringLiteral("googleClientID"), value);
    if (m_googleClientID == value)
        return;
    m_googleClientID = value;
    emit googleClientIDChanged();
}

void AppState::setWatchEnabled(bool value) {
    m_settings->setValue(QStringLiteral("watchEnabled"), value);
    const bool changed = m_watchEnabled != value;
    m_watchEnabled = value;
    if (changed) {
        emit watchEnabledChanged();
        emit derivedChanged();
    }
    // Also on an equal assignment: switching on again restarts the timer and looks at once.
    if (value)
        startWatching();
    else
        stopWatching();
}

void AppState::setWatchPath(const QString& value) {
    m_settings->setValue(QStringLiteral("watchPath"), value);
    const bool changed = m_watchPath != value;
    m_watchPath = value;
    if (changed) {
        emit watchPathChanged();
        emit derivedChanged();
    }
    if (m_watchEnabled) {
        stopWatching();
        startWatching();
    }
}

std::shared_ptr<DriveEngine> AppState::engine() {
    if (!m_engine)
        m_engine = std::make_shared<DriveEngine>(DriveEngine::defaultEnginePath(),
                                                 DriveEngine::defaultConfigPath(), m_log);
    return m_engine;
}

RunSettings AppState::currentSettings(const QUrl& outputDir) const {
    ArchiveOptions options;
    // The setter keeps the limit convertible, so the product fits a signed 64-bit count.
    if (m_limitSize && isUsableLimit(m_limitGB))
        options.maxFileBytes = qint64(std::trunc(m_limitGB * 1'000'000'000.0));
    options.zip = m_zipArchives;
    options.includeProxies = m_includeProxies;
    return RunSettings(outputDir.toLocalFile(), options, m_uploadToDrive,
                       m_uploadToDrive ? std::optional<QString>(m_driveFolderID) : std::nullopt);
}

// ---- Values the state alone changes ----

void AppState::setGroups(const QList<SourceGroup>& groups) {
    if (m_groups == groups)
        return;
    m_groups = groups;
    emit groupsChanged();
    emit groupedRowsChanged();
    emit derivedChanged();
}

void AppState::setScanning(bool value) {
    if (m_scanning == value)
        return;
    m_scanning = value;
    emit scanningChanged();
}

void AppState::setSignedIn(bool value) {
    if (m_signedIn == value)
        return;
    m_signedIn = value;
    emit signedInChanged();
    emit derivedChanged();
}

void AppState::setSigningIn(bool value) {
    if (m_signingIn == value)
        return;
    m_signingIn = value;
    emit signingInChanged();
}

void AppState::setDriveError(const std::optional<QString>& value) {
    if (m_driveError == value)
        return;
    m_driveError = value;
    emit driveErrorChanged();
}

void AppState::setPhase(Phase value) {
    if (m_phase == value)
        return;
    m_phase = value;
    // Whether a report was saved belongs to the results shown: a new run or leaving the results ends it.
    if (value != Phase::finished)
        setReportSaved(false);
    emit phaseChanged();
    emit derivedChanged();
}

void AppState::setProgress(const std::optional<RunProgress>& value) {
    m_progress = value;
    emit progressChanged();
    emit derivedChanged();
}

void AppState::setReports(const QList<ProjectReport>& value) {
    if (value.isEmpty() && m_reports.isEmpty())
        return;
    m_reports = value;
    emit reportsChanged();
}

void AppState::setReportSaved(bool value) {
    if (m_reportSaved == value)
        return;
    m_reportSaved = value;
    emit reportSavedChanged();
}

void AppState::setMessage(const std::optional<QString>& value) {
    if (m_message == value)
        return;
    m_message = value;
    emit messageChanged();
}

void AppState::setLogCopied(bool value) {
    if (m_logCopied == value)
        return;
    m_logCopied = value;
    emit logCopiedChanged();
}

void AppState::setWatchSettling(const QList<WatchItem>& value) {
    if (m_watchSettling == value)
        return;
    m_watchSettling = value;
    emit watchSettlingChanged();
}

void AppState::setWatchQueued(const QList<WatchItem>& value) {
    if (m_watchQueued == value)
        return;
    m_watchQueued = value;
    emit watchQueuedChanged();
    emit derivedChanged();
}

void AppState::setWatchCurrent(const std::optional<WatchItem>& value) {
    if (m_watchCurrent == value)
        return;
    m_watchCurrent = value;
    emit watchCurrentChanged();
}

void AppState::setWatchNotice(const std::optional<QString>& value) {
    if (m_watchNotice == value)
        return;
    m_watchNotice = value;
    emit watchNoticeChanged();
}

void AppState::setOpenAtLoginValue(bool value) {
    if (m_openAtLogin == value)
        return;
    m_openAtLogin = value;
    emit openAtLoginChanged();
}

void AppState::setLoginNotice(const std::optional<QString>& value) {
    if (m_loginNotice == value)
        return;
    m_loginNotice = value;
    emit loginNoticeChanged();
}

QString AppState::phaseText(Phase phase) {
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::running:
        return QStringLiteral("running");
    case Phase::finished:
        return QStringLiteral("finished");
    }
    return {};
}

// ---- QML forms ----

QVariantList AppState::groupsVariant() const {
    QVariantList list;
    list.reserve(m_groups.size());
    for (const SourceGroup& group : m_groups)
        list.append(groupMap(group));
    return list;
}

QVariant AppState::driveErrorVariant() const {
    return optionalText(m_driveError);
}

QVariant AppState::progressVariant() const {
    if (!m_progress)
        return {};
    const RunProgress& p = *m_progress;
    return QVariantMap{
        {QStringLiteral("index"), p.index},
        {QStringLiteral("count"), p.count},
        {QStringLiteral("projectName"), p.projectName},
        {QStringLiteral("step"), stepCaseName(p.step)},
        {QStringLiteral("stepText"), RunProgress::rawValue(p.step)},
        {QStringLiteral("stepFraction"), p.stepFraction},
        {QStringLiteral("detail"), optionalText(p.detail)},
        {QStringLiteral("overall"), p.overall()},
    };
}

QVariantList AppState::reportsVariant() const {
    QVariantList list;
    list.reserve(m_reports.size());
    for (const ProjectReport& report : m_reports)
        list.append(reportMap(report));
    return list;
}

QVariant AppState::messageVariant() const {
    return optionalText(m_message);
}
QVariantList AppState::watchSettlingVariant() const {
    return watchItemList(m_watchSettling);
}
QVariantList AppState::watchQueuedVariant() const {
    return watchItemList(m_watchQueued);
}

QVariant AppState::watchCurrentVariant() const {
    return m_watchCurrent ? QVariant(watchItemMap(*m_watchCurrent)) : QVariant();
}

QVariant AppState::watchNoticeVariant() const {
    return optionalText(m_watchNotice);
}
QVariant AppState::loginNoticeVariant() const {
    return optionalText(m_loginNotice);
}

QVariantList AppState::groupedRowsVariant() const {
    QVariantList list;
    const auto entries = groupedRows();
    list.reserve(entries.size());
    for (const auto& [group, rows] : entries) {
        QVariantList positions;
        positions.reserve(rows.size());
        for (int row : rows)
            positions.append(row);
        list.append(QVariantMap{{QStringLiteral("group"), groupMap(group)},
                                {QStringLiteral("rows"), positions},
                                {QStringLiteral("count"), int(rows.size())}});
    }
    return list;
}

QVariant AppState::startHintVariant() const {
    return optionalText(startHint());
}
QVariant AppState::watchBlockedVariant() const {
    return optionalText(watchBlocked());
}

} // namespace quillfen
