#pragma once

#include "ArchiveRunner.h"
#include "DriveEngine.h"
#include "Log.h"
#include "ProjectGroups.h"
#include "Report.h"
#include "RunSettings.h"
#include "WatchFolder.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace quillfen {

class Desktop;
class ProjectRowModel;

// One found project shown as a tickable row with its summary and warning.
struct ProjectRow {
    QString id;
    QString name;
    QString groupPath;
    QString sourceFolder;
    QString subfolder;
    bool checked = true;
    std::optional<QString> summary;
    std::optional<QString> warning;

    // The row's second line: the source folder, then the subfolders, joined by " › ".
    QString location() const;

    // Rows are told apart by what the list shows of them, not by where they came from.
    friend bool operator==(const ProjectRow& a, const ProjectRow& b) {
        return a.id == b.id && a.checked == b.checked && a.summary == b.summary && a.warning == b.warning;
    }
};

// The application model every view reads and binds to. Used on the main thread only; background work
// hands its results back through queued calls.
//
// C++ callers use the typed accessors; QML sees the same names as properties, with optional values as
// null/empty and records as plain maps (see the *Variant helpers in the source).
class AppState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum class Phase { idle, running, finished };
    Q_ENUM(Phase)

    // Published properties, in declaration order.
    Q_PROPERTY(QVariantList groups READ groupsVariant NOTIFY groupsChanged)
    Q_PROPERTY(QAbstractItemModel* projects READ projectItemModel CONSTANT)
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(QUrl outputDir READ outputDirUrl NOTIFY outputDirChanged)
    Q_PROPERTY(bool customOutput READ customOutput NOTIFY customOutputChanged)
    Q_PROPERTY(bool zipArchives READ zipArchives WRITE setZipArchives NOTIFY zipArchivesChanged)
    Q_PROPERTY(bool limitSize READ limitSize WRITE setLimitSize NOTIFY limitSizeChanged)
    Q_PROPERTY(double limitGB READ limitGB WRITE setLimitGB NOTIFY limitGBChanged)
    Q_PROPERTY(bool includeProxies READ includeProxies WRITE setIncludeProxies NOTIFY includeProxiesChanged)
    Q_PROPERTY(bool skipAutoSave READ skipAutoSave WRITE setSkipAutoSave NOTIFY skipAutoSaveChanged)
    Q_PROPERTY(bool uploadToDrive READ uploadToDrive WRITE setUploadToDrive NOTIFY uploadToDriveChanged)
    Q_PROPERTY(QString driveFolderID READ driveFolderID WRITE setDriveFolderID NOTIFY driveFolderIDChanged)
    Q_PROPERTY(
        QString driveFolderName READ driveFolderName WRITE setDriveFolderName NOTIFY driveFolderNameChanged)
    Q_PROPERTY(
        QString googleClientID READ googleClientID WRITE setGoogleClientID NOTIFY googleClientIDChanged)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY signedInChanged)
    Q_PROPERTY(bool signingIn READ signingIn NOTIFY signingInChanged)
    // The sign-in address while a sign-in waits: the Drive row and the settings offer it to copy, also
    // after the desktop reported opening it, since an opener can report success and show nothing.
    Q_PROPERTY(QVariant signInAddress READ signInAddressVariant NOTIFY signInAddressChanged)
    // Whether the desktop reported opening that address in a browser (it decides the prompt's wording only).
    Q_PROPERTY(bool signInBrowserOpened READ signInBrowserOpened NOTIFY signInAddressChanged)
    Q_PROPERTY(QVariant driveError READ driveErrorVariant NOTIFY driveErrorChanged)
    // QML sees the phase by its case name: "idle", "running" or "finished".
    Q_PROPERTY(QString phase READ phaseText NOTIFY phaseChanged)
    Q_PROPERTY(QVariant progress READ progressVariant NOTIFY progressChanged)
    Q_PROPERTY(QVariantList reports READ reportsVariant NOTIFY reportsChanged)
    // The finished run left at least one combined report file beside its archives.
    Q_PROPERTY(bool reportSaved READ reportSaved NOTIFY reportSavedChanged)
    Q_PROPERTY(QVariant message READ messageVariant NOTIFY messageChanged)
    Q_PROPERTY(bool logCopied READ logCopied NOTIFY logCopiedChanged)
    Q_PROPERTY(bool watchEnabled READ watchEnabled WRITE setWatchEnabled NOTIFY watchEnabledChanged)
    Q_PROPERTY(QString watchPath READ watchPath WRITE setWatchPath NOTIFY watchPathChanged)
    Q_PROPERTY(QVariantList watchSettling READ watchSettlingVariant NOTIFY watchSettlingChanged)
    Q_PROPERTY(QVariantList watchQueued READ watchQueuedVariant NOTIFY watchQueuedChanged)
    Q_PROPERTY(QVariant watchCurrent READ watchCurrentVariant NOTIFY watchCurrentChanged)
    Q_PROPERTY(QVariant watchNotice READ watchNoticeVariant NOTIFY watchNoticeChanged)
    Q_PROPERTY(bool openAtLogin READ openAtLogin NOTIFY openAtLoginChanged)
    Q_PROPERTY(QVariant loginNotice READ loginNoticeVariant NOTIFY loginNoticeChanged)

    // Derived values the views read; they change whenever one of their inputs does (stateChanged).
    // Its own signal: the list rebuilds its sections from it, so ticks and progress must not touch it.
    Q_PROPERTY(QVariantList groupedRows READ groupedRowsVariant NOTIFY groupedRowsChanged)
    Q_PROPERTY(QUrl folder READ folderUrl NOTIFY derivedChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY derivedChanged)
    Q_PROPERTY(bool canStart READ canStart NOTIFY derivedChanged)
    Q_PROPERTY(QVariant startHint READ startHintVariant NOTIFY derivedChanged)
    Q_PROPERTY(QUrl defaultOutput READ defaultOutputUrl NOTIFY derivedChanged)
    Q_PROPERTY(QUrl effectiveOutput READ effectiveOutputUrl NOTIFY derivedChanged)
    Q_PROPERTY(QString outputDescription READ outputDescription NOTIFY derivedChanged)
    Q_PROPERTY(QVariant watchBlocked READ watchBlockedVariant NOTIFY derivedChanged)
    Q_PROPERTY(QUrl watchOutput READ watchOutputUrl NOTIFY derivedChanged)
    Q_PROPERTY(QUrl watchDefaultOutput READ watchDefaultOutputUrl NOTIFY derivedChanged)
    Q_PROPERTY(QString progressTitle READ progressTitle NOTIFY derivedChanged)
    Q_PROPERTY(bool hasEngine READ hasEngine NOTIFY derivedChanged)

    // `settings` is where the user's settings live (the application's QSettings when null); `desktop` is
    // the platform layer (the Linux one when null). The state owns neither unless it made them.
    // There is no default constructor on purpose: QML would make its own instance with it instead of
    // asking create() for the shared one.
    explicit AppState(QSettings* settings, Desktop* desktop = nullptr, QObject* parent = nullptr);
    ~AppState() override;

    // The single instance, made on first use.
    static AppState* shared();
    // QML singleton factory: hands out the shared instance, owned by C++.
    static AppState* create(QQmlEngine*, QJSEngine*);

    // Settings and published values, C++ form.
    const QList<SourceGroup>& groups() const { return m_groups; }
    const QList<ProjectRow>& projects() const;
    ProjectRowModel* projectModel() const { return m_projectModel; }
    QAbstractItemModel* projectItemModel() const;
    bool scanning() const { return m_scanning; }
    const std::optional<QUrl>& outputDir() const { return m_outputDir; }
    void setOutputDir(const std::optional<QUrl>& url);
    bool customOutput() const { return m_customOutput; }
    void setCustomOutput(bool value);
    bool zipArchives() const { return m_zipArchives; }
    void setZipArchives(bool value);
    bool limitSize() const { return m_limitSize; }
    void setLimitSize(bool value);
    double limitGB() const { return m_limitGB; }
    // Refuses (keeps the old value) a number that is not finite, not positive-or-zero, or whose byte
    // count does not fit a signed 64-bit integer.
    void setLimitGB(double value);
    bool includeProxies() const { return m_includeProxies; }
    void setIncludeProxies(bool value);
    bool skipAutoSave() const { return m_skipAutoSave; }
    void setSkipAutoSave(bool value);
    bool uploadToDrive() const { return m_uploadToDrive; }
    void setUploadToDrive(bool value);
    QString driveFolderID() const { return m_driveFolderID; }
    void setDriveFolderID(const QString& value);
    QString driveFolderName() const { return m_driveFolderName; }
    void setDriveFolderName(const QString& value);
    QString googleClientID() const { return m_googleClientID; }
    void setGoogleClientID(const QString& value);
    bool signedIn() const { return m_signedIn; }
    bool signingIn() const { return m_signingIn; }
    const std::optional<QString>& signInAddress() const { return m_signInAddress; }
    bool signInBrowserOpened() const { return m_signInBrowserOpened; }
    const std::optional<QString>& driveError() const { return m_driveError; }
    Phase phase() const { return m_phase; }
    static QString phaseText(Phase phase);
    QString phaseText() const { return phaseText(m_phase); }
    const std::optional<RunProgress>& progress() const { return m_progress; }
    const QList<ProjectReport>& reports() const { return m_reports; }
    bool reportSaved() const { return m_reportSaved; }
    const std::optional<QString>& message() const { return m_message; }
    bool logCopied() const { return m_logCopied; }
    bool watchEnabled() const { return m_watchEnabled; }
    void setWatchEnabled(bool value);
    QString watchPath() const { return m_watchPath; }
    void setWatchPath(const QString& value);
    const QList<WatchItem>& watchSettling() const { return m_watchSettling; }
    const QList<WatchItem>& watchQueued() const { return m_watchQueued; }
    const std::optional<WatchItem>& watchCurrent() const { return m_watchCurrent; }
    const std::optional<QString>& watchNotice() const { return m_watchNotice; }
    bool openAtLogin() const { return m_openAtLogin; }
    const std::optional<QString>& loginNotice() const { return m_loginNotice; }

    // Plain fields.
    std::shared_ptr<RunLog> log() const { return m_log; }
    std::shared_ptr<CancelFlag> cancelFlag() const { return m_cancelFlag; }
    std::shared_ptr<CancelFlag> signInCancel() const { return m_signInCancel; }
    bool isWatchRun() const { return m_isWatchRun; }
    bool looking() const { return m_looking; }
    std::function<void()> openMainWindow;
    // The Drive engine, made on first use.
    std::shared_ptr<DriveEngine> engine();
    // Uses this engine from now on instead of the one in the resource folder (tests, other installs).
    void setEngine(std::shared_ptr<DriveEngine> engine);
    Desktop* desktop() const { return m_desktop; }
    // Uses this desktop from now on (the Qt Quick tests give the shared state the recording one).
    void setDesktop(Desktop* desktop) { m_desktop = desktop; }

    // The way back from background tasks. A task keeps a copy and queues main-thread steps through it;
    // the steps run in the order they were queued, and are dropped once the state is gone. Every member
    // may be called from any thread, also after the state was destroyed.
    struct TaskLife;
    class Handle {
    public:
        void post(std::function<void(AppState&)> step) const;
        // Queues the step and blocks until it has run on the main thread, or until the state is gone or
        // the application is closing. Never call it on the main thread.
        void postAndWait(std::function<void(AppState&)> step) const;
        // The state is gone or the application is closing (or, for a run's task, its run was given up
        // on): a long task should stop.
        bool stopped() const;

    private:
        friend class AppState;
        QPointer<AppState> m_state;
        std::shared_ptr<TaskLife> m_life;
        // Set on the handles of a run's tasks: once that run was given up on, their steps are dropped.
        std::shared_ptr<TaskLife> m_run;
    };
    Handle handle();
    // While a hold is in place, the main-thread steps of background work wait, in order, and the watch
    // folder is not looked at: a modal question's nested event loop must not let a run finish or the
    // next watch item start under it. The steps run when the last hold ends.
    class ResultHold {
    public:
        explicit ResultHold(AppState* state);
        ResultHold(const ResultHold&) = delete;
        ResultHold& operator=(const ResultHold&) = delete;
        ~ResultHold();

    private:
        QPointer<AppState> m_state;
    };
    // The application is ending: the watch folder is no longer looked at and no further watch item
    // starts; a run under way goes on to its end (once cancelled, a short one).
    void prepareToEnd();
    // The application cannot wait any longer for a run under way (it is stuck in work that does not
    // look at its cancel flag): the run is finished now from what the main thread knows of it, its
    // reports so far and every other project of it as cancelled, and the combined report is written
    // as at any end. What the run's task posts afterwards is dropped. Does nothing unless running.
    void abandonRun();
    // Runs short work (a scan) on a thread of the shared pool.
    static void runInBackground(std::function<void()> work);
    // Runs work that may wait for long (a run, a sign-in waiting for the browser, an engine call) on a
    // thread of its own, so it never holds a pool thread that short work and the watch folder's looks
    // wait for.
    static void runLongTask(std::function<void()> work);
    // The progress callback of the run under way: publishes a report when it opens a step or names
    // another project, step or file than the last one published, else at most every 0.1 s, dropping the
    // others on the calling thread. One per run; it keeps what it last published.
    ArchiveRunner::ProgressHandler progressHandler();
    // A path with the home folder written "~", as the file manager shows it.
    Q_INVOKABLE static QString abbreviatingWithTilde(const QString& path);
    // Writes text as UTF-8 so that the file at `path` is either the old one or the new one whole; false
    // when any byte could not be written (nothing is left under `path` then but what was there).
    static bool writeTextAtomically(const QString& path, const QString& text);

    // Sources and rows.
    Q_INVOKABLE void chooseFolderPanel();
    // The local files of a drop, in drop order; anything that is not a local file is skipped.
    Q_INVOKABLE void handleDrop(const QList<QUrl>& urls);
    Q_INVOKABLE void addSources(const QList<QUrl>& urls);
    void scan(const QList<SourceGroup>& groups);
    // Empties the rows and scans every group again (the Auto-Save option changed).
    Q_INVOKABLE void rescanAll();
    Q_INVOKABLE void removeGroup(const QString& path);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void setAll(bool value);
    Q_INVOKABLE void setChecked(const QString& id, bool checked);
    QList<ProjectRow> selected() const;
    int selectedCount() const;
    std::optional<QUrl> folder() const;
    QList<std::pair<SourceGroup, QList<int>>> groupedRows() const;

    // Manual run, reports and log.
    bool canStart() const;
    std::optional<QString> startHint() const;
    std::optional<QUrl> defaultOutput() const;
    std::optional<QUrl> effectiveOutput() const;
    QString outputDescription() const;
    Q_INVOKABLE void chooseOutputPanel();
    Q_INVOKABLE void resetOutput();
    Q_INVOKABLE void start();
    // The Cancel button of the progress card: sets the run's flag and logs "Cancel pressed".
    Q_INVOKABLE void cancelRun();
    // The results view's Done button.
    Q_INVOKABLE void done();
    Q_INVOKABLE void copyReport();
    Q_INVOKABLE void saveReport();
    Q_INVOKABLE void copyLog();

    // Watch folder.
    Q_INVOKABLE void startWatching();
    Q_INVOKABLE void stopWatching();
    Q_INVOKABLE void lookAtWatchFolder();
    Q_INVOKABLE void pumpWatch();
    std::optional<QString> watchBlocked() const;
    QUrl watchOutput() const;
    QUrl watchDefaultOutput() const;
    QString progressTitle() const;
    Q_INVOKABLE void chooseWatchFolderPanel();
    // The clock the settle tracker is given; tests replace it to run a settle in no real time.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTimeUtc(); };

    // Drive sign-in and login item.
    Q_INVOKABLE void refreshDrive();
    Q_INVOKABLE void signIn();
    Q_INVOKABLE void cancelSignIn();
    Q_INVOKABLE void copySignInAddress();
    Q_INVOKABLE void signOut();
    void setDriveFolder(const std::optional<DriveFolder>& folder);
    Q_INVOKABLE void setDriveFolder(const QString& id, const QString& name);
    Q_INVOKABLE static void open(const QString& address);
    Q_INVOKABLE void setOpenAtLogin(bool value);
    bool hasEngine();
    // "Show in File Manager"; says so in the window when nothing can show the item.
    void revealInFileManager(const QString& path);

    // QML forms of the values above.
    QVariantList groupsVariant() const;
    QUrl outputDirUrl() const { return m_outputDir.value_or(QUrl()); }
    QVariant driveErrorVariant() const;
    QVariant signInAddressVariant() const;
    QVariant progressVariant() const;
    QVariantList reportsVariant() const;
    QVariant messageVariant() const;
    QVariantList watchSettlingVariant() const;
    QVariantList watchQueuedVariant() const;
    QVariant watchCurrentVariant() const;
    QVariant watchNoticeVariant() const;
    QVariant loginNoticeVariant() const;
    QVariantList groupedRowsVariant() const;
    QUrl folderUrl() const { return folder().value_or(QUrl()); }
    QVariant startHintVariant() const;
    QUrl defaultOutputUrl() const { return defaultOutput().value_or(QUrl()); }
    QUrl effectiveOutputUrl() const { return effectiveOutput().value_or(QUrl()); }
    QVariant watchBlockedVariant() const;
    QUrl watchOutputUrl() const { return watchOutput(); }
    QUrl watchDefaultOutputUrl() const { return watchDefaultOutput(); }

signals:
    void groupsChanged();
    void scanningChanged();
    void outputDirChanged();
    void customOutputChanged();
    void zipArchivesChanged();
    void limitSizeChanged();
    void limitGBChanged();
    void includeProxiesChanged();
    void skipAutoSaveChanged();
    void uploadToDriveChanged();
    void driveFolderIDChanged();
    void driveFolderNameChanged();
    void googleClientIDChanged();
    void signedInChanged();
    void signingInChanged();
    void signInAddressChanged();
    void driveErrorChanged();
    void phaseChanged();
    void progressChanged();
    void reportsChanged();
    void reportSavedChanged();
    void messageChanged();
    void logCopiedChanged();
    void watchEnabledChanged();
    void watchPathChanged();
    void watchSettlingChanged();
    void watchQueuedChanged();
    void watchCurrentChanged();
    void watchNoticeChanged();
    void openAtLoginChanged();
    void loginNoticeChanged();
    // Any input of the derived values changed.
    void derivedChanged();
    // Groups were added or removed, or rows appeared or went away.
    void groupedRowsChanged();

private:
    RunSettings currentSettings(const QUrl& outputDir) const;
    void finish(const QList<ProjectReport>& reports, const QMap<QString, QStringList>& outs);
    void finish(const QList<ProjectReport>& reports, const QUrl& out);
    void flash(const QString& text, int milliseconds = 2000);
    void watchLooked(const QList<SettleTracker::Observation>& pairs);
    void runWatchItem(const WatchItem& item);
    // The next queued item that is still there; those gone meanwhile are dropped, with the lines to log
    // about them added to `dropped`.
    std::optional<WatchItem> nextWatchItem(QStringList& dropped);
    void watchItemFinished(const WatchOutcome& outcome, const QUrl& output);
    // A run begins: the handles runHandle() makes from now on are its tasks'. Ending it drops whatever
    // those still post.
    void beginRunLife();
    void endRunLife();
    // The way back for the tasks of the run under way; see Handle::m_run.
    Handle runHandle();

    // Setters of values the state alone changes.
    void setGroups(const QList<SourceGroup>& groups);
    void setScanning(bool value);
    void setSignedIn(bool value);
    void setSigningIn(bool value);
    void setSignInAddress(const std::optional<QString>& value, bool browserOpened = false);
    void setDriveError(const std::optional<QString>& value);
    void setPhase(Phase value);
    void setProgress(const std::optional<RunProgress>& value);
    void setReports(const QList<ProjectReport>& value);
    void setReportSaved(bool value);
    void setMessage(const std::optional<QString>& value);
    void setLogCopied(bool value);
    void setWatchSettling(const QList<WatchItem>& value);
    void setWatchQueued(const QList<WatchItem>& value);
    void setWatchCurrent(const std::optional<WatchItem>& value);
    void setWatchNotice(const std::optional<QString>& value);
    void setOpenAtLoginValue(bool value);
    void setLoginNotice(const std::optional<QString>& value);

    QSettings* m_settings = nullptr;
    Desktop* m_desktop = nullptr;

    QList<SourceGroup> m_groups;
    ProjectRowModel* m_projectModel = nullptr;
    bool m_scanning = false;
    std::optional<QUrl> m_outputDir;
    bool m_customOutput = false;
    bool m_zipArchives = false;
    bool m_limitSize = false;
    double m_limitGB = 50.0;
    bool m_includeProxies = true;
    bool m_skipAutoSave = true;
    bool m_uploadToDrive = false;
    QString m_driveFolderID;
    QString m_driveFolderName;
    QString m_googleClientID;
    bool m_signedIn = false;
    bool m_signingIn = false;
    std::optional<QString> m_signInAddress;
    bool m_signInBrowserOpened = false;
    std::optional<QString> m_driveError;
    Phase m_phase = Phase::idle;
    std::optional<RunProgress> m_progress;
    QList<ProjectReport> m_reports;
    bool m_reportSaved = false;
    std::optional<QString> m_message;
    bool m_logCopied = false;
    bool m_watchEnabled = false;
    QString m_watchPath;
    QList<WatchItem> m_watchSettling;
    QList<WatchItem> m_watchQueued;
    std::optional<WatchItem> m_watchCurrent;
    std::optional<QString> m_watchNotice;
    bool m_openAtLogin = false;
    std::optional<QString> m_loginNotice;

    std::shared_ptr<RunLog> m_log;
    std::shared_ptr<CancelFlag> m_cancelFlag;
    std::shared_ptr<CancelFlag> m_signInCancel;
    std::optional<int> m_activity;
    std::shared_ptr<DriveEngine> m_engine;
    bool m_isWatchRun = false;
    // Whether the current run was to upload its archives, for the projects it never started.
    bool m_runUploads = false;
    std::unique_ptr<SettleTracker> m_tracker;
    WatchQueue m_queue;
    QTimer* m_watchTimer = nullptr;
    bool m_looking = false;
    std::shared_ptr<TaskLife> m_life;
    // Stopped when the run under way is given up on; each run gets a new one.
    std::shared_ptr<TaskLife> m_runLife;
    // What the combined report of the run under way needs should the run be given up on: its projects
    // with their output folders (a manual run's selected projects until its jobs are made, then its jobs;
    // a watch run's current item as one), and a watch run's output folder, which takes every report.
    QList<ArchiveJob> m_runJobs;
    QUrl m_runOutput;
    int m_holds = 0;
    QList<std::function<void(AppState&)>> m_heldSteps;
    bool m_ending = false;
    // Runs a step queued by background work now, or keeps it while a hold is in place.
    void deliver(std::function<void(AppState&)> step);
};

} // namespace quillfen
