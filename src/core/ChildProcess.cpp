#include "ChildProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillfen::ChildProcess {

namespace {

// Owns the file actions and attributes of one spawn, so every way out destroys what was made.
class SpawnSetup {
public:
    SpawnSetup() {
        m_actionsReady = ::posix_spawn_file_actions_init(&m_actions) == 0;
        m_attributesReady = ::posix_spawnattr_init(&m_attributes) == 0;
    }
    ~SpawnSetup() {
        if (m_actionsReady)
            ::posix_spawn_file_actions_destroy(&m_actions);
        if (m_attributesReady)
            ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool ready() const { return m_actionsReady && m_attributesReady; }
    posix_spawn_file_actions_t* actions() { return &m_actions; }
    posix_spawnattr_t* attributes() { return &m_attributes; }

private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    bool m_actionsReady = false;
    bool m_attributesReady = false;
};

int addStream(posix_spawn_file_actions_t* actions, const std::optional<int>& from, int stream, int nullMode) {
    if (from)
        return ::posix_spawn_file_actions_adddup2(actions, *from, stream);
    return ::posix_spawn_file_actions_addopen(actions, stream, "/dev/null", nullMode, 0);
}

// This process's environment with the given variables added or replaced; names compare exactly.
QByteArrayList mergedEnvironment(const QHash<QString, QString>& extra) {
    QByteArrayList merged;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray item(*entry);
        const qsizetype equals = item.indexOf('=');
        const QString name = QString::fromLocal8Bit(equals < 0 ? item : item.left(equals));
        if (!extra.contains(name))
            merged.append(item);
    }
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        merged.append(it.key().toLocal8Bit() + '=' + it.value().toUtf8());
    return merged;
}

WaitResult waitWith(pid_t child, int flags) {
    WaitResult result;
    for (;;) {
        const pid_t done = ::waitpid(child, &result.status, flags);
        if (done == child) {
            result.ended = true;
            return result;
        }
        if (done == 0) // only without blocking: still running
            return WaitResult{};
        if (errno != EINTR) {
            result.error = errno;
            result.status = 0;
            return result;
        }
    }
}

} // namespace

ArgumentVector::ArgumentVector(QByteArrayList strings)
    : m_strings(std::move(strings)) {
    m_pointers.reserve(size_t(m_strings.size()) + 1);
    for (QByteArray& string : m_strings)
        m_pointers.push_back(string.data());
    m_pointers.push_back(nullptr);
}

pid_t spawn(const Options& options) {
    const QByteArray path = QFile::encodeName(options.program);
    const ArgumentVector argv(QByteArrayList{path} + options.arguments);
    std::optional<ArgumentVector> environment;
    if (!options.environment.isEmpty())
        environment.emplace(mergedEnvironment(options.environment));
    const QByteArray workingFolder = QFile::encodeName(options.workingFolder.value_or(QString()));

    SpawnSetup setup;
    int code = setup.ready() ? 0 : ENOMEM;
    posix_spawn_file_actions_t* actions = setup.actions();
    if (code == 0)
        code = addStream(actions, options.standardInput, STDIN_FILENO, O_RDONLY);
    if (code == 0)
        code = addStream(actions, options.standardOutput, STDOUT_FILENO, O_WRONLY);
    if (code == 0)
        code = addStream(actions, options.standardError, STDERR_FILENO, O_WRONLY);
    if (code == 0 && options.passed)
        code = ::posix_spawn_file_actions_adddup2(actions, options.passed->descriptor, options.passed->as);
    if (code == 0 && options.workingFolder)
        code = ::posix_spawn_file_actions_addchdir_np(actions, workingFolder.constData());

    short flags = 0;
    if (code == 0 && options.defaultSignals) {
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        sigset_t noMask;
        sigemptyset(&noMask);
        code = ::posix_spawnattr_setsigdefault(setup.attributes(), &defaults);
        if (code == 0)
            code = ::posix_spawnattr_setsigmask(setup.attributes(), &noMask);
        flags |= POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    }
    if (options.newSession)
        flags |= POSIX_SPAWN_SETSID;
    if (code == 0 && flags != 0)
        code = ::posix_spawnattr_setflags(setup.attributes(), flags);

    pid_t child = -1;
    if (code == 0)
        code = ::posix_spawn(&child, path.constData(), actions, flags != 0 ? setup.attributes() : nullptr,
                             argv.data(), environment ? environment->data() : environ);
    if (code != 0)
        throw FileError::fromErrno(code, QStringLiteral("Couldn't start"), options.program);
    return child;
}

WaitResult wait(pid_t child) {
    return waitWith(child, 0);
}

WaitResult tryWait(pid_t child) {
    return waitWith(child, WNOHANG);
}

} // namespace quillfen::ChildProcess
