#include "FileCopier.h"
#include "Paths.h"

#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillfen {
namespace {

using test::TempTree;

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Bytes that differ from position to position, so a chunk written twice or out of order shows.
QByteArray patterned(qint64 size, quint32 seed = 1) {
    QByteArray bytes(size, Qt::Uninitialized);
    char* out = bytes.data();
    quint32 state = seed * 2654435761u + 12345u;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        out[i] = char(state >> 24);
    }
    return bytes;
}

struct stat lstatOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(native(path).constData(), &info), 0) << path.toStdString();
    return info;
}

bool exists(const QString& path) {
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0;
}

void setTimes(const QString& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, native(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

bool sameMtime(const struct stat& a, const struct stat& b) {
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// A folder on a volume other than the temporary folder's: /dev/shm when it is one here, otherwise a
// tmpfs mounted for the test (which needs root). Also gives a tiny tmpfs to fill up.
class ScratchVolume {
public:
    static std::unique_ptr<ScratchVolume> other() {
        struct stat temp;
        struct stat shm;
        if (::stat(native(QDir::tempPath()).constData(), &temp) == 0 && ::stat("/dev/shm", &shm) == 0 &&
            temp.st_dev != shm.st_dev && ::access("/dev/shm", W_OK) == 0) {
            auto volume = std::unique_ptr<ScratchVolume>(new ScratchVolume(QStringLiteral("/dev/shm")));
            if (volume->m_dir.isValid())
                return volume;
        }
        return mounted(64 << 20);
    }

    // A folder in memory with room for `bytes`: on /dev/shm where that is such a folder with the room,
    // otherwise a tmpfs mounted for the test; nothing when neither can be had.
    static std::unique_ptr<ScratchVolume> inMemory(qint64 bytes) {
        struct statfs shm;
        struct statvfs room;
        if (::statfs("/dev/shm", &shm) == 0 && shm.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0 &&
            ::statvfs("/dev/shm", &room) == 0 && qint64(room.f_bavail) * qint64(room.f_frsize) > bytes) {
            auto volume = std::unique_ptr<ScratchVolume>(new ScratchVolume(QStringLiteral("/dev/shm")));
            if (volume->m_dir.isValid())
                return volume;
        }
        return mounted(bytes);
    }

    // A fresh tmpfs of the given size, or nothing when this process may not mount.
    static std::unique_ptr<ScratchVolume> mounted(qint64 bytes) {
        auto volume = std::unique_ptr<ScratchVolume>(new ScratchVolume(QDir::tempPath()));
        const QByteArray options = "size=" + QByteArray::number(bytes);
        if (!volume->m_dir.isValid() ||
            ::mount("tmpfs", native(volume->m_dir.path()).constData(), "tmpfs", 0, options.constData()) != 0)
            return nullptr;
        volume->m_mounted = true;
        return volume;
    }

    ~ScratchVolume() {
        if (m_mounted)
            ::umount2(native(m_dir.path()).constData(), MNT_DETACH);
    }

    QString path() const { return m_dir.path(); }
    QString at(const QString& relative) const { return path() + QLatin1Char('/') + relative; }

private:
    explicit ScratchVolume(const QString& base)
        : m_dir(base + QStringLiteral("/quillfen-volume-XXXXXX")) {}

    QTemporaryDir m_dir;
    bool m_mounted = false;
};

struct ProgressLog {
    QList<qint64> values;
    FileCopier::Progress callback() {
        return [this](qint64 bytes) { values.append(bytes); };
    }
};

class FileCopierTest : public ::testing::Test {
protected:
    TempTree tree;
    CancelFlag cancel;
    ProgressLog progress;
};

TEST_F(FileCopierTest, SameVolumeCreatesTheFolderChainAndKeepsPermissionsAndDates) {
    const QByteArray bytes = patterned(300'000);
    const QString source = tree.write(QStringLiteral("Footage/clip.mov"), bytes);
    ASSERT_EQ(::chmod(native(source).constData(), 0751), 0);
    setTimes(source, 1'600'000'000, 123'456'789);
    const QString destination = tree.at(QStringLiteral("Archive/Media/Day 1/clip.mov"));

    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_EQ(test::readAll(destination), bytes);
    const struct stat copied = lstatOf(destination);
    EXPECT_EQ(copied.st_mode & 07777, 0751u);
    EXPECT_TRUE(sameMtime(copied, lstatOf(source)));
    EXPECT_EQ(progress.values, QList<qint64>{300'000});
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
}

// The destination holds other bytes than the source, so a skipped copy can be told from a made one.
struct SkipCase {
    const char* name;
    qint64 destinationSize;
    long destinationNanoseconds;
    bool skipped;
};

class FileCopierSkipTest : public FileCopierTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(FileCopierSkipTest, SkipsOnlyWhenSizeAndModificationTimeAreEqual) {
    const SkipCase& c = GetParam();
    const QByteArray bytes = patterned(4096, 1);
    const QString source = tree.write(QStringLiteral("src/a.wav"), bytes);
    setTimes(source, 1'700'000'000, 500);
    const QString destination = tree.write(QStringLiteral("dst/a.wav"), patterned(c.destinationSize, 2));
    setTimes(destination, 1'700'000'000, c.destinationNanoseconds);

    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_EQ(test::readAll(destination) == bytes, !c.skipped);
    EXPECT_EQ(progress.values, QList<qint64>{4096});
    EXPECT_TRUE(sameMtime(lstatOf(destination), lstatOf(source)));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileCopierSkipTest,
                         ::testing::Values(SkipCase{"SameSizeAndTime", 4096, 500, true},
                                           SkipCase{"OtherSize", 4095, 500, false},
                                           SkipCase{"TimeDiffersByOneNanosecond", 4096, 501, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A link at the destination whose own size and date equal the source's is no copy of it: it is replaced
// by the file itself, and what it points at is left alone.
TEST_F(FileCopierTest, ALinkIsNeverTakenForAnUnchangedCopy) {
    const QString target = tree.write(QStringLiteral("elsewhere/unrelated.wav"), "someone else's file");
    const QString destination = tree.symlink(target, QStringLiteral("dst/a.wav"));
    // The source is exactly as long as the link's own text and gets the link's own date.
    const QByteArray bytes = patterned(native(target).size(), 4);
    const QString source = tree.write(QStringLiteral("src/a.wav"), bytes);
    setTimes(source, 1'700'000'000, 500);
    setTimes(destination, 1'700'000'000, 500);
    ASSERT_EQ(lstatOf(destination).st_size, lstatOf(source).st_size);

    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_TRUE(S_ISREG(lstatOf(destination).st_mode));
    EXPECT_EQ(test::readAll(destination), bytes);
    EXPECT_EQ(test::readAll(target), "someone else's file");
}

// Inside an archive folder every link where the copy would create a folder or write a file fails the copy
// with a text naming it; nothing is created or written through it. Links above the archive folder are the
// user's own way to the output folder and are followed.
TEST_F(FileCopierTest, BelowTheArchiveFolderNoLinkIsFollowed) {
    const QString source = tree.write(QStringLiteral("src/clip.mov"), "clip");
    const QString outside = tree.mkdir(QStringLiteral("outside"));
    const QString unrelated = tree.write(QStringLiteral("outside/unrelated.mov"), "unrelated");
    const struct {
        const char* what;
        QString link;
        QString target;
    } cases[] = {
        {"the archive folder", QStringLiteral("Archive"), outside},
        {"Media", QStringLiteral("Archive/Media"), outside},
        {"a folder below Media", QStringLiteral("Archive/Media/Day 1"), outside},
        {"a dangling folder link", QStringLiteral("Archive/Media"), outside + QStringLiteral("/new")},
        {"the file itself", QStringLiteral("Archive/Media/Day 1/clip.mov"), unrelated},
        {"the file itself, dangling", QStringLiteral("Archive/Media/Day 1/clip.mov"),
         outside + QStringLiteral("/new.mov")},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = QStringLiteral("out%1/").arg(index++);
        const QString link = tree.symlink(c.target, out + c.link);
        const QString destination = tree.at(out + QStringLiteral("Archive/Media/Day 1/clip.mov"));
        try {
            FileCopier::copy(source, destination, cancel, progress.callback(),
                             tree.at(out + QStringLiteral("Archive")));
            ADD_FAILURE() << "copy succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.path(), link);
            EXPECT_EQ(error.description(), FileCopier::linkError(link).description());
        }
        EXPECT_TRUE(S_ISLNK(lstatOf(link).st_mode));
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("unrelated.mov")});
        EXPECT_EQ(test::readAll(unrelated), "unrelated");
    }

    // The output folder reached through a link.
    const QString realOutput = tree.mkdir(QStringLiteral("real output"));
    const QString linkedOutput = tree.symlink(realOutput, QStringLiteral("linked output"));
    FileCopier::copy(source, linkedOutput + QStringLiteral("/Archive/Media/clip.mov"), cancel, {},
                     linkedOutput + QStringLiteral("/Archive"));
    EXPECT_EQ(test::readAll(realOutput + QStringLiteral("/Archive/Media/clip.mov")), "clip");
}

// File systems that keep coarser times than the source's: a copy stands for its source when the two times
// lie less than one step of the destination's resolution apart, and only then.
TEST(FileCopierTimes, ComparedAtTheDestinationsResolution) {
    constexpr qint64 s = 1'000'000'000;
    constexpr qint64 t = 1'700'000'001 * s + 123'456'789; // an odd second with every digit in use
    const struct {
        const char* what;
        qint64 copy;
        qint64 resolution;
        bool same;
    } cases[] = {
        {"exact: equal", t, 0, true},
        {"exact: one nanosecond apart", t - 1, 0, false},
        {"FAT: the even second below", t - s - 123'456'789, 2 * s, true},
        {"FAT: two seconds below", t - 2 * s - 123'456'789, 2 * s, false},
        {"FAT: rounded up instead", t + s - 123'456'789, 2 * s, true},
        {"exFAT: the 10 ms below", t - 3'456'789, 10'000'000, true},
        {"exFAT: a step further", t - 13'456'789, 10'000'000, false},
        {"share: the second below", t - 123'456'789, s, true},
        {"share: a second earlier", t - s - 123'456'789, s, false},
        {"NTFS: the 100 ns below", t - 89, 100, true},
        {"NTFS: a microsecond apart", t - 1'089, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileCopier::sameModificationTime(t, c.copy, c.resolution), c.same) << c.what;
}

TEST(FileCopierTimes, ResolutionsKnownByTypeAndShownByACopy) {
    const std::pair<qint64, qint64> known[] = {
        {0x4d44, 2'000'000'000},     // FAT
        {0x2011BAB0, 10'000'000},    // exFAT
        {0x482b, 1'000'000'000},     // HFS+
        {0xFF534D42, 1'000'000'000}, // SMB
        {0xFE534D42, 1'000'000'000}, // SMB 2 and later
        {0x5346544e, 100},           // NTFS
        {0xEF53, 0},                 // ext4: exact
        {0x01021994, 0},             // tmpfs: exact
        {0x65735546, 0},             // FUSE: says nothing by its type
        {0x6969, 0},                 // NFS: depends on the server
    };
    for (const auto& [type, resolution] : known)
        EXPECT_EQ(FileCopier::knownTimeResolution(type), resolution) << std::hex << type;

    constexpr qint64 s = 1'000'000'000;
    constexpr qint64 t = 1'700'000'001 * s + 123'456'789;
    const struct {
        const char* what;
        qint64 copy;
        qint64 shown;
    } copies[] = {
        {"kept exactly", t, 0},
        {"kept to 100 ns", t - 89, 100},
        {"kept to microseconds", t - 789, 1'000},
        {"kept to 10 ms", t - 3'456'789, 10'000'000},
        {"kept to seconds", t - 123'456'789, s},
        {"kept to even seconds", t - s - 123'456'789, 2 * s},
        // A source that changed while it was copied: the times differ, but not by a step of any size.
        {"changed during the copy", t - 5'000'000'007, 0},
        {"on a step, too far apart", t - 3 * s - 123'456'789, 0},
    };
    for (const auto& c : copies)
        EXPECT_EQ(FileCopier::resolutionShownBy(t, c.copy), c.shown) << c.what;
}

TEST_F(FileCopierTest, AnExistingFolderIsReplacedEvenWhenUnchangedAndLinksStayLinks) {
    tree.write(QStringLiteral("src/Bundle/Contents/a.bin"), patterned(5000, 3));
    tree.write(QStringLiteral("src/Bundle/b.txt"), "b");
    tree.symlink(QStringLiteral("Contents/a.bin"), QStringLiteral("src/Bundle/link"));
    const QString source = tree.at(QStringLiteral("src/Bundle"));
    const QString destination = tree.at(QStringLiteral("dst/Bundle"));

    FileCopier::copy(source, destination, cancel, progress.callback());
    tree.write(QStringLiteral("dst/Bundle/leftover"), "stale");
    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_FALSE(exists(tree.at(QStringLiteral("dst/Bundle/leftover"))));
    EXPECT_EQ(test::readAll(tree.at(QStringLiteral("dst/Bundle/Contents/a.bin"))), patterned(5000, 3));
    EXPECT_EQ(QFile::symLinkTarget(tree.at(QStringLiteral("dst/Bundle/link"))),
              tree.at(QStringLiteral("dst/Bundle/Contents/a.bin")));
    EXPECT_TRUE(S_ISLNK(lstatOf(tree.at(QStringLiteral("dst/Bundle/link"))).st_mode));
    // Each copy counts its files as they arrive (the two in the folder's order), then ends with the size
    // of everything, the link included.
    ASSERT_EQ(progress.values.size(), 6);
    for (const qsizetype copyStart : {0, 3}) {
        const QList<qint64> values = progress.values.mid(copyStart, 3);
        EXPECT_TRUE(values[0] == 5000 || values[0] == 1) << values[0];
        EXPECT_EQ(values.mid(1), (QList<qint64>{5001, 5001 + 14}));
    }
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
}

// A planned file reached through a link arrives as the file itself, on either road, so the archive does
// not depend on the place the link points to.
TEST_F(FileCopierTest, ALinkedSourceArrivesAsTheFileItself) {
    const QString target = tree.write(QStringLiteral("Real/clip.mov"), "real bytes");
    const QString link = tree.symlink(target, QStringLiteral("Linked/clip.mov"));
    const QString destination = tree.at(QStringLiteral("Archive/clip.mov"));

    FileCopier::copy(link, destination, cancel, progress.callback());

    EXPECT_TRUE(S_ISREG(lstatOf(destination).st_mode));
    EXPECT_EQ(test::readAll(destination), "real bytes");
    EXPECT_EQ(progress.values, QList<qint64>{10});
}

TEST_F(FileCopierTest, RelativePathsAreTakenFromTheWorkingFolder) {
    tree.write(QStringLiteral("clip.mov"), "bytes");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(tree.path()));

    FileCopier::copy(QStringLiteral("clip.mov"), QStringLiteral("Archive/Media/clip.mov"), cancel, {});

    QDir::setCurrent(previous);
    EXPECT_EQ(test::readAll(tree.at(QStringLiteral("Archive/Media/clip.mov"))), "bytes");
}

TEST_F(FileCopierTest, SameVolumeAnswersByVolume) {
    const QString file = tree.write(QStringLiteral("a"), "a");
    EXPECT_TRUE(FileCopier::sameVolume(file, tree.path()));
    EXPECT_FALSE(FileCopier::sameVolume(tree.at(QStringLiteral("missing")), tree.path()));
    if (const auto other = ScratchVolume::other()) {
        EXPECT_FALSE(FileCopier::sameVolume(file, other->path()));
    }
}

class CrossVolumeTest : public FileCopierTest {
protected:
    void SetUp() override {
        volume = ScratchVolume::other();
        if (!volume)
            GTEST_SKIP() << "no second volume here and no right to mount one";
    }
    std::unique_ptr<ScratchVolume> volume;
};

TEST_F(CrossVolumeTest, CopiesInChunksUnderThePartialNameAndCarriesTheDatesSoTheNextCopyIsSkipped) {
    const qint64 size = 2 * FileCopier::chunkSize + 12345;
    const QByteArray bytes = patterned(size, 7);
    const QString source = tree.write(QStringLiteral("clip.mxf"), bytes);
    setTimes(source, 1'650'000'000, 987'654'321);
    const QString destination = volume->at(QStringLiteral("Archive/Media/clip.mxf"));
    const QString partial = destination + FileCopier::partialSuffix;

    bool nameNeverTaken = true;
    FileCopier::copy(source, destination, cancel, [&](qint64 bytesDone) {
        progress.values.append(bytesDone);
        nameNeverTaken = nameNeverTaken && !exists(destination) && exists(partial);
    });

    EXPECT_TRUE(nameNeverTaken);
    EXPECT_EQ(progress.values, (QList<qint64>{FileCopier::chunkSize, 2 * FileCopier::chunkSize, size}));
    EXPECT_EQ(test::readAll(destination), bytes);
    EXPECT_FALSE(exists(partial));
    const struct stat first = lstatOf(destination);
    EXPECT_TRUE(sameMtime(first, lstatOf(source)));

    progress.values.clear();
    FileCopier::copy(source, destination, cancel, progress.callback());
    EXPECT_EQ(progress.values, QList<qint64>{size});
    EXPECT_EQ(lstatOf(destination).st_ino, first.st_ino);
}

// A real volume of another file system on a loop device: FAT and exFAT (which keep coarse times) through
// the kernel where it has them, exFAT through FUSE otherwise, and btrfs (which shares the data of a
// copy). Needs root and the tools; nothing where they are missing.
class LoopVolume {
public:
    static std::unique_ptr<LoopVolume> make(const QString& kind, qint64 size = 64 << 20) {
        auto volume = std::unique_ptr<LoopVolume>(new LoopVolume);
        if (::geteuid() != 0 || !volume->m_dir.isValid())
            return nullptr;
        const QString image = volume->m_dir.filePath(QStringLiteral("image"));
        const QString mountPoint = volume->m_dir.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mountPoint);
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
            return nullptr;
        file.close();
        const QString mkfs = kind == QLatin1String("vfat")    ? QStringLiteral("mkfs.vfat")
                             : kind == QLatin1String("btrfs") ? QStringLiteral("mkfs.btrfs")
                                                              : QStringLiteral("mkfs.exfat");
        if (!run(mkfs, {image}))
            return nullptr;
        QString device;
        if (!run(QStringLiteral("losetup"), {QStringLiteral("-f"), QStringLiteral("--show"), image}, &device))
            return nullptr;
        volume->m_device = device.trimmed();
        const bool mounted =
            kind == QLatin1String("exfat-fuse")
                ? run(QStringLiteral("mount.exfat-fuse"), {volume->m_device, mountPoint})
                : ::mount(native(volume->m_device).constData(), native(mountPoint).constData(),
                          native(kind).constData(), 0, nullptr) == 0;
        if (!mounted)
            return nullptr;
        volume->m_mountPoint = mountPoint;
        return volume;
    }

    ~LoopVolume() {
        if (!m_mountPoint.isEmpty())
            ::umount2(native(m_mountPoint).constData(), MNT_DETACH);
        if (!m_device.isEmpty())
            run(QStringLiteral("losetup"), {QStringLiteral("-d"), m_device});
    }

    QString at(const QString& relative) const { return m_mountPoint + QLatin1Char('/') + relative; }

private:
    LoopVolume()
        : m_dir(QDir::tempPath() + QStringLiteral("/quillfen-loop-XXXXXX")) {}

    static bool run(const QString& program, const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0)
            return false;
        if (output)
            *output = QString::fromLocal8Bit(process.readAllStandardOutput());
        return true;
    }

    QTemporaryDir m_dir;
    QString m_device;
    QString m_mountPoint;
};

class CoarseTimeTest : public FileCopierTest, public ::testing::WithParamInterface<const char*> {};

// Archiving again onto an external drive formatted FAT or exFAT: the unchanged copy is left alone, a
// changed source is copied again.
TEST_P(CoarseTimeTest, AnUnchangedCopyIsSkippedDespiteCoarseTimes) {
    const auto volume = LoopVolume::make(QString::fromLatin1(GetParam()));
    if (!volume)
        GTEST_SKIP() << "cannot make and mount a " << GetParam() << " volume here (needs root and the tools)";
    const QByteArray bytes = patterned(5000, 4);
    const QString source = tree.write(QStringLiteral("clip.mov"), bytes);
    setTimes(source, 1'700'000'001, 123'456'789);
    const QString destination = volume->at(QStringLiteral("Media/clip.mov"));

    FileCopier::copy(source, destination, cancel, progress.callback());
    ASSERT_EQ(test::readAll(destination), bytes);
    const struct stat copied = lstatOf(destination);
    ASSERT_FALSE(sameMtime(copied, lstatOf(source))) << "this file system keeps the time exactly";

    // Other bytes of the same size under the copy's own time: a skipped copy leaves them.
    {
        QFile out(destination);
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        out.write(patterned(5000, 5));
    }
    setTimes(destination, copied.st_mtim.tv_sec, copied.st_mtim.tv_nsec);
    progress.values.clear();
    FileCopier::copy(source, destination, cancel, progress.callback());
    EXPECT_EQ(test::readAll(destination), patterned(5000, 5)) << "copied again";
    EXPECT_EQ(progress.values, QList<qint64>{5000});

    // The source changed a few seconds later, keeping its size.
    tree.write(QStringLiteral("clip.mov"), patterned(5000, 6));
    setTimes(source, 1'700'000'005, 0);
    FileCopier::copy(source, destination, cancel, progress.callback());
    EXPECT_EQ(test::readAll(destination), patterned(5000, 6)) << "a changed source was skipped";
}

INSTANTIATE_TEST_SUITE_P(Volumes, CoarseTimeTest, ::testing::Values("vfat", "exfat", "exfat-fuse"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(CrossVolumeTest, AStalePartialFileIsReplaced) {
    const QString source = tree.write(QStringLiteral("a.wav"), patterned(1000));
    const QString destination = volume->at(QStringLiteral("a.wav"));
    QFile::remove(destination);
    QDir().mkpath(destination + FileCopier::partialSuffix + QStringLiteral("/old"));

    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_EQ(test::readAll(destination), patterned(1000));
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
}

// Writes into a file in place, as an editing program saving over it would: same size, other bytes.
void rewriteInPlace(const QString& path, quint32 seed) {
    const QByteArray bytes = patterned(4096, seed);
    const int fd = ::open(native(path).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes.constData(), size_t(bytes.size()), 0), bytes.size());
    ::close(fd);
}

// A source written to while it is copied (here between the first and second chunk of a try) is copied
// once more. When it changes during that try too, the copy is kept as read and the outcome says so; its
// dates are those the source had before, so the next copy does not skip it.
struct ChangeCase {
    const char* name;
    int triesWithAChange;
    FileCopier::Outcome outcome;
    int tries;
};

class SourceChangeTest : public CrossVolumeTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(SourceChangeTest, ASourceChangedWhileCopiedIsCopiedAgainOrReported) {
    const ChangeCase& c = GetParam();
    const qint64 size = 2 * FileCopier::chunkSize + 4096;
    const QString source = tree.write(QStringLiteral("growing.mov"), patterned(size, 9));
    const QString destination = volume->at(QStringLiteral("Archive/growing.mov"));
    int tries = 0;
    const FileCopier::Outcome outcome = FileCopier::copy(source, destination, cancel, [&](qint64 bytes) {
        if (bytes != FileCopier::chunkSize)
            return;
        ++tries;
        if (tries <= c.triesWithAChange)
            rewriteInPlace(source, quint32(100 + tries));
    });

    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(tries, c.tries);
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
    const QByteArray copied = test::readAll(destination);
    ASSERT_EQ(copied.size(), size);
    if (c.outcome == FileCopier::Outcome::copied) {
        EXPECT_EQ(copied, test::readAll(source));
        progress.values.clear();
        FileCopier::copy(source, destination, cancel, progress.callback());
        EXPECT_EQ(progress.values, QList<qint64>{size}) << "a steady copy is skipped next time";
    } else {
        // What the second try read: the first chunk before the change, the rest after it.
        EXPECT_EQ(copied.left(4096), patterned(4096, 101));
        EXPECT_NE(copied, test::readAll(source));
        EXPECT_FALSE(sameMtime(lstatOf(destination), lstatOf(source)));
        progress.values.clear();
        FileCopier::copy(source, destination, cancel, progress.callback());
        EXPECT_EQ(progress.values.size(), 3) << "copied again, chunk by chunk";
        EXPECT_EQ(test::readAll(destination), test::readAll(source));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SourceChangeTest,
    ::testing::Values(ChangeCase{"Steady", 0, FileCopier::Outcome::copied, 1},
                      ChangeCase{"ChangedDuringTheFirstTry", 1, FileCopier::Outcome::copied, 2},
                      ChangeCase{"ChangedDuringBothTries", 2, FileCopier::Outcome::sourceChanged, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileCopierTest, AnEmptyFileOnTheChunkedRoadGivesAnEmptyFileAndNoProgress) {
    const QString source = tree.write(QStringLiteral("empty.txt"));
    const QString destination = tree.at(QStringLiteral("out/empty.txt"));
    QDir().mkpath(tree.at(QStringLiteral("out")));

    FileCopier::chunkedCopy(source, destination, cancel, progress.callback());

    EXPECT_TRUE(QFileInfo(destination).isFile());
    EXPECT_EQ(QFileInfo(destination).size(), 0);
    EXPECT_TRUE(progress.values.isEmpty());
}

// Cancelling before the first chunk or after some: the copy stops there and nothing is left behind.
class ChunkedCancelTest : public FileCopierTest, public ::testing::WithParamInterface<int> {};

TEST_P(ChunkedCancelTest, StopsBetweenChunksAndLeavesNothing) {
    const int chunksBeforeCancel = GetParam();
    const QString source = tree.write(QStringLiteral("long.mov"), patterned(3 * FileCopier::chunkSize));
    const QString destination = tree.at(QStringLiteral("out/long.mov"));
    QDir().mkpath(tree.at(QStringLiteral("out")));
    if (chunksBeforeCancel == 0)
        cancel.cancel();

    EXPECT_THROW(FileCopier::chunkedCopy(source, destination, cancel,
                                         [&](qint64 bytes) {
                                             progress.values.append(bytes);
                                             if (progress.values.size() == chunksBeforeCancel)
                                                 cancel.cancel();
                                         }),
                 CancelledError);

    EXPECT_EQ(progress.values.size(), chunksBeforeCancel);
    EXPECT_FALSE(exists(destination));
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
}

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkedCancelTest, ::testing::Values(0, 1, 2));

// A cancel that comes before the copy starts stops every road, on one volume too, and leaves nothing under
// the final name or the ".partial" one.
TEST_F(FileCopierTest, EveryRoadStopsOnACancelBeforeItsFirstChunk) {
    tree.write(QStringLiteral("src/Folder/a.mov"), patterned(1000));
    const struct {
        const char* what;
        QString source;
        QString destination;
        bool chunked;
    } roads[] = {
        {"file on one volume", tree.write(QStringLiteral("src/one.mov"), patterned(1000)),
         tree.at(QStringLiteral("dst/one.mov")), false},
        {"folder", tree.at(QStringLiteral("src/Folder")), tree.at(QStringLiteral("dst/Folder")), false},
        {"chunked", tree.at(QStringLiteral("src/one.mov")), tree.at(QStringLiteral("dst/chunked.mov")), true},
    };
    QDir().mkpath(tree.at(QStringLiteral("dst")));
    cancel.cancel();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        if (road.chunked)
            EXPECT_THROW(FileCopier::chunkedCopy(road.source, road.destination, cancel, progress.callback()),
                         CancelledError);
        else
            EXPECT_THROW(FileCopier::copy(road.source, road.destination, cancel, progress.callback()),
                         CancelledError);
        EXPECT_FALSE(exists(road.destination));
        EXPECT_FALSE(exists(road.destination + FileCopier::partialSuffix));
    }
    EXPECT_TRUE(progress.values.isEmpty());
}

// On one volume a long file is copied in chunks too, and a cancel from another thread takes effect after
// the chunk being copied, not at the end of the file.
TEST_F(FileCopierTest, ACancelDuringALongCopyOnOneVolumeStopsAfterTheCurrentChunk) {
    // Sparse, so that writing it costs nothing; the copy still moves every byte.
    const qint64 size = 16 * FileCopier::chunkSize;
    const QString source = tree.write(QStringLiteral("long.mov"));
    ASSERT_EQ(::truncate(native(source).constData(), size), 0);
    const QString destination = tree.at(QStringLiteral("out/long.mov"));
    const QString partial = destination + FileCopier::partialSuffix;
    QDir().mkpath(tree.at(QStringLiteral("out")));

    // Cancels as soon as the copy has begun to fill its ".partial" file.
    std::atomic<bool> stop = false;
    std::atomic<qint64> seen = 0;
    std::thread watcher([&] {
        while (!stop) {
            struct stat info;
            if (::stat(native(partial).constData(), &info) == 0 && info.st_size > 0) {
                seen = info.st_size;
                cancel.cancel();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    bool cancelled = false;
    try {
        FileCopier::copy(source, destination, cancel, progress.callback());
    } catch (const CancelledError&) {
        cancelled = true;
    }
    stop = true;
    watcher.join();

    EXPECT_TRUE(cancelled) << "the watcher saw " << seen << " bytes copied";
    EXPECT_FALSE(exists(destination));
    EXPECT_FALSE(exists(partial));
    // The steps done before the cancel were reported; the end never was.
    for (const qint64 bytes : std::as_const(progress.values))
        EXPECT_LT(bytes, size);
}

// On a volume that can share a file's data with its copy, the copy still goes in steps, each reported, so
// a file of many extents shows its progress too; the data across a step's edge and the bytes that end the
// file off a block boundary arrive whole.
TEST_F(FileCopierTest, ACloneOnOneVolumeGoesInReportedSteps) {
    const auto volume = LoopVolume::make(QStringLiteral("btrfs"), 512 << 20);
    if (!volume)
        GTEST_SKIP() << "cannot make and mount a btrfs volume here (needs root and btrfs-progs)";
    const qint64 size = 2 * FileCopier::sameVolumeChunkSize + 12345;
    const qint64 stretch = 1 << 20;
    const qint64 stretches[] = {0, FileCopier::sameVolumeChunkSize - stretch / 2, size - stretch / 3};
    const QString source = volume->at(QStringLiteral("Footage/clip.mov"));
    QDir().mkpath(PathUtil::parent(source));
    {
        // Sparse between a few stretches of data, so that the test writes little.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        for (const qint64 at : stretches) {
            ASSERT_TRUE(file.seek(at));
            ASSERT_EQ(file.write(patterned(std::min(stretch, size - at), at)), std::min(stretch, size - at));
        }
    }
    const QString destination = volume->at(QStringLiteral("Archive/Media/clip.mov"));

    FileCopier::copy(source, destination, cancel, progress.callback());

    EXPECT_EQ(progress.values, (QList<qint64>{FileCopier::sameVolumeChunkSize,
                                              2 * FileCopier::sameVolumeChunkSize, size}));
    QFile copy(destination);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.size(), size);
    for (const qint64 at : stretches) {
        ASSERT_TRUE(copy.seek(at));
        EXPECT_TRUE(copy.read(stretch) == patterned(std::min(stretch, size - at), at)) << at;
    }
}

// A long file on one volume, and a folder that holds one, report their bytes step by step while they are
// copied, not only at the end: a copy of many gigabytes must not show 0% from start to end.
TEST_F(FileCopierTest, ALongCopyOnOneVolumeReportsItsBytesAtLeastEveryStep) {
    constexpr qint64 gigabyte = qint64(1) << 30;
    // In memory, so that a gigabyte is copied in a moment; sparse sources cost nothing to make.
    const auto folder = ScratchVolume::inMemory(gigabyte + (gigabyte / 2));
    if (!folder)
        GTEST_SKIP() << "no room in memory for a gigabyte and no right to mount a volume";
    const auto sparse = [&](const QString& relative, qint64 size) {
        const QString path = folder->at(relative);
        QDir().mkpath(PathUtil::parent(path));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(size));
        return path;
    };
    sparse(QStringLiteral("src/Clip.bundle/Contents/data.bin"), 300 << 20);
    {
        QFile info(folder->at(QStringLiteral("src/Clip.bundle/Info.plist")));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("<plist/>");
    }
    const struct {
        const char* what;
        QString source;
        qint64 size;
    } roads[] = {
        {"a file of a gigabyte", sparse(QStringLiteral("src/long.mov"), gigabyte), gigabyte},
        {"a folder holding a long file", folder->at(QStringLiteral("src/Clip.bundle")), (300 << 20) + 8},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        const QString destination =
            folder->at(QStringLiteral("Archive/Media/") + PathUtil::lastComponent(road.source));
        ASSERT_TRUE(FileCopier::sameVolume(road.source, folder->path()));
        progress.values.clear();
        FileCopier::copy(road.source, destination, cancel, progress.callback());

        ASSERT_FALSE(progress.values.isEmpty());
        EXPECT_GE(progress.values.last(), road.size);
        EXPECT_GE(progress.values.size(), road.size / FileCopier::sameVolumeChunkSize);
        qint64 before = 0;
        for (const qint64 bytes : std::as_const(progress.values)) {
            EXPECT_GT(bytes, before);
            EXPECT_LE(bytes - before, FileCopier::sameVolumeChunkSize);
            before = bytes;
        }
        EXPECT_EQ(PathUtil::totalSize(destination), PathUtil::totalSize(road.source));
        // Room for the next copy.
        QDir(PathUtil::parent(destination)).removeRecursively();
    }
}

TEST_F(FileCopierTest, AVanishedSourceRemovesTheOldCopyAndNamesTheSource) {
    const QString source = tree.at(QStringLiteral("gone/clip.mov"));
    const QString destination = tree.write(QStringLiteral("Archive/clip.mov"), "old copy");

    try {
        FileCopier::copy(source, destination, cancel, progress.callback());
        FAIL() << "copy succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), source);
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_TRUE(error.description().contains(source));
    }
    EXPECT_FALSE(exists(destination));
    EXPECT_FALSE(exists(destination + FileCopier::partialSuffix));
    EXPECT_TRUE(progress.values.isEmpty());
}

// Run in a child as an ordinary user (root may remove anything): a folder copied from a read-only
// source is read-only too, and must still be replaced by the next copy; a read-only ".partial" folder
// left by an earlier attempt must not block the next one. Returns what went wrong as a count.
int failuresWithReadOnlyFolders(const QString& root) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 100;
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QDir().mkpath(PathUtil::parent(path));
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const QString source = root + QStringLiteral("/src/Card");
    if (!writeFile(source + QStringLiteral("/CLIPS/A001.mxf"), "clip") ||
        ::chmod(native(source + QStringLiteral("/CLIPS")).constData(), 0555) != 0 ||
        ::chmod(native(source).constData(), 0555) != 0)
        return 101;
    const QString destination = root + QStringLiteral("/dst/Card");
    const QString stale = root + QStringLiteral("/dst/Other.partial");
    if (!writeFile(stale + QStringLiteral("/CLIPS/old.mxf"), "old") ||
        ::chmod(native(stale + QStringLiteral("/CLIPS")).constData(), 0555) != 0)
        return 102;

    CancelFlag cancel;
    int failures = 0;
    for (const QString& to : {destination, destination, root + QStringLiteral("/dst/Other")}) {
        try {
            FileCopier::copy(source, to, cancel, {});
        } catch (const Error& error) {
            std::fprintf(stderr, "%s\n", qPrintable(error.description()));
            ++failures;
        }
        failures += test::readAll(to + QStringLiteral("/CLIPS/A001.mxf")) != "clip";
        failures += exists(to + FileCopier::partialSuffix);
    }
    // The copies keep the source's permissions.
    failures += (lstatOf(destination + QStringLiteral("/CLIPS")).st_mode & 07777) != 0555;
    // Writable again, so the temporary folder can go when the tests do not run as root.
    QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (folders.hasNext())
        ::chmod(native(folders.next()).constData(), 0755);
    return failures;
}

TEST_F(FileCopierTest, ReadOnlyFoldersAreReplacedAndLeaveNoPartialBehind) {
    ASSERT_EQ(::chmod(native(tree.path()).constData(), 0777), 0);

    EXPECT_EXIT(std::_Exit(failuresWithReadOnlyFolders(tree.path())), ::testing::ExitedWithCode(0), "");
}

// Run in a child with an alarm, so a copy that waits forever on a pipe ends the child instead of the
// suite: a pipe or a device is no media file, and reading one would block or never end.
int failuresForSpecialSources(const QString& pipe, const QString& folder) {
    ::alarm(10);
    CancelFlag cancel;
    struct Case {
        QString source;
        QString destination;
        bool chunked;
    };
    const Case cases[] = {
        {pipe, folder + QStringLiteral("/same/pipe.mov"), false},
        {pipe, folder + QStringLiteral("/chunked/pipe.mov"), true},
        {QStringLiteral("/dev/null"), folder + QStringLiteral("/device/null.mov"), false},
    };
    int failures = 0;
    for (const Case& c : cases) {
        QDir().mkpath(PathUtil::parent(c.destination));
        try {
            if (c.chunked)
                FileCopier::chunkedCopy(c.source, c.destination, cancel, {});
            else
                FileCopier::copy(c.source, c.destination, cancel, {});
            ++failures;
        } catch (const FileError& error) {
            failures += error.path() != c.source;
        }
        failures += exists(c.destination) + exists(c.destination + FileCopier::partialSuffix);
    }
    return failures;
}

TEST_F(FileCopierTest, APipeOrADeviceIsRefusedWithoutWaiting) {
    const QString pipe = tree.at(QStringLiteral("pipe.mov"));
    ASSERT_EQ(::mkfifo(native(pipe).constData(), 0600), 0);

    EXPECT_EXIT(std::_Exit(failuresForSpecialSources(pipe, tree.at(QStringLiteral("out")))),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(FileCopierTest, ADestinationFolderThatCannotBeCreatedIsReported) {
    const QString source = tree.write(QStringLiteral("clip.mov"), "data");
    tree.write(QStringLiteral("Archive/Media"), "a file where a folder should be");
    const QString destination = tree.at(QStringLiteral("Archive/Media/Day 1/clip.mov"));

    try {
        FileCopier::copy(source, destination, cancel, progress.callback());
        FAIL() << "copy succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.path(), tree.at(QStringLiteral("Archive/Media/Day 1")));
        EXPECT_NE(error.code(), 0);
    }
    EXPECT_EQ(test::readAll(tree.at(QStringLiteral("Archive/Media"))), "a file where a folder should be");
}

// A full volume on every road: the copy fails with the system's reason and no file, finished or not,
// is left under the destination's name or the ".partial" one.
TEST_F(FileCopierTest, AFullVolumeLeavesNothingBehind) {
    const auto small = ScratchVolume::mounted(1 << 20);
    if (!small)
        GTEST_SKIP() << "mounting a small tmpfs needs root";

    struct Road {
        const char* name;
        QString source;
        QString destination;
    };
    QDir().mkpath(small->at(QStringLiteral("src/Folder")));
    {
        QFile same(small->at(QStringLiteral("src/same.mov")));
        ASSERT_TRUE(same.open(QIODevice::WriteOnly));
        same.write(patterned(600'000));
        QFile part(small->at(QStringLiteral("src/Folder/part.bin")));
        ASSERT_TRUE(part.open(QIODevice::WriteOnly));
        part.write(patterned(300'000));
    }
    const Road roads[] = {
        {"chunked", tree.write(QStringLiteral("big.mov"), patterned(3 << 20)),
         small->at(QStringLiteral("big.mov"))},
        {"same volume", small->at(QStringLiteral("src/same.mov")), small->at(QStringLiteral("dst/same.mov"))},
        {"folder", small->at(QStringLiteral("src/Folder")), small->at(QStringLiteral("dst/Folder"))},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        try {
            FileCopier::copy(road.source, road.destination, cancel, progress.callback());
            ADD_FAILURE() << "copy succeeded";
        } catch (const FileError& error) {
            EXPECT_EQ(error.code(), ENOSPC);
            EXPECT_TRUE(error.description().contains(QString::fromLocal8Bit(strerror(ENOSPC))));
        }
        EXPECT_FALSE(exists(road.destination));
        EXPECT_FALSE(exists(road.destination + FileCopier::partialSuffix));
    }
}

// Run in a child: copies a 3 MiB file on both roads under a 1 MiB file-size limit and counts what went
// wrong (a success, another error, or a file left behind).
int failuresUnderSizeLimit(const QString& source, const QStringList& destinations) {
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CancelFlag cancel;
    int failures = 0;
    for (const QString& destination : destinations) {
        QDir().mkpath(PathUtil::parent(destination));
        try {
            if (destination == destinations.first())
                FileCopier::chunkedCopy(source, destination, cancel, {});
            else
                FileCopier::copy(source, destination, cancel, {});
            ++failures;
        } catch (const FileError& error) {
            failures += error.code() != EFBIG;
        }
        failures += exists(destination) + exists(destination + FileCopier::partialSuffix);
    }
    return failures;
}

// The same on any machine through a file-size limit, in a child process so the limit stays there.
TEST_F(FileCopierTest, AFileSizeLimitLeavesNothingBehind) {
    const QString source = tree.write(QStringLiteral("big.mov"), patterned(3 << 20));
    const QStringList destinations = {tree.at(QStringLiteral("chunked/big.mov")),
                                      tree.at(QStringLiteral("same/big.mov"))};

    EXPECT_EXIT(std::_Exit(failuresUnderSizeLimit(source, destinations)), ::testing::ExitedWithCode(0), "");
}

// Unfinished copies left by a run that was stopped go; items of the plan whose names happen to end in
// ".partial" stay whole, and links are removed themselves, never followed.
TEST_F(FileCopierTest, RemovePartialsSweepsLeftoversAndKeepsPlannedItems) {
    const QString unrelated = tree.write(QStringLiteral("outside/kept.partial"), "outside");
    tree.write(QStringLiteral("Archive/Job.prproj.partial"), "unfinished");
    tree.write(QStringLiteral("Archive/Media/Day 1/gone.mov.partial"), "unfinished");
    tree.write(QStringLiteral("Archive/Media/Day 1/Bundle.partial/inner"), "unfinished folder");
    tree.write(QStringLiteral("Archive/Media/Day 1/Render.partial"), "planned");
    tree.write(QStringLiteral("Archive/Media/Day 1/Card/inside.partial"), "inside a planned folder");
    tree.write(QStringLiteral("Archive/Media/Day 1/clip.mov"), "planned");
    tree.symlink(tree.at(QStringLiteral("outside")), QStringLiteral("Archive/Media/linked"));
    tree.symlink(unrelated, QStringLiteral("Archive/Media/link.partial"));

    FileCopier::removePartials(tree.at(QStringLiteral("Archive")),
                               {QStringLiteral("Media/Day 1/Render.partial"),
                                QStringLiteral("Media/Day 1/Card"), QStringLiteral("Media/Day 1/clip.mov")});

    QStringList left;
    QDirIterator it(tree.at(QStringLiteral("Archive")),
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        left.append(it.next().mid(tree.at(QStringLiteral("Archive")).size() + 1));
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Media"), QStringLiteral("Media/Day 1"),
                                 QStringLiteral("Media/Day 1/Card"),
                                 QStringLiteral("Media/Day 1/Card/inside.partial"),
                                 QStringLiteral("Media/Day 1/Render.partial"),
                                 QStringLiteral("Media/Day 1/clip.mov"), QStringLiteral("Media/linked")}));
    EXPECT_EQ(test::readAll(unrelated), "outside");

    const QString linked = tree.symlink(tree.at(QStringLiteral("Archive")), QStringLiteral("Linked archive"));
    EXPECT_THROW(FileCopier::removePartials(linked, {}), FileError);
}

} // namespace
} // namespace quillfen
