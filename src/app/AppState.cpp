// The application state: construction, settings, published values and their QML forms.
#include "AppState.h"

#include "Desktop.h"
#include "ProjectRowModel.h"

#include <QQmlEngine>

namespace quillfen {

AppState::AppState(QSettings* settings, Desktop* desktop, QObject* parent)
    : QObject(parent), m_settings(settings), m_desktop(desktop ? desktop : systemDesktop()),
      m_projectModel(new ProjectRowModel(this)), m_log(std::make_shared<RunLog>()),
      m_cancelFlag(std::make_shared<CancelFlag>()), m_signInCancel(std::make_shared<CancelFlag>()),
      m_tracker(std::make_unique<SettleTracker>()) {
    if (!m_settings)
        m_settings = new QSettings(this);
}

AppState::~AppState() = default;

AppState* AppState::shared() {
    static AppState* instance = new AppState();
    return instance;
}

AppState* AppState::create(QQmlEngine*, QJSEngine*) {
    AppState* state = shared();
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

const QList<ProjectRow>& AppState::projects() const { return m_projectModel->rows(); }

QAbstractItemModel* AppState::projectItemModel() const { return m_projectModel; }

void AppState::setOutputDir(const std::optional<QUrl>&) {}
void AppState::setCustomOutput(bool) {}
void AppState::setZipArchives(bool) {}
void AppState::setLimitSize(bool) {}
void AppState::setLimitGB(double) {}
void AppState::setIncludeProxies(bool) {}
void AppState::setSkipAutoSave(bool) {}
void AppState::setUploadToDrive(bool) {}
void AppState::setDriveFolderID(const QString&) {}
void AppState::setDriveFolderName(const QString&) {}
void AppState::setGoogleClientID(const QString&) {}
void AppState::setWatchEnabled(bool) {}
void AppState::setWatchPath(const QString&) {}

std::shared_ptr<DriveEngine> AppState::engine() {
    if (!m_engine)
        m_engine = std::make_shared<DriveEngine>(DriveEngine::defaultEnginePath(),
                                                 DriveEngine::defaultConfigPath(), m_log);
    return m_engine;
}

RunSettings AppState::currentSettings(const QUrl& outputDir) const {
    return RunSettings(outputDir.toLocalFile(), ArchiveOptions{}, false, std::nullopt);
}

void AppState::setGroups(const QList<SourceGroup>&) {}
void AppState::setScanning(bool) {}
void AppState::setSignedIn(bool) {}
void AppState::setSigningIn(bool) {}
void AppState::setDriveError(const std::optional<QString>&) {}
void AppState::setPhase(Phase) {}
void AppState::setProgress(const std::optional<RunProgress>&) {}
void AppState::setReports(const QList<ProjectReport>&) {}
void AppState::setMessage(const std::optional<QString>&) {}
void AppState::setLogCopied(bool) {}
void AppState::setWatchSettling(const QList<WatchItem>&) {}
void AppState::setWatchQueued(const QList<WatchItem>&) {}
void AppState::setWatchCurrent(const std::optional<WatchItem>&) {}
void AppState::setWatchNotice(const std::optional<QString>&) {}
void AppState::setOpenAtLoginValue(bool) {}
void AppState::setLoginNotice(const std::optional<QString>&) {}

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

QVariantList AppState::groupsVariant() const { return {}; }
QVariant AppState::driveErrorVariant() const { return {}; }
QVariant AppState::progressVariant() const { return {}; }
QVariantList AppState::reportsVariant() const { return {}; }
QVariant AppState::messageVariant() const { return {}; }
QVariantList AppState::watchSettlingVariant() const { return {}; }
QVariantList AppState::watchQueuedVariant() const { return {}; }
QVariant AppState::watchCurrentVariant() const { return {}; }
QVariant AppState::watchNoticeVariant() const { return {}; }
QVariant AppState::loginNoticeVariant() const { return {}; }
QVariantList AppState::groupedRowsVariant() const { return {}; }
QVariant AppState::startHintVariant() const { return {}; }
QVariant AppState::watchBlockedVariant() const { return {}; }

} // namespace quillfen
