#include "Zipper.h"
#include "Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen {
namespace {

using test::TempTree;

struct ToolRun {
    int status = -1;
    QByteArray output;
    QByteArray error;
};

ToolRun run(const QString& program, const QStringList& arguments, const QString& folder = {},
            QProcess::ProcessChannelMode channels = QProcess::SeparateChannels) {
    QProcess process;
    process.setProcessChannelMode(channels);
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    ToolRun result;
    if (!process.waitForFinished(60'000))
        return result;
    result.status = process.exitCode();
    result.output = process.readAllStandardOutput();
    if (channels == QProcess::SeparateChannels)
        result.error = process.readAllStandardError();
    return result;
}

QStringList entryNames(const QString& zip) {
    const ToolRun listing = run(QStringLiteral("/usr/bin/unzip"), {QStringLiteral("-Z1"), zip});
    EXPECT_EQ(listing.status, 0) << listing.error.toStdString();
    QStringList names = QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    names.sort();
    return names;
}

// Files left in a folder besides the expected ones (zip writes through temporary "zi" files).
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

class ZipperTest : public ::testing::Test {
protected:
    TempTree tree;
    CancelFlag cancel;
};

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
    const QString linkLine = listing.split(QLatin1Char('\n')).filter(QStringLiteral("Media/link")).value(0);
    EXPECT_TRUE(linkLine.startsWith(QLatin1Char('l'))) << listing.toStdString();

    const QString unpacked = tree.mkdir(QStringLiteral("Unpacked"));
    ASSERT_EQ(run(QStringLiteral("/usr/bin/unzip"), {"-q", zip, "-d", unpacked}).status, 0);
    EXPECT_EQ(test::readAll(unpacked + QStringLiteral("/Archive One/notes.txt")), text);
    EXPECT_EQ(QFileInfo(unpacked + QStringLiteral("/Archive One/Media/link")).symLinkTarget(),
              unpacked + QStringLiteral("/Archive One/Media/clip.mov"));
}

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

// Cancelled before the tool could start its work, and while it runs on a file it needs many seconds
// for (a sparse file reads fast from disk but zip still checksums every byte).
class ZipperCancelTest : public ZipperTest, public ::testing::WithParamInterface<bool> {};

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
    if (canceller.joinable())
        canceller.join();

    EXPECT_EQ(entriesOf(tree.at(QStringLiteral("Out"))), QStringList{QStringLiteral("Archive")});
}

INSTANTIATE_TEST_SUITE_P(When, ZipperCancelTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WhileRunning" : "BeforeStart"; });

TEST_F(ZipperTest, AFailingToolGivesExactlyItsErrorOutput) {
    const QString folder = tree.at(QStringLiteral("Out/Missing Archive"));
    tree.mkdir(QStringLiteral("Out"));
    const QString zip = tree.at(QStringLiteral("Out/Missing Archive.zip"));
    // What the tool itself prints for this call, run the same way by hand. Its error messages come on
    // its standard output, its warnings on its error output.
    const ToolRun direct =
        run(Zipper::program,
            Zipper::leadingArguments + QStringList{zip, QStringLiteral("Missing Archive")} +
                Zipper::trailingArguments,
            tree.at(QStringLiteral("Out")), QProcess::MergedChannels);
    ASSERT_NE(direct.status, 0);
    ASSERT_FALSE(direct.output.isEmpty());

    try {
        Zipper::zip(folder, zip, cancel);
        FAIL() << "zipping succeeded";
    } catch (const Zipper::ZipError& error) {
        EXPECT_EQ(error.description(), QStringLiteral("Zipping failed: ") + QString::fromUtf8(direct.output));
        EXPECT_EQ(error.domain(), QStringLiteral("Zip"));
        EXPECT_EQ(error.code(), direct.status);
    }
    EXPECT_TRUE(entriesOf(tree.at(QStringLiteral("Out"))).isEmpty());
}

// In a child process that may not read the files: zip warns about every one of them, far more than a
// pipe holds, then fails; the archive it wrote from the rest must not stay behind.
int checkLongErrorOutput(const QString& folder, const QString& zip, int files) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 10;
    CancelFlag cancel;
    try {
        Zipper::zip(folder, zip, cancel);
        return 11;
    } catch (const Zipper::ZipError& error) {
        const QString text = error.description();
        if (text.count(QStringLiteral("zip warning: Permission denied")) != files)
            return 12;
        if (text.toUtf8().size() <= 65536)
            return 13;
    }
    return QFileInfo::exists(zip) ? 14 : 0;
}

TEST_F(ZipperTest, ALongErrorOutputCannotStallTheTool) {
    constexpr int files = 3000;
    const QString folder = tree.mkdir(QStringLiteral("Locked Archive"));
    for (int i = 0; i < files; ++i) {
        const QString file =
            tree.write(QStringLiteral("Locked Archive/file %1.mov").arg(i, 4, 10, QLatin1Char('0')), "x");
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    }
    tree.write(QStringLiteral("Locked Archive/readable.txt"), "r");
    ASSERT_EQ(::chmod(QFile::encodeName(tree.path()).constData(), 0777), 0);
    const QString zip = tree.at(QStringLiteral("Locked Archive.zip"));

    EXPECT_EXIT(std::_Exit(checkLongErrorOutput(folder, zip, files)), ::testing::ExitedWithCode(0), "");
}

TEST_F(ZipperTest, AFullVolumeFailsWithTheToolsReasonAndLeavesNothing) {
    const QString volume = tree.mkdir(QStringLiteral("small"));
    if (::mount("tmpfs", QFile::encodeName(volume).constData(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    QByteArray bytes(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 2654435761u) >> 13);
    const QString folder = PathUtil::parent(tree.write(QStringLiteral("Archive/clip.mov"), bytes));

    try {
        Zipper::zip(folder, volume + QStringLiteral("/Archive.zip"), cancel);
        ADD_FAILURE() << "zipping succeeded";
    } catch (const Zipper::ZipError& error) {
        EXPECT_TRUE(error.description().startsWith(
            QStringLiteral("Zipping failed: zip I/O error: No space left on device")))
            << error.description().toStdString();
        EXPECT_NE(error.code(), 0);
    }
    EXPECT_TRUE(entriesOf(volume).isEmpty()) << entriesOf(volume).join(QLatin1Char(' ')).toStdString();
    ::umount2(QFile::encodeName(volume).constData(), MNT_DETACH);
}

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
