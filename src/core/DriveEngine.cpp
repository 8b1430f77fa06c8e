/*
 * Runs the Drive engine as a child process and turns its output into Drive operations.
 * EngineProcess starts one engine command, reads its standard output and standard error on two
 * reader threads, keeps every line, and passes each line to an optional handler while it polls for
 * exit or a cancel. DriveEngine builds those commands: signIn writes the config file that
 * isSignedIn later reads, and listFolders and upload refuse to run until that file looks signed
 * in. An upload runs a copy, then a check, then a folder listing to find the new folder's link,
 * and lastError turns an engine's output into one masked message.
 */
#include "DriveEngine.h"

#include "ChildProcess.h"
#include "Paths.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfen {

// ---------------------------------------------------------------------------------------------------------
// EngineProcess

namespace {

// Sets the descriptor to -1 after closing it, so a second call on the same variable does nothing;
// run closes the write ends early and again inside finishReaders.
void closeQuietly(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

// The environment holds extra variables for the child alone; an empty hash leaves the child this
// process's environment as it is.
EngineProcess::EngineProcess(QString executable, QStringList arguments, QHash<QString, QString> environment)
    : m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
    , m_environment(std::move(environment)) {}

// Both reader threads call this, so the lock keeps m_output and the handler serialised; lines from
// the two streams land in m_output in arrival order, not grouped by stream. After a handler has
// thrown once it is not called again, but later lines are still recorded.
void EngineProcess::deliver(const QByteArray& bytes) {
    // fromUtf8 replaces every invalid sequence with U+FFFD and never fails; carriage returns stay.
    QString line = QString::fromUtf8(bytes);
    std::lock_guard guard(m_lock);
    m_output.append(line);
    if (m_onLine && !m_handlerError) {
        try {
            m_onLine(line);
        } catch (...) {
            // A throwing callback must not take the reader thread down; run() rethrows it at the end.
            m_handlerError = std::current_exception();
        }
    }
}

// Splits the stream into lines at each line feed and drops the feed itself. For example, reading
// "ab\ncd" delivers "ab" and keeps "cd" with searchFrom 2; reading "e\n" next makes "cde\n", the
// search starts at 2, finds the feed at 3 and delivers "cde".
void EngineProcess::readStream(int fd) {
    QByteArray buffer;
    qsizetype searchFrom = 0; // no line feed before this offset, so huge lines are not scanned again
    char chunk[65536];
    for (;;) {
        // A read error other than EINTR ends the loop the same way end of file does.
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        buffer.append(chunk, count);
        qsizetype start = 0;
        for (;;) {
            // New bytes begin at searchFrom, and after a line is taken the search goes on from its
            // end, whichever is later.
            const qsizetype end = buffer.indexOf('\n', std::max(start, searchFrom));
            if (end < 0)
                break;
            deliver(buffer.mid(start, end - start));
            start = end + 1;
        }
        if (start > 0)
            buffer.remove(0, start);
        // What is left holds no line feed, so the next search can start past it.
        searchFrom = buffer.size();
    }
    // A last line with no line feed is still delivered at end of file; an empty remainder is not.
    if (!buffer.isEmpty())
        deliver(buffer);
}

// Sets up pipes and readers, starts the child, polls for its end or a cancel, joins the readers,
// and only then decides the outcome. It returns the exit code, or the signal number when a signal
// ended the child, so exit(3) gives 3 and a SIGTERM death gives 15. Once the flag is set it throws
// CancelledError, even when the child had already ended, and a handler's exception wins over the
// status.
int EngineProcess::run(const std::shared_ptr<CancelFlag>& cancel, LineHandler onLine) {
    m_onLine = std::move(onLine);

    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    // O_CLOEXEC keeps these ends out of any other program this process starts; the child gets its
    // copies through spawn's descriptor joining instead.
    if (::pipe2(outPipe, O_CLOEXEC) != 0)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't start"), m_executable);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        closeQuietly(outPipe[0]);
        closeQuietly(outPipe[1]);
        throw FileError::fromErrno(code, QStringLiteral("Couldn't start"), m_executable);
    }

    // Readers first, standard output then standard error, so no early line is missed.
    std::thread outReader([this, fd = outPipe[0]] { readStream(fd); });
    std::thread errReader([this, fd = errPipe[0]] { readStream(fd); });

    // Closing our write ends ends both readers once the child (if any) has let go of its copies.
    auto finishReaders = [&] {
        closeQuietly(outPipe[1]);
        closeQuietly(errPipe[1]);
        outReader.join();
        errReader.join();
        // The read ends are closed only after both readers have been joined, since those threads
        // read from them until then.
        closeQuietly(outPipe[0]);
        closeQuietly(errPipe[0]);
    };

    ChildProcess::Options options;
    options.program = m_executable;
    // Every argument is passed to the engine as UTF-8.
    for (const QString& argument : m_arguments)
        options.arguments.append(argument.toUtf8());
    options.environment = m_environment;
    options.standardOutput = outPipe[1];
    options.standardError = errPipe[1];
    pid_t pid = -1;
    try {
        pid = ChildProcess::spawn(options);
    } catch (...) {
        // The child was never started, so closing the write ends lets both readers end at once.
        // They must be joined before the rethrow, because destroying a joinable std::thread calls
        // std::terminate.
        finishReaders();
        throw;
    }
    // The child holds its own copies, so from here on the readers see end of file only once the
    // child and anything that inherited its ends have let go of them.
    closeQuietly(outPipe[1]);
    closeQuietly(errPipe[1]);

    int status = 0;
    bool reaped = false;
    // Polls every 100 ms. A wait that ends or fails stops the loop with the status the result
    // carries, and the child counts as reaped either way.
    for (;;) {
        const ChildProcess::WaitResult done = ChildProcess::tryWait(pid);
        if (done.ended || done.error != 0) {
            status = done.status;
            reaped = true;
            break;
        }
        if (cancel && cancel->isCancelled()) {
            ::kill(pid, SIGTERM);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!reaped)
        status = ChildProcess::wait(pid).status;
    finishReaders();

    // Checked after the readers are joined, so every line was delivered before CancelledError is
    // thrown.
    if (cancel && cancel->isCancelled())
        throw CancelledError();
    // A handler's exception is rethrown only after the child has ended and both readers are
    // joined, so no thread is left running.
    if (m_handlerError)
        std::rethrow_exception(m_handlerError);
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

// ---------------------------------------------------------------------------------------------------------
// EngineError

EngineError::EngineError(Case value, QString text)
    : Error(std::move(text))
    , m_case(value) {}

// The general error; its text is shown to the user as it stands.
EngineError EngineError::failed(const QString& message) {
    return EngineError(Case::failed, message);
}

// Raised before any engine command runs when the engine file is missing or not executable (see
// hasEngine).
EngineError EngineError::missingEngine() {
    return EngineError(Case::missingEngine,
                       QStringLiteral("The engine is missing from the app. Please reinstall Quillfen."));
}

// Raised when the config file does not look signed in (see isSignedIn).
EngineError EngineError::notSignedIn() {
    return EngineError(Case::notSignedIn, QStringLiteral("Not signed in to Google Drive."));
}

// A fixed identifier for each case; a value outside the enumeration gives an empty string.
QString EngineError::caseName(Case value) {
    switch (value) {
    case Case::failed:
        return QStringLiteral("failed");
    case Case::missingEngine:
        return QStringLiteral("missingEngine");
    case Case::notSignedIn:
        return QStringLiteral("notSignedIn");
    }
    return {};
}

// ---------------------------------------------------------------------------------------------------------
// DriveEngine: object, configuration, sign-in

namespace {

// Only lines starting with '{' are parsed, so the engine's plain text lines are skipped without a
// parse. A parse error or a JSON value that is not an object gives no value.
std::optional<QJsonObject> jsonObjectLine(const QString& line) {
    if (!line.startsWith(QLatin1Char('{')))
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A missing member or one of another JSON type gives no value; a number is never turned into text.
std::optional<QString> stringMember(const QJsonObject& object, const QString& key) {
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool nonEmpty(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

// Writes owner-only from the first byte on: the temporary file is created 0600 by mkstemp, its mode and
// owner are confirmed before anything is written, and it replaces the old file in one rename.
void writePrivateFile(const QString& path, const QByteArray& bytes) {
    const QString folder = PathUtil::parent(path);
    // The temporary name sits in the target's own folder and starts with a dot, so the final
    // rename stays on one file system.
    QByteArray temporary = QFile::encodeName(folder + QStringLiteral("/.") + PathUtil::lastComponent(path) +
                                             QStringLiteral(".XXXXXX"));
    // mkostemp replaces the six X characters with a name of its own and creates the file
    // exclusively.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't write"), path);
    // Closes the descriptor and removes the temporary file, then returns the error for the caller
    // to throw.
    auto fail = [&](int code, const QString& what) {
        ::close(fd);
        ::unlink(temporary.constData());
        return FileError::fromErrno(code, what, path);
    };
    if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
        throw fail(errno, QStringLiteral("Couldn't restrict access to"));
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw fail(errno, QStringLiteral("Couldn't restrict access to"));
    // The mode must be exactly 0600 and the owner this process's effective user; anything else
    // counts as a failure to restrict access, with EPERM.
    if ((info.st_mode & 07777) != (S_IRUSR | S_IWUSR) || info.st_uid != ::geteuid())
        throw fail(EPERM, QStringLiteral("Couldn't restrict access to"));
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw fail(errno, QStringLiteral("Couldn't write"));
        written += count;
    }
    // The bytes are synced before the rename, so the new name never points at a file whose
    // contents have not reached the disk.
    if (::fsync(fd) != 0)
        throw fail(errno, QStringLiteral("Couldn't write"));
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw FileError::fromErrno(code, QStringLiteral("Couldn't write"), path);
    }
    // The rename replaces the target in one step; when it fails, the old file stays and the
    // temporary file is removed.
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0) {
        const int code = errno;
        ::unlink(temporary.constData());
        throw FileError::fromErrno(code, QStringLiteral("Couldn't write"), path);
    }
}

// The temporary folder is usually shared with other users, and the page has a fixed name there. A saved
// file would follow a link planted at that name and replace whatever it points to; a rename replaces the
// name itself, and fails where another user owns it.
bool writeTextAtomically(const QString& path, const QString& text) {
    // A failure to write the page is not an error here: signIn then runs without a page template.
    try {
        writePrivateFile(path, text.toUtf8());
        return true;
    } catch (const FileError&) {
        return false;
    }
}

} // namespace

QString DriveEngine::defaultEnginePath() {
    // The executable lives in <prefix>/bin; the resources in <prefix>/share/quillfen.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    // For example, an executable at /opt/q/bin/quillfen gives /opt/q/share/quillfen/engine/rclone.
    const QString prefix = PathUtil::parent(PathUtil::parent(executable));
    return PathUtil::join(prefix, QStringLiteral("share/quillfen/engine/rclone"));
}

QString DriveEngine::defaultConfigPath() {
    // The config file lives in a Quillfen folder under the user's generic data location;
    // writeConfig creates that folder when it is missing.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Quillfen/engine.conf");
}

DriveEngine::DriveEngine(QString enginePath, QString configPath, std::shared_ptr<RunLog> log)
    : m_enginePath(std::move(enginePath))
    , m_configPath(std::move(configPath))
    , m_log(std::move(log)) {}

// Every line is masked before it reaches the log; without a log nothing is recorded.
void DriveEngine::addLog(const QString& text) const {
    if (m_log)
        m_log->add(Secrets::mask(text));
}

// A file that exists but is not executable counts as missing, so signIn and upload throw
// missingEngine.
bool DriveEngine::hasEngine() const {
    const QFileInfo info(m_enginePath);
    return info.isFile() && info.isExecutable();
}

// Judged from the text alone: the file must contain both "[quillfen]" and "refresh_token". The
// token is never tried, so an expired one still counts as signed in, while a read error or invalid
// UTF-8 counts as signed out.
bool DriveEngine::isSignedIn() const {
    QFile file(m_configPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    return text.contains(QStringLiteral("[quillfen]")) && text.contains(QStringLiteral("refresh_token"));
}

// Runs the engine's authorize command, opens the loopback address it prints, and stores the token
// it returns in the config file. A run that exits 0 without a usable token still fails with the
// engine's last error, and a cancel throws CancelledError from run.
void DriveEngine::signIn(const std::optional<QString>& clientID, const std::optional<QString>& clientSecret,
                         const std::shared_ptr<CancelFlag>& cancel, const URLHandler& openURL) {
    if (!hasEngine())
        throw EngineError::missingEngine();

    QStringList arguments{QStringLiteral("authorize"), QStringLiteral("drive")};
    // The engine reads the client from its environment as well as from the command line. The command
    // line is visible to every local user in the process list; the environment is not.
    QHash<QString, QString> environment;
    // The client is passed only when both ID and secret are non-empty; otherwise the engine uses
    // its own.
    if (nonEmpty(clientID) && nonEmpty(clientSecret)) {
        environment.insert(QStringLiteral("RCLONE_DRIVE_CLIENT_ID"), *clientID);
        environment.insert(QStringLiteral("RCLONE_DRIVE_CLIENT_SECRET"), *clientSecret);
    }
    arguments << QStringLiteral("--auth-no-open-browser");

    // The page gets a fixed name in the temporary folder; when it cannot be written, "--template"
    // is left out and the engine's own page shows.
    const QString page = QDir::tempPath() + QLatin1Char('/') + signInPageName;
    QStringList templateArguments;
    if (writeTextAtomically(page, signInPage))
        templateArguments << QStringLiteral("--template") << page;
    // The config path comes last, after any template arguments, so the retry below can drop the
    // template and keep it.
    const QStringList tail{QStringLiteral("--config"), m_configPath};

    addLog(QStringLiteral("Engine: starting Google sign-in"));

    bool opened = false;
    // Matches the loopback address the engine prints for the browser, port and state included.
    static const QRegularExpression addressPattern(
        QStringLiteral("http://127\\.0\\.0\\.1:[0-9]+/auth\\?state=\\S+"),
        QRegularExpression::UseUnicodePropertiesOption);
    auto onLine = [&](const QString& line) {
        // The lambda captures `opened` by reference, so only the first valid address opens a
        // browser, even across the retry run.
        if (opened)
            return;
        const QRegularExpressionMatch match = addressPattern.match(line);
        if (!match.hasMatch())
            return;
        // StrictMode makes a malformed address invalid, and the line is then ignored.
        const QUrl address(match.captured(0), QUrl::StrictMode);
        if (!address.isValid())
            return;
        opened = true;
        // Whether a browser opens is for the caller to find out and log; the engine only has the address.
        addLog(QStringLiteral("Engine: Google sign-in page ready"));
        if (openURL)
            openURL(address);
    };

    // Held by pointer so the retry below can replace the finished process object.
    auto process =
        std::make_unique<EngineProcess>(m_enginePath, arguments + templateArguments + tail, environment);
    int status = process->run(cancel, onLine);
    // Engines before 1.62 refuse "--template" before doing anything else; their own page then shows.
    if (status != 0 && !templateArguments.isEmpty() &&
        process->output().join(QLatin1Char('\n')).contains(QStringLiteral("unknown flag: --template"))) {
        process = std::make_unique<EngineProcess>(m_enginePath, arguments + tail, environment);
        status = process->run(cancel, onLine);
    }

    // This is the output of whichever run happened last.
    const QStringList& lines = process->output();
    if (status == 0) {
        if (const auto token = extractToken(lines.join(QLatin1Char('\n')))) {
            // A write failure here throws FileError out of signIn, even though the engine
            // finished.
            writeConfig(*token, clientID, clientSecret);
            addLog(QStringLiteral("Engine: signed in to Google Drive"));
            return;
        }
    }
    const QString reason = lastError(lines);
    addLog(QStringLiteral("Engine: sign-in failed: ") + reason);
    throw EngineError::failed(QStringLiteral("Google sign-in did not finish. ") + reason);
}

// Removing the config makes isSignedIn false at once; a failure to remove it is not reported.
void DriveEngine::signOut() {
    QFile::remove(m_configPath);
    addLog(QStringLiteral("Engine: signed out of Google Drive"));
}

// Two forms are accepted. When both markers are present, the first line between them that starts
// with '{', or is base64 of a JSON object, is returned; if none qualifies there is no fallback.
// Without the markers, the first line that starts with '{' and contains "access_token" is
// returned.
std::optional<QString> DriveEngine::extractToken(const QString& output) {
    const QString open = QStringLiteral("--->");
    const qsizetype start = output.indexOf(open);
    if (start >= 0) {
        const qsizetype end = output.indexOf(QStringLiteral("<---"), start + open.size());
        if (end >= 0) {
            // Both streams arrive merged, so the engine's log lines can land inside the paste block; the
            // token is the line there that is JSON, or base64 of a JSON object.
            const QStringList inside =
                output.mid(start + open.size(), end - start - open.size()).split(QLatin1Char('\n'));
            for (const QString& line : inside) {
                const QString token = line.trimmed();
                if (token.startsWith(QLatin1Char('{')))
                    return token;
                const auto decoded =
                    QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
                if (!token.isEmpty() && decoded && QJsonDocument::fromJson(*decoded).isObject())
                    return token;
            }
            return std::nullopt;
        }
    }
    const QStringList pieces = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& piece : pieces) {
        qsizetype from = 0;
        qsizetype to = piece.size();
        // Only spaces and tabs are trimmed, so a line ending in a carriage return keeps it.
        while (from < to && (piece[from] == QLatin1Char(' ') || piece[from] == QLatin1Char('\t')))
            ++from;
        while (to > from && (piece[to - 1] == QLatin1Char(' ') || piece[to - 1] == QLatin1Char('\t')))
            --to;
        const QString trimmed = piece.mid(from, to - from);
        if (trimmed.startsWith(QLatin1Char('{')) && trimmed.contains(QStringLiteral("access_token")))
            return trimmed;
    }
    return std::nullopt;
}

// A token that is not raw JSON but is base64 of an object with a string "token" member is stored
// as that inner string; any other token is stored as given. The config then holds one [quillfen]
// section of the drive type, with the client only when it is non-empty.
void DriveEngine::writeConfig(const QString& token, const std::optional<QString>& clientID,
                              const std::optional<QString>& clientSecret) {
    QString value = token;
    if (!token.startsWith(QLatin1Char('{'))) {
        // The pattern allows only the base64 alphabet with at most two '=' at the end, checked
        // before any decode is tried.
        static const QRegularExpression base64(QStringLiteral("^[A-Za-z0-9+/]*={0,2}$"));
        if (base64.match(token).hasMatch()) {
            const auto decoded =
                QByteArray::fromBase64Encoding(token.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (decoded) {
                const QJsonDocument document = QJsonDocument::fromJson(*decoded);
                if (document.isObject()) {
                    const QJsonValue inner = document.object().value(QStringLiteral("token"));
                    if (inner.isString())
                        value = inner.toString();
                }
            }
        }
    }

    QString text = QStringLiteral("[quillfen]\ntype = drive\nscope = drive\n");
    if (nonEmpty(clientID))
        text += QStringLiteral("client_id = ") + *clientID + QLatin1Char('\n');
    if (nonEmpty(clientSecret))
        text += QStringLiteral("client_secret = ") + *clientSecret + QLatin1Char('\n');
    text += QStringLiteral("token = ") + value + QLatin1Char('\n');

    const QString folder = PathUtil::parent(m_configPath);
    // errno may still be 0 after mkpath fails, so EACCES is reported in its place.
    if (!QDir().mkpath(folder))
        throw FileError::fromErrno(errno ? errno : EACCES, QStringLiteral("Couldn't create the folder"),
                                   folder);
    // Written owner-only through the temporary-file-and-rename path, since the file holds the
    // token and any client secret.
    writePrivateFile(m_configPath, text.toUtf8());
}

// ---------------------------------------------------------------------------------------------------------
// Folders and links

QList<DriveFolder> DriveEngine::listFolders(const std::optional<QString>& in,
                                            const std::shared_ptr<CancelFlag>& cancel) {
    // Lists only folders, as JSON, using the configured remote. Throws notSignedIn before the
    // engine starts, and throws failed on a nonzero exit.
    if (!isSignedIn())
        throw EngineError::notSignedIn();
    QStringList arguments{QStringLiteral("lsjson"),
                          remote + QLatin1Char(':'),
                          QStringLiteral("--dirs-only"),
                          QStringLiteral("--no-modtime"),
                          QStringLiteral("--no-mimetype"),
                          QStringLiteral("--config"),
                          m_configPath};
    // With an ID, the listing is of that folder's children; without one, of the top of the Drive.
    if (nonEmpty(in))
        arguments << QStringLiteral("--drive-root-folder-id") << *in;

    QString collected;
    EngineProcess process(m_enginePath, arguments);
    // The kept text goes to parseFolders, which starts reading at the first '['; lines beginning
    // with "20" are left out of it.
    const int status = process.run(cancel, [&collected](const QString& line) {
        if (line.startsWith(QStringLiteral("20")))
            return;
        collected += line;
        collected += QLatin1Char('\n');
    });
    if (status != 0)
        throw EngineError::failed(QStringLiteral("Could not list Drive folders. ") +
                                  lastError(process.output()));
    return parseFolders(collected);
}

// Returns an empty list when there is no '[', the JSON is invalid, or any element is not an
// object. An element without a string "Name" is skipped, and the ID falls back from "ID" to "Path"
// to the name itself.
QList<DriveFolder> DriveEngine::parseFolders(const QString& text) {
    const qsizetype start = text.indexOf(QLatin1Char('['));
    if (start < 0)
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.mid(start).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return {};
    const QJsonArray array = document.array();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return {};
    }

    QList<DriveFolder> folders;
    for (const QJsonValue& element : array) {
        const QJsonObject object = element.toObject();
        const auto name = stringMember(object, QStringLiteral("Name"));
        if (!name)
            continue;
        QString id = *name;
        if (const auto byID = stringMember(object, QStringLiteral("ID")))
            id = *byID;
        else if (const auto byPath = stringMember(object, QStringLiteral("Path")))
            id = *byPath;
        folders.append(DriveFolder{id, *name});
    }

    // The file manager's order: case set aside first, runs of digits compared by value.
    const QCollator collator = PathUtil::localizedStandardCollator();
    // A stable sort, so folders whose names compare equal keep the engine's order.
    std::stable_sort(folders.begin(), folders.end(), [&collator](const DriveFolder& a, const DriveFolder& b) {
        return collator.compare(a.name, b.name) < 0;
    });
    return folders;
}

// Accepts a link with "/folders/<id>", a link with "id=<id>" in its query, or a bare ID, each at
// least 10 characters of letters, digits, '_' or '-'. For example,
// ".../drive/folders/AbCdEfGhIj12?usp=sharing" gives "AbCdEfGhIj12", since '?' ends the match. The
// path form is tried first; blank or other text gives no value.
std::optional<QString> DriveEngine::folderID(const QString& fromLink) {
    const QString text = fromLink.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression inPath(QStringLiteral("/folders/([A-Za-z0-9_-]{10,})"));
    static const QRegularExpression inQuery(QStringLiteral("[?&]id=([A-Za-z0-9_-]{10,})"));
    static const QRegularExpression bare(QStringLiteral("^[A-Za-z0-9_-]{10,}$"));
    if (const auto match = inPath.match(text); match.hasMatch())
        return match.captured(1);
    if (const auto match = inQuery.match(text); match.hasMatch())
        return match.captured(1);
    if (bare.match(text).hasMatch())
        return text;
    return std::nullopt;
}

// Builds the web address for a folder ID, the inverse of the path form that folderID reads.
QString DriveEngine::folderLink(const QString& id) {
    return driveWebAddress + QStringLiteral("/drive/folders/") + id;
}

// ---------------------------------------------------------------------------------------------------------
// Upload and check

namespace {

// A value that is not a number gives 0, and fractions are cut off: 12.9 gives 12, NaN or infinity
// gives 0, and 1e30 is clamped to 9.2e18.
qint64 wholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return 0;
    const double number = std::trunc(value.toDouble());
    if (!std::isfinite(number))
        return 0;
    // Beyond the range of qint64 the conversion is undefined; such counts are nonsense anyway.
    constexpr double limit = 9.2e18;
    return qint64(std::clamp(number, -limit, limit));
}

// Reads one of the engine's periodic stats objects. Missing fields stay 0, only the first file
// being transferred is named, and that name is masked.
UploadProgress progressFrom(const QJsonObject& stats) {
    UploadProgress progress;
    progress.bytes = wholeNumber(stats.value(QStringLiteral("bytes")));
    progress.totalBytes = wholeNumber(stats.value(QStringLiteral("totalBytes")));
    const QJsonValue speed = stats.value(QStringLiteral("speed"));
    progress.speed = speed.isDouble() ? speed.toDouble() : 0;
    const QJsonValue transferring = stats.value(QStringLiteral("transferring"));
    if (transferring.isArray() && !transferring.toArray().isEmpty()) {
        const QJsonValue name = transferring.toArray().first().toObject().value(QStringLiteral("name"));
        if (name.isString())
            progress.currentFile = Secrets::mask(name.toString());
    }
    return progress;
}

// Removes the check list however the upload ends.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() {
        if (!path.isEmpty())
            QFile::remove(path);
    }
};

} // namespace

// Requires the engine and a sign-in, then copies, checks and looks up the new folder's link. A
// copy that fails throws; a check that fails does not throw but is reported through `verified`. A
// cancel during the copy or the check throws CancelledError from run.
UploadResult DriveEngine::upload(const QString& localPath, const QString& folderName, const QString& parentID,
                                 const std::shared_ptr<CancelFlag>& cancel, const ProgressHandler& progress) {
    if (!hasEngine())
        throw EngineError::missingEngine();
    if (!isSignedIn())
        throw EngineError::notSignedIn();
    bool isFolder = false;
    if (!PathUtil::fileExists(localPath, &isFolder))
        throw EngineError::failed(QStringLiteral("Nothing to upload at ") + localPath);

    // The folder name is taken as a path under the remote, whose root is set to parentID, so the
    // folder is created inside that Drive folder.
    const QString target = remote + QLatin1Char(':') + folderName;
    const QStringList tail{QStringLiteral("--config"), m_configPath, QStringLiteral("--drive-root-folder-id"),
                           parentID};
    const QStringList copyArguments = QStringList{QStringLiteral("copy"),
                                                  localPath,
                                                  target,
                                                  QStringLiteral("--drive-chunk-size"),
                                                  QStringLiteral("64M"),
                                                  QStringLiteral("--transfers"),
                                                  QStringLiteral("2"),
                                                  QStringLiteral("--checkers"),
                                                  QStringLiteral("4"),
                                                  QStringLiteral("--retries"),
                                                  QStringLiteral("5"),
                                                  QStringLiteral("--low-level-retries"),
                                                  QStringLiteral("20"),
                                                  QStringLiteral("--use-json-log"),
                                                  QStringLiteral("--log-level"),
                                                  QStringLiteral("INFO"),
                                                  QStringLiteral("--stats"),
                                                  QStringLiteral("1s"),
                                                  QStringLiteral("--stats-log-level"),
                                                  QStringLiteral("NOTICE"),
                                                  QStringLiteral("--exclude"),
                                                  QStringLiteral(".DS_Store")} +
                                      tail;

    addLog(QStringLiteral("Engine: uploading ") + PathUtil::lastComponent(localPath) +
           QStringLiteral(" to Drive folder \"") + folderName + QLatin1Char('"'));

    QStringList errors;
    EngineProcess copy(m_enginePath, copyArguments);
    // Runs on the copy's reader threads under that process's lock, so `errors` is never touched by
    // both threads at once, and it is read only after run returns.
    const int copyStatus = copy.run(cancel, [&](const QString& line) {
        const auto object = jsonObjectLine(line);
        if (!object)
            return;
        const QJsonValue stats = object->value(QStringLiteral("stats"));
        if (stats.isObject()) {
            if (progress)
                progress(progressFrom(stats.toObject()));
            return;
        }
        const auto level = stringMember(*object, QStringLiteral("level"));
        const auto message = stringMember(*object, QStringLiteral("msg"));
        if (!level || !message)
            return;
        if (*level == QStringLiteral("error")) {
            errors.append(*message);
            addLog(QStringLiteral("Engine error: ") + *message);
        } else if (message->contains(QStringLiteral("Copied"))) {
            addLog(QStringLiteral("Engine: ") +
                   stringMember(*object, QStringLiteral("object")).value_or(QString()) + QLatin1Char(' ') +
                   *message);
        }
    });
    if (copyStatus != 0) {
        // The last error-level message is preferred; without one, lastError searches the whole
        // output.
        const QString reason = errors.isEmpty() ? lastError(copy.output()) : Secrets::mask(errors.last());
        throw EngineError::failed(QStringLiteral("Upload failed. ") + reason);
    }

    RemoveOnExit checkList;
    QStringList checkArguments;
    // A one-way check of the whole folder: a file missing on Drive or differing there fails it,
    // while extra files on Drive do not.
    if (isFolder) {
        checkArguments = QStringList{QStringLiteral("check"), localPath, target, QStringLiteral("--one-way"),
                                     QStringLiteral("--use-json-log")} +
                         tail + QStringList{QStringLiteral("--exclude"), QStringLiteral(".DS_Store")};
    } else {
        // A single file is checked by comparing its parent folder with the Drive folder, limited
        // by a list that names only that file; the list gets a random name in the temporary
        // folder.
        const QString listPath = QDir::tempPath() + QStringLiteral("/quillfen-check-") +
                                 QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                                 QStringLiteral(".txt");
        QSaveFile list(listPath);
        const QString fileName = PathUtil::lastComponent(localPath);
        const QByteArray name = fileName.toUtf8();
        if (!list.open(QIODevice::WriteOnly))
            throw FileError(QStringLiteral("Couldn't write “%1”: %2").arg(listPath, list.errorString()), EIO,
                            listPath);
        // Qt 6.4's commit() reports success when its buffered bytes fail to reach the file (a full disk),
        // and an empty list would compare nothing and pass; flushing first makes such a failure show.
        if (list.write(name) != name.size() || !list.flush() || !list.commit())
            throw FileError(QStringLiteral("Couldn't write “%1”: %2").arg(listPath, list.errorString()), EIO,
                            listPath);
        checkList.path = listPath;
        // The engine reads a plain list line that starts with "#" or ";" as a comment and trims spaces
        // around it; the check would then compare nothing and pass. Such a name goes in a raw list.
        const bool rawList = fileName.startsWith(QLatin1Char('#')) || fileName.startsWith(QLatin1Char(';')) ||
                             fileName.trimmed() != fileName;
        checkArguments =
            QStringList{QStringLiteral("check"), PathUtil::parent(localPath), target,
                        QStringLiteral("--one-way"), QStringLiteral("--use-json-log")} +
            tail +
            QStringList{rawList ? QStringLiteral("--files-from-raw") : QStringLiteral("--files-from"),
                        listPath};
    }

    addLog(QStringLiteral("Engine: checking the upload (size and checksum)"));
    EngineProcess check(m_enginePath, checkArguments);
    // Runs without a line handler; its output is read only after it has ended.
    const int checkStatus = check.run(cancel);

    QStringList kept;
    // Keeps only the messages that give the check's counts or name its differences, for the log
    // and the result.
    for (const QString& line : check.output()) {
        const auto object = jsonObjectLine(line);
        if (!object)
            continue;
        const auto message = stringMember(*object, QStringLiteral("msg"));
        if (message &&
            (message->contains(QStringLiteral("matching")) ||
             message->contains(QStringLiteral("differences")) || message->contains(QStringLiteral("not in"))))
            kept.append(*message);
    }
    const QString joined = Secrets::mask(kept.join(QStringLiteral("; ")));
    // Whether the upload checks out depends on the exit status alone; the kept messages are only
    // for display.
    const bool verified = checkStatus == 0;
    addLog(QStringLiteral("Engine: check ") +
           (verified ? QStringLiteral("passed") : QStringLiteral("FAILED")) + QStringLiteral(": ") + joined);

    QList<DriveFolder> folders;
    // Every exception, a cancel included, leaves the list empty, and the result then has no folder
    // ID or link.
    try {
        folders = listFolders(parentID, cancel);
    } catch (...) {
        // Not knowing the new folder's link does not undo a finished upload.
    }
    UploadResult result;
    for (const DriveFolder& folder : folders) {
        // Case counts; the composed and decomposed forms of one name do not.
        if (PathUtil::textEqual(folder.name, folderName)) {
            // The first match in the sorted listing wins when several folders share the name.
            result.folderID = folder.id;
            result.link = folderLink(folder.id);
            break;
        }
    }
    result.verified = verified;
    // The engine's own messages are used when there are any; otherwise a fixed text that follows
    // `verified`.
    if (!joined.isEmpty())
        result.verifyMessage = joined;
    else
        result.verifyMessage =
            verified ? QStringLiteral("All files match") : QStringLiteral("Some files differ");
    return result;
}

// ---------------------------------------------------------------------------------------------------------
// Errors

QString DriveEngine::lastError(const QStringList& lines) {
    if (lines.isEmpty())
        return {};
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        const QString& line = lines[i];
        if (const auto object = jsonObjectLine(line)) {
            const auto message = stringMember(*object, QStringLiteral("msg"));
            const auto level = stringMember(*object, QStringLiteral("level"));
            if (message && level && *level == QStringLiteral("error"))
                return Secrets::mask(*message);
        }
        if (line.contains(QStringLiteral("ERROR")) || line.contains(QStringLiteral("Failed")) ||
            line.contains(QStringLiteral("error")))
            return Secrets::mask(line);
    }
    return Secrets::mask(lines.last());
}

} // namespace quillfen
