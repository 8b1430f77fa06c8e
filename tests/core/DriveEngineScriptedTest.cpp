// The engine's conversations that need Google's servers, played by a small script that prints the
// engine's own output format. Everything the real engine can do offline is in DriveEngineRealTest.
#include "DriveEngine.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

using namespace quillfen;
using quillfen::test::logLines;
using namespace std::chrono_literals;

namespace {

// The engine's messages show B in place of a hidden value, as the expected reasons below compare
// against it.
const QString B = Secrets::bullets;

// A stand-in engine: for each command (its first argument) it prints <command>.out and <command>.err,
// hangs when <command>.hang exists, and exits with <command>.status. It records every call's arguments,
// the client variables of its environment and the check list it was given.
const char* const standInScript = R"sh(#!/bin/sh
here=$(dirname "$0")
{ for a in "$@"; do printf '%s\n' "$a"; done; echo '--end--'; } >> "$here/calls.txt"
printf '%s|%s\n' "${RCLONE_DRIVE_CLIENT_ID-}" "${RCLONE_DRIVE_CLIENT_SECRET-}" >> "$here/env.txt"
prev=
for a in "$@"; do
    if [ "$prev" = --files-from ]; then cp "$a" "$here/list.txt"; fi
    if [ "$a" = --template ] && [ -f "$here/no-template" ]; then
        echo 'Error: unknown flag: --template' >&2
        exit 1
    fi
    prev=$a
done
verb=$1
[ -f "$here/$verb.out" ] && cat "$here/$verb.out"
[ -f "$here/$verb.err" ] && cat "$here/$verb.err" >&2
touch "$here/$verb.started"
[ -f "$here/$verb.hang" ] && exec sleep 30
exit "$(cat "$here/$verb.status" 2>/dev/null || echo 0)"
)sh";

// The engine path is a shell script written in SetUp; each test tells it, per command, what to
// print and how to exit.
class ScriptedEngine : public ::testing::Test {
protected:
    // The sign-in page and check lists go to TMPDIR, here the tree's tmp folder, where tests can
    // inspect them.
    void SetUp() override {
        m_savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tree.mkdir("tmp")));
        tree.write("engine/rclone", standInScript);
        // The script must be executable for the engine to run it.
        ASSERT_EQ(::chmod(QFile::encodeName(enginePath).constData(), 0755), 0);
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTmp); }

    // Writes the three files the script reads for this verb; calling it again replaces the earlier
    // reply, and an empty err prints nothing.
    void reply(const QString& verb, const QByteArray& out, const QByteArray& err = {}, int status = 0) {
        tree.write("engine/" + verb + ".out", out);
        tree.write("engine/" + verb + ".err", err);
        tree.write("engine/" + verb + ".status", QByteArray::number(status));
    }
    // The script hangs only after printing its reply and touching its started marker, so the
    // output is already out.
    void hang(const QString& verb) { tree.write("engine/" + verb + ".hang"); }
    // Sets the cancel flag once the stand-in has started `verb`.
    std::thread cancelWhenStarted(const QString& verb, std::shared_ptr<CancelFlag> flag) {
        // The script touches this marker just before it hangs or exits.
        const QString marker = tree.at("engine/" + verb + ".started");
        // Polls up to 200 × 20 ms = 4 s, then sets the flag anyway, so the test never waits
        // forever.
        return std::thread([marker, flag] {
            for (int i = 0; i < 200 && !QFileInfo::exists(marker); ++i)
                std::this_thread::sleep_for(20ms);
            flag->cancel();
        });
    }
    // calls.txt holds one argument per line and closes each call with "--end--".
    QList<QStringList> calls() const {
        QList<QStringList> result;
        QStringList current;
        for (const QString& line :
             QString::fromUtf8(test::readAll(tree.at("engine/calls.txt"))).split('\n')) {
            if (line == "--end--") {
                result.append(current);
                current.clear();
            } else if (!line.isEmpty() || !current.isEmpty()) {
                current.append(line);
            }
        }
        return result;
    }
    // One "id|secret" line per call, with empty sides when a variable was not set.
    QString environmentSeen() const { return QString::fromUtf8(test::readAll(tree.at("engine/env.txt"))); }
    // A config holding a refresh token, which the engine takes as signed in.
    void signInConfig() {
        tree.write("conf/engine.conf", "[quillfen]\ntype = drive\ntoken = {\"refresh_token\":\"r\"}\n");
    }

    test::TempTree tree;
    // Members are set in declaration order, so the tree exists before these paths are taken.
    QString enginePath = tree.at("engine/rclone");
    QString configPath = tree.at("conf/engine.conf");
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    // Built before SetUp writes the script; construction needs no engine file, as the tests with
    // an absent engine show.
    DriveEngine engine{enginePath, configPath, log};

private:
    QByteArray m_savedTmp;
};

// ---------------------------------------------------------------------------------------------------------
// Sign-in

const QByteArray addressLines = "2026/12/16 10:52:37 NOTICE: Config file \"x\" not found - using defaults\n"
                                "2026/12/16 10:52:37 NOTICE: Please go to the following link: "
                                "http://127.0.0.1:53682/auth?state=oNVUzYFHs9v-qAieStYJAQ\n"
                                "2026/12/16 10:52:37 NOTICE: Log in and authorize rclone for access\n"
                                "again http://127.0.0.1:53682/auth?state=second\n";

// All three forms the engine may print a token in must yield the same token line in the config.
TEST_F(ScriptedEngine, SignInWritesTheTokenInEachForm) {
    const QString json = R"({"access_token":"ya29.a","refresh_token":"1//0abcdefghijk","expiry":"2026"})";
    // The token JSON, escaped as a string inside another object, then base64: the form that must
    // be unpacked twice.
    const QByteArray blob =
        QByteArray(R"({"token":")" + json.toUtf8().replace("\"", "\\\"") + R"(","x":1})").toBase64();
    const struct {
        QByteArray output;
        QString tokenLine;
    } cases[] = {
        {"Paste the following into your remote machine --->\n" + json.toUtf8() + "\n<---End paste\n", json},
        {"Paste the following into your remote machine --->\n" + blob + "\n<---End paste\n", json},
        {"2026/12/16 NOTICE: Got code\n  " + json.toUtf8() + "\t\n", json},
    };
    // Each case starts with no config and an empty log, so each write is seen on its own.
    for (const auto& c : cases) {
        QFile::remove(configPath);
        log->clear();
        // The addresses come on stderr: a first link, then an "again" line with another.
        reply("authorize", c.output, addressLines);
        QList<QUrl> opened;
        engine.signIn("cid.apps", "GOCSPX-shhh", cancel, [&](const QUrl& url) { opened.append(url); });
        // Only the first link is opened; the second address is not.
        EXPECT_EQ(opened, QList<QUrl>{QUrl("http://127.0.0.1:53682/auth?state=oNVUzYFHs9v-qAieStYJAQ")});
        EXPECT_EQ(
            QString::fromUtf8(test::readAll(configPath)),
            "[quillfen]\ntype = drive\nscope = drive\nclient_id = cid.apps\nclient_secret = GOCSPX-shhh\n"
            "token = " +
                c.tokenLine + "\n");
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(configPath).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_TRUE(engine.isSignedIn());
        EXPECT_EQ(logLines(*log),
                  (QStringList{"Engine: starting Google sign-in", "Engine: Google sign-in page ready",
                               "Engine: signed in to Google Drive"}));
    }
    const QString page = tree.at("tmp/quillfen-signin.html");
    // Every call has the same arguments, so neither client value ever appears on the command line.
    for (const QStringList& call : calls()) {
        EXPECT_EQ(call, (QStringList{"authorize", "drive", "--auth-no-open-browser", "--template", page,
                                     "--config", configPath}))
            << "the client stays off the command line";
    }
    // Three calls, each of which saw both the ID and the secret in its environment.
    EXPECT_EQ(environmentSeen(), "cid.apps|GOCSPX-shhh\ncid.apps|GOCSPX-shhh\ncid.apps|GOCSPX-shhh\n");
    // The page written for --template holds exactly DriveEngine::signInPage.
    EXPECT_EQ(QString::fromUtf8(test::readAll(page)), DriveEngine::signInPage);
}

// The client reaches the engine only when both the ID and the secret are given and the ID is not
// empty.
TEST_F(ScriptedEngine, SignInPassesTheClientOnlyAsAPair) {
    // No address lines are printed, so a null callback is never needed.
    reply("authorize", "--->\n{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n<---\n");
    engine.signIn("cid.apps", std::nullopt, cancel, nullptr);
    engine.signIn("", "GOCSPX-x", cancel, nullptr);
    // Neither call got the client variables; both lines are just "|".
    EXPECT_EQ(environmentSeen(), "|\n|\n");
    // Seven arguments, the same as a full sign-in, so the half-given client adds nothing.
    EXPECT_EQ(calls()[0].size(), 7);
    // The last sign-in wrote the secret, the one before only the ID.
    EXPECT_EQ(QString::fromUtf8(test::readAll(configPath)),
              "[quillfen]\ntype = drive\nscope = drive\nclient_secret = GOCSPX-x\n"
              "token = {\"access_token\":\"a\",\"refresh_token\":\"r\"}\n");
}

// The script rejects --template with an error, and the engine runs the sign-in again without it.
TEST_F(ScriptedEngine, SignInFallsBackToTheEnginePageWhenTheTemplateIsRefused) {
    tree.write("engine/no-template");
    reply("authorize", "--->\n{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n<---\n", addressLines);
    int opened = 0;
    // The rejected run exits before printing anything, so the address is reported once, by the
    // second run.
    engine.signIn(std::nullopt, std::nullopt, cancel, [&](const QUrl&) { ++opened; });
    EXPECT_EQ(opened, 1);
    const auto all = calls();
    // Exactly two calls: the refused one, then the plain one.
    ASSERT_EQ(all.size(), 2);
    EXPECT_TRUE(all[0].contains("--template"));
    EXPECT_EQ(all[1], (QStringList{"authorize", "drive", "--auth-no-open-browser", "--config", configPath}));
    EXPECT_TRUE(engine.isSignedIn());
}

TEST_F(ScriptedEngine, SignInGoesOnWithoutAPage) {
    // A folder in place of the page makes the page unwritable.
    tree.mkdir("tmp/quillfen-signin.html/taken"); // a folder holds the page's name
    reply("authorize", "--->\n{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n<---\n");
    engine.signIn(std::nullopt, std::nullopt, cancel, nullptr);
    // Without a page the sign-in runs once, with no --template.
    EXPECT_EQ(calls().value(0),
              (QStringList{"authorize", "drive", "--auth-no-open-browser", "--config", configPath}));
    EXPECT_TRUE(engine.isSignedIn());
}

TEST_F(ScriptedEngine, SignInPageNeverWritesThroughALink) {
    // The temporary folder is shared with other users: a link planted at the page's fixed name must not
    // make the sign-in overwrite the file it points to.
    const QString victim = tree.write("victim.txt", "precious");
    const QString page = tree.at("tmp/quillfen-signin.html");
    // A link is planted at the page's fixed name before the sign-in.
    ASSERT_TRUE(QFile::link(victim, page));
    reply("authorize", "--->\n{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n<---\n");
    engine.signIn(std::nullopt, std::nullopt, cancel, nullptr);
    // The file the link pointed to is untouched.
    EXPECT_EQ(test::readAll(victim), "precious");
    // The link is replaced by a plain file holding the page.
    EXPECT_FALSE(QFileInfo(page).isSymLink());
    EXPECT_EQ(QString::fromUtf8(test::readAll(page)), DriveEngine::signInPage);
    EXPECT_EQ(calls().value(0), (QStringList{"authorize", "drive", "--auth-no-open-browser", "--template",
                                             page, "--config", configPath}));
    EXPECT_TRUE(engine.isSignedIn());
}

// Whatever the failure, the reason is the most telling line of the engine's output, with secrets
// hidden, and the config stays as it was.
TEST_F(ScriptedEngine, SignInFailuresCarryTheEngineReason) {
    const QByteArray badGrant = "2026/12/16 10:53:00 Failed to configure token: oauth2: cannot fetch token: "
                                "400 Bad Request Response: {\"error\":\"invalid_grant\"}\n";
    const struct {
        QByteArray out, err;
        int status;
        QString reason;
    } cases[] = {
        {"", addressLines + badGrant, 1, QString::fromUtf8(badGrant.trimmed())},
        {"{\"level\":\"error\",\"msg\":\"bad client client_secret = GOCSPX-abcdef\"}\nbye\n", "", 1,
         "bad client client_secret = " + B},
        {"--->   \n<---End paste\n{\"access_token\":\"ya29.zzz\"}\n", "", 0,
         "{\"access_token\":\"" + B + "\"}"},
        {"", "", 0, ""},
        {"not json at all\n", "", 0, "not json at all"},
        {QByteArray(300000, 'x'), "", 2, QString(300000, 'x')},
    };
    // A signed-in config is in place, so each failed attempt is checked against it.
    signInConfig();
    const QByteArray before = test::readAll(configPath);
    for (const auto& c : cases) {
        log->clear();
        reply("authorize", c.out, c.err, c.status);
        try {
            engine.signIn(std::nullopt, std::nullopt, cancel, nullptr);
            ADD_FAILURE() << "signed in with " << c.out.left(60).toStdString();
        } catch (const EngineError& error) {
            // Every case is the failed case, not missingEngine or notSignedIn.
            EXPECT_EQ(error.errorCase(), EngineError::Case::failed);
            EXPECT_EQ(error.description(), "Google sign-in did not finish. " + c.reason);
        }
        EXPECT_EQ(logLines(*log).last(), "Engine: sign-in failed: " + c.reason);
        // A failed sign-in never touches the existing configuration.
        EXPECT_EQ(test::readAll(configPath), before);
    }
}

// The hang keeps the engine running after printing its address, so cancelling from the callback
// has a live process to stop.
TEST_F(ScriptedEngine, CancelledSignInLeavesTheConfiguration) {
    signInConfig();
    const QByteArray before = test::readAll(configPath);
    reply("authorize", "", addressLines);
    hang("authorize");
    EXPECT_THROW(engine.signIn("id", "secret", cancel, [&](const QUrl&) { cancel->cancel(); }),
                 CancelledError);
    EXPECT_EQ(test::readAll(configPath), before);
    EXPECT_EQ(logLines(*log),
              (QStringList{"Engine: starting Google sign-in", "Engine: Google sign-in page ready"}));
}

TEST_F(ScriptedEngine, SignInNeedsTheEngineAndAWritableConfiguration) {
    // With the engine file absent, sign-in throws before running anything or logging.
    DriveEngine missing(tree.at("engine/absent"), configPath, log);
    EXPECT_THROW(missing.signIn(std::nullopt, std::nullopt, cancel, nullptr), EngineError);
    EXPECT_TRUE(logLines(*log).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(tree.at("engine/calls.txt")));

    // A file named blocker means blocker/engine.conf cannot be created.
    tree.write("blocker");
    DriveEngine blocked(enginePath, tree.at("blocker/engine.conf"), log);
    reply("authorize", "--->\n{\"access_token\":\"a\",\"refresh_token\":\"r\"}\n<---\n");
    // The engine runs and prints a token, but the config cannot be written, which gives FileError.
    EXPECT_THROW(blocked.signIn(std::nullopt, std::nullopt, cancel, nullptr), FileError);
    EXPECT_FALSE(logLines(*log).contains("Engine: signed in to Google Drive"));
}

// ---------------------------------------------------------------------------------------------------------
// Listing

TEST_F(ScriptedEngine, ListingRunsOnlyWhenSignedIn) {
    // Without a config no listing runs and nothing is called.
    EXPECT_THROW(engine.listFolders(std::nullopt, cancel), EngineError);
    EXPECT_FALSE(QFileInfo::exists(tree.at("engine/calls.txt")));

    signInConfig();
    // The stderr line contains brackets; only stdout is read as the listing.
    reply("lsjson", R"([{"Path":"B","Name":"B","ID":"idB"},{"Path":"a","Name":"a","ID":"idA"}])",
          "2026/12/16 10:52:17 NOTICE: [not the listing]\n");
    // Results come back ordered "a" before "B", each as {ID, name}.
    EXPECT_EQ(engine.listFolders("parent123", cancel), (QList<DriveFolder>{{"idA", "a"}, {"idB", "B"}}));
    engine.listFolders(std::nullopt, cancel);
    // An empty root ID is treated like none: no root folder flag.
    engine.listFolders("", cancel);
    const QStringList plain{"lsjson",        "quillfen:", "--dirs-only", "--no-modtime",
                            "--no-mimetype", "--config",  configPath};
    EXPECT_EQ(calls(),
              (QList<QStringList>{plain + QStringList{"--drive-root-folder-id", "parent123"}, plain, plain}));
}

// None of these outputs is a listing of folders, and each gives an empty list instead of an error:
// empty, plain text, an object, an array holding a number, truncated JSON, two million brackets,
// and JSON after a log prefix.
TEST_F(ScriptedEngine, ListingReadsBadOutputAsNothing) {
    signInConfig();
    const QByteArray outputs[] = {
        "",
        "Hello, not JSON\n",
        "{\"Name\":\"x\"}\n",
        "[{\"Name\":\"x\"}, 5]\n",
        "[{\"Name\":\"x\"\n",
        QByteArray(2000000, '['),
        "2026/12/16 [{\"Name\":\"dropped log line\"}]\n",
    };
    for (const QByteArray& out : outputs) {
        reply("lsjson", out);
        EXPECT_TRUE(engine.listFolders(std::nullopt, cancel).isEmpty()) << out.left(40).toStdString();
    }
}

TEST_F(ScriptedEngine, ListingFailuresAndCancel) {
    signInConfig();
    // Exit status 3 with an error line on stderr.
    reply("lsjson", "", "2026/12/16 10:00:00 ERROR : : error listing: directory not found\n", 3);
    try {
        engine.listFolders("x", cancel);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        // The description is the listing prefix plus the stderr line, trimmed.
        EXPECT_EQ(error.description(),
                  "Could not list Drive folders. 2026/12/16 10:00:00 ERROR : : error listing: "
                  "directory not found");
    }
    // The error reply is cleared before the hang, so the cancelled run prints nothing.
    reply("lsjson", "");
    hang("lsjson");
    std::thread canceller = cancelWhenStarted("lsjson", cancel);
    EXPECT_THROW(engine.listFolders(std::nullopt, cancel), CancelledError);
    canceller.join();
}

// ---------------------------------------------------------------------------------------------------------
// Upload

const QByteArray copyOutput =
    R"j({"level":"info","msg":"Copied (new)","object":"a.txt","source":"operations/operations.go:566"}
{"level":"info","msg":"Making directory","object":"sub"}
not json at all
{"level":"warning","msg":"\nTransferred: ...","stats":{"bytes":10.9,"totalBytes":100,"speed":2.5,"transferring":[{"name":"big.mov","percentage":10},{"name":"b"}]}}
{"stats":{"bytes":"x"}}
{"stats":{"bytes":5,"transferring":[]}}
{"stats":{"transferring":[{"name":7}],"totalBytes":1e300}}
{"stats":5}
{"level":"info","msg":"Copied (replaced existing)"}
)j";

// Summary lines of a check: the verdict message keeps the differences, matching and not-in lines;
// the errors line and the numeric msg are left out.
const QByteArray checkOutput =
    R"j({"level":"warning","msg":"0 differences found","object":"Local file system at /x"}
{"level":"warning","msg":"1 errors while checking"}
{"level":"warning","msg":"2 matching files"}
{"level":"notice","msg":"1 files not in Google drive root"}
{"level":"warning","msg":7}
)j";

// The 26 arguments of a copy of `local` into "quillfen:Job 1" below the root folder PARENT.
QStringList copyArguments(const QString& local, const QString& config) {
    return {"copy",
            local,
            "quillfen:Job 1",
            "--drive-chunk-size",
            "64M",
            "--transfers",
            "2",
            "--checkers",
            "4",
            "--retries",
            "5",
            "--low-level-retries",
            "20",
            "--use-json-log",
            "--log-level",
            "INFO",
            "--stats",
            "1s",
            "--stats-log-level",
            "NOTICE",
            "--exclude",
            ".DS_Store",
            "--config",
            config,
            "--drive-root-folder-id",
            "PARENT"};
}

TEST_F(ScriptedEngine, UploadsAFolderWithProgressAndCheck) {
    signInConfig();
    const QString folder = tree.mkdir("out/Job 1");
    reply("copy", copyOutput);
    reply("check", checkOutput);
    // Only the exact name "Job 1" gives the folder ID; the longer name and the lower-case one do
    // not.
    reply("lsjson",
          R"([{"Name":"Job 1 other","ID":"no"},{"Name":"job 1","ID":"no2"},{"Name":"Job 1","ID":"FID"}])");
    QList<UploadProgress> seen;
    const UploadResult result =
        engine.upload(folder, "Job 1", "PARENT", cancel, [&](const UploadProgress& p) { seen.append(p); });

    const auto all = calls();
    // Copy, check and listing run in that order.
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0].size(), 26);
    EXPECT_EQ(all[0], copyArguments(folder, configPath));
    // The check is one-way from the local folder and uses the same exclude rule as the copy.
    EXPECT_EQ(all[1],
              (QStringList{"check", folder, "quillfen:Job 1", "--one-way", "--use-json-log", "--config",
                           configPath, "--drive-root-folder-id", "PARENT", "--exclude", ".DS_Store"}));
    EXPECT_EQ(all[2], (QStringList{"lsjson", "quillfen:", "--dirs-only", "--no-modtime", "--no-mimetype",
                                   "--config", configPath, "--drive-root-folder-id", "PARENT"}));

    // Four of the lines carry statistics: bytes 10.9 becomes 10 with big.mov, the first
    // transferring name; bytes "x" gives 0; an empty transferring list gives no file; a name of 7
    // gives no file and 1e300 is clamped. {"stats":5} is skipped.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].bytes, 10);
    EXPECT_EQ(seen[0].totalBytes, 100);
    EXPECT_EQ(seen[0].currentFile, "big.mov");
    EXPECT_EQ(seen[0].speed, 2.5);
    EXPECT_EQ(seen[1].bytes, 0);
    EXPECT_EQ(seen[1].currentFile, std::nullopt);
    EXPECT_EQ(seen[2].bytes, 5);
    EXPECT_EQ(seen[2].currentFile, std::nullopt);
    EXPECT_EQ(seen[3].currentFile, std::nullopt);
    EXPECT_GT(seen[3].totalBytes, 0) << "an absurd count is clamped, not undefined";

    EXPECT_EQ(result.folderID, "FID");
    EXPECT_EQ(result.link, "https://drive.google.com/drive/folders/FID");
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.verifyMessage,
              "0 differences found; 2 matching files; 1 files not in Google drive root");
    // Copy lines are logged as object then message, so one without an object leaves two spaces;
    // "Making directory" and non-JSON lines are not logged.
    EXPECT_EQ(
        logLines(*log),
        (QStringList{"Engine: uploading Job 1 to Drive folder \"Job 1\"", "Engine: a.txt Copied (new)",
                     "Engine:  Copied (replaced existing)", "Engine: checking the upload (size and checksum)",
                     "Engine: check passed: 0 differences found; 2 matching files; 1 files not in Google "
                     "drive root"}));
}

// A zip is checked from its parent folder through a list naming only the zip, and the list is
// removed afterwards.
TEST_F(ScriptedEngine, UploadsAZipAndRemovesTheCheckList) {
    signInConfig();
    const QString zip = tree.write("out/Job 1.zip", "PK");
    // An empty listing leaves the folder ID and link unset.
    reply("lsjson", "[]");
    const UploadResult result = engine.upload(zip, "Job 1", "PARENT", cancel, nullptr);
    const auto all = calls();
    ASSERT_EQ(all.size(), 3);
    EXPECT_EQ(all[0], copyArguments(zip, configPath));
    const QStringList check = all[1];
    ASSERT_EQ(check.size(), 11);
    EXPECT_EQ(check.mid(0, 9),
              (QStringList{"check", tree.at("out"), "quillfen:Job 1", "--one-way", "--use-json-log",
                           "--config", configPath, "--drive-root-folder-id", "PARENT"}));
    EXPECT_EQ(check[9], "--files-from");
    EXPECT_TRUE(QRegularExpression(
                    "^" + QRegularExpression::escape(tree.at("tmp")) +
                    "/quillfen-check-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.txt$")
                    .match(check[10])
                    .hasMatch())
        << check[10].toStdString();
    // The script copied the list while it ran, so its content can be read after removal: the bare
    // file name with no newline.
    EXPECT_EQ(test::readAll(tree.at("engine/list.txt")), "Job 1.zip");
    EXPECT_FALSE(QFileInfo::exists(check[10]));
    EXPECT_TRUE(result.verified);
    // Check output with no summary gives "All files match".
    EXPECT_EQ(result.verifyMessage, "All files match");
    EXPECT_EQ(result.folderID, std::nullopt);
    EXPECT_EQ(result.link, std::nullopt);
}

// A failed copy throws with the most telling error and never goes on to the check.
TEST_F(ScriptedEngine, FailedCopyNamesTheMostTellingError) {
    signInConfig();
    const QString folder = tree.mkdir("out/Job 1");
    const struct {
        QByteArray out, err;
        QString expected;
    } cases[] = {
        {R"({"level":"error","msg":"Failed to copy: first"}
{"level":"error","msg":"Failed to copy: token = 1//0abcdefghijk"}
{"level":"info","msg":"later"}
)",
         "2026/01/01 plain line\n", "Upload failed. Failed to copy: token = " + B},
        {"", "2026/12/16 10:00:00 ERROR : Attempt 1/5 failed with 1 errors\nTransferred: 0 B\n",
         "Upload failed. 2026/12/16 10:00:00 ERROR : Attempt 1/5 failed with 1 errors"},
        {"", "", "Upload failed. "},
    };
    for (const auto& c : cases) {
        log->clear();
        // calls.txt is removed each time, so the count below covers this case alone.
        QFile::remove(tree.at("engine/calls.txt"));
        reply("copy", c.out, c.err, 1);
        try {
            engine.upload(folder, "Job 1", "PARENT", cancel, nullptr);
            ADD_FAILURE();
        } catch (const EngineError& error) {
            EXPECT_EQ(error.description(), c.expected);
        }
        EXPECT_EQ(calls().size(), 1) << "no check after a failed copy";
    }
    // The log is cleared in each case, so this is the last case's log: only the start line, with
    // no error to add.
    EXPECT_EQ(logLines(*log), QStringList{"Engine: uploading Job 1 to Drive folder \"Job 1\""});
    reply("copy", R"({"level":"error","msg":"one"}
{"level":"error","msg":"two"}
)",
          "", 4);
    log->clear();
    EXPECT_THROW(engine.upload(folder, "Job 1", "PARENT", cancel, nullptr), EngineError);
    // Every JSON error line is logged after the start line, in order.
    EXPECT_EQ(logLines(*log).mid(1), (QStringList{"Engine error: one", "Engine error: two"}));
}

// In these cases the verdict follows the check's exit status; the message comes from the summary
// lines, or a default for the status when there are none.
TEST_F(ScriptedEngine, CheckResultsBecomeTheVerdict) {
    signInConfig();
    const QString folder = tree.mkdir("out/Job 1");
    reply("lsjson", R"([{"Name":"Job 1","ID":"FID"}])");
    const struct {
        QByteArray out;
        int status;
        bool verified;
        QString message, logged;
    } cases[] = {
        {R"({"level":"error","msg":"sizes differ","object":"a.txt"}
{"level":"warning","msg":"1 differences found"}
{"level":"warning","msg":"1 matching files"}
)",
         1, false, "1 differences found; 1 matching files",
         "Engine: check FAILED: 1 differences found; 1 matching files"},
        {"{\"level\":\"warning\",\"msg\":\"nothing telling\"}\n", 0, true, "All files match",
         "Engine: check passed: "},
        {"2026/12/16 Failed to check: 1 differences found\n", 1, false, "Some files differ",
         "Engine: check FAILED: "},
        {"", 0, true, "All files match", "Engine: check passed: "},
    };
    for (const auto& c : cases) {
        log->clear();
        reply("check", c.out, {}, c.status);
        const UploadResult result = engine.upload(folder, "Job 1", "PARENT", cancel, nullptr);
        EXPECT_EQ(result.verified, c.verified);
        EXPECT_EQ(result.verifyMessage, c.message);
        EXPECT_EQ(result.folderID, "FID");
        EXPECT_EQ(logLines(*log).last(), c.logged);
    }
}

TEST_F(ScriptedEngine, FindsTheFilledFolderInEitherNormalForm) {
    signInConfig();
    // "Cafe" followed by a combining acute: the decomposed form of the name.
    const QString decomposed = QStringLiteral("Cafe\u0301 Job");
    const QString folder = tree.mkdir("out/" + decomposed);
    // The listing names it in the composed form.
    reply("lsjson", R"([{"Name":"caf\u00e9 Job","ID":"no"},{"Name":"Caf\u00e9 Job","ID":"FID"}])");
    const UploadResult result = engine.upload(folder, decomposed, "PARENT", cancel, nullptr);
    EXPECT_EQ(result.folderID, "FID");
    EXPECT_EQ(result.link, "https://drive.google.com/drive/folders/FID");
}

// Three refusals, none of which runs the engine or logs: the engine is missing, the zip is absent,
// the config is gone.
TEST_F(ScriptedEngine, RefusesBeforeRunning) {
    const QString folder = tree.mkdir("out/Job 1");
    DriveEngine missing(tree.at("engine/absent"), configPath, log);
    // The config is written only after `missing` is built; `missing` still fails on the absent
    // engine.
    signInConfig();
    try {
        missing.upload(folder, "Job 1", "P", cancel, nullptr);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        // Refused with missingEngine, not notSignedIn.
        EXPECT_EQ(error.errorCase(), EngineError::Case::missingEngine);
    }
    try {
        engine.upload(tree.at("out/absent.zip"), "Job 1", "P", cancel, nullptr);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.description(), "Nothing to upload at " + tree.at("out/absent.zip"));
    }
    QFile::remove(configPath);
    try {
        engine.upload(folder, "Job 1", "P", cancel, nullptr);
        ADD_FAILURE();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.errorCase(), EngineError::Case::notSignedIn);
    }
    EXPECT_FALSE(QFileInfo::exists(tree.at("engine/calls.txt")));
    EXPECT_TRUE(logLines(*log).isEmpty());
}

// Cancelling while the check hangs removes the list, and nothing runs after the check.
TEST_F(ScriptedEngine, CancelDuringTheCheckRemovesTheList) {
    signInConfig();
    const QString zip = tree.write("out/Job 1.zip", "PK");
    hang("check");
    std::thread canceller = cancelWhenStarted("check", cancel);
    EXPECT_THROW(engine.upload(zip, "Job 1", "P", cancel, nullptr), CancelledError);
    canceller.join();
    EXPECT_TRUE(QDir(tree.at("tmp")).entryList({"quillfen-check-*"}, QDir::Files).isEmpty());
    // Only copy and check ran; no listing follows a cancel.
    EXPECT_EQ(calls().size(), 2);
}

// Once the copy and check are done, a cancelled or failed listing still returns the result, only
// without a folder ID or link.
TEST_F(ScriptedEngine, CancelDuringTheListingStillGivesTheResult) {
    signInConfig();
    const QString folder = tree.mkdir("out/Job 1");
    reply("lsjson", R"([{"Name":"Job 1","ID":"FID"}])");
    hang("lsjson");
    std::thread canceller = cancelWhenStarted("lsjson", cancel);
    const UploadResult result = engine.upload(folder, "Job 1", "P", cancel, nullptr);
    canceller.join();
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.folderID, std::nullopt);
    EXPECT_EQ(result.link, std::nullopt);

    // A new flag, since the first one stays cancelled.
    auto fresh = std::make_shared<CancelFlag>();
    reply("lsjson", "", "2026/12/16 ERROR : quota\n", 1);
    // Without its hang file the listing exits at once with the error reply.
    QFile::remove(tree.at("engine/lsjson.hang"));
    // A failed listing gives no folder ID rather than an error.
    EXPECT_EQ(engine.upload(folder, "Job 1", "P", fresh, nullptr).folderID, std::nullopt);
}

TEST_F(ScriptedEngine, UnwritableCheckListStopsBeforeTheCheck) {
    signInConfig();
    const QString zip = tree.write("out/Job 1.zip", "PK");
    // TMPDIR is a plain file, so no list can be created in it, whatever the user's rights.
    qputenv("TMPDIR", QFile::encodeName(tree.write("not-a-folder"))); // fails even for root
    EXPECT_THROW(engine.upload(zip, "Job 1", "P", cancel, nullptr), FileError);
    // Only the copy ran; the upload stops before the check.
    EXPECT_EQ(calls().size(), 1);
}

} // namespace
