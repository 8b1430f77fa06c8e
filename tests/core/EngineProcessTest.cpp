/*
 * Tests the class that runs a child program and hands back its output line by line, using /bin/sh
 * as the child so that the real pipes and threads are exercised. Each test builds an EngineProcess
 * from a program, its arguments and optional extra environment. It then calls run() with an
 * optional cancel flag and a per-line callback, and checks the exit status returned, the lines
 * kept in output(), and the errors thrown. The cases cover splitting and decoding lines,
 * interleaving stdout with stderr, timing, very long lines, cancelling, start failures,
 * environment and callback exceptions.
 */
#include "DriveEngine.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quillfen;
using namespace std::chrono_literals;

namespace {

// Runs a shell snippet as the child: the shell stands in for the engine, the pipes and threads are real.
struct ShellRun {
    QStringList lines;
    int status = -1;
};

// A null cancel pointer means the run cannot be cancelled. The EXPECT_EQ below checks that
// output() holds exactly the lines given to the callback.
ShellRun runShell(const QString& script, const std::shared_ptr<CancelFlag>& cancel = nullptr) {
    EngineProcess process(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QStringList delivered;
    ShellRun result;
    result.status = process.run(cancel, [&](const QString& line) { delivered.append(line); });
    EXPECT_EQ(delivered, process.output()) << "every delivered line is collected, in delivery order";
    result.lines = process.output();
    return result;
}

TEST(EngineProcess, CutsLinesAsWritten) {
    // Only '\n' ends a line, so "\r" stays in the text. A last line without a newline is still
    // delivered, and an invalid UTF-8 byte becomes U+FFFD. Empty output gives no lines, while a
    // lone newline gives one empty line. Text written in two pieces with a pause between them is
    // joined into one line.
    const struct {
        const char* script;
        QStringList expected;
    } cases[] = {
        {"printf 'one\\ntwo'", {"one", "two"}},
        {"printf 'crlf\\r\\nnext\\n'", {"crlf\r", "next"}},
        {"printf 'a\\n\\nb\\n'", {"a", "", "b"}},
        {"printf 'bad \\377 byte\\n'", {QStringLiteral("bad \uFFFD byte")}},
        {"printf 'caf\\303\\251\\n'", {QStringLiteral("caf\u00e9")}},
        {"printf ''", {}},
        {"printf '\\n'", {""}},
        {"printf 'split '; sleep 0.2; printf 'line\\n'", {"split line"}},
    };
    for (const auto& c : cases) {
        const ShellRun run = runShell(QString::fromUtf8(c.script));
        EXPECT_EQ(run.lines, c.expected) << c.script;
        EXPECT_EQ(run.status, 0) << c.script;
    }
}

TEST(EngineProcess, ReturnsTheExitStatusWithoutFailing) {
    EXPECT_EQ(runShell("exit 3").status, 3);
    // The shell kills itself with SIGKILL, so run() returns the signal's number, 9, instead of
    // throwing.
    EXPECT_EQ(runShell("echo gone; kill -KILL $$").status, 9) << "a signal gives its number";
    const ShellRun run = runShell("echo out; echo err >&2; exit 1");
    EXPECT_EQ(run.status, 1);
    // The lines are compared as a set because the order between the two pipes is not fixed.
    EXPECT_EQ(QSet<QString>(run.lines.begin(), run.lines.end()), (QSet<QString>{"out", "err"}));
}

TEST(EngineProcess, StreamsInterleaveWithoutSplittingOrJoiningLines) {
    // There are 400 iterations, giving 800 lines. The loop below checks that each stream keeps its
    // own numbering and that no line is cut or glued to another, however the two streams
    // interleave.
    const QString script = QStringLiteral("for i in $(seq 1 400); do echo \"out-$i-xxxxxxxxxxxxxxxx\"; "
                                          "echo \"err-$i-yyyyyyyyyyyyyyyy\" >&2; done");
    const ShellRun run = runShell(script);
    ASSERT_EQ(run.lines.size(), 800);
    int nextOut = 1, nextErr = 1;
    for (const QString& line : run.lines) {
        if (line.startsWith("out-"))
            EXPECT_EQ(line, QStringLiteral("out-%1-xxxxxxxxxxxxxxxx").arg(nextOut++));
        else
            EXPECT_EQ(line, QStringLiteral("err-%1-yyyyyyyyyyyyyyyy").arg(nextErr++));
    }
}

TEST(EngineProcess, DeliversOneLineAtATime) {
    EngineProcess process("/bin/sh", {"-c", "for i in $(seq 1 50); do echo o$i; echo e$i >&2; done"});
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    int seen = 0; // changed without a lock of its own, as the callers do
    process.run(nullptr, [&](const QString&) {
        // A nonzero count before the increment means another callback was still inside. The 1 ms
        // sleep widens the window in which such an overlap could show.
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::sleep_for(1ms);
        ++seen;
        inside.fetch_sub(1);
    });
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(seen, 100);
}

TEST(EngineProcess, HandsOverLinesWhileTheChildRuns) {
    // The one-second pause against the 800 ms bound proves that lines are delivered while the
    // child runs, not gathered at its exit.
    EngineProcess process("/bin/sh", {"-c", "echo first; sleep 1; echo second"});
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration firstAt{};
    process.run(nullptr, [&](const QString& line) {
        if (line == "first")
            firstAt = std::chrono::steady_clock::now() - start;
    });
    EXPECT_LT(firstAt, 800ms) << "the first line arrives before the child ends";
    EXPECT_EQ(process.output(), (QStringList{"first", "second"}));
}

TEST(EngineProcess, HugeLinesArriveWhole) {
    // 6 MB without a line feed, then a short line.
    const ShellRun run = runShell("head -c 6000000 /dev/zero | tr '\\0' 'a'; printf '\\nend\\n'");
    ASSERT_EQ(run.lines.size(), 2);
    EXPECT_EQ(run.lines[0].size(), 6000000);
    EXPECT_EQ(run.lines[1], "end");
}

TEST(EngineProcess, CancelStopsTheChildAndKeepsEarlierLines) {
    auto cancel = std::make_shared<CancelFlag>();
    // `exec` replaces the shell with sleep, so stopping the child ends the sleep itself. The 5 s
    // bound checks it does not wait out the 30 s.
    EngineProcess process("/bin/sh", {"-c", "echo started; exec sleep 30"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(process.run(cancel,
                             [&](const QString& line) {
                                 if (line == "started")
                                     cancel->cancel();
                             }),
                 CancelledError);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(process.output(), QStringList{"started"});
}

TEST(EngineProcess, CancelSetAtTheEndStillCancels) {
    auto cancel = std::make_shared<CancelFlag>();
    EngineProcess process("/bin/sh", {"-c", "echo last"});
    // Set from the last line: the child ends by itself, and the flag is set when run() looks at it.
    EXPECT_THROW(process.run(cancel, [&](const QString&) { cancel->cancel(); }), CancelledError);
    EXPECT_EQ(process.output(), QStringList{"last"});

    // A flag set before run() starts still throws, even with no callback and a child that exits at
    // once.
    auto already = std::make_shared<CancelFlag>();
    already->cancel();
    EngineProcess quick("/bin/sh", {"-c", "exit 0"});
    EXPECT_THROW(quick.run(already), CancelledError);
}

TEST(EngineProcess, ChildThatCannotStartFailsAtOnce) {
    test::TempTree tree;
    // The three paths are a missing file, a plain file without execute permission, and a folder.
    // None of them can be started.
    const QString notExecutable = tree.write("plain.txt", "echo hi\n");
    const QString missing = tree.at("no-such-engine");
    for (const QString& path : {missing, notExecutable, tree.path()}) {
        EngineProcess process(path, {"lsjson"});
        int calls = 0;
        try {
            // A fresh, unset flag makes sure a start failure surfaces as FileError and not as
            // CancelledError.
            process.run(std::make_shared<CancelFlag>(), [&](const QString&) { ++calls; });
            ADD_FAILURE() << "started " << path.toStdString();
        } catch (const CancelledError&) {
            ADD_FAILURE() << "a start failure is not a cancel";
        } catch (const FileError& error) {
            EXPECT_TRUE(error.description().contains(path)) << error.description().toStdString();
            EXPECT_NE(error.code(), 0);
        }
        EXPECT_TRUE(process.output().isEmpty());
        EXPECT_EQ(calls, 0);
    }
}

TEST(EngineProcess, ExtraEnvironmentReachesOnlyTheChild) {
    // This variable is set in the test process, so the child inherits it along with HOME, while
    // QUILLFEN_EXTRA goes only to the child.
    qputenv("QUILLFEN_INHERITED", "kept");
    EngineProcess process("/bin/sh", {"-c", "echo \"$QUILLFEN_EXTRA/$QUILLFEN_INHERITED/$HOME\""},
                          {{"QUILLFEN_EXTRA", "given"}});
    process.run();
    EXPECT_EQ(process.output(), QStringList{"given/kept/" + qEnvironmentVariable("HOME")});
    EXPECT_FALSE(qEnvironmentVariableIsSet("QUILLFEN_EXTRA"));
}

TEST(EngineProcess, ThrowingCallbackIsReportedAfterTheRun) {
    EngineProcess process("/bin/sh", {"-c", "echo a; echo b"});
    // The callback throws on "a", yet "b" is still collected, so run() reads to the end before
    // rethrowing the callback's error.
    EXPECT_THROW(process.run(nullptr, [](const QString&) { throw Error("handler failed"); }), Error);
    EXPECT_EQ(process.output(), (QStringList{"a", "b"}));
}

} // namespace
