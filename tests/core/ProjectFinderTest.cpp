/*
 * Checks ProjectFinder's two entry points: isProjectFile, which judges a path by its extension
 * alone, and find, which takes a dropped file or folder and returns the project files it names or
 * holds. Each test builds files and links in a fresh temporary tree. It then compares find's
 * ordered result with an expected list, usually through the fixture's found helper. The tests pin
 * the walk's order, the folders it refuses to enter, when the skipAutoSave flag applies, and how
 * paths are returned: a dropped file exactly as given, and a dropped folder standardised.
 */
#include "ProjectFinder.h"
#include "Paths.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unistd.h>

using namespace quillfen;

namespace {

// Gives every test its own temporary tree, so files from one test never reach another.
class ProjectFinderTest : public ::testing::Test {
protected:
    // Paths relative to the tree, which keeps the expected lists short.
    QStringList found(const QString& relative, bool skipAutoSave = false) const {
        QStringList result;
        // Only paths under the tree lose this prefix, so a stray path elsewhere fails the
        // comparison in full instead of being hidden.
        const QString prefix = tree.path() + QLatin1Char('/');
        for (const QString& path : ProjectFinder::find(tree.at(relative), skipAutoSave))
            result.append(path.startsWith(prefix) ? path.mid(prefix.size()) : path);
        return result;
    }

    // Written through tree.write and tree.symlink, and read back through tree.at and tree.path.
    test::TempTree tree;
};

TEST_F(ProjectFinderTest, SingleFileIsReturnedUnchangedOnlyWhenItIsAProject) {
    tree.write(QStringLiteral("in/Cut.PRPROJ"));
    tree.write(QStringLiteral("in/clip.mov"));
    tree.write(QStringLiteral("in/Edit.prproj.bak"));
    tree.write(QStringLiteral("in/.hidden.prproj"));

    // Each case pairs the path handed to find with the exact list it must return.
    struct Case {
        QString path;
        QStringList expected;
    } cases[] = {
        // The path comes back as given, not standardised.
        {tree.at(QStringLiteral("in/../in//Cut.PRPROJ")), {tree.at(QStringLiteral("in/../in//Cut.PRPROJ"))}},
        {tree.at(QStringLiteral("in/clip.mov")), {}},
        {tree.at(QStringLiteral("in/Edit.prproj.bak")), {}},
        // No other test applies to a single file: a dropped hidden project is still a project.
        {tree.at(QStringLiteral("in/.hidden.prproj")), {tree.at(QStringLiteral("in/.hidden.prproj"))}},
        {tree.at(QStringLiteral("in/missing.prproj")), {}},
        {QString(), {}},
    };
    // The path is printed with each failure because several cases expect the same empty list.
    for (const Case& c : cases)
        EXPECT_EQ(ProjectFinder::find(c.path, true), c.expected) << c.path.toStdString();
}

// These paths need not exist. A trailing slash, a bare ".prproj" and a backslash-separated path
// still count, but a name that only contains "prproj" without the dot does not.
TEST_F(ProjectFinderTest, ProjectFileTestIgnoresCaseByTheFullMapping) {
    const struct {
        const char* path;
        bool expected;
    } cases[] = {
        {"/a/Cut.prproj", true}, {"/a/CUT.PrProj", true}, {"/a/Ünïcödé.PRPROJ", true},
        {"/a/x.prproj/", true},  {"/a/.prproj", true},    {"/a/x.prproj.mov", false},
        {"/a/prproj", false},    {"/a/x_prproj", false},  {"C:\\a\\b.PRPROJ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectFinder::isProjectFile(QString::fromUtf8(c.path)), c.expected) << c.path;
}

// The expected order ignores case and compares runs of digits by value. Ep2 comes before Ep3 and
// Ep10, "Ep3 cut 2" before "ep3 cut 10", and "deeper" before "Ep3 cut 2" because d sorts before e.
TEST_F(ProjectFinderTest, WalkFollowsTheFileManagersOrderDepthFirst) {
    for (const char* name : {"Ep10.prproj", "Ep2.prproj", "ep1.prproj", "b.prproj", "A.prproj", "notes.txt"})
        tree.write(QStringLiteral("show/") + QString::fromUtf8(name));
    // A subfolder's projects appear at the place of the subfolder's name among its siblings.
    tree.write(QStringLiteral("show/Ep3/Ep3 cut 2.prproj"));
    tree.write(QStringLiteral("show/Ep3/ep3 cut 10.prproj"));
    tree.write(QStringLiteral("show/Ep3/deeper/Z/last.prproj"));
    tree.write(QStringLiteral("show/Ep3/deeper/A/first.prproj"));

    EXPECT_EQ(found(QStringLiteral("show")), (QStringList{
                                                 "show/A.prproj",
                                                 "show/b.prproj",
                                                 "show/ep1.prproj",
                                                 "show/Ep2.prproj",
                                                 "show/Ep3/deeper/A/first.prproj",
                                                 "show/Ep3/deeper/Z/last.prproj",
                                                 "show/Ep3/Ep3 cut 2.prproj",
                                                 "show/Ep3/ep3 cut 10.prproj",
                                                 "show/Ep10.prproj",
                                             }));
}

TEST_F(ProjectFinderTest, LargeFoldersKeepTheSameOrder) {
    // Enough names for the sort to take its path for large folders; created in shuffled order so the
    // listing order says nothing about the expected one.
    QStringList expected;
    for (int i = 1; i <= 150; ++i)
        expected.append(QStringLiteral("many/Take %1.prproj").arg(i));
    QStringList shuffled = expected;
    // The fixed seed keeps the shuffle, and so any failure, repeatable.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    for (const QString& name : shuffled)
        tree.write(name.toLower().replace(QStringLiteral("take 1"), QStringLiteral("TAKE 1")));
    // The clips only enlarge the folder; none of them may appear in the result.
    for (int i = 0; i < 300; ++i)
        tree.write(QStringLiteral("many/clip %1.mov").arg(i));

    QStringList result = found(QStringLiteral("many"));
    ASSERT_EQ(result.size(), expected.size());
    // The names on disk differ in case from the expected ones, so the comparison ignores case.
    for (qsizetype i = 0; i < result.size(); ++i)
        EXPECT_TRUE(PathUtil::equalsIgnoringCase(result.at(i), expected.at(i)))
            << result.at(i).toStdString() << " at " << i;
}

TEST_F(ProjectFinderTest, ArchiveFoldersAreNeverEntered) {
    // Even the dropped folder itself is refused when it holds the marker, so nothing comes back.
    tree.write(QStringLiteral("done/.quillfen"), "Made by Quillfen\n");
    tree.write(QStringLiteral("done/Edit.prproj"));
    tree.write(QStringLiteral("work/a.prproj"));
    tree.write(QStringLiteral("work/Edit Archive/Edit/.quillfen"));
    tree.write(QStringLiteral("work/Edit Archive/Edit/Edit.prproj"));
    tree.write(QStringLiteral("work/Edit Archive/Other/Other.prproj"));
    // The marker name is matched exactly.
    tree.write(QStringLiteral("work/z/.Quillfen"));
    tree.write(QStringLiteral("work/z/z.prproj"));

    EXPECT_EQ(found(QStringLiteral("done")), QStringList());
    EXPECT_EQ(found(QStringLiteral("work")),
              (QStringList{"work/a.prproj", "work/Edit Archive/Other/Other.prproj", "work/z/z.prproj"}));
    // A dropped project file inside an archive is still returned: no other test applies to a file.
    EXPECT_EQ(found(QStringLiteral("done/Edit.prproj")).size(), 1);
}

TEST_F(ProjectFinderTest, AutoSaveAndPreviewFoldersAreSkippedOnRequest) {
    const char* folders[] = {"Auto-Save", "AUTO-SAVE", "Adobe Premiere Pro Auto-Save",
                             "Adobe Premiere Pro Video Previews", "adobe premiere pro audio previews"};
    for (const char* folder : folders) {
        // A fresh tree per folder name keeps each name's result free of the others.
        test::TempTree local;
        local.write(QStringLiteral("p/Edit.prproj"));
        local.write(QStringLiteral("p/") + QString::fromUtf8(folder) + QStringLiteral("/Edit-1.prproj"));
        // Without the flag, the project inside the skipped folder is counted too, giving two.
        EXPECT_EQ(ProjectFinder::find(local.at(QStringLiteral("p")), false).size(), 2) << folder;
        EXPECT_EQ(ProjectFinder::find(local.at(QStringLiteral("p")), true),
                  QStringList{local.at(QStringLiteral("p/Edit.prproj"))})
            << folder;
    }
    // The top folder itself is never tested against the skip rules.
    tree.write(QStringLiteral("Auto-Save/Edit-2.prproj"));
    // Dropped directly, the Auto-Save folder is walked even with the flag set.
    EXPECT_EQ(found(QStringLiteral("Auto-Save"), true), QStringList{"Auto-Save/Edit-2.prproj"});
    // Only whole names count.
    tree.write(QStringLiteral("x/My Auto-Save/keep.prproj"));
    // "My Auto-Save" only contains a skipped name, so it is walked.
    EXPECT_EQ(found(QStringLiteral("x"), true), QStringList{"x/My Auto-Save/keep.prproj"});
}

TEST_F(ProjectFinderTest, HiddenItemsBundlesAndLinkedFoldersAreNeverEntered) {
    tree.write(QStringLiteral("p/.hidden.prproj"));
    tree.write(QStringLiteral("p/.cache/inside.prproj"));
    tree.write(QStringLiteral("p/Tool.app/Contents/t.prproj"));
    tree.write(QStringLiteral("p/TOOL2.APP/t.prproj"));
    tree.write(QStringLiteral("p/Project.prproj/Inner.prproj"));
    tree.write(QStringLiteral("p/app/kept.prproj"));
    tree.write(QStringLiteral("elsewhere/linked.prproj"));
    tree.write(QStringLiteral("elsewhere/sub/deep.prproj"));
    tree.symlink(tree.at(QStringLiteral("elsewhere")), QStringLiteral("p/folder link"));
    tree.symlink(tree.at(QStringLiteral("elsewhere/linked.prproj")), QStringLiteral("p/link.prproj"));
    tree.symlink(tree.at(QStringLiteral("nothing.prproj")), QStringLiteral("p/broken.prproj"));
    tree.symlink(tree.at(QStringLiteral("elsewhere/linked.prproj")), QStringLiteral("p/link to project"));
    // A link to a folder is neither entered nor taken for a project, whatever its name.
    tree.symlink(tree.at(QStringLiteral("elsewhere")), QStringLiteral("p/folder link.prproj"));
    tree.symlink(tree.at(QStringLiteral("elsewhere")), QStringLiteral("p/Linked.app"));

    // The .app test ignores case (TOOL2.APP), yet a plain folder named Project.prproj is entered.
    // The file link link.prproj is kept, while the broken link and the link without the extension
    // are dropped.
    const QStringList expected = {"p/app/kept.prproj", "p/link.prproj", "p/Project.prproj/Inner.prproj"};
    EXPECT_EQ(found(QStringLiteral("p"), false), expected);
    // None of these rules depends on skipAutoSave, so both calls give the same list.
    EXPECT_EQ(found(QStringLiteral("p"), true), expected);
}

TEST_F(ProjectFinderTest, DroppedFolderIsStandardisedAndMayBeALink) {
    tree.write(QStringLiteral("real/one.prproj"));
    tree.symlink(tree.at(QStringLiteral("real")), QStringLiteral("dropped link"));

    // The "..", the doubled slash and the trailing slash are resolved, so results use the plain
    // folder path.
    EXPECT_EQ(ProjectFinder::find(tree.at(QStringLiteral("real/../real//")), false),
              QStringList{tree.at(QStringLiteral("real/one.prproj"))});
    // The link's own path stays in the result rather than its target's.
    EXPECT_EQ(found(QStringLiteral("dropped link")), QStringList{"dropped link/one.prproj"});
    EXPECT_EQ(found(QStringLiteral("no such folder")), QStringList());
}

TEST_F(ProjectFinderTest, UnreadableFoldersArePassedOver) {
    // Root ignores the permission bits, so the locked folder would still be read.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold for root";
    tree.write(QStringLiteral("p/a.prproj"));
    tree.write(QStringLiteral("p/locked/b.prproj"));
    tree.write(QStringLiteral("p/z.prproj"));
    // Leaving only write permission removes read and search, so listing the folder fails and the
    // walk continues with z.prproj.
    QFile::setPermissions(tree.at(QStringLiteral("p/locked")), QFileDevice::WriteOwner);
    EXPECT_EQ(found(QStringLiteral("p")), (QStringList{"p/a.prproj", "p/z.prproj"}));
    // Restores access so the temporary tree can be removed afterwards.
    QFile::setPermissions(tree.at(QStringLiteral("p/locked")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
