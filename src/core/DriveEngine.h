#pragma once

#include "Error.h"
#include "Log.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quillfen {

// One run of the transfer engine as a child process. Both output streams are read line by line while the
// child runs and handed to the line callback one line at a time. Made for one call and run once.
class EngineProcess {
public:
    using LineHandler = std::function<void(const QString& line)>;

    // The child runs `executable` with `arguments`, passed one by one without a shell. It inherits this
    // process's environment and current folder; `environment` adds or replaces variables for the child
    // alone (values that must not show up in the process list).
    EngineProcess(QString executable, QStringList arguments, QHash<QString, QString> environment = {});

    // Runs the child to its end and returns its exit status (the signal number when a signal ended it).
    // Throws CancelledError when `cancel` is set at the end, even if the child ended by itself, and a
    // FileError when the child cannot be started. `onLine` runs on a reader thread, never two at once.
    int run(const std::shared_ptr<CancelFlag>& cancel = nullptr, LineHandler onLine = nullptr);

    // Every line of both streams in delivery order; read after run() has returned.
    const QStringList& output() const { return m_output; }

private:
    void deliver(const QByteArray& bytes);
    void readStream(int fd);

    QString m_executable;
    QStringList m_arguments;
    QHash<QString, QString> m_environment;
    QStringList m_output;
    std::mutex m_lock;
    LineHandler m_onLine;
    std::exception_ptr m_handlerError;
};

// One folder on Google Drive.
struct DriveFolder {
    QString id;
    QString name;

    bool operator==(const DriveFolder&) const = default;
};

// One statistics line of a copy.
struct UploadProgress {
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    std::optional<QString> currentFile;
    double speed = 0;
};

struct UploadResult {
    std::optional<QString> folderID;
    std::optional<QString> link;
    bool verified = false;
    QString verifyMessage;
};

// The Drive engine's one error type; description() is the text reports and views show.
class EngineError : public Error {
public:
    enum class Case { failed, missingEngine, notSignedIn };

    static EngineError failed(const QString& message);
    static EngineError missingEngine();
    static EngineError notSignedIn();

    Case errorCase() const { return m_case; }
    // The payload of `failed` (empty for the other cases).
    QString message() const { return m_case == Case::failed ? description() : QString(); }

    static QString caseName(Case value);

private:
    EngineError(Case value, QString text);
    Case m_case;
};

// The facade over the transfer engine: sign-in, configuration, folder listing, upload and its check.
class DriveEngine {
public:
    using URLHandler = std::function<void(const QUrl& address)>;
    using ProgressHandler = std::function<void(const UploadProgress& progress)>;

    // The engine remote, also the section name of the configuration file.
    static inline const QString remote = QStringLiteral("quillfen");
    static inline const QString driveWebAddress = QStringLiteral("https://drive.google.com");
    static inline const QString signInPageName = QStringLiteral("quillfen-signin.html");

    // The page the engine shows in the browser when the sign-in ends, in the engine's template syntax.
    static inline const QString signInPage = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Quillfen</title>\n"
        "<style>body{margin:0;font:15px system-ui,-apple-system,sans-serif;background:#f5f5f7;color:#1d1d1f;"
        "display:flex;align-items:center;justify-content:center;min-height:100vh}"
        ".card{background:#fff;border-radius:16px;padding:36px 44px;box-shadow:0 8px 30px rgba(0,0,0,.08);"
        "text-align:center}h1{font-size:22px;margin:0 0 8px}p{color:#6e6e73;margin:0}</style></head>\n"
        "<body><div class=\"card\">{{if .OK}}<h1>You're signed in</h1>"
        "<p>You can close this tab and go back to Quillfen.</p>{{else}}<h1>Sign-in did not work</h1>"
        "<p>{{.Name}} {{.Description}}</p><p>Go back to Quillfen and try again.</p>{{end}}</div></body>"
        "</html>\n");

    // "engine/rclone" inside the resource folder <prefix>/share/quillfen beside <prefix>/bin.
    static QString defaultEnginePath();
    // "Quillfen/engine.conf" inside the user's data folder.
    static QString defaultConfigPath();

    explicit DriveEngine(QString enginePath = defaultEnginePath(), QString configPath = defaultConfigPath(),
                         std::shared_ptr<RunLog> log = nullptr);

    QString enginePath() const { return m_enginePath; }
    QString configPath() const { return m_configPath; }
    std::shared_ptr<RunLog> log() const { return m_log; }
    void setLog(std::shared_ptr<RunLog> log) { m_log = std::move(log); }

    bool hasEngine() const;
    bool isSignedIn() const;

    // Blocks until the engine ends; call it on a background task. `openURL` runs on a reader thread.
    void signIn(const std::optional<QString>& clientID, const std::optional<QString>& clientSecret,
                const std::shared_ptr<CancelFlag>& cancel, const URLHandler& openURL);
    void signOut();

    static std::optional<QString> extractToken(const QString& output);
    void writeConfig(const QString& token, const std::optional<QString>& clientID,
                     const std::optional<QString>& clientSecret);

    // The folders directly inside the folder with ID `in` (the root of My Drive when none or empty).
    QList<DriveFolder> listFolders(const std::optional<QString>& in,
                                   const std::shared_ptr<CancelFlag>& cancel);
    static QList<DriveFolder> parseFolders(const QString& text);
    static std::optional<QString> folderID(const QString& fromLink);
    static QString folderLink(const QString& id);

    // Copies the zip file or archive folder at `localPath` into a folder `folderName` inside the Drive
    // folder `parentID`, then checks it. Blocks; `progress` runs on an engine reader thread.
    UploadResult upload(const QString& localPath, const QString& folderName, const QString& parentID,
                        const std::shared_ptr<CancelFlag>& cancel, const ProgressHandler& progress);

    // The most telling error line of a run's output, masked.
    static QString lastError(const QStringList& lines);

private:
    void addLog(const QString& text) const;

    QString m_enginePath;
    QString m_configPath;
    std::shared_ptr<RunLog> m_log;
};

} // namespace quillfen
