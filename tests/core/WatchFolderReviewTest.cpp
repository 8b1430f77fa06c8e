#include "Paths.h"
#include "TestSupport.h"
#include "WatchFolder.h"

#include <QDateTime>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quillfen;
using quillfen::test::TempTree;

namespace {

QStringList namesOf(const QList<WatchItem>& items) {
    QStringList names;
    for (const WatchItem& item : items)
        names.append(item.name());
    return names;
}

// The archive marker is one exact name, and any entry of that name marks the folder: a folder, a file or a
// link that leads nowhere.
TEST(WatchCandidatesEdges, ArchiveMarkerIsAnyEntryOfThatExactName) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.write("watch/Marked file/.quillfen", "marker");
    tree.mkdir("watch/Marked folder/.quillfen");
    tree.symlink(tree.at("nowhere"), "watch/Marked link/.quillfen");
    tree.write("watch/Other case/.QUILLFEN", "not the marker");
    tree.write("watch/Other case/Edit.prproj", "x");
    tree.write("watch/Deeper/Archive/.quillfen", "marker below, not in the item itself");
    // A loose project's name is not a folder and holds no marker.
    tree.write("watch/Edit.prproj", "x");
    EXPECT_EQ(namesOf(WatchFolder::candidates(watch, {})),
              (QStringList{"Deeper", "Edit.prproj", "Other case"}));
}

// A backslash is an ordinary character of a local name: the item keeps its whole name when it is listed,
// moved and reported on.
TEST(WatchCandidatesEdges, BackslashInAnItemNameIsKept) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.write("watch/Cut\\Final/Edit.prproj", "x");
    const QList<WatchItem> items = WatchFolder::candidates(watch, {});
    ASSERT_EQ(namesOf(items), (QStringList{"Cut\\Final"}));
    const QString moved = WatchFolder::move(items.first().path, WatchFolder::doneFolder, watch);
    EXPECT_EQ(moved, watch + "/Done/Cut\\Final");
    EXPECT_TRUE(QFileInfo::exists(moved + "/Edit.prproj"));
}

// The watch folder may be passed with a trailing slash: item paths keep it as passed, and excluded paths
// still match once both sides are standardised.
TEST(WatchCandidatesEdges, TrailingSlashOnTheWatchFolder) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    tree.mkdir("watch/Archives");
    tree.mkdir("watch/Shoot");
    const QString given = watch + "/";
    const QList<WatchItem> items = WatchFolder::candidates(given, {watch + "/Archives"});
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items.at(0).path, given + "/Shoot");
    EXPECT_EQ(items.at(0).name(), QStringLiteral("Shoot"));
}

// Skipping by name comes before any look at the disk: a skipped name is skipped whatever is there, and
// the reserved names are skipped as files too.
TEST(WatchCandidatesEdges, ReservedNamesAreSkippedWhateverTheyAre) {
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    for (const char* name : {"Done.PRPROJ/", "needs attention", "auto-save", "AUTO-SAVE.prproj"}) {
        const QString entry = QString::fromUtf8(name);
        if (entry.endsWith(QLatin1Char('/')))
            tree.mkdir("watch/" + entry);
        else
            tree.write("watch/" + entry, "x");
    }
    tree.mkdir("watch/Adobe Premiere Pro Audio Previews");
    tree.write("watch/Adobe Premiere Pro Audio Previews/a.prproj", "x");
    // Only the exact reserved names are skipped; a project named after one is not.
    EXPECT_EQ(namesOf(WatchFolder::candidates(watch, {})), (QStringList{"AUTO-SAVE.prproj", "Done.PRPROJ"}));
}

// A handed-out item whose fingerprint could not be taken in one look is still remembered as handed out:
// seen again unchanged, it is neither ready again nor waiting.
TEST(SettleTrackerEdges, HandedOutSurvivesALookWithoutFingerprint) {
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const WatchItem shoot{QStringLiteral("/w/Shoot")};
    const Fingerprint fp{2, 20, 1700000000.0, false};
    SettleTracker tracker(45);
    tracker.update({{shoot, fp}}, t0);
    ASSERT_EQ(tracker.update({{shoot, fp}}, t0.addSecs(45)), QList<WatchItem>{shoot});

    EXPECT_TRUE(tracker.update({{shoot, std::nullopt}}, t0.addSecs(50)).isEmpty());
    EXPECT_TRUE(tracker.settling().isEmpty());
    EXPECT_TRUE(tracker.update({{shoot, fp}}, t0.addSecs(200)).isEmpty());
    EXPECT_TRUE(tracker.settling().isEmpty()) << "still handed out";
}

// A fingerprint that changes and then changes back is a change both times: the wait counts from the
// look that saw it back, not from the first sight of that fingerprint.
TEST(SettleTrackerEdges, AChangeBackRestartsTheWait) {
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    const WatchItem shoot{QStringLiteral("/w/Shoot")};
    const Fingerprint a{2, 20, 1700000000.0, false};
    const Fingerprint b{2, 21, 1700000000.0, false};
    SettleTracker tracker(45);
    tracker.update({{shoot, a}}, t0);
    tracker.update({{shoot, b}}, t0.addSecs(10));
    EXPECT_TRUE(tracker.update({{shoot, a}}, t0.addSecs(20)).isEmpty());
    EXPECT_TRUE(tracker.update({{shoot, a}}, t0.addSecs(64)).isEmpty());
    EXPECT_EQ(tracker.update({{shoot, a}}, t0.addSecs(65)), QList<WatchItem>{shoot});
}

} // namespace
