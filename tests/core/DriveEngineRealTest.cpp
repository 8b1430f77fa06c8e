// The real engine, offline: a remote of type alias stands in for Google Drive, so copy, check and listing
// run with the engine's own output; the sign-in runs up to and through its local web server.
#include "DriveEngine.h"
#include "LocalSignIn.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

using namespace quillfen;
using quillfen::test::httpGet;
using quillfen::test::logLines;
using quillfen::test::realEngine;
using quillfen::test::TokenServer;
using namespace std::chrono_literals;

namespace {

// Runs the installed engine against a remote of type alias that maps to the local folder "drive",
// with HOME, the XDG folders and TMPDIR moved into the temporary tree, so uploads can be read back
// from disk.
class RealEngine : public ::testing::Test {
protected:
    void SetUp() override {
        // realEngine() gives an empty path when no engine is found, and the test is then skipped
        // rather than failed.
        enginePath = realEngine();
        if (enginePath.isEmpty())
            GTEST_SKIP() << "rclone is not installed";
        // Keep the engine and Qt out of the user's own folders.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"}) {
            // Each old value is kept before it is overwritten, so TearDown can put it back.
            m_saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(tree.mkdir(QStringLiteral("env/") + name)));
        }
        // Every upload lands under this folder: "quillfen:Job A" resolves to drive/Job A, because
        // the config names this absolute path as the remote.
        drive = tree.mkdir("drive");
        // The section name quillfen is the remote name the engine addresses; tests may rewrite
        // this file later, and the same engine reads it again from this path.
        configPath = tree.write("conf/engine.conf", "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() +
                                                        "\n# counts as signed in: refresh_token\n");
        // One engine per test, sharing this config path, log and cancel flag with the test body.
        engine = std::make_unique<DriveEngine>(enginePath, configPath, log);
    }
    // Restores every variable saved in SetUp, including TMPDIR, which some tests change again on
    // their own.
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
    }

    test::TempTree tree;
    QString enginePath;
    QString drive;
    QString configPath;
    // Collects the engine's log lines; logLines splits it for comparison.
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    // Shared by calls that do not need a flag of their own; once cancelled it stays set.
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    std::unique_ptr<DriveEngine> engine;

private:
    // Variable names are string literals, so the stored pointers stay valid until TearDown.
    QList<std::pair<const char*, QByteArray>> m_saved;
};

// A folder upload copies every file except .DS_Store, then checks the copy and reports where it
// went.
TEST_F(RealEngine, UploadsAnArchiveFolderAndChecksIt) {
    tree.write("out/Job A/Job A.prproj", QByteArray(3000, 'p'));
    tree.write("out/Job A/Media/Shoot/A001.mov", QByteArray(200000, 'm'));
    tree.write("out/Job A/Archive report.txt", "report");
    tree.write("out/Job A/Media/.DS_Store", "finder");
    // A sibling folder whose name begins with "Job A" must not be taken for the uploaded one.
    tree.mkdir("drive/Job A other");

    // Every progress report is kept in order; only the last one is compared.
    QList<UploadProgress> seen;
    const UploadResult result = engine->upload(tree.at("out/Job A"), "Job A", "ParentFolderID", cancel,
                                               [&](const UploadProgress& p) { seen.append(p); });

    EXPECT_EQ(test::readAll(tree.at("drive/Job A/Media/Shoot/A001.mov")), QByteArray(200000, 'm'));
    EXPECT_EQ(test::readAll(tree.at("drive/Job A/Job A.prproj")).size(), 3000);
    // The exclude rule drops .DS_Store even inside a subfolder.
    EXPECT_FALSE(QFileInfo::exists(tree.at("drive/Job A/Media/.DS_Store")));

    ASSERT_FALSE(seen.isEmpty()) << "the engine reports statistics at least at the end";
    // 3000 + 200000 + 6 bytes of "report" = 203006; the 6-byte .DS_Store is not counted, or it
    // would be 203012.
    EXPECT_EQ(seen.last().bytes, 203006);
    EXPECT_EQ(seen.last().totalBytes, 203006);
    EXPECT_GE(seen.last().speed, 0);

    EXPECT_TRUE(result.verified);
    // Three matching files: the project file, the clip and the report; .DS_Store is excluded from
    // the check as well.
    EXPECT_EQ(result.verifyMessage, "0 differences found; 3 matching files");
    // An alias remote has no IDs, so its path stands for the ID.
    EXPECT_EQ(result.folderID, "Job A");
    EXPECT_EQ(result.link, "https://drive.google.com/drive/folders/Job A");

    const QStringList lines = logLines(*log);
    EXPECT_EQ(lines.first(), "Engine: uploading Job A to Drive folder \"Job A\"");
    // Each copied file is logged by its path relative to the uploaded folder.
    EXPECT_TRUE(lines.contains("Engine: Media/Shoot/A001.mov Copied (new)"))
        << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Engine: checking the upload (size and checksum)"));
    EXPECT_EQ(lines.last(), "Engine: check passed: 0 differences found; 3 matching files");
}

// A zip is copied into a Drive folder of its own, and only that file is checked, even with a
// same-named folder and another file beside it.
TEST_F(RealEngine, UploadsASingleZipAndChecksOnlyIt) {
    const QString zip = tree.write("out/Job B.zip", QByteArray(50000, 'z'));
    tree.write("out/Job B/other.txt", "not part of the upload");
    tree.write("out/neighbour.txt", "not part of the upload either");
    // An empty parent ID and a null progress callback are both accepted.
    const UploadResult result = engine->upload(zip, "Job B", "", cancel, nullptr);

    // Only the zip arrives; nothing else from out is copied.
    EXPECT_EQ(QDir(tree.at("drive/Job B")).entryList(QDir::Files), QStringList{"Job B.zip"});
    EXPECT_TRUE(result.verified);
    EXPECT_EQ(result.verifyMessage, "0 differences found; 1 matching files");
    EXPECT_EQ(result.folderID, "Job B");
    // The check list is written in TMPDIR, here env/TMPDIR, and must be gone once the upload
    // returns.
    EXPECT_TRUE(QDir(tree.at("env/TMPDIR")).entryList({"quillfen-check-*"}, QDir::Files).isEmpty())
        << "the check list is gone";
}

// The check of a single file reads its name from a list in the temporary folder. When that folder's disk
// is full the list cannot be written, and an empty list would compare nothing and pass: the upload fails.
TEST_F(RealEngine, ACheckListThatCannotBeWrittenFailsTheUpload) {
    // This folder becomes the mount point of a 64 KiB tmpfs.
    const QString full = tree.mkdir("full temp");
    // Mounting needs root, so other users skip the test.
    if (::geteuid() != 0 ||
        ::mount("tmpfs", QFile::encodeName(full).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // The guard unmounts even when an assertion returns early; MNT_DETACH lets it go while files
    // are still open.
    const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(full).constData(), MNT_DETACH); });
    {
        QFile filler(full + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // Each pass writes 4096 bytes; the loop ends on the first failed write or flush, leaving
        // the tmpfs with no free space.
        while (filler.write(QByteArray(4096, 'f')) > 0 && filler.flush()) {
        }
    }
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Only this test points TMPDIR at the full disk; the guard restores the fixture's value.
    qputenv("TMPDIR", QFile::encodeName(full));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });
    // The zip is written outside the full disk, so only the check list meets the lack of space.
    const QString zip = tree.write("out/Job E.zip", QByteArray(5000, 'z'));

    // Reaching ADD_FAILURE means the upload returned instead of throwing.
    try {
        const UploadResult result = engine->upload(zip, "Job E", "", cancel, nullptr);
        ADD_FAILURE() << "upload passed: " << result.verifyMessage.toStdString();
    } catch (const FileError& error) {
        // The error must carry the system's text for ENOSPC and the list's path, so the reason
        // reaches the user.
        EXPECT_TRUE(error.description().contains(QString::fromLocal8Bit(strerror(ENOSPC))))
            << error.description().toStdString();
        EXPECT_TRUE(error.description().contains(full + "/quillfen-check-"))
            << error.description().toStdString();
    }
    // A half-written list must not be left behind; Hidden is included so no file escapes the
    // listing.
    EXPECT_TRUE(QDir(full).entryList({"quillfen-check-*"}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(RealEngine, ChecksAZipWhoseNameTheListSyntaxWouldSwallow) {
    // A plain list line that starts with "#" or ";" is a comment to the engine, and spaces around it are
    // dropped: the check would then compare nothing and still pass.
    for (const QString& name :
         {QStringLiteral("#1 Edit.zip"), QStringLiteral(";v2.zip"), QStringLiteral(" Spaced.zip")}) {
        const QString zip = tree.write("out/" + name, QByteArray(5000, 'z'));
        // Each name gets its own Drive folder, "Job " plus the name, so the loop's uploads do not
        // meet.
        const UploadResult result = engine->upload(zip, "Job " + name, "", cancel, nullptr);
        // The copy must hold all 5000 bytes under the exact name, leading space included.
        EXPECT_EQ(test::readAll(tree.at("drive/Job " + name + "/" + name)).size(), 5000)
            << name.toStdString();
        EXPECT_TRUE(result.verified) << name.toStdString();
        EXPECT_EQ(result.verifyMessage, "0 differences found; 1 matching files") << name.toStdString();
    }
}

// The expected order ignores case, compares the numbers by value (1, 2, 10) and sorts Ä with A.
TEST_F(RealEngine, ListsFoldersInTheLocalizedOrder) {
    for (const QString& name :
         QStringList{"Folder 10", "folder 2", "Folder 1", "beta", "Folder 1/inside", "Älter"})
        tree.mkdir("drive/" + name);
    tree.write("drive/a file.txt", "files are not listed");
    QStringList names;
    for (const DriveFolder& folder : engine->listFolders(std::nullopt, cancel))
        names.append(folder.name);
    EXPECT_EQ(names, (QStringList{"Älter", "beta", "Folder 1", "folder 2", "Folder 10"}));
    // The alias remote ignores the root ID, so the same five folders come back.
    EXPECT_EQ(engine->listFolders("SomeFolderID", cancel).size(), 5)
        << "the alias remote ignores the root ID";
}

TEST_F(RealEngine, EngineFailuresBecomeMessages) {
    // A file sits where the remote's parent folder should be, so the engine cannot create anything
    // under it.
    const QString blocker = tree.write("blocker", "a file where the remote folder should be");
    // The config is rewritten on disk; the engine built in SetUp reads the new remote.
    tree.write("conf/engine.conf",
               "[quillfen]\ntype = alias\nremote = " + blocker.toUtf8() + "/inside\n# refresh_token\n");
    tree.write("out/Job C/a.txt", "a");
    try {
        engine->upload(tree.at("out/Job C"), "Job C", "P", cancel, nullptr);
        ADD_FAILURE() << "uploaded into a file";
    } catch (const EngineError& error) {
        // The upload message is a fixed prefix followed by the engine's own reason.
        EXPECT_TRUE(error.description().startsWith("Upload failed. ")) << error.description().toStdString();
        EXPECT_TRUE(error.description().contains("not a directory")) << error.description().toStdString();
    }
    // Engine error lines are logged with the "Engine error: " prefix.
    EXPECT_TRUE(logLines(*log).filter(QRegularExpression("^Engine error: .*not a directory")).size() >= 1);

    try {
        // Listing the same remote fails, and the message takes the listing prefix.
        engine->listFolders(std::nullopt, cancel);
        ADD_FAILURE() << "listed a missing folder";
    } catch (const EngineError& error) {
        EXPECT_TRUE(error.description().startsWith("Could not list Drive folders. "))
            << error.description().toStdString();
        EXPECT_TRUE(error.description().contains("directory not found")) << error.description().toStdString();
    }
}

TEST_F(RealEngine, CancelStopsACopy) {
    // Enough data that the copy is still going when the first statistics line arrives.
    tree.write("out/Job D/big.bin", QByteArray(64 * 1024 * 1024, 'b'));
    // A flag of its own; the thread holds a copy of the shared pointer, so the flag lives as long
    // as it does.
    auto flag = std::make_shared<CancelFlag>();
    std::thread canceller([flag] {
        // 50 ms in, the 64 MiB copy is still under way when the flag is set.
        std::this_thread::sleep_for(50ms);
        flag->cancel();
    });
    EXPECT_THROW(engine->upload(tree.at("out/Job D"), "Job D", "P", flag, nullptr), CancelledError);
    // Joined before the test ends so the thread never outlives the flag's user.
    canceller.join();
    // Cancelling removes the check list or never writes it.
    EXPECT_TRUE(QDir(tree.at("env/TMPDIR")).entryList({"quillfen-check-*"}, QDir::Files).isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Sign-in through the engine's own local web server. Google's token service is played by a small local
// server; the engine reads its address from the documented RCLONE_DRIVE_TOKEN_URL.

// Whether any running process shows the text on its command line.
bool visibleInProcessList(const QByteArray& text) {
    // Directories under /proc that are not processes have no cmdline, fail to open and are
    // skipped.
    QDirIterator it("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        // cmdline holds the arguments separated by NUL bytes; contains matches text inside any one
        // argument.
        QFile cmdline(it.next() + "/cmdline");
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(text))
            return true;
    }
    return false;
}

// One test for both sign-ins: the engine's local server always takes the same port.
TEST_F(RealEngine, SignInOpensTheRealAddressCancelsAndCompletes) {
    // First: the engine prints its address, the browser is asked once, then the user cancels.
    const QByteArray before = test::readAll(configPath);
    QList<QUrl> opened;
    try {
        // The callback cancels as soon as the address arrives, so the sign-in stops while the
        // engine waits for the browser.
        engine->signIn(std::nullopt, std::nullopt, cancel, [&](const QUrl& url) {
            opened.append(url);
            cancel->cancel();
        });
        ADD_FAILURE() << "signed in without a browser";
    } catch (const CancelledError&) {
    }
    // The browser is asked exactly once.
    ASSERT_EQ(opened.size(), 1);
    // The address must be the engine's loopback server with its state parameter.
    EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/auth\\?state=\\S+$")
                    .match(opened.first().toString())
                    .hasMatch())
        << opened.first().toString().toStdString();
    EXPECT_EQ(test::readAll(configPath), before) << "a cancelled sign-in leaves the configuration";
    // Nothing after "page ready" is logged when the sign-in is cancelled.
    EXPECT_EQ(logLines(*log),
              (QStringList{"Engine: starting Google sign-in", "Engine: Google sign-in page ready"}));

    // Then a whole sign-in: the browser comes back with a code, the engine trades it for a token.
    TokenServer tokens;
    // Saved here and restored once the sign-in thread has joined.
    const QByteArray savedTokenURL = qgetenv("RCLONE_DRIVE_TOKEN_URL");
    // The engine sends its token request to this local server instead of Google's.
    qputenv("RCLONE_DRIVE_TOKEN_URL", tokens.url());
    const QString secret = "GOCSPX-offline-test-secret";
    // The lock and condition guard address and secretVisible, written by the sign-in thread and
    // read by this one.
    std::mutex lock;
    std::condition_variable changed;
    std::optional<QUrl> address;
    // It starts true, so the check below passes only if the callback ran and found the secret
    // absent.
    bool secretVisible = true;
    // A new flag, because the first one is already cancelled.
    auto fresh = std::make_shared<CancelFlag>();
    // An exception from the thread is carried out and rethrown after the join.
    std::exception_ptr failure;
    std::thread signIn([&] {
        try {
            // The callback runs while the engine process is alive and waiting, the moment its
            // command line can be read.
            engine->signIn("offline-client.apps", secret, fresh, [&](const QUrl& url) {
                // The /proc scan is done before taking the lock so the waiting thread is not
                // blocked by it.
                const bool visible = visibleInProcessList(secret.toUtf8());
                std::lock_guard guard(lock);
                secretVisible = visible;
                address = url;
                changed.notify_all();
            });
        } catch (...) {
            failure = std::current_exception();
        }
    });
    {
        std::unique_lock guard(lock);
        // After 20 s without an address, cancelling lets the thread end so the join cannot hang.
        if (!changed.wait_for(guard, 20s, [&] { return address.has_value(); }))
            fresh->cancel();
    }
    if (address) {
        // The browser's return is imitated: the same state and a code, sent to the port the engine
        // printed.
        const QString state = QUrlQuery(*address).queryItemValue("state");
        const QUrl back("http://127.0.0.1:" + QString::number(address->port()) + "/?state=" + state +
                        "&code=offline");
        // The engine may close the connection before its page is read; what counts is the sign-in below.
        httpGet(back);
    }
    signIn.join();
    qputenv("RCLONE_DRIVE_TOKEN_URL", savedTokenURL);
    ASSERT_TRUE(address.has_value()) << "no sign-in address";
    // Only Error is caught, so its description becomes the failure message.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const Error& error) {
            FAIL() << error.description().toStdString();
        }
    }
    EXPECT_FALSE(secretVisible) << "the client secret is not on any command line";
    // The secret reaches the token server in the request body instead.
    EXPECT_TRUE(tokens.requests().contains("client_secret=" + secret.toUtf8()))
        << tokens.requests().toStdString();
    EXPECT_TRUE(tokens.requests().contains("client_id=offline-client.apps"));

    const QString text = QString::fromUtf8(test::readAll(configPath));
    // The config is rewritten as a drive remote, with the token JSON that the local server
    // returned.
    EXPECT_TRUE(text.startsWith("[quillfen]\ntype = drive\nscope = drive\nclient_id = offline-client.apps\n"
                                "client_secret = GOCSPX-offline-test-secret\ntoken = {\"access_token\":"
                                "\"ya29.offline-access\""))
        << text.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(configPath).constData(), &info), 0);
    // The config holds the token and the client secret, so only its owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(engine->isSignedIn());
    EXPECT_EQ(logLines(*log).last(), "Engine: signed in to Google Drive");
    // The refresh token's value never appears in the log.
    EXPECT_FALSE(log->text().contains("offline-refresh")) << "the log never holds the token";
}

} // namespace
