#include "ChildProcess.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quillfen::ChildProcess {

namespace {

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

// Sent to a child when this process ends: a tool may still tidy up after itself (rclone does), and a
// cancel stops children the same way.
constexpr int deathSignal = SIGTERM;

// What the child needs, prepared before the fork: between fork and exec nothing may allocate.
struct ChildPlan {
    QByteArray path;
    QByteArray workingFolder;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    pid_t parent = 0;
    int report = -1; // the pipe end a failure to start is written to; exec closes it
    sigset_t callerMask;
    sigset_t childMask; // the caller's, or none with default signals; never blocking the death signal
};

// Makes `source` the child's descriptor `target`, open across exec.
int joinDescriptor(int source, int target) {
    if (source == target) {
        const int flags = ::fcntl(source, F_GETFD);
        if (flags < 0 || ::fcntl(source, F_SETFD, flags & ~FD_CLOEXEC) < 0)
            return errno;
        return 0;
    }
    return ::dup2(source, target) < 0 ? errno : 0;
}

// What the child does between fork and exec. Only async-signal-safe calls: other threads of this
// process may have held locks (the allocator's among them) at the moment of the fork. Returns only on
// failure, with the errno value to report.
int becomeChild(const Options& options, ChildPlan& plan) {
    // The child goes when this process goes, however it ends, so no engine or unzip keeps running
    // without anyone to read or stop it. The kernel sends the signal when the thread that forked ends:
    // each caller starts its child on the thread that waits for it. A parent that died before this line
    // gave the child to another process already.
    if (::prctl(PR_SET_PDEATHSIG, deathSignal) != 0)
        return errno;
    if (::getppid() != plan.parent)
        ::_exit(127);

    // The report pipe moves out of the way of the descriptors the child is given.
    int lowest = 3;
    if (options.passed)
        lowest = std::max(lowest, options.passed->as + 1);
    if (plan.report < lowest) {
        const int moved = ::fcntl(plan.report, F_DUPFD_CLOEXEC, lowest);
        if (moved < 0)
            return errno;
        plan.report = moved;
    }

    // Handlers of this process mean nothing in the child; they could run before exec otherwise.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current;
        if (::sigaction(signal, nullptr, &current) != 0)
            continue;
        const bool handled = (current.sa_flags & SA_SIGINFO) != 0 ||
                             (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN);
        if (handled || (options.defaultSignals && signal == SIGPIPE)) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            ::sigaction(signal, &plain, nullptr);
        }
    }
    if (options.newSession && ::setsid() < 0)
        return errno;

    const std::optional<int>* streams[] = {&options.standardInput, &options.standardOutput,
                                           &options.standardError};
    for (int stream = 0; stream < 3; ++stream) {
        const std::optional<int>& from = *streams[stream];
        int source = from ? *from : ::open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (source < 0)
            return errno;
        if (int error = joinDescriptor(source, stream))
            return error;
        if (!from && source != stream)
            ::close(source);
    }
    if (options.passed)
        if (int error = joinDescriptor(options.passed->descriptor, options.passed->as))
            return error;
    if (options.workingFolder && ::chdir(plan.workingFolder.constData()) != 0)
        return errno;

    ::pthread_sigmask(SIG_SETMASK, &plan.childMask, nullptr);
    ::execve(plan.path.constData(), plan.argv, plan.envp);
    return errno;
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

    ChildPlan plan;
    plan.path = path;
    plan.workingFolder = QFile::encodeName(options.workingFolder.value_or(QString()));
    plan.argv = argv.data();
    plan.envp = environment ? environment->data() : environ;
    plan.parent = ::getpid();

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't start"), options.program);
    plan.report = report[1];

    // Every signal stays blocked from the fork until the child has reset this process's handlers.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &plan.callerMask);
    if (options.defaultSignals)
        sigemptyset(&plan.childMask);
    else
        plan.childMask = plan.callerMask;
    sigdelset(&plan.childMask, deathSignal);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const int error = becomeChild(options, plan);
        while (::write(plan.report, &error, sizeof error) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &plan.callerMask, nullptr);
    ::close(report[1]);
    if (child < 0) {
        ::close(report[0]);
        throw FileError::fromErrno(forkError, QStringLiteral("Couldn't start"), options.program);
    }

    // Nothing arrives once exec has run the program; an error number when the child could not get there.
    int error = 0;
    ssize_t got;
    do
        got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof error)) {
        waitWith(child, 0);
        throw FileError::fromErrno(error, QStringLiteral("Couldn't start"), options.program);
    }
    return child;
}

WaitResult wait(pid_t child) {
    return waitWith(child, 0);
}

WaitResult tryWait(pid_t child) {
    return waitWith(child, WNOHANG);
}

} // namespace quillfen::ChildProcess
