/*
 * Exercises the drive engine wrapper in two ways: its static text helpers are fed strings
 * directly, and its configuration-file handling runs against a temporary tree. The parsers are
 * lastError, extractToken, parseFolders and folderID. The config fixture builds an engine whose
 * engine path does not exist, so only file operations run. Config tests read the written file back
 * and check both its text and its mode bits. The defaults test swaps XDG_DATA_HOME around
 * construction and restores it before checking paths that depend on the executable's location.
 */
#include "DriveEngine.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace quillfen;
using quillfen::test::logLines;

namespace quillfen {
// GoogleTest finds this by argument-dependent lookup, so it must sit in the type's namespace;
// failure messages then show a folder as {id, name} instead of raw bytes.
void PrintTo(const DriveFolder& folder, std::ostream* os) {
    *os << "{" << folder.id.toStdString() << ", " << folder.name.toStdString() << "}";
}
} // namespace quillfen

namespace {

// Masking text that lastError puts in place of token-like text, as the expected values below show.
const QString B = Secrets::bullets;

// Returns the permission bits, including setuid, setgid and sticky, or -1 when stat fails, so a
// missing file never compares equal to 0600.
int permissions(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// ---------------------------------------------------------------------------------------------------------
// Texts and parsing

TEST(EngineError, DescribesItself) {
    EXPECT_EQ(EngineError::missingEngine().description(),
              "The engine is missing from the app. Please reinstall Quillfen.");
    EXPECT_EQ(EngineError::notSignedIn().description(), "Not signed in to Google Drive.");
    // A failed error carries the same text as both its description and its message.
    const EngineError failed = EngineError::failed("Upload failed. quota");
    EXPECT_EQ(failed.description(), "Upload failed. quota");
    EXPECT_EQ(failed.message(), "Upload failed. quota");
    EXPECT_EQ(failed.errorCase(), EngineError::Case::failed);
    EXPECT_EQ(EngineError::notSignedIn().errorCase(), EngineError::Case::notSignedIn);
    EXPECT_EQ(EngineError::caseName(EngineError::Case::missingEngine), "missingEngine");
    // Reports catch the base type and show its text.
    try {
        throw EngineError::notSignedIn();
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "Not signed in to Google Drive.");
    }
}

// The cases fit this rule: take the last line mentioning an error or failure in any case,
// otherwise the last line. A JSON line with level error and a text msg shrinks to that msg, but a
// non-text msg keeps the whole line. Token-like text is masked with B. An empty list gives an
// empty string, and a whitespace-only line comes back untrimmed.
TEST(DriveEngineLastError, PicksTheMostTellingLine) {
    const QString jsonError = R"({"level":"error","msg":"quota exceeded","object":"a.mov"})";
    const struct {
        QStringList lines;
        QString expected;
    } cases[] = {
        {{}, ""},
        {{"all fine", jsonError, "2026/01/01 ERROR : disk gone", "Transferred: 0"},
         "2026/01/01 ERROR : disk gone"},
        {{"x", jsonError, "done"}, "quota exceeded"},
        {{R"({"level":"info","msg":"no error here"})", "done"}, R"({"level":"info","msg":"no error here"})"},
        {{"Failed to copy", "plain"}, "Failed to copy"},
        {{"first", "last line"}, "last line"},
        {{"{not json error"}, "{not json error"},
        {{R"({"level":"error","msg":42})", "tail"}, R"({"level":"error","msg":42})"},
        {{"error: refresh_token = 1//0abcdefghijkl"}, "error: refresh_token = " + B},
        {{"token expired ya29.abc.def"}, "token expired ya29." + B},
        {{R"({"level":"error","msg":"bad client_secret = GOCSPX-abcdef"})"}, "bad client_secret = " + B},
        {{"   "}, "   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveEngine::lastError(c.lines), c.expected) << c.lines.join(" | ").toStdString();
}

// Between the arrow markers, log lines and the URL line are passed over. Markers holding only
// whitespace give nothing, even when a JSON token follows them. Without markers, a trimmed line
// starting with a brace and holding access_token is taken; a line merely containing the word is
// not.
TEST(DriveEngineExtractToken, FindsTheTokenForms) {
    const QString json = R"({"access_token":"ya29.x","refresh_token":"1//y"})";
    const struct {
        QString output;
        std::optional<QString> expected;
    } cases[] = {
        {"NOTICE: Got code\nPaste the following into your remote machine --->\n" + json + "\n<---End paste\n",
         json},
        {"--->  \t\n  <---End paste\n" + json + "\n", std::nullopt},
        {"<--- early\nline\n  \t" + json + " \t\nrest", json},
        {"---> no end marker\n" + json, json},
        {"{\"no_token\":1}\n{\"access_token\":2}", "{\"access_token\":2}"},
        {"nothing here", std::nullopt},
        {"", std::nullopt},
        {"--->eyJ0b2tlbiI6IngifQ==<---", "eyJ0b2tlbiI6IngifQ=="},
        {" access_token {", std::nullopt},
        // The engine's log (its other stream) interleaved with the paste block.
        {"Paste the following into your remote machine --->\n2026/12/16 10:52:37 NOTICE: Log in\n" + json +
             "\nagain http://127.0.0.1:53682/auth?state=x\n<---End paste\n",
         json},
        {"--->\n2026/12/16 NOTICE: waiting\nWaiting\neyJ0b2tlbiI6IngifQ==\n<---", "eyJ0b2tlbiI6IngifQ=="},
        {"--->\n2026/12/16 NOTICE: only a log line\n<---", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveEngine::extractToken(c.output), c.expected) << c.output.toStdString();
}

// The array is found after a leading log line. A non-text ID falls back to Path, and with neither
// present the name is used. Entries without a Name are dropped. Sorting ignores case and compares
// digits as numbers, so 2 comes before 10; the two beta entries stay in b1, b2 order.
TEST(DriveEngineFolders, ParsesAndSortsTheListing) {
    const QString listing = "2026/12/16 10:00:00 NOTICE: something\n"
                            R"([{"Path":"p10","Name":"Folder 10","ID":"id10"},)"
                            R"({"Path":"p2","Name":"folder 2","ID":7},)"
                            R"({"Name":"Folder 1"},)"
                            R"({"Path":"x","ID":"noname"},)"
                            R"({"Path":"b","Name":"beta","ID":"b1"},)"
                            R"({"Path":"b2","Name":"beta","ID":"b2"}])"
                            "\n";
    const QList<DriveFolder> expected{
        {"b1", "beta"}, {"b2", "beta"}, {"Folder 1", "Folder 1"}, {"p2", "folder 2"}, {"id10", "Folder 10"}};
    EXPECT_EQ(DriveEngine::parseFolders(listing), expected);
}

// Any non-object element, a bare object, trailing text or an empty array makes the whole result
// empty. A 200000-deep run of brackets must also end as an empty list.
TEST(DriveEngineFolders, UnreadableListingsAreEmpty) {
    const QString cases[] = {
        "",
        "no bracket at all",
        "[",
        "[1, 2]",
        R"([{"Name":"a","ID":"x"}, 3])",
        R"({"Name":"a"})",
        R"([{"Name":"a"}] trailing)",
        "2026/01/01 ERROR: [x] failed",
        "[]",
        QString(200000, '['),
    };
    for (const QString& text : cases)
        EXPECT_TRUE(DriveEngine::parseFolders(text).isEmpty()) << text.left(60).toStdString();
}

// A /folders/ segment is tried first, then an id= parameter, both case-sensitive. A bare ID is
// trimmed and needs at least ten characters without inner spaces. Example: "short" has five, so
// "/folders/short?id=LONGENOUGH_ID" falls through to the parameter. A non-ASCII letter ends an ID.
TEST(DriveEngineFolders, FolderIDFromPastedText) {
    const struct {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {"https://drive.google.com/drive/folders/1AbC_d-EfGhIjK?usp=sharing", "1AbC_d-EfGhIjK"},
        {"https://drive.google.com/drive/u/0/folders/0123456789", "0123456789"},
        {"https://drive.google.com/open?id=abcdefghij12", "abcdefghij12"},
        {"https://x.test/a?usp=1&id=ABCDEFGHIJ&x=2", "ABCDEFGHIJ"},
        {"https://x.test/folders/short?id=LONGENOUGH_ID", "LONGENOUGH_ID"},
        {"123456789", std::nullopt},
        {"1234567890", "1234567890"},
        {"  \n1234567890\r\n ", "1234567890"},
        {"12345 67890", std::nullopt},
        {"", std::nullopt},
        {" \t\n", std::nullopt},
        {"/folders/ABCDEFGHIJ/and/more", "ABCDEFGHIJ"},
        {"/FOLDERS/ABCDEFGHIJ", std::nullopt},
        {"?ID=ABCDEFGHIJ", std::nullopt},
        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", std::nullopt},
        {"/folders/ABCDEFGHIJ\u00e9K", "ABCDEFGHIJ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DriveEngine::folderID(c.text), c.expected) << c.text.toStdString();
    // folderLink only appends the ID; the space shows no escaping is done.
    EXPECT_EQ(DriveEngine::folderLink("abc DEF"), "https://drive.google.com/drive/folders/abc DEF");
}

// ---------------------------------------------------------------------------------------------------------
// Configuration file

class DriveEngineConfig : public ::testing::Test {
protected:
    test::TempTree tree;
    // Shared so each test can read the engine's log lines after the calls.
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    // The support folders do not exist yet, so writeConfig has to create the parent path itself.
    QString config = tree.at("support/Quillfen/engine.conf");
    DriveEngine engine{tree.at("no-engine"), config, log};
};

// Each write replaces the whole file. Client lines appear only when given and non-empty, and the
// token comes last. A base64 token whose JSON has a text "token" field is replaced by that inner
// text; a number there, plain text, or text with '=' is kept as given.
TEST_F(DriveEngineConfig, WritesTheConfigurationLines) {
    const QString json = R"({"access_token":"a","refresh_token":"r"})";
    const struct {
        QString token;
        std::optional<QString> id, secret;
        QString expected;
    } cases[] = {
        {json, "cid", "csecret",
         "[quillfen]\ntype = drive\nscope = drive\nclient_id = cid\nclient_secret = csecret\ntoken = " +
             json + "\n"},
        {json, "cid", std::nullopt,
         "[quillfen]\ntype = drive\nscope = drive\nclient_id = cid\ntoken = " + json + "\n"},
        {json, "", "", "[quillfen]\ntype = drive\nscope = drive\ntoken = " + json + "\n"},
        // base64 of {"token":"{\"refresh_token\":\"r\"}","x":1}
        {QByteArray(R"({"token":"{\"refresh_token\":\"r\"}","x":1})").toBase64(), std::nullopt, std::nullopt,
         "[quillfen]\ntype = drive\nscope = drive\ntoken = {\"refresh_token\":\"r\"}\n"},
        // base64 of a JSON object whose token is not text: unchanged
        {QByteArray(R"({"token":5})").toBase64(), std::nullopt, std::nullopt,
         "[quillfen]\ntype = drive\nscope = drive\ntoken = " + QByteArray(R"({"token":5})").toBase64() +
             "\n"},
        {"plain-token", std::nullopt, std::nullopt,
         "[quillfen]\ntype = drive\nscope = drive\ntoken = plain-token\n"},
        {"abc=def", std::nullopt, std::nullopt, "[quillfen]\ntype = drive\nscope = drive\ntoken = abc=def\n"},
    };
    for (const auto& c : cases) {
        engine.writeConfig(c.token, c.id, c.secret);
        EXPECT_EQ(QString::fromUtf8(test::readAll(config)), c.expected) << c.token.toStdString();
        EXPECT_EQ(permissions(config), 0600);
    }
    // Only the final file may remain, with no hidden leftover beside it.
    EXPECT_EQ(QDir(QFileInfo(config).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"engine.conf"})
        << "no temporary file is left beside it";
}

TEST_F(DriveEngineConfig, ReplacesAReadableFileWithAnOwnerOnlyOne) {
    tree.write("support/Quillfen/engine.conf", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0644), 0);
    ::umask(0); // even a permissive umask must not widen the file
    // The secret is written even when no client ID is given.
    engine.writeConfig(R"({"refresh_token":"1//x"})", std::nullopt, "GOCSPX-secret");
    ::umask(022);
    EXPECT_EQ(permissions(config), 0600);
    EXPECT_TRUE(QString::fromUtf8(test::readAll(config)).contains("client_secret = GOCSPX-secret"));
}

// Three failures must throw FileError: the parent path is a file, the name is a non-empty folder,
// or the folder is read-only. The middle case also checks that the temporary file is cleaned up.
TEST_F(DriveEngineConfig, AWriteThatCannotBeDoneFails) {
    tree.write("blocker", "a file where the folder should be");
    DriveEngine blocked(tree.at("no-engine"), tree.at("blocker/Quillfen/engine.conf"), log);
    EXPECT_THROW(blocked.writeConfig("{}", std::nullopt, std::nullopt), FileError);

    // A non-empty folder cannot be replaced by a file, so the final step fails after the temporary
    // file exists.
    tree.mkdir("dir/engine.conf/inner"); // the file's name is taken by a non-empty folder
    DriveEngine taken(tree.at("no-engine"), tree.at("dir/engine.conf"), log);
    EXPECT_THROW(taken.writeConfig("{}", std::nullopt, std::nullopt), FileError);
    EXPECT_EQ(QDir(tree.at("dir")).entryList(QDir::Files | QDir::Hidden), QStringList{})
        << "the temporary file is removed again";

    tree.mkdir("locked");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.at("locked")).constData(), 0500), 0);
    DriveEngine locked(tree.at("no-engine"), tree.at("locked/engine.conf"), log);
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_THROW(locked.writeConfig("{}", std::nullopt, std::nullopt), FileError);
    }
    ::chmod(QFile::encodeName(tree.at("locked")).constData(), 0700);
}

// The cases fit a substring test on the file text: both "[quillfen]" and "refresh_token" anywhere,
// in any order, give true. Text that is not valid UTF-8 gives false even with both present.
TEST_F(DriveEngineConfig, SignedInOnlyWithSectionAndRefreshToken) {
    EXPECT_FALSE(engine.isSignedIn()) << "no file";
    const struct {
        QByteArray text;
        bool signedIn;
    } cases[] = {
        {"[quillfen]\ntoken = {\"access_token\":\"a\"}\n", false},
        {"[quillfen]\ntoken = {\"refresh_token\":\"r\"}\n", true},
        {"[other]\ntoken = {\"refresh_token\":\"r\"}\n", false},
        {"refresh_token[quillfen]", true},
        {"[quillfen]\nrefresh_token \xff\xfe\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        tree.write("support/Quillfen/engine.conf", c.text);
        EXPECT_EQ(engine.isSignedIn(), c.signedIn) << c.text.toStdString();
    }
    ASSERT_TRUE(QFile::remove(config));
    // A folder at the config path cannot be read as a file, so isSignedIn must report false
    // instead of failing.
    tree.mkdir("support/Quillfen/engine.conf");
    EXPECT_FALSE(engine.isSignedIn()) << "a folder cannot be read";
}

// A second signOut with no file left still logs and does not throw.
TEST_F(DriveEngineConfig, SignOutRemovesTheFileAndAlwaysLogs) {
    engine.writeConfig(R"({"refresh_token":"r"})", std::nullopt, std::nullopt);
    ASSERT_TRUE(engine.isSignedIn());
    engine.signOut();
    EXPECT_FALSE(QFileInfo::exists(config));
    EXPECT_FALSE(engine.isSignedIn());
    engine.signOut();
    EXPECT_EQ(logLines(*log),
              (QStringList{"Engine: signed out of Google Drive", "Engine: signed out of Google Drive"}));
}

TEST(DriveEngineDefaults, PathsFollowTheLayout) {
    test::TempTree tree;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    // The data folder is read when the engine is constructed, so the variable is restored right
    // after.
    qputenv("XDG_DATA_HOME", QFile::encodeName(tree.path()));
    const DriveEngine engine;
    EXPECT_EQ(engine.configPath(), tree.path() + "/Quillfen/engine.conf");
    qputenv("XDG_DATA_HOME", saved);

    // The tests live in <build>/bin beside <build>/share/quillfen, as the program does.
    EXPECT_TRUE(engine.enginePath().endsWith("/share/quillfen/engine/rclone"))
        << engine.enginePath().toStdString();
    // The engine is looked for at the executable's folder plus ../share/quillfen/engine.
    const QString beside = QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).dir().absolutePath();
    EXPECT_EQ(QFileInfo(engine.enginePath()).dir().absolutePath(),
              QDir::cleanPath(beside + "/../share/quillfen/engine"));
    // A default-constructed engine has no log.
    EXPECT_EQ(engine.log(), nullptr);
    // A missing engine binary skips the test instead of failing it.
    if (!engine.hasEngine())
        GTEST_SKIP() << "the build made no engine link";
}

} // namespace
