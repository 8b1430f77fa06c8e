#include "ChildProcess.h"

#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quillfen {
namespace {

using test::TempTree;

// A /bin/sh child whose standard output is collected; its error output goes to the same pipe.
struct ShellResult {
    QByteArray output;
    int status = -1;
};

ShellResult runShell(const QString& script, ChildProcess::Options options = {}) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QByteArray("-c"), script.toUtf8()};
    options.standardOutput = ends[1];
    options.standardError = ends[1];
    pid_t child = -1;
    try {
        child = ChildProcess::spawn(options);
    } catch (...) {
        ::close(ends[0]);
        ::close(ends[1]);
        throw;
    }
    ::close(ends[1]);
    ShellResult result;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(ends[0], chunk, sizeof chunk)) != 0) {
        if (got > 0)
            result.output.append(chunk, got);
        else if (errno != EINTR)
            break;
    }
    ::close(ends[0]);
    const ChildProcess::WaitResult done = ChildProcess::wait(child);
    EXPECT_TRUE(done.ended);
    result.status = done.status;
    return result;
}

TEST(ChildProcess, AProgramThatCannotStartGivesTheErrorNamingIt) {
    TempTree tree;
    const QString notAProgram = tree.write(QStringLiteral("plain.txt"), "just text");
    const struct {
        QString program;
        int code;
        const char* reason;
    } cases[] = {
        {tree.at(QStringLiteral("no/such/tool")), ENOENT, "No such file or directory"},
        {notAProgram, EACCES, "Permission denied"},
        {tree.path(), EACCES, "Permission denied"},
    };
    for (const auto& c : cases) {
        ChildProcess::Options options;
        options.program = c.program;
        try {
            ChildProcess::spawn(options);
            ADD_FAILURE() << c.program.toStdString() << " started";
        } catch (const FileError& error) {
            EXPECT_EQ(error.description(),
                      QStringLiteral("Couldn't start “%1”: %2").arg(c.program, QString::fromUtf8(c.reason)));
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.path(), c.program);
        }
    }

    // A working folder that cannot be entered keeps the child from starting at all.
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.workingFolder = tree.at(QStringLiteral("missing"));
    try {
        ChildProcess::spawn(options);
        ADD_FAILURE() << "started in a missing folder";
    } catch (const FileError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Couldn't start “/bin/sh”: No such file or directory"));
    }
}

TEST(ChildProcess, ArgumentsArriveOneByOneAsGiven) {
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    options.arguments = {QByteArray("-c"),
                         QByteArray("printf '<%s>' \"$0\" \"$@\""),
                         QByteArray("zero"),
                         QByteArray("two words"),
                         QByteArray(""),
                         QByteArray("$HOME;*"),
                         QStringLiteral("caf\u00e9").toUtf8()};
    options.standardOutput = ends[1];
    const pid_t child = ChildProcess::spawn(options);
    ::close(ends[1]);
    QByteArray output;
    char chunk[256];
    ssize_t got;
    while ((got = ::read(ends[0], chunk, sizeof chunk)) > 0)
        output.append(chunk, got);
    ::close(ends[0]);
    ChildProcess::wait(child);
    EXPECT_EQ(QString::fromUtf8(output), QStringLiteral("<zero><two words><><$HOME;*><caf\u00e9>"));
}

TEST(ChildProcess, StartsInTheWorkingFolderWithTheExtraEnvironment) {
    TempTree tree;
    const QString folder = tree.mkdir(QStringLiteral("start here"));
    ChildProcess::Options options;
    options.workingFolder = folder;
    options.environment = {{QStringLiteral("QUILLFEN_CHILD_ADDED"), QStringLiteral("value with spaces")},
                           {QStringLiteral("HOME"), QStringLiteral("/replaced")}};
    const ShellResult run = runShell(
        QStringLiteral("pwd; echo \"$QUILLFEN_CHILD_ADDED\"; echo \"$HOME\"; env | grep -c '^HOME='; "
                       "echo \"${PATH:+path kept}\""),
        options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(QString::fromUtf8(run.output),
              QDir(folder).canonicalPath() +
                  QStringLiteral("\nvalue with spaces\n/replaced\n1\npath kept\n"));

    // Without either, the child shares this process's folder and environment.
    const ShellResult plain = runShell(QStringLiteral("pwd; echo \"${QUILLFEN_CHILD_ADDED-unset}\""));
    EXPECT_EQ(QString::fromUtf8(plain.output), QDir::current().canonicalPath() + QStringLiteral("\nunset\n"));
}

TEST(ChildProcess, StandardStreamsAreNullUnlessJoined) {
    // Standard input reads nothing, and without a descriptor the outputs go nowhere.
    const ShellResult run = runShell(QStringLiteral("wc -c; readlink /proc/self/fd/0"));
    EXPECT_EQ(run.output, QByteArray("0\n/dev/null\n"));

    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QByteArray("-c"), QByteArray("echo lost; echo lost too >&2; exit 4")};
    const pid_t child = ChildProcess::spawn(options);
    const ChildProcess::WaitResult done = ChildProcess::wait(child);
    ASSERT_TRUE(done.ended);
    EXPECT_TRUE(WIFEXITED(done.status));
    EXPECT_EQ(WEXITSTATUS(done.status), 4);

    // Both outputs on one descriptor keep their order.
    EXPECT_EQ(runShell(QStringLiteral("echo one; echo two >&2; echo three")).output,
              QByteArray("one\ntwo\nthree\n"));
}

TEST(ChildProcess, APassedDescriptorIsOpenInTheChild) {
    TempTree tree;
    const QString file = tree.write(QStringLiteral("handed over"), "through descriptor three");
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    ChildProcess::Options options;
    options.passed = ChildProcess::PassedDescriptor{high, 3};
    const ShellResult run =
        runShell(QStringLiteral("cat <&3; [ -e /proc/self/fd/%1 ] || echo ' only 3'").arg(high), options);
    ::close(high);
    EXPECT_EQ(run.output, QByteArray("through descriptor three only 3\n"))
        << "the original number is still close-on-exec";
}

// What the kernel tells of a running child: its session and its blocked and ignored signals.
struct ChildState {
    long session = -1;
    quint64 blocked = 0;
    quint64 ignored = 0;
};

ChildState stateOf(pid_t child) {
    ChildState state;
    const QByteArray stat = test::readAll(QStringLiteral("/proc/%1/stat").arg(child));
    // The fields after the command name, which is in parentheses: state, parent, group, session.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 3)
        state.session = fields[3].toLong();
    for (const QByteArray& line : test::readAll(QStringLiteral("/proc/%1/status").arg(child)).split('\n')) {
        if (line.startsWith("SigBlk:"))
            state.blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
        else if (line.startsWith("SigIgn:"))
            state.ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return state;
}

TEST(ChildProcess, ANewSessionAndDefaultSignalsOnlyWhenAsked) {
    // This process ignores SIGPIPE and blocks SIGUSR1 while the children start. A shell clears its mask
    // when it starts, so the children are a program that leaves both alone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previous), 0);
    sigset_t blocked, previousMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &blocked, &previousMask), 0);

    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sleep");
    options.arguments = {QByteArray("10")};
    const pid_t inheriting = ChildProcess::spawn(options);
    options.newSession = true;
    options.defaultSignals = true;
    const pid_t own = ChildProcess::spawn(options);

    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    ::sigaction(SIGPIPE, &previous, nullptr);

    // spawn returns once the program runs, so what /proc shows is the program's own state.
    const ChildState inherited = stateOf(inheriting);
    const ChildState reset = stateOf(own);
    for (const pid_t child : {inheriting, own}) {
        ::kill(child, SIGKILL);
        EXPECT_TRUE(ChildProcess::wait(child).ended);
    }

    EXPECT_EQ(reset.session, long(own)) << "the child leads a session of its own";
    EXPECT_EQ(inherited.session, long(::getsid(0))) << "without it the child stays in ours";
    const quint64 usr1 = 1ULL << (SIGUSR1 - 1);
    const quint64 pipe = 1ULL << (SIGPIPE - 1);
    EXPECT_EQ(reset.blocked & usr1, 0U);
    EXPECT_EQ(reset.ignored & pipe, 0U);
    EXPECT_NE(inherited.blocked & usr1, 0U);
    EXPECT_NE(inherited.ignored & pipe, 0U);
}

// Whether a process still runs: a zombie waiting for its new parent to reap it counts as ended.
bool isRunning(pid_t pid) {
    const QByteArray stat = test::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && stat.size() > close + 2 && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The program is killed outright, so nothing of it can stop its children: the children go with it, both
// one started on the main thread and one started on a thread that waits for it, even when the program
// blocks the signal they are sent.
TEST(ChildProcess, ChildrenDieWithTheProgram) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        // A program that handles SIGTERM on a thread of its own blocks it everywhere else; its children
        // must not inherit that.
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &term, nullptr);
        ChildProcess::Options options;
        options.program = QStringLiteral("/bin/sleep");
        options.arguments = {QByteArray("30")};
        pid_t children[2] = {ChildProcess::spawn(options), -1};
        std::thread worker([&] {
            children[1] = ChildProcess::spawn(options);
            [[maybe_unused]] const ssize_t sent = ::write(ends[1], children, sizeof children);
            ChildProcess::wait(children[1]);
        });
        worker.join();
        std::_Exit(0);
    }
    ::close(ends[1]);
    pid_t children[2] = {-1, -1};
    ASSERT_EQ(::read(ends[0], children, sizeof children), ssize_t(sizeof children));
    ::close(ends[0]);
    EXPECT_TRUE(isRunning(children[0]));
    EXPECT_TRUE(isRunning(children[1]));

    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    for (int waited = 0; waited < 20 && (isRunning(children[0]) || isRunning(children[1])); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(isRunning(children[0]));
    EXPECT_FALSE(isRunning(children[1]));
    for (const pid_t child : children)
        ::kill(child, SIGKILL);
}

TEST(ChildProcess, WaitingGivesTheStatusOnceAndTellsARunningChildApart) {
    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QByteArray("-c"), QByteArray("sleep 5")};
    const pid_t child = ChildProcess::spawn(options);
    const ChildProcess::WaitResult running = ChildProcess::tryWait(child);
    EXPECT_FALSE(running.ended);
    EXPECT_EQ(running.error, 0);

    ::kill(child, SIGTERM);
    ChildProcess::WaitResult done;
    for (int i = 0; i < 500 && !done.ended && done.error == 0; ++i) {
        done = ChildProcess::tryWait(child);
        if (!done.ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(done.ended);
    EXPECT_TRUE(WIFSIGNALED(done.status));
    EXPECT_EQ(WTERMSIG(done.status), SIGTERM);

    // Reaped already: both waits fail and say why.
    const ChildProcess::WaitResult again = ChildProcess::wait(child);
    EXPECT_FALSE(again.ended);
    EXPECT_EQ(again.error, ECHILD);
    EXPECT_EQ(ChildProcess::tryWait(child).error, ECHILD);
}

TEST(ChildProcess, ASignalDoesNotCutAWaitShort) {
    // A handler without SA_RESTART makes waitpid fail with EINTR; the wait must go on past it.
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR2, &handler, &previous), 0);

    ChildProcess::Options options;
    options.program = QStringLiteral("/bin/sh");
    options.arguments = {QByteArray("-c"), QByteArray("sleep 0.3; exit 7")};
    const pid_t child = ChildProcess::spawn(options);
    const pthread_t waiter = ::pthread_self();
    std::thread interrupter([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(waiter, SIGUSR2);
    });
    const ChildProcess::WaitResult done = ChildProcess::wait(child);
    interrupter.join();
    ::sigaction(SIGUSR2, &previous, nullptr);
    ASSERT_TRUE(done.ended);
    EXPECT_EQ(WEXITSTATUS(done.status), 7);
}

} // namespace
} // namespace quillfen
