/*
 * Tests Zipper::zip end to end by archiving folders under a temporary tree and reading the result
 * with outside tools: unzip and zipinfo for names, methods and link entries, and a Python zipfile
 * script for the raw stored name bytes and the UTF-8 flag. run launches a tool under a UTF-8
 * locale and collects its output. treeOf snapshots a folder by raw name bytes, so extracted trees
 * can be compared byte for byte with the source. The failure tests (cancel, kill, missing folder,
 * unreadable file, full volume, blocked target) check both the thrown error and what remains
 * beside the archive folder.
 */
#include "Zipper.h"
#include "Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <csignal>
#include <map>
#include <ostream>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Names in failure messages as text, with bytes that are not UTF-8 escaped.
inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
    *os << '"' << QString::fromUtf8(bytes.toPercentEncoding("/ ")).toStdString() << '"';
}

namespace quillfen {
namespace {

using test::TempTree;

// status stays -1 when the tool does not finish in time, so checks against 0 fail instead of
// reading partial output.
struct ToolRun {
    int status = -1;
    QByteArray output;
    QByteArray error;
};

// The arguments go to QProcess as a list, so no shell splits or expands them. With merged
// channels, stderr lands in output and error stays empty.
ToolRun run(const QString& program, const QStringList& arguments, const QString& folder = {},
            QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) {
    QProcess process;
    // unzip turns UTF-8 names into escapes under a locale that cannot show them.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(channels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ToolRun result;
    // Waits up to 60 seconds; on timeout, the default ToolRun with status -1 is returned.
    if (!process.waitForFinished(60'000))
        return result;
    result.status = process.exitCode();
    result.output = process.readAllStandardOutput();
    if (channels == QProcess::SeparateChannels)
        result.error = process.readAllStandardError();
    return result;
}

// -Z1 makes unzip print one bare entry name per line. Sorting makes comparisons independent of
// archive order, and a failing listing is reported without stopping the test.
QStringList entryNames(const QString& zip) {
    const ToolRun listing = run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), zip});
    EXPECT_EQ(listing.status, 0) << listing.error.toStdString();
    QStringList names = QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// Converts to the file-system byte encoding, so the POSIX calls below use the same name Qt would.
QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Everything below a folder by raw name bytes: file contents, "-> target" for links, "/" for folders.
using Tree = std::map<QByteArray, QByteArray>;

// Recurses depth first, using lstat so links are recorded as their target text instead of being
// followed. "." and ".." are skipped, as are entries lstat cannot see. Keys are relative paths
// joined with '/', such as "Media/clip.mov".
void collect(const QByteArray& folder, const QByteArray& relative, Tree& tree) {
    DIR* listing = ::opendir(folder.constData());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        const QByteArray path = folder + '/' + name;
        const QByteArray inside = relative.isEmpty() ? name : relative + '/' + name;
        struct stat info;
        if (::lstat(path.constData(), &info) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            tree[inside] = "/";
            collect(path, inside, tree);
        } else if (S_ISLNK(info.st_mode)) {
            char target[4096];
            // readlink writes no terminator and returns -1 on failure, so the length bounds the
            // copy and max turns a failure into an empty target.
            const ssize_t length = ::readlink(path.constData(), target, sizeof target);
            tree[inside] = "-> " + QByteArray(target, std::max<ssize_t>(length, 0));
        } else {
            QFile file(QFile::decodeName(path));
            // A file that cannot be opened is recorded as "unreadable" rather than dropped, so a
            // comparison still shows it.
            tree[inside] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
        }
    }
    ::closedir(listing);
}

Tree treeOf(const QString& folder) {
    Tree tree;
    collect(native(folder), {}, tree);
    return tree;
}

// What Python's zipfile reads from a zip: every entry's name as the bytes stored, whether it carries the
// UTF-8 flag, its method and mode; with a folder given it also extracts everything there.
struct PythonEntry {
    QByteArray name;
    bool utf8 = false;
    // method is zipfile's compress_type, where 0 means stored. mode is the upper 16 bits of
    // external_attr, where the Unix file type and permissions sit.
    int method = -1;
    int mode = 0;
};

QList<PythonEntry> readWithPython(const QString& zip, const QString& extractTo = {}) {
    // zipfile decodes a name as UTF-8 when the 0x800 flag bit is set and as cp437 otherwise, so
    // re-encoding the same way gives back the stored bytes. These are sent as hex so that names
    // which are not UTF-8 survive JSON.
    static const QString script = QStringLiteral(R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = []
    for info in archive.infolist():
        utf8 = bool(info.flag_bits & 0x800)
        raw = info.filename.encode('utf-8' if utf8 else 'cp437')
        entries.append({'name': raw.hex(), 'utf8': utf8, 'method': info.compress_type,
                        'mode': info.external_attr >> 16})
    if len(sys.argv) > 2:
        archive.extractall(sys.argv[2])
print(json.dumps(entries))
)");
    // -c runs the script inline; the zip path and the optional folder become sys.argv[1] and
    // sys.argv[2].
    QStringList arguments{QStringLiteral("-c"), script, zip};
    if (!extractTo.isEmpty())
        arguments.append(extractTo);
    const ToolRun python = run(QStringLiteral("/usr/bin/python3"), arguments);
    EXPECT_EQ(python.status, 0) << python.error.toStdString();
    QList<PythonEntry> entries;
    // Empty or invalid output parses to an empty array, so a failed script yields no entries and
    // the count checks fail.
    for (const QJsonValue& value : QJsonDocument::fromJson(python.output).array()) {
        const QJsonObject object = value.toObject();
        entries.append({QByteArray::fromHex(object[QStringLiteral("name")].toString().toLatin1()),
                        object[QStringLiteral("utf8")].toBool(), object[QStringLiteral("method")].toInt(),
                        object[QStringLiteral("mode")].toInt()});
    }
    return entries;
}

// Everything in a folder, hidden entries included (a partial zip, say).
QStringList entriesOf(const QString& folder) {
    // Hidden and System are included so dotfiles and dangling links show up; the list is sorted by
    // name for direct comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Each test gets its own temporary folder and a CancelFlag that stays unset unless the test sets
// it.
class ZipperTest : public ::testing::Test {
protected:
    TempTree tree;
    CancelFlag cancel;
};

// The zip holds the folder under its own name, with a trailing-slash entry per folder and every
// .DS_Store left out. All five entries must be stored without compression, and the link must be
// stored as a link, which zipinfo shows with a mode starting with 'l'. Extraction must restore
// both the 200,000-byte file and the link.
TEST_F(ZipperTest, StoresTheFolderUnderItsNameWithoutDSStoreAndKeepsLinks) {
    const QByteArray text(200'000, 'a');
    tree.write(QStringLiteral("Out/Archive One/notes.txt"), text);
    tree.write(QStringLiteral("Out/Archive One/Media/clip.mov"), "movie bytes");
    tree.write(QStringLiteral("Out/Archive One/.DS_Store"), "finder");
    tree.write(QStringLiteral("Out/Archive One/Media/.DS_Store"), "finder");
    tree.symlink(QStringLiteral("clip.mov"), QStringLiteral("Out/Archive One/Media/link"));
    const QString zip = tree.at(QStringLiteral("Out/Archive One.zip"));

    Zipper::zip(tree.at(QStringLiteral("Out/Archive One")), zip, cancel);

    EXPECT_EQ(entryNames(zip),
              (QStringList{"Archive One/", "Archive One/Media/", "Archive One/Media/clip.mov",
                           "Archive One/Media/link", "Archive One/notes.txt"}));

    const QString details =
        QString::fromUtf8(run(QStringLiteral("/usr/bin/unzip"), {"-Z", "-v", zip}).output);
    EXPECT_EQ(details.count(QStringLiteral("compression method:")), 5);
    EXPECT_EQ(details.count(QStringLiteral("compression method:                             none (stored)")),
              5)
        << details.toStdString();

    const QString listing = QString::fromUtf8(run(QStringLiteral("/usr/bin/zipinfo"), {zip}).output);
    // value(0) gives an empty string when no line matches, so the startsWith check fails instead
    // of indexing out of range.
    const QString linkLine = listing.split(QLatin1Char('\n')).filter(QStringLiteral("Media/link")).value(0);
    EXPECT_TRUE(linkLine.startsWith(QLatin1Char('l'))) << listing.toStdString();

    const QString unpacked = tree.mkdir(QStringLiteral("Unpacked"));
    ASSERT_EQ(run(QStringLiteral("/usr/bin/unzip"), {"-q", zip, "-d", unpacked}).status, 0);
    EXPECT_EQ(test::readAll(unpacked + QStringLiteral("/Archive One/notes.txt")), text);
    // symLinkTarget resolves the relative "clip.mov" against the link's folder, giving the
    // absolute path of the extracted file.
    EXPECT_EQ(QFileInfo(unpacked + QStringLiteral("/Archive One/Media/link")).symLinkTarget(),
              unpacked + QStringLiteral("/Archive One/Media/clip.mov"));
}

// Names in the scripts editors use on other systems: each entry whose name is not plain ASCII says it is
// UTF-8, so extractors that follow the format (Python's zipfile among them) read the same names back.
TEST_F(ZipperTest, NonAsciiNamesCarryTheUtf8FlagAndExtractTheSameEverywhere) {
    const QString top = QStringLiteral("プロジェクト Archive");
    tree.write(QStringLiteral("Out/%1/素材/クリップ 01.mov").arg(top), "clip");
    tree.write(QStringLiteral("Out/%1/Media/Café.wav").arg(top), "sound");
    // The decomposed form a Mac writes keeps its own bytes.
    tree.write(QStringLiteral("Out/%1/Media/Cafe\u0301 2.wav").arg(top), "other sound");
    tree.write(QStringLiteral("Out/%1/notes.txt").arg(top), "ascii");
    // Taken before zipping, so the zip itself is not in it. It is taken from Out, so its keys
    // start with the top folder, as the zip's entry names do.
    const Tree expected = treeOf(tree.at(QStringLiteral("Out")));
    const QString zip = tree.at(QStringLiteral("Out/%1.zip").arg(top));

    Zipper::zip(tree.at(QStringLiteral("Out/") + top), zip, cancel);

    const QList<PythonEntry> entries = readWithPython(zip, tree.mkdir(QStringLiteral("Python")));
    // Seven entries: the top folder, its two subfolders and the four files.
    ASSERT_EQ(entries.size(), 7);
    for (const PythonEntry& entry : entries) {
        EXPECT_TRUE(entry.utf8) << entry.name.toStdString(); // every name starts with the Japanese folder
        EXPECT_EQ(entry.method, 0) << entry.name.toStdString();
        // Folder entries end in '/' and treeOf keys do not, so the slash is dropped before the
        // lookup.
        EXPECT_TRUE(expected.count(entry.name.endsWith('/') ? entry.name.chopped(1) : entry.name))
            << entry.name.toStdString();
    }
    // Comparing whole trees checks contents, and that the composed and decomposed names stay two
    // distinct files.
    EXPECT_EQ(treeOf(tree.at(QStringLiteral("Python"))), expected);

    const QString unpacked = tree.mkdir(QStringLiteral("Unzip"));
    ASSERT_EQ(run(QStringLiteral("/usr/bin/unzip"), {"-q", zip, "-d", unpacked}).status, 0);
    EXPECT_EQ(treeOf(unpacked), expected);
}

// A name that is not UTF-8 (possible here, never on a Mac) cannot be flagged as such: it is kept as its
// bytes, while its valid neighbours still carry the flag.
TEST_F(ZipperTest, ANameThatIsNotUtf8IsStoredAsItsBytesWithoutTheFlag) {
    const QString folder = tree.mkdir(QStringLiteral("Out/Archive"));
    const QByteArray latin1Name = native(folder) + "/caf\xe9.mov";
    // Created with open() on raw bytes because the name is not valid UTF-8 and cannot be built
    // through a QString. O_EXCL fails if the name already exists.
    const int fd = ::open(latin1Name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "latin", 5), 5);
    ::close(fd);
    tree.write(QStringLiteral("Out/Archive/été.txt"), "summer");
    const Tree expected = treeOf(tree.at(QStringLiteral("Out")));
    const QString zip = tree.at(QStringLiteral("Out/Archive.zip"));

    Zipper::zip(folder, zip, cancel);

    std::map<QByteArray, bool> flagged;
    for (const PythonEntry& entry : readWithPython(zip))
        flagged[entry.name] = entry.utf8;
    // The folder's name is plain ASCII, so it carries no flag; of the two non-ASCII names, only
    // the valid UTF-8 one is flagged.
    EXPECT_EQ(flagged, (std::map<QByteArray, bool>{{"Archive/", false},
                                                   {"Archive/caf\xe9.mov", false},
                                                   {"Archive/\xc3\xa9t\xc3\xa9.txt", true}}));
    const QString unpacked = tree.mkdir(QStringLiteral("Unzip"));
    EXPECT_EQ(run(QStringLiteral("/usr/bin/unzip"), {"-q", zip, "-d", unpacked}).status, 0);
    EXPECT_EQ(treeOf(unpacked), expected);
    // Qt cannot name these files, so the temporary folder's own cleanup would leave them.
    ::nftw(
        native(tree.path()).constData(),
        [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// A file over 4 GB, and entries that start beyond 4 GB into the zip, need the Zip64 extension. Writes
// about 4.3 GB to the temporary folder, so it runs by hand: --gtest_also_run_disabled_tests.
TEST_F(ZipperTest, DISABLED_AFileOver4GBAndEntriesBeyondItAreReadBack) {
    const QString folder = tree.mkdir(QStringLiteral("Out/Big Archive"));
    QFile big(folder + QStringLiteral("/a big.mov"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // resize sets the size to 4 GiB plus 12345 bytes without writing the contents, and the "tail."
    // written into the last five bytes checks that the end of the file is read back.
    ASSERT_TRUE(big.resize((qint64(4) << 30) + 12345));
    ASSERT_TRUE(big.seek(big.size() - 5));
    big.write("tail.");
    big.close();
    tree.write(QStringLiteral("Out/Big Archive/b after.txt"), "after the big one");
    const QString zip = tree.at(QStringLiteral("Out/Big Archive.zip"));

    Zipper::zip(folder, zip, cancel);

    // -t checks every entry's data, and -q keeps the output short; both streams are shown on
    // failure.
    const ToolRun tested = run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-tq"), zip});
    EXPECT_EQ(tested.status, 0) << tested.output.toStdString() << tested.error.toStdString();
    const ToolRun python = run(QStringLiteral("/usr/bin/python3"),
                               {QStringLiteral("-c"),
                                QStringLiteral("import sys, zipfile\n"
                                               "z = zipfile.ZipFile(sys.argv[1])\n"
                                               "print(z.getinfo('Big Archive/a big.mov').file_size)\n"
                                               "print(z.read('Big Archive/b after.txt').decode())\n"),
                                zip});
    // The script prints the big entry's recorded size, then the small file's text, each followed
    // by a newline.
    EXPECT_EQ(python.output, QByteArray::number((qint64(4) << 30) + 12345) + "\nafter the big one\n")
        << python.error.toStdString();
}

// A second zip to the same path must start from scratch: the removed file's entry must not carry
// over from the first archive.
TEST_F(ZipperTest, AnOlderZipIsReplacedNotUpdated) {
    const QString folder = tree.mkdir(QStringLiteral("Archive"));
    const QString stale = tree.write(QStringLiteral("Archive/stale.txt"), "old");
    const QString zip = tree.at(QStringLiteral("Archive.zip"));
    Zipper::zip(folder, zip, cancel);
    ASSERT_TRUE(entryNames(zip).contains(QStringLiteral("Archive/stale.txt")));

    QFile::remove(stale);
    tree.write(QStringLiteral("Archive/new.txt"), "new");
    Zipper::zip(folder, zip, cancel);

    EXPECT_EQ(entryNames(zip), (QStringList{"Archive/", "Archive/new.txt"}));
}

// The folder name starts with "-v", which a command-line tool could read as an option; the entries
// must still carry the whole name.
TEST_F(ZipperTest, AFolderNameThatLooksLikeAnOptionIsStillAFolder) {
    tree.write(QStringLiteral("-v Archive/a.txt"), "a");
    const QString zip = tree.at(QStringLiteral("-v Archive.zip"));

    Zipper::zip(tree.at(QStringLiteral("-v Archive")), zip, cancel);

    EXPECT_EQ(entryNames(zip), (QStringList{"-v Archive/", "-v Archive/a.txt"}));
}

// A backslash is an ordinary character in a folder name here, not a separator.
TEST_F(ZipperTest, AFolderNameWithABackslashIsKeptWhole) {
    tree.write(QStringLiteral("Out/Cut A\\B/a.txt"), "a");
    const QString zip = tree.at(QStringLiteral("Out/Cut A\\B.zip"));

    Zipper::zip(tree.at(QStringLiteral("Out/Cut A\\B")), zip, cancel);

    EXPECT_EQ(entryNames(zip), (QStringList{"Cut A\\B/", "Cut A\\B/a.txt"}));
}

// Cancelled before the zip is begun, and while a file is written that takes seconds (a sparse file reads
// fast from disk but every byte is still checksummed and written).
class ZipperCancelTest : public ZipperTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks when to cancel: false sets the flag before zip is called, true sets it from
// another thread after 300 ms, while the 4 GiB file is being written. Either way, zip must throw
// CancelledError and Out must hold only the source folder.
TEST_P(ZipperCancelTest, ACancelLeavesNoZipFile) {
    const bool whileRunning = GetParam();
    const QString folder = tree.mkdir(QStringLiteral("Out/Archive"));
    QFile big(folder + QStringLiteral("/big.mov"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(4) << 30));
    big.close();
    std::thread canceller;
    if (whileRunning)
        canceller = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            cancel.cancel();
        });
    else
        cancel.cancel();

    EXPECT_THROW(Zipper::zip(folder, tree.at(QStringLiteral("Out/Archive.zip")), cancel), CancelledError);
    // Joined after the call even when the expectation fails, so the thread never outlives the
    // fixture whose cancel flag it uses and is never destroyed while joinable.
    if (canceller.joinable())
        canceller.join();

    EXPECT_EQ(entriesOf(tree.at(QStringLiteral("Out"))), QStringList{QStringLiteral("Archive")});
}

// Names the two instances with readable suffixes instead of numbers.
INSTANTIATE_TEST_SUITE_P(When, ZipperCancelTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WhileRunning" : "BeforeStart"; });

// Processes of this machine that hold a file below `folder` open.
QStringList openersBelow(const QString& folder) {
    // The trailing '/' makes only files below the folder match, not the folder itself.
    const QByteArray prefix = native(folder) + '/';
    QStringList openers;
    DIR* processes = ::opendir("/proc");
    while (const dirent* process = processes ? ::readdir(processes) : nullptr) {
        const QByteArray pid(process->d_name);
        bool number = false;
        // Only numeric entries of /proc are processes; others, such as self, are skipped.
        pid.toInt(&number);
        if (!number)
            continue;
        const QByteArray fds = "/proc/" + pid + "/fd";
        DIR* listing = ::opendir(fds.constData());
        // A process that exits or whose descriptors cannot be listed gives a null listing and is
        // simply passed over.
        while (const dirent* fd = listing ? ::readdir(listing) : nullptr) {
            char target[4096];
            const ssize_t length = ::readlink((fds + '/' + fd->d_name).constData(), target, sizeof target);
            if (length > 0 && QByteArray(target, length).startsWith(prefix))
                openers.append(QString::fromLatin1(pid) + QStringLiteral(": ") +
                               QString::fromUtf8(target, length));
        }
        if (listing)
            ::closedir(listing);
    }
    if (processes)
        ::closedir(processes);
    return openers;
}

// The program is killed while it zips: nothing goes on writing beside the archive folder afterwards,
// nothing is left inside it, and the next zip of the same folder starts clean.
TEST_F(ZipperTest, AfterTheProgramIsKilledNothingGoesOnWritingAndTheNextZipStartsClean) {
    const QString out = tree.mkdir(QStringLiteral("Out"));
    const QString folder = tree.mkdir(QStringLiteral("Out/Archive"));
    QFile big(folder + QStringLiteral("/big.mov"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_TRUE(big.resize(qint64(3) << 30));
    big.close();
    const QString zip = tree.at(QStringLiteral("Out/Archive.zip"));

    // The child zips with a flag that is never set and leaves through _Exit, skipping the parent's
    // test teardown in its copy. The parent kills it with SIGKILL after 500 ms, so no cleanup in
    // zip can run.
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        CancelFlag never;
        try {
            Zipper::zip(folder, zip, never);
        } catch (...) {
        }
        std::_Exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);

    // Polls up to 20 times at 100 ms, since descriptors held by other processes may take a moment
    // to close after the kill.
    QStringList openers = openersBelow(out);
    for (int waited = 0; waited < 20 && !openers.isEmpty(); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        openers = openersBelow(out);
    }
    EXPECT_TRUE(openers.isEmpty()) << openers.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("big.mov")});
    EXPECT_FALSE(QFileInfo::exists(zip));

    // big.mov is swapped for a small file so the second zip finishes quickly.
    QFile::remove(folder + QStringLiteral("/big.mov"));
    tree.write(QStringLiteral("Out/Archive/small.mov"), "small");
    Zipper::zip(folder, zip, cancel);
    // Any partial file the killed run left beside the folder must be gone once the next zip
    // succeeds.
    EXPECT_EQ(entriesOf(out), (QStringList{QStringLiteral("Archive"), QStringLiteral("Archive.zip")}));
    EXPECT_EQ(entryNames(zip), (QStringList{"Archive/", "Archive/small.mov"}));
}

// The error names what could not be read, with the system's reason, and nothing is left beside the
// archive folder: neither a zip nor a partial one.
TEST_F(ZipperTest, AFolderThatIsNotThereFailsAndLeavesNothing) {
    const QString out = tree.mkdir(QStringLiteral("Out"));
    const QString folder = tree.at(QStringLiteral("Out/Missing Archive"));

    try {
        Zipper::zip(folder, tree.at(QStringLiteral("Out/Missing Archive.zip")), cancel);
        FAIL() << "zipping succeeded";
    } catch (const Zipper::ZipError& error) {
        // The description starts with "Zipping failed: ", quotes the path in curly quotes and ends
        // with the system's error text; code carries the errno value.
        EXPECT_EQ(
            error.description(),
            QStringLiteral("Zipping failed: Couldn't read “%1”: No such file or directory").arg(folder));
        EXPECT_EQ(error.domain(), QStringLiteral("Zip"));
        EXPECT_EQ(error.code(), ENOENT);
    }
    EXPECT_TRUE(entriesOf(out).isEmpty()) << entriesOf(out).join(QLatin1Char(' ')).toStdString();
}

// In a child process that may not read one of the files (root reads everything): the zip written from
// the files before it must not stay behind.
int checkUnreadableFile(const QString& folder, const QString& zip, const QString& locked) {
    // As root, the child first drops to an unprivileged group and then user, group first because
    // once the user changes, setgid is no longer permitted. Return codes 10 to 13 tell which step
    // failed.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 10;
    CancelFlag cancel;
    try {
        Zipper::zip(folder, zip, cancel);
        return 11;
    } catch (const Zipper::ZipError& error) {
        if (error.description() !=
            QStringLiteral("Zipping failed: Couldn't read “%1”: Permission denied").arg(locked))
            return 12;
    }
    const QStringList left = entriesOf(PathUtil::parent(zip));
    // Only the source folder may remain in the zip's parent; a partial or finished zip there gives
    // 13.
    return left == QStringList{QStringLiteral("Locked Archive")} ? 0 : 13;
}

TEST_F(ZipperTest, AnUnreadableFileFailsWithItsNameAndLeavesNothing) {
    const QString folder = tree.mkdir(QStringLiteral("Out/Locked Archive"));
    tree.write(QStringLiteral("Out/Locked Archive/a readable.txt"), "r");
    const QString locked = tree.write(QStringLiteral("Out/Locked Archive/b locked.mov"), "x");
    // Mode 0 makes the file unreadable to anyone but root. The tree and Out are then opened to all
    // users so the changed user can still list and write there.
    ASSERT_EQ(::chmod(native(locked).constData(), 0), 0);
    for (const QString& open : {tree.path(), tree.at(QStringLiteral("Out"))})
        ASSERT_EQ(::chmod(native(open).constData(), 0777), 0);

    // EXPECT_EXIT runs the check in a child process, so dropping privileges there leaves the test
    // process untouched.
    EXPECT_EXIT(
        std::_Exit(checkUnreadableFile(folder, tree.at(QStringLiteral("Out/Locked Archive.zip")), locked)),
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ZipperTest, AFullVolumeFailsWithTheReasonAndLeavesNothing) {
    const QString volume = tree.mkdir(QStringLiteral("small"));
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // 3 MB of varying bytes is more than the 1 MB volume holds, so writing the zip runs out of
    // space.
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    const QString folder = PathUtil::parent(tree.write(QStringLiteral("Archive/clip.mov"), bytes));

    try {
        Zipper::zip(folder, volume + QStringLiteral("/Archive.zip"), cancel);
        ADD_FAILURE() << "zipping succeeded";
    } catch (const Zipper::ZipError& error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("Zipping failed: Couldn't write “%1/Archive.zip”: No space left on device")
                      .arg(volume));
        EXPECT_EQ(error.code(), ENOSPC);
    }
    // Nothing, not even a partial file, may remain on the volume. MNT_DETACH then unmounts it even
    // if something still holds it.
    EXPECT_TRUE(entriesOf(volume).isEmpty()) << entriesOf(volume).join(QLatin1Char(' ')).toStdString();
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

// A non-empty folder stands at the zip path, so it cannot be removed to make way, and the
// FileError must name that path.
TEST_F(ZipperTest, AZipPathThatCannotBeClearedIsReported) {
    const QString folder = tree.mkdir(QStringLiteral("Archive"));
    tree.write(QStringLiteral("Archive.zip/inside"), "a folder in the way");

    try {
        Zipper::zip(folder, tree.at(QStringLiteral("Archive.zip")), cancel);
        FAIL() << "zipping succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), tree.at(QStringLiteral("Archive.zip")));
    }
}

} // namespace
} // namespace quillfen
