#include "Zipper.h"

#include "ChildProcess.h"
#include "Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfen::Zipper {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Collects everything the child writes on its error output while it runs, so a talkative failure can
// never fill the pipe and stall the child.
class ErrorReader {
public:
    explicit ErrorReader(int fd)
        : m_fd(fd)
        , m_thread([this] { run(); }) {}
    ErrorReader(const ErrorReader&) = delete;
    ErrorReader& operator=(const ErrorReader&) = delete;
    ~ErrorReader() { finish(); }

    // Returns once the child and anything it started have closed their end of the pipe.
    QByteArray finish() {
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return m_text;
    }

private:
    void run() {
        char buffer[16384];
        for (;;) {
            const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
            if (got > 0)
                m_text.append(buffer, got);
            else if (got == 0 || errno != EINTR)
                return;
        }
    }

    int m_fd;
    QByteArray m_text;
    std::thread m_thread;
};

} // namespace

void zip(const QString& folderArgument, const QString& toArgument, const CancelFlag& cancel) {
    // The tool runs in the folder's parent, so relative paths are fixed against this process's working
    // folder first.
    const auto absolute = [](const QString& path) {
        return path.isEmpty() ? path : QDir::current().absoluteFilePath(path);
    };
    const QString folder = absolute(folderArgument);
    const QString to = absolute(toArgument);
    const QByteArray zipPath = native(to);
    struct stat existing;
    if (::lstat(zipPath.constData(), &existing) == 0 && ::unlink(zipPath.constData()) != 0)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't remove"), to);

    // A folder name that starts with "-" would otherwise be read as an option of the tool; zip drops a
    // leading "./" from entry names, so the entries are the same.
    // Split at "/" only: on this system a backslash is an ordinary character of a folder name.
    const QStringList components = PathUtil::components(folder);
    QString name = components.isEmpty() ? folder : components.last();
    if (name.startsWith(QLatin1Char('-')))
        name.prepend(QStringLiteral("./"));
    ChildProcess::Options options;
    options.program = program;
    for (const QString& argument : leadingArguments + QStringList{to, name} + trailingArguments)
        options.arguments.append(native(argument));

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't start"), program);

    options.workingFolder = PathUtil::parent(folder);
    // Quiet, zip writes nothing on its standard output but its error messages ("zip error: Nothing to do!",
    // "zip I/O error: No space left on device"); only warnings go to its error output. Both are taken
    // so a failure always says why.
    options.standardOutput = errorPipe[1];
    options.standardError = errorPipe[1];

    pid_t child = 0;
    try {
        child = ChildProcess::spawn(options);
    } catch (...) {
        ::close(errorPipe[1]);
        ::close(errorPipe[0]);
        throw;
    }
    ::close(errorPipe[1]);

    ErrorReader errorOutput(errorPipe[0]);
    int status = 0;
    for (;;) {
        if (cancel.isCancelled()) {
            ::kill(child, SIGTERM);
            ChildProcess::wait(child);
            errorOutput.finish();
            ::unlink(zipPath.constData());
            throw CancelledError();
        }
        const ChildProcess::WaitResult done = ChildProcess::tryWait(child);
        if (done.ended) {
            status = done.status;
            break;
        }
        if (done.error != 0) {
            // The status is lost (someone else reaped the child), so success cannot be told.
            errorOutput.finish();
            ::unlink(zipPath.constData());
            throw FileError::fromErrno(done.error, QStringLiteral("Couldn't wait for"), program);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(cancelPollMilliseconds));
    }

    const QByteArray text = errorOutput.finish();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The tool may have written an archive without everything in it; a zip lying there under its final
    // name would look complete.
    ::unlink(zipPath.constData());
    throw ZipError(code, QString::fromUtf8(text));
}

} // namespace quillfen::Zipper
