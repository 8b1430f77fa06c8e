/*
 * Exercises the watch-folder pieces one at a time and then together. WatchItem names a path, and
 * WatchFolder::candidates lists the items in a folder. WatchFolder::fingerprint sums an item's
 * file count, bytes, newest time and busy state. SettleTracker hands an item out once its
 * fingerprint has stayed unchanged and not busy for the settle time, and WatchQueue runs
 * handed-out items one at a time. Real files are built in TempTree folders, and their times are
 * pinned with utimensat so fingerprints are predictable. WatchLoopTest chains list, skip queued or
 * current, fingerprint, update and enqueue, as a polling loop would.
 */
#include "WatchFolder.h"
#include "Error.h"
#include "Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;
using quillfen::test::TempTree;

namespace {

// Turns a UTF-8 literal into a QString, so that table rows with accented names compare correctly.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Sets both access and modification time of a file, folder or link itself, to the nanosecond.
void setTimes(const QString& path, double seconds) {
    // Splits the value into whole seconds and nanoseconds. For example, 1700000000.25 becomes
    // {1700000000, 250000000}.
    const double whole = std::floor(seconds);
    const timespec stamp{time_t(whole), long(std::llround((seconds - whole) * 1e9))};
    // The first slot is the access time and the second the modification time. Both get the same
    // stamp.
    const timespec times[2] = {stamp, stamp};
    // AT_SYMLINK_NOFOLLOW stamps a link itself rather than its target. A failing ASSERT here only
    // returns from this helper, so the calling test carries on.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0)
        << path.toStdString();
}

// Uses lstat, so a link that leads nowhere still counts as existing. QFileInfo::exists follows the
// link and would say no.
bool existsAtAll(const QString& path) {
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Records a missing fingerprint as a failure but still returns a default one. The calling test can
// then go on and report its own mismatches.
Fingerprint fingerprintOf(const QString& path) {
    const std::optional<Fingerprint> fp = WatchFolder::fingerprint(path);
    EXPECT_TRUE(fp.has_value()) << path.toStdString();
    return fp.value_or(Fingerprint{});
}

// Seconds since 1970 of a UTC date and time.
double utc(int year, int month, int day, int hour, int minute, int second) {
    // Gives the tests exact epoch values for dates around finderBusyDate without hand-worked
    // numbers.
    return double(
        QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch());
}

// ---------------------------------------------------------------------------------------------------------
// Items

TEST(WatchItem, NamesAndLooseProjects) {
    // The rows show that name() is the last path component, even after a trailing slash.
    // isLooseProject() is true only for a name ending in .prproj in any case. displayName() drops
    // just that suffix: Cut.final.prproj shows as Cut.final, and notes.prproj.txt keeps its whole
    // name.
    struct Case {
        const char* path;
        const char* name;
        bool loose;
        const char* displayName;
    };
    const Case cases[] = {
        {"/w/Cut.final.prproj", "Cut.final.prproj", true, "Cut.final"},
        {"/w/Cut.final", "Cut.final", false, "Cut.final"},
        {"/w/EDIT.PRPROJ", "EDIT.PRPROJ", true, "EDIT"},
        {"/w/Shoot", "Shoot", false, "Shoot"},
        {"/w/Shoot/", "Shoot", false, "Shoot"},
        {"/w/Édition.PrProj", "Édition.PrProj", true, "Édition"},
        {"/w/notes.prproj.txt", "notes.prproj.txt", false, "notes.prproj.txt"},
    };
    for (const Case& c : cases) {
        const WatchItem item{u(c.path)};
        EXPECT_EQ(item.name(), u(c.name)) << c.path;
        EXPECT_EQ(item.isLooseProject(), c.loose) << c.path;
        EXPECT_EQ(item.displayName(), u(c.displayName)) << c.path;
    }
}

// Equality and hashing use the path string exactly as given. A different case or a doubled slash
// makes a different item, so the set built from three items holds two.
TEST(WatchItem, EqualityAndHashUseTheExactPath) {
    const WatchItem a{QStringLiteral("/w/Shoot")};
    EXPECT_EQ(a, WatchItem{QStringLiteral("/w/Shoot")});
    EXPECT_FALSE(a == WatchItem{QStringLiteral("/w/shoot")});
    EXPECT_FALSE(a == WatchItem{QStringLiteral("/w//Shoot")});

    const QSet<WatchItem> set{a, WatchItem{QStringLiteral("/w/Shoot")},
                              WatchItem{QStringLiteral("/w/shoot")}};
    EXPECT_EQ(set.size(), 2);
}

TEST(WatchFolderConstants, NamesAndDates) {
    // Pins the subfolder names, the default settle time, the partial-download suffixes,
    // finderBusyDate and the default watch path under a home folder.
    EXPECT_EQ(WatchFolder::doneFolder, u("Done"));
    EXPECT_EQ(WatchFolder::attentionFolder, u("Needs attention"));
    EXPECT_EQ(WatchFolder::defaultSettleSeconds, 45.0);
    EXPECT_EQ(WatchFolder::partialSuffixes,
              (QStringList{".download", ".crdownload", ".part", ".partial", ".icloud"}));
    EXPECT_EQ(WatchFolder::finderBusyDate, utc(1984, 1, 24, 8, 0, 0));
    EXPECT_EQ(WatchFolder::defaultPath(QStringLiteral("/home/ed")), u("/home/ed/Desktop/To archive"));
}

// ---------------------------------------------------------------------------------------------------------
// Listing

QStringList namesOf(const QList<WatchItem>& items) {
    QStringList names;
    for (const WatchItem& item : items)
        names.append(item.name());
    return names;
}

TEST(WatchCandidates, SkipRules) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    struct Case {
        const char* entry; // a trailing "/" makes a folder
        bool item;
    };
    const Case cases[] = {
        {"EDIT.PRPROJ", true},
        {"Shoot/", true},
        {"Empty folder/", true},
        {"Edit.prproj/", true},
        {"Notes/", true},
        {"notes.txt", false},
        {"~$Edit.prproj", false},
        {".DS_Store", false},
        {".Hidden folder/", false},
        {"~Temp/", false},
        {"Tools.app/", false},
        {"Tools.APP/", false},
        {"done/", false},
        {"DONE", false},
        {"Needs Attention/", false},
        {"Done.prproj", true},
        {"Auto-Save/", false},
        {"Adobe Premiere Pro Video Previews/", false},
        {"clip.mov", false},
        {"Edit.prproj.download", false},
        {"App.app.prproj", true},
    };
    QStringList expected;
    for (const Case& c : cases) {
        const QString entry = u(c.entry);
        // A trailing slash in a row means a folder. The slash is chopped off again before names
        // are compared.
        if (entry.endsWith(QLatin1Char('/')))
            tree.mkdir("watch/" + entry);
        else
            tree.write("watch/" + entry, "x");
    }
    tree.write("watch/Shoot/Media/a.mov", "x");
    tree.write("watch/Notes/readme.txt", "x");
    // An archive folder that a run wrote here is never an item.
    tree.write("watch/Shoot - Archive/.quillfen", "marker");
    tree.write("watch/Shoot - Archive/Shoot.prproj", "x");

    const QList<WatchItem> items = WatchFolder::candidates(watch, {});
    QSet<QString> listed;
    for (const WatchItem& item : items) {
        // Each item path is the watch folder as passed, plus one slash and the entry name.
        EXPECT_EQ(item.path, watch + "/" + item.name());
        listed.insert(item.name());
    }
    for (const Case& c : cases) {
        QString name = u(c.entry);
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        EXPECT_EQ(listed.contains(name), c.item) << c.entry;
    }
    EXPECT_FALSE(listed.contains(u("Shoot - Archive")));
}

// A link is listed when its target exists, whether that is a file or a folder. Broken.prproj leads
// to a missing file and is left out.
TEST(WatchCandidates, LinksAreFollowedForExistence) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.write("outside/Real.prproj", "x");
    tree.mkdir("outside/Folder");
    tree.symlink(tree.at("outside/Real.prproj"), "watch/Linked.prproj");
    tree.symlink(tree.at("outside/Folder"), "watch/Linked folder");
    tree.symlink(tree.at("outside/Gone.prproj"), "watch/Broken.prproj");
    EXPECT_EQ(namesOf(WatchFolder::candidates(watch, {})), (QStringList{"Linked folder", "Linked.prproj"}));
}

TEST(WatchCandidates, FileManagerOrder) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    for (const char* name : {"Shoot 10/", "shoot 2/", "Shoot 1/", "b.prproj", "A.prproj", "Ep2.prproj"}) {
        const QString entry = u(name);
        if (entry.endsWith(QLatin1Char('/')))
            tree.mkdir("watch/" + entry);
        else
            tree.write("watch/" + entry);
    }
    // The order ignores case and compares runs of digits as numbers. So Shoot 1, shoot 2 and Shoot
    // 10 follow each other, and Ep2.prproj comes after b.prproj.
    EXPECT_EQ(namesOf(WatchFolder::candidates(watch, {})),
              (QStringList{"A.prproj", "b.prproj", "Ep2.prproj", "Shoot 1", "shoot 2", "Shoot 10"}));
}

TEST(WatchCandidates, ExcludedPathsMatchInStandardForm) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.mkdir("watch/Archives");
    tree.mkdir("watch/Shoot");
    tree.write("watch/Edit.prproj");
    // Each spelling of the Archives path, with a trailing slash, a "." or a "..", must exclude it
    // once standardised.
    const QStringList excludedForms[] = {
        {watch + "/Archives"},
        {watch + "/Archives/"},
        {watch + "/./Archives"},
        {watch + "/Shoot/../Archives"},
    };
    for (const QStringList& excluding : excludedForms)
        EXPECT_EQ(namesOf(WatchFolder::candidates(watch, excluding)), (QStringList{"Edit.prproj", "Shoot"}))
            << excluding.first().toStdString();
    // The watch folder as passed in is kept in the item paths, and excluded paths match it standardised.
    const QString loose = watch + "/./";
    const QList<WatchItem> items = WatchFolder::candidates(loose, {watch + "/Shoot"});
    ASSERT_EQ(items.size(), 2);
    // The path keeps the passed "/./" and adds its own slash, giving "/.//Archives". Only the
    // match against excluded paths uses the cleaned form.
    EXPECT_EQ(items.at(0).path, loose + "/Archives");
    EXPECT_EQ(items.at(1).path, loose + "/Edit.prproj");
    // The excluded path differs in case, so it matches nothing and all three entries stay.
    EXPECT_EQ(namesOf(WatchFolder::candidates(watch, {watch + "/archives"})),
              (QStringList{"Archives", "Edit.prproj", "Shoot"}))
        << "the comparison is exact";
}

// A path that does not exist, and a path that is a file, both give an empty list rather than an
// error.
TEST(WatchCandidates, MissingFolderHasNoItems) {
    TempTree tree;
    EXPECT_TRUE(WatchFolder::candidates(tree.at("absent"), {}).isEmpty());
    EXPECT_TRUE(WatchFolder::candidates(tree.write("file.prproj"), {}).isEmpty());
}

TEST(WatchCandidates, UnreadableFolderHasNoItems) {
    TempTree tree;
    const QString locked = tree.mkdir("locked");
    tree.write("locked/Edit.prproj");
    const QByteArray native = QFile::encodeName(locked);
    // Mode 0 should make listing fail, unless the process can read any folder anyway. access()
    // tells the two cases apart.
    ASSERT_EQ(::chmod(native.constData(), 0), 0);
    const bool readable = ::access(native.constData(), R_OK) == 0;
    const QList<WatchItem> items = WatchFolder::candidates(locked, {});
    ::chmod(native.constData(), 0755);
    if (readable)
        GTEST_SKIP() << "running with rights that read any folder";
    EXPECT_TRUE(items.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Fingerprints

TEST(WatchFingerprint, MissingPathGivesNothing) {
    TempTree tree;
    // A dangling link gives no fingerprint either, so fingerprinting follows the path rather than
    // lstat-ing it.
    EXPECT_FALSE(WatchFolder::fingerprint(tree.at("absent")).has_value());
    EXPECT_FALSE(WatchFolder::fingerprint(tree.symlink(tree.at("gone"), "dangling")).has_value());
}

// A loose file is one file of its own size, with its modification time kept to the fraction of a
// second.
TEST(WatchFingerprint, LooseFileCountsItself) {
    TempTree tree;
    const QString file = tree.write("Edit.prproj", QByteArray(1234, 'x'));
    setTimes(file, 1700000000.25);
    const Fingerprint fp = fingerprintOf(file);
    EXPECT_EQ(fp.files, 1);
    EXPECT_EQ(fp.bytes, 1234);
    EXPECT_DOUBLE_EQ(fp.newest, 1700000000.25);
    EXPECT_FALSE(fp.busy);
}

// With no files, the counts are zero and newest is the latest folder time at any depth. In Hollow
// that is the innermost folder at 1650000000.5, even though Hollow itself is older.
TEST(WatchFingerprint, EmptyFoldersCountOnlyTheirTimes) {
    TempTree tree;
    const QString empty = tree.mkdir("Empty");
    setTimes(empty, 1600000000);
    const Fingerprint lone = fingerprintOf(empty);
    EXPECT_EQ(lone, (Fingerprint{0, 0, 1600000000.0, false}));

    const QString hollow = tree.mkdir("Hollow");
    tree.mkdir("Hollow/a/b");
    setTimes(tree.at("Hollow/a/b"), 1650000000.5);
    setTimes(tree.at("Hollow/a"), 1610000000);
    setTimes(hollow, 1600000000);
    const Fingerprint nested = fingerprintOf(hollow);
    EXPECT_EQ(nested.files, 0);
    EXPECT_EQ(nested.bytes, 0);
    EXPECT_DOUBLE_EQ(nested.newest, 1650000000.5);
    EXPECT_FALSE(nested.busy);
}

// Hidden files and files inside a .app folder are counted here, although candidates skips such
// names at the top level. Every other entry is set to 1500000000, so only B002.wav can supply the
// newest time.
TEST(WatchFingerprint, FolderCountsEveryFileAtEveryDepth) {
    TempTree tree;
    const QString shoot = tree.mkdir("Shoot");
    tree.write("Shoot/Edit.prproj", QByteArray(100, 'p'));
    tree.write("Shoot/Media/A001.mov", QByteArray(2000, 'm'));
    tree.write("Shoot/Media/Day 2/deep/B002.wav", QByteArray(30, 'w'));
    tree.write("Shoot/.hidden/.DS_Store", QByteArray(7, 'h'));
    tree.write("Shoot/Tools.app/Contents/Info.plist", QByteArray(5, 'i'));
    for (const char* entry :
         {"Shoot/Edit.prproj", "Shoot/Media/A001.mov", "Shoot/.hidden/.DS_Store",
          "Shoot/Tools.app/Contents/Info.plist", "Shoot/Media", "Shoot/.hidden", "Shoot/Tools.app/Contents",
          "Shoot/Tools.app", "Shoot/Media/Day 2/deep", "Shoot/Media/Day 2", "Shoot"})
        setTimes(tree.at(u(entry)), 1500000000);
    // The newest time sits deep down, on a file.
    setTimes(tree.at("Shoot/Media/Day 2/deep/B002.wav"), 1700000123.5);

    const Fingerprint fp = fingerprintOf(shoot);
    EXPECT_EQ(fp.files, 5);
    EXPECT_EQ(fp.bytes, 100 + 2000 + 30 + 7 + 5);
    EXPECT_DOUBLE_EQ(fp.newest, 1700000123.5);
    EXPECT_FALSE(fp.busy);
}

TEST(WatchFingerprint, LinksAreCountedAsThemselvesAndNotEntered) {
    TempTree tree;
    tree.write("Elsewhere/big.mov", QByteArray(5000, 'b'));
    const QString shoot = tree.mkdir("Shoot");
    tree.write("Shoot/a.mov", QByteArray(10, 'a'));
    const QString target = tree.at("Elsewhere");
    tree.symlink(target, "Shoot/linked folder");
    const Fingerprint fp = fingerprintOf(shoot);
    // The link is one entry of the size of the link itself; the big file behind it is not walked.
    EXPECT_EQ(fp.files, 2);
    // A link's size is the length of its target path, so bytes is 10 plus the encoded length of
    // that path.
    EXPECT_EQ(fp.bytes, 10 + QFile::encodeName(target).size());
}

// Each stage pins the times again, so that just one field differs from the stage before. Appending
// four bytes changes bytes, a one-second newer time changes newest, and a new older file changes
// only the count.
TEST(WatchFingerprint, ChangesWhenAFileGrowsAppearsOrIsTouched) {
    TempTree tree;
    const QString shoot = tree.mkdir("Shoot");
    const QString clip = tree.write("Shoot/a.mov", QByteArray(10, 'a'));
    setTimes(clip, 1500000000);
    setTimes(shoot, 1500000000);
    const Fingerprint first = fingerprintOf(shoot);
    EXPECT_EQ(fingerprintOf(shoot), first) << "nothing changed";

    {
        QFile file(clip);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("more");
    }
    // Appending moved the clip's time, so it is set back. The grown fingerprint then differs only
    // in bytes.
    setTimes(clip, 1500000000);
    const Fingerprint grown = fingerprintOf(shoot);
    EXPECT_EQ(grown.bytes, first.bytes + 4);
    EXPECT_NE(grown, first);

    setTimes(clip, 1500000001);
    const Fingerprint touched = fingerprintOf(shoot);
    EXPECT_EQ(touched.bytes, grown.bytes);
    EXPECT_NE(touched, grown);

    tree.write("Shoot/b.mov");
    setTimes(tree.at("Shoot/b.mov"), 1400000000);
    // Adding b.mov touched the folder. Setting it below the clip's time keeps newest at
    // 1500000001, so only files changes.
    setTimes(shoot, 1400000000);
    const Fingerprint added = fingerprintOf(shoot);
    EXPECT_EQ(added.files, 2);
    EXPECT_NE(added, touched);
}

// The suffixes match file names in any case, at any depth. A folder named take.part, and a longer
// suffix such as .parts, do not count. Every row gets its own TempTree, so files from earlier rows
// cannot mark later ones busy.
TEST(WatchFingerprint, PartialSuffixesMarkFilesAtAnyDepthButNeverFolders) {
    struct Case {
        const char* file;
        bool busy;
    };
    const Case cases[] = {
        {"Shoot/Media/deep/clip.mov.crdownload", true},
        {"Shoot/clip.mov.download", true},
        {"Shoot/clip.PART", true},
        {"Shoot/a.mov.partial", true},
        {"Shoot/.b.mov.icloud", true},
        {"Shoot/take.part/clip.mov", false},
        {"Shoot/clip.parts", false},
        {"Shoot/clip.mov", false},
    };
    for (const Case& c : cases) {
        TempTree tree;
        tree.write(u(c.file), "x");
        EXPECT_EQ(fingerprintOf(tree.at("Shoot")).busy, c.busy) << c.file;
    }

    TempTree tree;
    const QString loose = tree.write("Edit.prproj.download", "x");
    EXPECT_TRUE(fingerprintOf(loose).busy);
}

// A name of a copy or download in progress holds its item back only while the file is written to: a
// download given up, or its leftover, counts like any other file once it has rested for the grace time.
TEST(WatchFingerprint, InProgressNamesCountOnlyWhileTheFileIsWrittenTo) {
    // A suffix marks its file busy only while the file's time lies within partialGraceSeconds of
    // the real clock. A negative age means a future time. Sixty seconds ahead is still busy, but a
    // day ahead is not, so a far-future stamp alone holds nothing back.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const double grace = WatchFolder::partialGraceSeconds;
    struct Case {
        const char* what;
        double age;
        bool busy;
    };
    const Case cases[] = {
        {"written to just now", 0, true},
        {"written to a little before the grace ends", grace - 60, true},
        {"a clock a little ahead of ours", -60, true},
        {"resting a little longer than the grace", grace + 60, false},
        {"resting for a day", 86400, false},
        {"dated a day ahead", -86400, false},
    };
    for (const Case& c : cases) {
        for (const char* name :
             {"Shoot/Media/clip.mov.crdownload", "Shoot/clip.part", "Shoot/.b.mov.icloud"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            TempTree tree;
            const QString file = tree.write(u(name), "x");
            setTimes(file, now - c.age);
            const Fingerprint fp = fingerprintOf(tree.at("Shoot"));
            EXPECT_EQ(fp.busy, c.busy);
            // The suffixed file is counted whether or not it is busy.
            EXPECT_EQ(fp.files, 1);
        }
    }
    // A loose project still being downloaded, and one whose download stopped long ago.
    TempTree tree;
    const QString loose = tree.write("Edit.prproj.download", "x");
    EXPECT_TRUE(fingerprintOf(loose).busy);
    setTimes(loose, now - 86400);
    // The same loose download, dated a day back, is past the grace period and no longer busy.
    EXPECT_FALSE(fingerprintOf(loose).busy);
}

// Busy means strictly less than one day either side of finderBusyDate. Exactly 24 hours later or
// earlier is not busy, and one second inside either edge is.
TEST(WatchFingerprint, BusyCreationDateIsWithinOneDayOfTheMark) {
    struct Case {
        double seconds;
        bool busy;
    };
    const double mark = WatchFolder::finderBusyDate;
    const Case cases[] = {
        {mark, true},
        {utc(1984, 1, 25, 7, 59, 59), true},
        {utc(1984, 1, 25, 8, 0, 0), false},
        {mark + 86399.999, true},
        {utc(1984, 1, 23, 8, 0, 1), true},
        {utc(1984, 1, 23, 8, 0, 0), false},
        {0, false},
        {utc(2026, 1, 1, 0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchFolder::isBusyCreationDate(c.seconds), c.busy) << std::fixed << c.seconds;
}

TEST(WatchFingerprint, BusyDateIsReadFromTheBirthTimeOnly) {
    // Birth times cannot be set here, so a file whose modification time carries the mark must stay
    // quiet: only the creation date counts, and a file made now was not created in 1984.
    TempTree tree;
    const QString shoot = tree.mkdir("Shoot");
    const QString clip = tree.write("Shoot/clip.mov", "x");
    setTimes(clip, WatchFolder::finderBusyDate);
    setTimes(shoot, WatchFolder::finderBusyDate);
    const Fingerprint fp = fingerprintOf(shoot);
    EXPECT_EQ(fp.newest, WatchFolder::finderBusyDate);
    EXPECT_FALSE(fp.busy);

    struct statx attributes;
    // statx asks for the birth time, and stx_mask tells whether the file system supplied it.
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(clip).constData(), 0, STATX_BTIME, &attributes), 0);
    if (!(attributes.stx_mask & STATX_BTIME))
        GTEST_SKIP() << "this file system keeps no birth times; the file counted as not busy on that account";
    // The birth time that the fingerprint reads is the real, recent one.
    EXPECT_GT(double(attributes.stx_btime.tv_sec), utc(2020, 1, 1, 0, 0, 0));
}

// ---------------------------------------------------------------------------------------------------------
// Free names and moves

TEST(WatchFreeNames, OneSuffixOnTheBaseThatRestartsFromTheGivenName) {
    struct Case {
        const char* name;
        QList<const char*> taken;
        const char* expected;
    };
    // A taken name gets " N" inserted before its last dot suffix, counting up from 2. Shoot 2
    // taken alone leaves Shoot free. Shoot 2 becomes Shoot 2 2, not Shoot 3. Cut.final.prproj
    // splits only at its last dot, giving Cut.final 2.prproj.
    const QList<Case> cases = {
        {"Shoot", {}, "Shoot"},
        {"Shoot", {"Shoot"}, "Shoot 2"},
        {"Shoot", {"Shoot", "Shoot 2"}, "Shoot 3"},
        {"Shoot", {"Shoot 2"}, "Shoot"},
        {"Shoot 2", {"Shoot 2"}, "Shoot 2 2"},
        {"Edit.prproj", {"Edit.prproj"}, "Edit 2.prproj"},
        {"Edit.prproj", {"Edit.prproj", "Edit 2.prproj", "Edit 3.prproj"}, "Edit 4.prproj"},
        {"Shoot - Archive report.txt", {"Shoot - Archive report.txt"}, "Shoot - Archive report 2.txt"},
        {"Shoot.2024", {"Shoot.2024"}, "Shoot 2.2024"},
        {"Shoot.2024", {"Shoot.2024", "Shoot 2.2024"}, "Shoot 3.2024"},
        {"Cut.final.prproj", {"Cut.final.prproj"}, "Cut.final 2.prproj"},
    };
    for (const Case& c : cases) {
        TempTree tree;
        for (const char* taken : c.taken)
            tree.write(u(taken));
        EXPECT_EQ(WatchFolder::uniqueDestination(u(c.name), tree.path()), tree.at(u(c.expected))) << c.name;
    }
}

// Any entry takes a name, including a folder and a link that leads nowhere, so the first free name
// here is Shoot 3.
TEST(WatchFreeNames, FoldersAndDanglingLinksAreTaken) {
    TempTree tree;
    tree.mkdir("Shoot");
    tree.symlink(tree.at("nowhere"), "Shoot 2");
    EXPECT_EQ(WatchFolder::uniqueDestination(QStringLiteral("Shoot"), tree.path()), tree.at("Shoot 3"));
    // A folder that does not exist yet has every name free.
    EXPECT_EQ(WatchFolder::uniqueDestination(QStringLiteral("Shoot"), tree.at("Done")),
              tree.at("Done/Shoot"));
}

// Done/Shoot and Done/Shoot 2 already exist, so the folder lands as Done/Shoot 3 with its
// contents. The existing entries keep their contents.
TEST(WatchMove, FolderLandsUnderTheFirstFreeNameWithEverythingInIt) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.write("watch/Shoot/Media/a.mov", "clip");
    tree.write("watch/Done/Shoot/old.txt", "older");
    tree.mkdir("watch/Done/Shoot 2");

    const QString moved = WatchFolder::move(watch + "/Shoot", WatchFolder::doneFolder, watch);
    EXPECT_EQ(moved, watch + "/Done/Shoot 3");
    EXPECT_EQ(test::readAll(moved + "/Media/a.mov"), "clip");
    EXPECT_FALSE(existsAtAll(watch + "/Shoot"));
    EXPECT_EQ(test::readAll(watch + "/Done/Shoot/old.txt"), "older") << "an existing item is never touched";
}

// Needs attention is created on first use. A second Edit.prproj then lands as Edit 2.prproj beside
// the first.
TEST(WatchMove, CreatesTheSubfolderAndMovesLooseFiles) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.write("watch/Edit.prproj", "project");
    const QString moved = WatchFolder::move(watch + "/Edit.prproj", WatchFolder::attentionFolder, watch);
    EXPECT_EQ(moved, watch + "/Needs attention/Edit.prproj");
    EXPECT_EQ(test::readAll(moved), "project");
    EXPECT_FALSE(existsAtAll(watch + "/Edit.prproj"));

    tree.write("watch/Edit.prproj", "second");
    const QString second = WatchFolder::move(watch + "/Edit.prproj", WatchFolder::attentionFolder, watch);
    EXPECT_EQ(second, watch + "/Needs attention/Edit 2.prproj");
    EXPECT_EQ(test::readAll(second), "second");
    EXPECT_EQ(test::readAll(moved), "project");
}

// Each failure throws a FileError carrying the errno and the path at fault, and the item stays
// where it was.
TEST(WatchMove, FailuresLeaveTheItemWhereItWas) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");

    // Nothing to move: the subfolder made on the way stays.
    try {
        WatchFolder::move(watch + "/Vanished", WatchFolder::doneFolder, watch);
        ADD_FAILURE() << "moving a missing item succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
        EXPECT_EQ(error.path(), watch + "/Vanished");
        EXPECT_TRUE(error.description().contains(u("Vanished"))) << error.what();
    }
    EXPECT_TRUE(QFileInfo(watch + "/Done").isDir());

    // A file where the subfolder should be.
    tree.write("watch/Needs attention", "in the way");
    tree.write("watch/Shoot/a.mov", "clip");
    try {
        WatchFolder::move(watch + "/Shoot", WatchFolder::attentionFolder, watch);
        ADD_FAILURE() << "moving into a file succeeded";
    } catch (const FileError& error) {
        // The error names the file that blocks the subfolder, not the item being moved.
        EXPECT_EQ(error.code(), ENOTDIR);
        EXPECT_EQ(error.path(), watch + "/Needs attention");
    }
    EXPECT_EQ(test::readAll(watch + "/Shoot/a.mov"), "clip");
    EXPECT_EQ(test::readAll(watch + "/Needs attention"), "in the way");

    // A watch folder that is gone (renamed, unplugged) is not made again to hold the subfolder.
    const QString gone = tree.at("gone/watch");
    try {
        WatchFolder::move(gone + "/Shoot", WatchFolder::attentionFolder, gone);
        ADD_FAILURE() << "moving out of a missing watch folder succeeded";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOENT);
    }
    // Neither the missing watch folder nor its parent is created.
    EXPECT_FALSE(existsAtAll(tree.at("gone")));
}

// prepare creates the folder and any missing parents. It accepts an existing folder, with or
// without a trailing slash, and leaves its contents alone. An empty path throws FileError, and so
// does a path below a file, with ENOTDIR.
TEST(WatchPrepare, CreatesMissingParentsAndAcceptsAnExistingFolder) {
    TempTree tree;
    const QString deep = tree.at("Desktop/To archive");
    WatchFolder::prepare(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    tree.write("Desktop/To archive/keep.txt", "kept");
    EXPECT_NO_THROW(WatchFolder::prepare(deep));
    EXPECT_NO_THROW(WatchFolder::prepare(deep + "/"));
    EXPECT_EQ(test::readAll(deep + "/keep.txt"), "kept");

    EXPECT_THROW(WatchFolder::prepare(QString()), FileError);

    tree.write("blocked", "file");
    try {
        WatchFolder::prepare(tree.at("blocked/watch"));
        ADD_FAILURE() << "a folder below a file was created";
    } catch (const FileError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
        EXPECT_FALSE(error.description().isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------------
// Settle tracker

class SettleTrackerTest : public ::testing::Test {
protected:
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const WatchItem shoot{QStringLiteral("/w/Shoot")};
    const WatchItem edit{QStringLiteral("/w/Edit.prproj")};
    const WatchItem third{QStringLiteral("/w/Third")};
    const Fingerprint settledFiles{3, 3000, 1700000000.0, false};

    // Converts seconds after t0 to a time rounded to the millisecond, so that waits such as 44.9 s
    // land exactly.
    QDateTime at(double seconds) const { return t0.addMSecs(qint64(std::llround(seconds * 1000))); }
};

// An item is ready from exactly the settle time on: 44.9 s waits and 45 s is handed out.
// settling() holds only waiting items, so it empties once the item is ready.
TEST_F(SettleTrackerTest, ReadyOnlyOnceTheSettleTimeHasPassed) {
    struct Case {
        double after;
        bool ready;
    };
    const Case cases[] = {{0, false}, {5, false}, {44.9, false}, {45, true}, {45.1, true}, {600, true}};
    for (const Case& c : cases) {
        SettleTracker tracker(45);
        EXPECT_TRUE(tracker.update({{shoot, settledFiles}}, t0).isEmpty());
        const QList<WatchItem> ready = tracker.update({{shoot, settledFiles}}, at(c.after));
        EXPECT_EQ(ready, c.ready ? QList<WatchItem>{shoot} : QList<WatchItem>{}) << c.after;
        EXPECT_EQ(tracker.settling(), c.ready ? QList<WatchItem>{} : QList<WatchItem>{shoot}) << c.after;
    }
    SettleTracker shortWait(10);
    EXPECT_EQ(shortWait.settleSeconds(), 10);
    shortWait.update({{shoot, settledFiles}}, t0);
    EXPECT_EQ(shortWait.update({{shoot, settledFiles}}, at(10)), QList<WatchItem>{shoot});
    // A tracker built without an argument uses defaultSettleSeconds.
    EXPECT_EQ(SettleTracker().settleSeconds(), WatchFolder::defaultSettleSeconds);
}

TEST_F(SettleTrackerTest, ReadinessIsDecidedAtTheFirstUpdateAfterTheWait) {
    SettleTracker tracker(45);
    tracker.update({{shoot, settledFiles}}, t0);
    // Looks every 5 s: 40 s waits, the look at 50 s is the first at least 45 s on.
    for (double t = 5; t <= 40; t += 5)
        EXPECT_TRUE(tracker.update({{shoot, settledFiles}}, at(t)).isEmpty()) << t;
    EXPECT_EQ(tracker.update({{shoot, settledFiles}}, at(50)), QList<WatchItem>{shoot});
}

// Each row changes one field of settledFiles, busy included. The change seen at 30 s restarts the
// wait, so 74.9 s still waits and 75 s (30 + 45) is ready. The busy row never becomes ready.
TEST_F(SettleTrackerTest, AnyChangeRestartsTheWaitFromThatLook) {
    const Fingerprint changes[] = {
        {4, 3000, 1700000000.0, false},
        {3, 3001, 1700000000.0, false},
        {3, 3000, 1700000000.5, false},
        {3, 3000, 1700000000.0, true},
    };
    for (const Fingerprint& changed : changes) {
        SettleTracker tracker(45);
        tracker.update({{shoot, settledFiles}}, t0);
        EXPECT_TRUE(tracker.update({{shoot, changed}}, at(30)).isEmpty());
        EXPECT_TRUE(tracker.update({{shoot, changed}}, at(74.9)).isEmpty());
        EXPECT_EQ(tracker.settling(), QList<WatchItem>{shoot});
        EXPECT_EQ(tracker.update({{shoot, changed}}, at(75)).size(), changed.busy ? 0 : 1);
    }
}

TEST_F(SettleTrackerTest, BusyItemsWaitWhileEmptyOnesSettle) {
    SettleTracker tracker(45);
    const Fingerprint busy{3, 3000, 1700000000.0, true};
    const Fingerprint empty{0, 0, 1700000000.0, false};
    // Both items start waiting at 0 s. Busy holds shoot back, while edit, which has no files, runs
    // the ordinary wait.
    EXPECT_TRUE(tracker.update({{shoot, busy}, {edit, empty}}, at(0)).isEmpty());
    EXPECT_EQ(tracker.settling(), (QList<WatchItem>{shoot, edit}));
    EXPECT_TRUE(tracker.update({{shoot, busy}, {edit, empty}}, at(44.9)).isEmpty());
    // An item without files settles like any other, to be filed as holding no project.
    EXPECT_EQ(tracker.update({{shoot, busy}, {edit, empty}}, at(45)), QList<WatchItem>{edit});
    for (double t : {3600.0, 86400.0}) {
        EXPECT_TRUE(tracker.update({{shoot, busy}, {edit, empty}}, at(t)).isEmpty()) << t;
        EXPECT_EQ(tracker.settling(), QList<WatchItem>{shoot}) << t;
    }
    // The download finishes: the clock starts at that look.
    const Fingerprint done{3, 3000, 1700000000.0, false};
    EXPECT_TRUE(tracker.update({{shoot, done}}, at(90000)).isEmpty());
    EXPECT_EQ(tracker.settling(), QList<WatchItem>{shoot});
    EXPECT_EQ(tracker.update({{shoot, done}}, at(90045)), QList<WatchItem>{shoot});
    EXPECT_TRUE(tracker.settling().isEmpty());
}

// Once handed out, an unchanged item is neither returned again nor listed as settling. A changed
// fingerprint at 200 s starts a fresh wait that ends at 245 s.
TEST_F(SettleTrackerTest, AHandedOutItemIsNotReportedTwice) {
    SettleTracker tracker(45);
    tracker.update({{shoot, settledFiles}}, t0);
    ASSERT_EQ(tracker.update({{shoot, settledFiles}}, at(45)), QList<WatchItem>{shoot});

    EXPECT_TRUE(tracker.update({{shoot, settledFiles}}, at(100)).isEmpty());
    EXPECT_TRUE(tracker.settling().isEmpty());

    const Fingerprint changed{4, 4000, 1700000100.0, false};
    EXPECT_TRUE(tracker.update({{shoot, changed}}, at(200)).isEmpty());
    EXPECT_EQ(tracker.settling(), QList<WatchItem>{shoot});
    EXPECT_TRUE(tracker.update({{shoot, changed}}, at(244.9)).isEmpty());
    EXPECT_EQ(tracker.update({{shoot, changed}}, at(245)), QList<WatchItem>{shoot});
}

TEST_F(SettleTrackerTest, AVanishedFingerprintKeepsTheWaitButAMissingItemLosesIt) {
    SettleTracker tracker(45);
    tracker.update({{shoot, settledFiles}, {edit, settledFiles}}, t0);

    // Listed but gone before its fingerprint: neither ready nor waiting, but remembered.
    EXPECT_TRUE(tracker.update({{shoot, std::nullopt}, {edit, settledFiles}}, at(20)).isEmpty());
    EXPECT_EQ(tracker.settling(), QList<WatchItem>{edit});
    EXPECT_EQ(tracker.update({{shoot, settledFiles}, {edit, settledFiles}}, at(45)),
              (QList<WatchItem>{shoot, edit}));

    // Both handed out; now they are left out of one look, as the caller does while they are queued.
    EXPECT_TRUE(tracker.update({{third, settledFiles}}, at(50)).isEmpty());
    EXPECT_TRUE(tracker.update({{shoot, settledFiles}, {third, settledFiles}}, at(60)).isEmpty())
        << "a forgotten item is new again";
    EXPECT_EQ(tracker.settling(), (QList<WatchItem>{third, shoot}));
    // At 95 s only third has waited 45 s. shoot, which started again at 60 s, is ready at 105 s.
    EXPECT_EQ(tracker.update({{shoot, settledFiles}, {third, settledFiles}}, at(95)),
              QList<WatchItem>{third});
    EXPECT_EQ(tracker.update({{shoot, settledFiles}}, at(105)), QList<WatchItem>{shoot});

    // A waiting item that misses one look starts over.
    SettleTracker again(45);
    again.update({{edit, settledFiles}}, t0);
    again.update({}, at(30));
    EXPECT_TRUE(again.settling().isEmpty());
    // The item's wait starts again at 50 s, so 94.9 s still waits and 95 s is ready.
    EXPECT_TRUE(again.update({{edit, settledFiles}}, at(50)).isEmpty());
    EXPECT_TRUE(again.update({{edit, settledFiles}}, at(94.9)).isEmpty());
    EXPECT_EQ(again.update({{edit, settledFiles}}, at(95)), QList<WatchItem>{edit});
}

TEST_F(SettleTrackerTest, OrderOfReadyAndSettlingItems) {
    SettleTracker tracker(45);
    const Fingerprint other{1, 10, 1700000000.0, false};
    tracker.update({{third, settledFiles}}, t0);
    tracker.update({{third, settledFiles}, {shoot, settledFiles}, {edit, other}}, at(10));
    // Ties keep observation order; the item first seen earlier leads.
    EXPECT_EQ(tracker.settling(), (QList<WatchItem>{third, shoot, edit}));
    // With equal start times, this look's order decides. third, whose wait began earlier, stays
    // first.
    tracker.update({{edit, other}, {shoot, settledFiles}, {third, settledFiles}}, at(20));
    EXPECT_EQ(tracker.settling(), (QList<WatchItem>{third, edit, shoot}));

    // Ready in observation order, whatever the order they were first seen in.
    EXPECT_EQ(tracker.update({{edit, other}, {shoot, settledFiles}, {third, settledFiles}}, at(55)),
              (QList<WatchItem>{edit, shoot, third}));
    EXPECT_TRUE(tracker.settling().isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Queue

TEST(WatchQueue, OneCurrentItemAndNoPathTwice) {
    // enqueue refuses a path that is already queued or current, comparing paths exactly. next()
    // hands out the first queued item only while nothing is current. items() lists only the
    // waiting items.
    const WatchItem a{QStringLiteral("/w/A")};
    const WatchItem b{QStringLiteral("/w/B")};
    const WatchItem c{QStringLiteral("/w/C")};
    WatchQueue queue;
    EXPECT_TRUE(queue.items().isEmpty());
    EXPECT_FALSE(queue.current().has_value());
    EXPECT_FALSE(queue.next().has_value());

    EXPECT_TRUE(queue.enqueue(a));
    EXPECT_TRUE(queue.enqueue(b));
    EXPECT_FALSE(queue.enqueue(WatchItem{QStringLiteral("/w/A")})) << "already queued";
    EXPECT_TRUE(queue.enqueue(WatchItem{QStringLiteral("/w/a")})) << "paths compare exactly";
    EXPECT_EQ(queue.items(), (QList<WatchItem>{a, b, WatchItem{QStringLiteral("/w/a")}}));

    EXPECT_EQ(queue.next(), a);
    EXPECT_EQ(queue.current(), a);
    EXPECT_FALSE(queue.enqueue(a)) << "the current item";
    EXPECT_FALSE(queue.next().has_value()) << "one item at a time";
    EXPECT_EQ(queue.current(), a);
    EXPECT_EQ(queue.items().size(), 2);

    // finishCurrent clears the current item without taking the next one. The same path may then be
    // enqueued again.
    queue.finishCurrent();
    EXPECT_FALSE(queue.current().has_value());
    EXPECT_EQ(queue.items().size(), 2);
    EXPECT_TRUE(queue.enqueue(a)) << "finished items may come again";
    EXPECT_TRUE(queue.enqueue(c));
    EXPECT_EQ(queue.next(), b);
    EXPECT_EQ(queue.items(), (QList<WatchItem>{WatchItem{QStringLiteral("/w/a")}, a, c}));
}

// remove drops a queued item by its exact path. The current item, unknown paths and paths in
// another case are ignored.
TEST(WatchQueue, RemoveDropsQueuedItemsOnly) {
    const WatchItem a{QStringLiteral("/w/A")};
    const WatchItem b{QStringLiteral("/w/B")};
    const WatchItem c{QStringLiteral("/w/C")};
    WatchQueue queue;
    queue.enqueue(a);
    queue.enqueue(b);
    queue.enqueue(c);
    ASSERT_EQ(queue.next(), a);

    queue.remove(QStringLiteral("/w/A"));
    EXPECT_EQ(queue.current(), a);
    queue.remove(QStringLiteral("/w/Nothing"));
    queue.remove(QStringLiteral("/w/b"));
    EXPECT_EQ(queue.items(), (QList<WatchItem>{b, c}));
    queue.remove(QStringLiteral("/w/B"));
    EXPECT_EQ(queue.items(), QList<WatchItem>{c});
    for (const WatchItem& item : QList<WatchItem>{b, c})
        queue.remove(item.path);
    EXPECT_TRUE(queue.items().isEmpty());
    EXPECT_EQ(queue.current(), a);
}

// ---------------------------------------------------------------------------------------------------------
// Listing, fingerprints, tracker and queue together, as the application drives them on each look

class WatchLoopTest : public ::testing::Test {
protected:
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    const QString output = tree.mkdir("out");
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    SettleTracker tracker{WatchFolder::defaultSettleSeconds};
    WatchQueue queue;

    // One look at `seconds` after t0; returns the names queued by it.
    QStringList look(double seconds) {
        QList<SettleTracker::Observation> observations;
        // The output folder and watch/Archives are excluded. Items already queued or current are
        // left out of the look, so the tracker forgets them while they wait.
        for (const WatchItem& item : WatchFolder::candidates(watch, {output, watch + "/Archives"})) {
            if (queue.items().contains(item) || queue.current() == item)
                continue;
            observations.append({item, WatchFolder::fingerprint(item.path)});
        }
        QStringList queued;
        // Items are enqueued in the order the tracker returns them. A false from enqueue keeps a
        // duplicate out of the returned names.
        for (const WatchItem& item : tracker.update(observations, t0.addMSecs(qint64(seconds * 1000)))) {
            if (queue.enqueue(item))
                queued.append(item.name());
        }
        return queued;
    }

    QStringList settlingNames() const { return namesOf(tracker.settling()); }

    // Opening in append mode grows the file in place, much as a copy in progress would. A failing
    // ASSERT only leaves this helper.
    void append(const QString& relative, const QByteArray& bytes) {
        QFile file(tree.at("watch/" + relative));
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
};

// Archives holds a marked archive and is excluded, and notes.txt is not an item. The other four
// items start settling at 0 s.
TEST_F(WatchLoopTest, ItemsAreQueuedOnceTheyHaveSettled) {
    tree.write("watch/Shoot/Media/a.mov", QByteArray(100, 'a'));
    tree.write("watch/Edit.prproj", "project");
    tree.write("watch/Download/clip.mov.crdownload", QByteArray(10, 'c'));
    tree.mkdir("watch/Empty");
    tree.write("watch/Archives/Shoot/.quillfen", "marker");
    tree.write("watch/Archives/Shoot/Shoot.prproj", "copy");
    tree.write("watch/notes.txt", "not an item");

    EXPECT_TRUE(look(0).isEmpty());
    EXPECT_EQ(settlingNames(), (QStringList{"Download", "Edit.prproj", "Empty", "Shoot"}));

    // The folder is still being copied in over the next looks.
    append("Shoot/Media/a.mov", QByteArray(100, 'a'));
    // Shoot changes at 5 s and again at 10 s, so its wait runs from 10 s to 55 s.
    EXPECT_TRUE(look(5).isEmpty());
    tree.write("watch/Shoot/Media/b.mov", QByteArray(50, 'b'));
    EXPECT_TRUE(look(10).isEmpty());
    EXPECT_EQ(settlingNames(), (QStringList{"Download", "Edit.prproj", "Empty", "Shoot"}));

    // The download finishes.
    ASSERT_TRUE(
        QFile::rename(tree.at("watch/Download/clip.mov.crdownload"), tree.at("watch/Download/clip.mov")));
    // The rename drops the suffix and changes Download's fingerprint. Its wait restarts at 20 s,
    // it moves to the end of settling, and it is ready at 65 s.
    EXPECT_TRUE(look(20).isEmpty());
    EXPECT_EQ(settlingNames(), (QStringList{"Edit.prproj", "Empty", "Shoot", "Download"}));

    EXPECT_TRUE(look(40).isEmpty());
    // An item without files settles too, to be filed as holding no project.
    EXPECT_EQ(look(45), (QStringList{"Edit.prproj", "Empty"}));
    // Edit.prproj becomes current. From here on each look skips it, along with the queued items.
    EXPECT_EQ(queue.next(), WatchItem{watch + "/Edit.prproj"});
    EXPECT_TRUE(look(50).isEmpty());
    EXPECT_EQ(look(55), QStringList{"Shoot"});
    EXPECT_EQ(look(65), QStringList{"Download"});
    EXPECT_EQ(settlingNames(), QStringList{});
    EXPECT_EQ(namesOf(queue.items()), (QStringList{"Empty", "Shoot", "Download"}));

    // The current item is filed away; the next one starts.
    WatchFolder::move(watch + "/Edit.prproj", WatchFolder::doneFolder, watch);
    queue.finishCurrent();
    EXPECT_EQ(queue.next(), WatchItem{watch + "/Empty"});
    // Edit.prproj now sits in Done, which candidates skips, and the rest are queued or current. So
    // no look finds anything new, even an hour on.
    EXPECT_TRUE(look(70).isEmpty());
    EXPECT_EQ(settlingNames(), QStringList{});
    EXPECT_EQ(look(3600), QStringList{});
}

// Nothing waits for ever: a download given up long ago, or a folder with no file at all, settles; only a
// file still being written to holds its item back.
TEST_F(WatchLoopTest, ItemsThatWouldWaitForEverSettle) {
    // Stalled and Synced hold suffixed files dated a day back, past the grace period, so they
    // settle. Empty and Hollow have no files and settle too. Active's part file was written just
    // now against the real clock, so it stays busy through the simulated look at 3600 s.
    const double dayAgo = double(QDateTime::currentSecsSinceEpoch()) - 86400;
    tree.write("watch/Stalled/Stalled.prproj", "project");
    setTimes(tree.write("watch/Stalled/Media/clip.mov.crdownload", "half"), dayAgo);
    setTimes(tree.write("watch/Synced/clip.mov.icloud", "placeholder"), dayAgo);
    tree.write("watch/Active/clip.mov.part", "still arriving");
    tree.mkdir("watch/Empty");
    tree.mkdir("watch/Hollow/Day 1/Cards");

    EXPECT_TRUE(look(0).isEmpty());
    EXPECT_EQ(look(45), (QStringList{"Empty", "Hollow", "Stalled", "Synced"}));
    EXPECT_EQ(settlingNames(), QStringList{"Active"});
    EXPECT_TRUE(look(3600).isEmpty());
    EXPECT_EQ(settlingNames(), QStringList{"Active"});
}

TEST_F(WatchLoopTest, ItemsSettlingInOneLookAreQueuedInListingOrder) {
    tree.write("watch/Zed/z.mov", "z");
    tree.write("watch/beta.prproj", "b");
    tree.write("watch/Alpha/a.mov", "a");
    tree.write("watch/Shoot 10/a.mov", "a");
    tree.write("watch/Shoot 9/a.mov", "a");
    EXPECT_TRUE(look(0).isEmpty());
    // All five settle in the same look and are queued in listing order, with numbers compared as
    // numbers and case ignored, not in the order they were written.
    EXPECT_EQ(look(45), (QStringList{"Alpha", "beta.prproj", "Shoot 9", "Shoot 10", "Zed"}));
    EXPECT_EQ(queue.next(), WatchItem{watch + "/Alpha"});
}

// While Shoot was current, the looks left it out, so the tracker forgot it. Once it is finished
// without a move, it is new again at 55 s and ready only at 100 s.
TEST_F(WatchLoopTest, AnItemLeftInPlaceSettlesAgainInFull) {
    tree.write("watch/Shoot/a.mov", "a");
    look(0);
    ASSERT_EQ(look(45), QStringList{"Shoot"});
    ASSERT_EQ(queue.next(), WatchItem{watch + "/Shoot"});
    EXPECT_TRUE(look(50).isEmpty());
    // Its run was cancelled: it stays in the watch folder and must settle again.
    queue.finishCurrent();
    EXPECT_TRUE(look(55).isEmpty());
    EXPECT_EQ(settlingNames(), QStringList{"Shoot"});
    EXPECT_TRUE(look(99.9).isEmpty());
    EXPECT_EQ(look(100), QStringList{"Shoot"});
}

} // namespace
