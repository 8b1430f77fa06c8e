/*
 * Checks the planner that turns a parsed project into an archive plan. It covers the pure path
 * rules first: layoutBase picks the folder destinations are laid out below, and relativeLayout
 * maps one path under "Media/". It then covers the name of the archive root, and whole plans built
 * from real files in a temporary tree. The helpers build MediaReference values and wrap them in a
 * ParsedProject, so each test decides which references count as found or missing. Plan tests
 * inspect the order, destinations, sizes, roles and oversize flags of plan.files, along with
 * pathMap, missing and the derived totals.
 */
#include "ArchivePlanner.h"
#include "Gzip.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

// Converts the UTF-8 literals in the tables, some accented, Greek or Cyrillic, to QString.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// A reference as the parser leaves a file it found: stored and resolved path are the same, so the
// planner measures the file at that path when planning. The kind defaults to video whatever the
// extension; tests pass imageSequence, image or audio where the kind matters.
MediaReference found(const QString& path, MediaKind kind = MediaKind::video, bool isProxy = false) {
    MediaReference reference;
    reference.storedPath = path;
    reference.resolvedPath = path;
    reference.kind = kind;
    reference.isProxy = isProxy;
    reference.origin = QStringLiteral("Media");
    return reference;
}

// A reference the parser could not resolve: resolvedPath stays at its default, so the planner
// lists it in plan.missing and gives it no destination. Its kind comes from the extension through
// MediaKinds::from, and it may still carry the proxy flag; the proxy test shows such a proxy stays
// in plan.missing even when proxies are left out.
MediaReference missingReference(const QString& path, bool isProxy = false) {
    MediaReference reference;
    reference.storedPath = path;
    reference.kind = MediaKinds::from(path);
    reference.isProxy = isProxy;
    reference.origin = QStringLiteral("Media");
    return reference;
}

// The default project file is "Cut.prproj", which is why the cross-disk test expects the root
// "/out/Cut": the root is named after the project file without its extension.
ParsedProject projectWith(const QList<MediaReference>& references,
                          const QString& path = QStringLiteral("/projects/Cut.prproj")) {
    ParsedProject project;
    project.projectPath = path;
    project.references = references;
    return project;
}

// Keeps plan order, so comparing with a QStringList checks both the destinations and the order
// files were planned in.
QStringList destinations(const QList<PlannedFile>& files) {
    QStringList result;
    for (const PlannedFile& file : files)
        result.append(file.destination);
    return result;
}

// layoutBase returns the parent of the deepest folder all paths share. For
// /Users/ana/Shoot/A001.mov alone, the shared folder is /Users/ana/Shoot and the base is
// /Users/ana. For /Users/ana/a.mov with /Users/ben/b.mov, the shared folder is /Users and the base
// is "/". No paths, or paths sharing only "/", give nullopt, since "/" has no parent. Folders
// right under /Volumes are drives of their own: /Volumes/A and /Volumes/B share nothing usable,
// while two paths on /Volumes/Drive give /Volumes.
TEST(ArchivePlannerLayout, BaseIsOneLevelAboveTheSharedFolder) {
    const struct {
        QStringList paths;
        std::optional<QString> base;
    } cases[] = {
        {{}, std::nullopt},
        {{"/Users/ana/Shoot/A001.mov"}, "/Users/ana"},
        {{"/Users/ana/Shoot/A001.mov", "/Users/ana/Shoot/Day 2/B.mov"}, "/Users/ana"},
        {{"/Users/ana/C.wav", "/Volumes/Drive/Cards/B.mov"}, std::nullopt},
        {{"/Volumes/A/x.mov", "/Volumes/B/y.mov"}, std::nullopt},
        {{"/Volumes/Drive/a/x.mov", "/Volumes/Drive/b/y.mov"}, "/Volumes"},
        {{"/Users/ana/a.mov", "/Users/ben/b.mov"}, "/"},
        {{"/x.mov"}, std::nullopt},
        // Folder names are compared with their exact case.
        {{"/volumes/A/x.mov", "/volumes/B/y.mov"}, "/"},
        {{"/Users/Ana/a.mov", "/Users/ana/b.mov"}, "/"},
    };
    // The joined paths go into the failure message, since the row alone would not say which case
    // failed.
    for (const auto& c : cases)
        EXPECT_EQ(ArchivePlanner::layoutBase(c.paths), c.base) << c.paths.join(", ").toStdString();
}

// With a base, the destination is "Media/" plus the path below the base. Without one, a file on
// /Volumes/<drive>/ keeps the drive's name as its first folder. Every other path goes under
// "Macintosh HD" with its whole path, so /Users/ana/C.wav becomes Media/Macintosh
// HD/Users/ana/C.wav. Only the exact spelling "/Volumes" with a drive folder below it counts as a
// drive.
TEST(ArchivePlannerLayout, RelativeLayoutKeepsFolderNamesBelowMedia) {
    const struct {
        const char* path;
        std::optional<QString> base;
        const char* expected;
    } cases[] = {
        {"/Users/ana/Shoot/A001.mov", "/Users/ana", "Media/Shoot/A001.mov"},
        {"/Volumes/Drive/Cards/B.mov", std::nullopt, "Media/Drive/Cards/B.mov"},
        {"/Users/ana/C.wav", std::nullopt, "Media/Macintosh HD/Users/ana/C.wav"},
        // A file right on /Volumes is not on a drive of its own.
        {"/Volumes/x.mov", std::nullopt, "Media/Macintosh HD/Volumes/x.mov"},
        {"/volumes/D/x.mov", std::nullopt, "Media/Macintosh HD/volumes/D/x.mov"},
        {"/Users/ana/a.mov", "/", "Media/Users/ana/a.mov"},
        {"/Volumes/A/x.mov", "/", "Media/A/x.mov"},
        {"/Volumes/Drive/a/x.mov", "/Volumes", "Media/Drive/a/x.mov"},
        {"/Users/ana/Été/Ça.mov", "/Users", "Media/ana/Été/Ça.mov"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArchivePlanner::relativeLayout(u(c.path), c.base), u(c.expected)) << c.path;
}

// The three references span the startup disk and two drives, so no base exists and each
// destination starts with its disk's name. pathMap maps each source to archiveRoot + "/" +
// destination, where the root "/out/Cut" comes from the default project file.
TEST(ArchivePlannerLayout, PlansAcrossDisksWithoutABase) {
    // Text only: none of these files exist, so every size is 0.
    const ParsedProject project =
        projectWith({found("/Users/ana/C.wav", MediaKind::audio), found("/Volumes/Drive/Cards/B.mov"),
                     found("/Volumes/Other/D.mov")});
    const ArchivePlan plan = ArchivePlanner::plan(project, QStringLiteral("/out"), std::nullopt, {});
    EXPECT_EQ(destinations(plan.files), (QStringList{"Media/Macintosh HD/Users/ana/C.wav",
                                                     "Media/Drive/Cards/B.mov", "Media/Other/D.mov"}));
    EXPECT_EQ(plan.pathMap.value("/Volumes/Drive/Cards/B.mov"), "/out/Cut/Media/Drive/Cards/B.mov");
}

// Without a chosen name, the root is the normalised output folder plus the project file's name
// minus ".prproj" alone. So "/out/./x/../" becomes "/out" and "My Cut v1.2" keeps its dots. A
// chosen name has '/', ':' and '\\' turned into '-'. A name that is blank, empty, "." or ".."
// falls back to "Project". In every row the project copy keeps the project's own file name,
// whatever the root is called.
TEST(ArchivePlannerNames, ArchiveRootAndProjectCopy) {
    const struct {
        const char* outputDir;
        std::optional<QString> archiveName;
        const char* root;
    } cases[] = {
        {"/out", std::nullopt, "/out/My Cut v1.2"},
        {"/out/./x/../", std::nullopt, "/out/My Cut v1.2"},
        {"/out", "a/b", "/out/a-b"},
        {"/out", "a:b\\c", "/out/a-b-c"},
        {"/out", "   ", "/out/Project"},
        {"/out", "", "/out/Project"},
        {"/out", "Cut (2)", "/out/Cut (2)"},
        // A name of dots must not turn the archive into the output folder or its parent.
        {"/out", "..", "/out/Project"},
        {"/out", ".", "/out/Project"},
    };
    // No references are needed to name the root; only the project path matters here.
    const ParsedProject project = projectWith({}, QStringLiteral("/p/My Cut v1.2.prproj"));
    for (const auto& c : cases) {
        const ArchivePlan plan = ArchivePlanner::plan(project, u(c.outputDir), c.archiveName, {});
        EXPECT_EQ(plan.archiveRoot, u(c.root))
            << c.outputDir << " " << c.archiveName.value_or("none").toStdString();
        EXPECT_EQ(plan.archivedProjectPath, u(c.root) + "/My Cut v1.2.prproj");
    }
}

// The one reference is missing, so nothing is laid out: no files, no pathMap entries and a total
// of 0. plan.missing keeps the reference, and plan.project carries the references through
// unchanged.
TEST(ArchivePlannerNames, EmptyProjectGivesAnEmptyPlan) {
    const ParsedProject project = projectWith({missingReference("/gone/a.mov")});
    const ArchivePlan plan = ArchivePlanner::plan(project, QStringLiteral("/out"), std::nullopt, {});
    EXPECT_TRUE(plan.files.isEmpty());
    EXPECT_TRUE(plan.pathMap.isEmpty());
    EXPECT_EQ(plan.totalBytes(), 0);
    ASSERT_EQ(plan.missing.size(), 1);
    EXPECT_EQ(plan.project.references, project.references);
}

// Gives each test a real temporary tree, so planned sizes come from files actually on disk.
class ArchivePlannerFiles : public ::testing::Test {
protected:
    test::TempTree tree;
    // The tree's own folder name, which leads every destination: the base is the folder above it.
    QString top = PathUtil::lastComponent(tree.path());

    // When the planned files spread over the tree, they share only the tree folder, so the base is
    // its parent; media("Shoot/A.mov") then builds "Media/<top>/Shoot/A.mov".
    QString media(const QString& relative) const { return u("Media/") + top + u("/") + relative; }
};

// Sizes come from disk. The package D.fcp is a folder and counts every file below it, the hidden
// one too: 7 + 8 + 9 = 24. gone.mov counts 0. A file is oversize only when its size exceeds the
// limit: 100 flags B (101) alone, 99 flags A and B, and 101 flags none. A limit of 0 flags every
// file but gone.mov, whose 0 bytes do not exceed 0.
TEST_F(ArchivePlannerFiles, SizesLimitsAndTotals) {
    const QString a = tree.write("Shoot/A.mov", QByteArray(100, 'a'));
    const QString b = tree.write("Shoot/B.mov", QByteArray(101, 'b'));
    const QString c = tree.write("Audio/C.wav", QByteArray(5, 'c'));
    tree.write("Package/D.fcp/inner/one", QByteArray(7, 'd'));
    tree.write("Package/D.fcp/two", QByteArray(8, 'd'));
    tree.write("Package/D.fcp/.hidden", QByteArray(9, 'd'));
    const QString d = tree.at("Package/D.fcp");
    const QString gone = tree.at("Shoot/gone.mov"); // resolved at parse time, deleted since
    const ParsedProject project = projectWith(
        {found(a), found(b), found(c, MediaKind::audio), found(d, MediaKind::other), found(gone)});

    const struct {
        std::optional<qint64> limit;
        QStringList oversize;
    } cases[] = {
        {std::nullopt, {}}, {100, {b}}, {99, {a, b}}, {0, {a, b, c, d}}, {101, {}},
    };
    for (const auto& c : cases) {
        ArchiveOptions options;
        options.maxFileBytes = c.limit;
        const ArchivePlan plan = ArchivePlanner::plan(project, tree.at("out"), std::nullopt, options);
        // Every found reference stays in plan.files whatever the limit; the limit only sets the
        // oversize flag.
        ASSERT_EQ(plan.files.size(), 5);
        QList<qint64> sizes;
        for (const PlannedFile& file : plan.files)
            sizes.append(file.size);
        EXPECT_EQ(sizes, (QList<qint64>{100, 101, 5, 24, 0}));

        QStringList over;
        qint64 expectedTotal = 0;
        // oversize() and copyFiles() split plan.files between them, and totalBytes() sums only the
        // files that will be copied.
        for (const PlannedFile& file : plan.oversize())
            over.append(file.source);
        for (const PlannedFile& file : plan.copyFiles()) {
            EXPECT_FALSE(file.oversize);
            expectedTotal += file.size;
        }
        EXPECT_EQ(over, c.oversize) << c.limit.value_or(-1);
        EXPECT_EQ(plan.copyFiles().size() + plan.oversize().size(), plan.files.size());
        EXPECT_EQ(plan.totalBytes(), expectedTotal);
        // Files over the limit keep their place, so the project copy can still point at them.
        EXPECT_EQ(plan.pathMap.size(), 5);
        for (const PlannedFile& file : plan.files)
            EXPECT_EQ(plan.pathMap.value(file.source), plan.archiveRoot + "/" + file.destination);
    }
}

// A symbolic link is measured as the link itself, whose size is the length of its target path, as
// encodeName(target).size() gives. So the 5000-byte target, above the 4000-byte limit, makes
// neither link oversize. The main file f_01.png is followed by its frame f_02.png, itself a link,
// as files[2].
TEST_F(ArchivePlannerFiles, SizesNeverFollowAFinalSymbolicLink) {
    const QString target = tree.write("Store/big.mov", QByteArray(5000, 'x'));
    const QString link = tree.symlink(target, "Shoot/link.mov");
    const QString seq = tree.write("Seq/f_01.png", "1");
    const QString frameLink = tree.symlink(target, "Seq/f_02.png");
    // The copy keeps a link as a link, so the link item's own size is what the archive will hold.
    const ArchivePlan plan =
        ArchivePlanner::plan(projectWith({found(link), found(seq, MediaKind::imageSequence)}), tree.at("out"),
                             std::nullopt, ArchiveOptions{4000, false, true});
    ASSERT_EQ(plan.files.size(), 3);
    EXPECT_EQ(plan.files[2].source, frameLink);
    for (int i : {0, 2}) {
        EXPECT_EQ(plan.files[i].size, qint64(QFile::encodeName(target).size())) << i;
        EXPECT_FALSE(plan.files[i].oversize) << i;
    }
}

TEST_F(ArchivePlannerFiles, ProxiesFollowTheOptionAndMissingListsEveryReference) {
    const QString clip = tree.write("Shoot/Day1/A.mov", "aaaa");
    const QString other = tree.write("Shoot/Day2/B.mov", "bb");
    const QString proxy = tree.write("Proxies/A_Proxy.mov", "p");
    const ParsedProject project = projectWith({
        found(clip),
        found(proxy, MediaKind::video, true),
        missingReference(tree.at("Shoot/gone.mov")),
        missingReference(tree.at("Proxies/gone_Proxy.mov"), true),
        found(other),
    });

    const ArchivePlan with = ArchivePlanner::plan(project, tree.at("out"), std::nullopt, ArchiveOptions{});
    EXPECT_EQ(destinations(with.files), (QStringList{media("Shoot/Day1/A.mov"), media("Proxies/A_Proxy.mov"),
                                                     media("Shoot/Day2/B.mov")}));
    EXPECT_EQ(with.files[1].role, PlannedFile::Role::proxy);
    EXPECT_EQ(with.files[0].role, PlannedFile::Role::media);
    EXPECT_EQ(with.missing, project.missing());
    EXPECT_EQ(with.missing.size(), 2);

    // Without proxies the shared folder is Shoot alone, so the layout starts one level lower.
    const ArchivePlan without = ArchivePlanner::plan(project, tree.at("out"), std::nullopt,
                                                     ArchiveOptions{std::nullopt, false, false});
    EXPECT_EQ(destinations(without.files), (QStringList{"Media/Shoot/Day1/A.mov", "Media/Shoot/Day2/B.mov"}));
    // Leaving proxies out removes them from pathMap as well as from the files.
    EXPECT_FALSE(without.pathMap.contains(proxy));
    EXPECT_EQ(without.pathMap.size(), 2);
    EXPECT_EQ(without.missing, project.missing());
}

// On a clash, " (n)" goes before the extension, and each retry appends to the previous candidate.
// SHOOT/CLIP.MOV first tries "CLIP (2).MOV", which folds to the same name as shoot/clip (2).mov,
// and so becomes "CLIP (2) (3).MOV". A name with no extension, a file below a dotted folder such
// as v1.2, or a name starting with a dot like .hidden takes the suffix at its end. Folders keep
// their own source's spelling; only the file name changes.
TEST_F(ArchivePlannerFiles, CollisionsTakeCumulativeSuffixesIgnoringCase) {
    // Folders whose names differ only in case, or in Unicode form, are one folder on the file systems
    // archives are opened on.
    const QString nfc = u("Caf\u00e9");
    const QString nfd = u("Cafe\u0301");
    const QStringList sources = {
        tree.write("Shoot/clip.mov", "1"),    tree.write("shoot/clip.mov", "2"),
        tree.write("SHOOT/CLIP.MOV", "3"),    tree.write("Shoot/clip (2).mov", "4"),
        tree.write("Shoot/README", "5"),      tree.write("shoot/readme", "6"),
        tree.write("Shoot/v1.2/take", "7"),   tree.write("shoot/V1.2/take", "8"),
        tree.write(nfc + "/\u00c4.wav", "9"), tree.write(nfd + "/\u00e4.wav", "10"),
        tree.write("Shoot/.hidden", "11"),    tree.write("shoot/.hidden", "12"),
    };
    QList<MediaReference> references;
    for (const QString& source : sources)
        references.append(found(source, MediaKinds::from(source)));
    // The same file referenced twice keeps its one destination.
    references.append(found(sources[1]));

    const ArchivePlan plan = ArchivePlanner::plan(projectWith(references), tree.at("out"), std::nullopt, {});
    // The thirteenth entry is the repeated reference to shoot/clip.mov, planned again under the
    // destination it already had.
    EXPECT_EQ(destinations(plan.files), (QStringList{
                                            media("Shoot/clip.mov"),
                                            media("shoot/clip (2).mov"),
                                            media("SHOOT/CLIP (2) (3).MOV"),
                                            media("Shoot/clip (2) (2).mov"),
                                            media("Shoot/README"),
                                            media("shoot/readme (2)"),
                                            media("Shoot/v1.2/take"),
                                            media("shoot/V1.2/take (2)"),
                                            media(nfc + u("/\u00c4.wav")),
                                            media(nfd + u("/\u00e4 (2).wav")),
                                            media("Shoot/.hidden"),
                                            media("shoot/.hidden (2)"),
                                            media("shoot/clip (2).mov"),
                                        }));
    // Every distinct source has a destination of its own, whatever the case.
    QSet<QString> folded;
    // Folding the mapped destinations shows that no two of the twelve sources share a place on a
    // case-insensitive file system.
    for (const QString& source : sources)
        folded.insert(PathUtil::foldCase(plan.pathMap.value(source)));
    EXPECT_EQ(folded.size(), sources.size());
}

// Each second file differs from the first only by the case of letters outside ASCII, so it takes
// the " (2)" suffix.
TEST_F(ArchivePlannerFiles, SuffixesUseFullUnicodeLowercase) {
    // Letters outside ASCII must fold too: Greek and Cyrillic capitals against their small letters.
    const QString first = tree.write(u("A/\u039f\u0394\u039f\u03a3.mov"));
    const QString second = tree.write(u("a/\u03bf\u03b4\u03bf\u03c3.mov"));
    const QString third = tree.write(u("A/\u0416.wav"));
    const QString fourth = tree.write(u("a/\u0436.wav"));
    const ArchivePlan plan =
        ArchivePlanner::plan(projectWith({found(first), found(second), found(third), found(fourth)}),
                             tree.at("out"), std::nullopt, {});
    EXPECT_EQ(plan.files[1].destination, media(u("a/\u03bf\u03b4\u03bf\u03c3 (2).mov")));
    EXPECT_EQ(plan.files[3].destination, media(u("a/\u0436 (2).wav")));
}

// Referencing shot_0001.png as an image sequence brings in its siblings with the same prefix,
// numbering and extension: shot_0002 to shot_0012. The .exr, other_ and .bak files are not frames.
// Frames follow their main file directly, ahead of the next reference, and get role frame and kind
// imageSequence. They stay out of pathMap, which holds only the main file and the clip. With a
// 1-byte limit, the twelve 2-byte files and the 3-byte clip are all oversize: 13.
TEST_F(ArchivePlannerFiles, FramesOfASequenceFollowTheirMainFile) {
    QStringList frames;
    // Pads the number to four digits, giving shot_0001 to shot_0012.
    for (int i = 1; i <= 12; ++i)
        frames.append(
            tree.write(QStringLiteral("Renders/shot_%1.png").arg(i, 4, 10, QLatin1Char('0')), "ff"));
    tree.write("Renders/shot_0001.exr", "not a frame");
    tree.write("Renders/other_0001.png", "not a frame");
    tree.write("Renders/shot_0003.png.bak", "x");
    const QString clip = tree.write("Shoot/A.mov", "aaa");
    const ParsedProject project =
        projectWith({found(frames[0], MediaKind::imageSequence), found(clip)}, tree.at("Cut.prproj"));

    ArchiveOptions options;
    options.maxFileBytes = 1;
    const ArchivePlan plan = ArchivePlanner::plan(project, tree.at("out"), std::nullopt, options);
    ASSERT_EQ(plan.files.size(), 13);
    EXPECT_EQ(plan.files[0].role, PlannedFile::Role::media);
    EXPECT_EQ(plan.files[0].destination, media("Renders/shot_0001.png"));
    for (int i = 1; i < 12; ++i) {
        const PlannedFile& file = plan.files[i];
        EXPECT_EQ(file.source, frames[i]);
        EXPECT_EQ(file.destination, media("Renders/") + PathUtil::lastComponent(frames[i]));
        EXPECT_EQ(file.role, PlannedFile::Role::frame);
        EXPECT_EQ(file.kind, MediaKind::imageSequence);
        EXPECT_EQ(file.size, 2);
        EXPECT_TRUE(file.oversize);
        EXPECT_FALSE(plan.pathMap.contains(file.source));
    }
    EXPECT_EQ(plan.files[12].source, clip);
    EXPECT_EQ(plan.pathMap.size(), 2);
    EXPECT_EQ(plan.oversize().size(), 13);
}

// renders/shot_0001.png clashes with Renders/shot_0001.png when case is ignored, so the main file
// takes " (2)". Frames 0002 and 0003 clash with nothing and keep their own names rather than
// following the main file's suffix.
TEST_F(ArchivePlannerFiles, FramesKeepTheirNamesWhenTheMainFileTakesASuffix) {
    const QString plain = tree.write("Renders/shot_0001.png", "plain");
    const QString s1 = tree.write("renders/shot_0001.png", "1");
    const QString s2 = tree.write("renders/shot_0002.png", "2");
    const QString s3 = tree.write("renders/shot_0003.png", "3");
    const ArchivePlan plan = ArchivePlanner::plan(
        projectWith({found(plain, MediaKind::image), found(s1, MediaKind::imageSequence)}), tree.at("out"),
        std::nullopt, {});
    EXPECT_EQ(destinations(plan.files),
              (QStringList{media("Renders/shot_0001.png"), media("renders/shot_0001 (2).png"),
                           media("renders/shot_0002.png"), media("renders/shot_0003.png")}));
    EXPECT_EQ(plan.files[2].source, s2);
    EXPECT_EQ(plan.files[3].source, s3);
}

// f_02.tif is both a referenced still and a frame of the f_01 sequence. It is planned twice, as
// media and as frame, and the frame gets the still's destination rather than a suffixed one. Both
// entries count in the total: 3 + 5 + 3 + 1 = 12 bytes.
TEST_F(ArchivePlannerFiles, AStillThatIsAlsoAFrameIsPlannedTwiceInOnePlace) {
    const QString f1 = tree.write("Seq/f_01.tif", "12345");
    const QString f2 = tree.write("Seq/f_02.tif", "123");
    const QString f3 = tree.write("Seq/f_03.tif", "1");
    const ArchivePlan plan =
        ArchivePlanner::plan(projectWith({found(f2, MediaKind::image), found(f1, MediaKind::imageSequence)}),
                             tree.at("out"), std::nullopt, {});
    ASSERT_EQ(plan.files.size(), 4);
    EXPECT_EQ(plan.files[0].source, f2);
    EXPECT_EQ(plan.files[0].role, PlannedFile::Role::media);
    EXPECT_EQ(plan.files[2].source, f2);
    EXPECT_EQ(plan.files[2].role, PlannedFile::Role::frame);
    EXPECT_EQ(plan.files[2].destination, plan.files[0].destination);
    EXPECT_EQ(plan.files[3].source, f3);
    EXPECT_EQ(plan.totalBytes(), 3 + 5 + 3 + 1);
}

TEST_F(ArchivePlannerFiles, AFrameNeverTakesThePlaceOfAnotherFile) {
    // Seq and seq are two folders here but one folder wherever the archive is opened ignoring case: the
    // frame seq/f_02.png must not overwrite the separately referenced Seq/f_02.png, and a later file
    // wanting a frame's place must step aside as well.
    const QString still = tree.write("Seq/f_02.png", "still");
    const QString main = tree.write("seq/f_01.png", "1");
    const QString frame = tree.write("seq/f_02.png", "2");
    const QString laterFrame = tree.write("seq/f_03.png", "3");
    const QString later = tree.write("SEQ/F_03.png", "later");
    // Planned order is the still, the main file, its frames f_02 and f_03, then the later still.
    // The later still finds seq/f_03.png already taken by a frame and steps aside to "F_03 (2)".
    const ArchivePlan plan = ArchivePlanner::plan(
        projectWith({found(still, MediaKind::image), found(main, MediaKind::imageSequence),
                     found(later, MediaKind::image)}),
        tree.at("out"), std::nullopt, {});
    ASSERT_EQ(plan.files.size(), 5);
    EXPECT_EQ(plan.files[2].source, frame);
    EXPECT_EQ(plan.files[3].source, laterFrame);
    EXPECT_EQ(plan.files[3].destination, media("seq/f_03.png"));
    EXPECT_EQ(plan.files[4].source, later);
    EXPECT_EQ(plan.files[4].destination, media("SEQ/F_03 (2).png"));
    // Each folded destination may be claimed by one source only; the same source planned twice is
    // allowed.
    QHash<QString, QString> owners;
    for (const PlannedFile& file : plan.files) {
        const QString key = PathUtil::foldCase(file.destination);
        EXPECT_TRUE(!owners.contains(key) || owners.value(key) == file.source)
            << file.destination.toStdString() << " is planned for two files";
        owners.insert(key, file.source);
    }
}

// Parses a gzip-compressed project file through ProjectParser, so the planner gets references as
// the parser produces them. Only found references decide the base: with /gone/Voice.wav counted,
// only "/" would be shared, yet destinations start at Footage. pathMap holds the clip, the proxy
// and the sequence's main file. The total is 4 + 1 + 2 × 3 = 11 bytes, and the missing file keeps
// its stored path.
TEST_F(ArchivePlannerFiles, PlansAProjectReadFromDisk) {
    const QString clip = tree.write("Footage/Shoot/A.mov", "aaaa");
    const QString proxy = tree.write("Footage/Proxies/A_Proxy.mov", "p");
    QStringList frames;
    for (const char* name : {"shot_0001.png", "shot_0002.png", "shot_0003.png"})
        frames.append(tree.write(QStringLiteral("Footage/Renders/") + u(name), "ff"));
    // One Media element whose FilePath holds the given path, which is what the parser reads a
    // reference from.
    const auto block = [](const QByteArray& uid, const QString& path) {
        return "<Media ObjectUID=\"" + uid + "\" ClassID=\"7a5c103e\" Version=\"27\">\n<FilePath>" +
               path.toUtf8() + "</FilePath>\n</Media>\n";
    };
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n" +
                           block("1", clip) + block("2", proxy) + block("3", frames[0]) +
                           block("4", QStringLiteral("/gone/Voice.wav")) + "</PremiereData>\n";
    const QString projectFile = tree.write("Projects/Cut.prproj", Gzip::compress(xml, 6));

    const ParsedProject project = ProjectParser::parse(projectFile);
    const ArchivePlan plan = ArchivePlanner::plan(project, tree.at("out"), std::nullopt, ArchiveOptions{});
    EXPECT_EQ(plan.archiveRoot, tree.at("out/Cut"));
    EXPECT_EQ(plan.archivedProjectPath, tree.at("out/Cut/Cut.prproj"));
    EXPECT_EQ(destinations(plan.files),
              (QStringList{"Media/Footage/Shoot/A.mov", "Media/Footage/Proxies/A_Proxy.mov",
                           "Media/Footage/Renders/shot_0001.png", "Media/Footage/Renders/shot_0002.png",
                           "Media/Footage/Renders/shot_0003.png"}));
    EXPECT_EQ(plan.files[1].role, PlannedFile::Role::proxy);
    EXPECT_EQ(plan.files[2].kind, MediaKind::imageSequence);
    EXPECT_EQ(plan.files[4].role, PlannedFile::Role::frame);
    EXPECT_EQ(plan.pathMap.value(clip), tree.at("out/Cut/Media/Footage/Shoot/A.mov"));
    EXPECT_EQ(plan.pathMap.size(), 3);
    EXPECT_EQ(plan.totalBytes(), 4 + 1 + 2 * 3);
    ASSERT_EQ(plan.missing.size(), 1);
    EXPECT_EQ(plan.missing[0].storedPath, "/gone/Voice.wav");
}

// text() gives each role's lower-case name. Equality takes oversize into account, and PlannedFile
// can be hashed, so a set of file, other and file again holds 2. ArchiveOptions compare by value,
// and a limit of 5 differs from no limit.
TEST(PlannedFileTest, RoleTextsAndValueSemantics) {
    EXPECT_EQ(text(PlannedFile::Role::media), "media");
    EXPECT_EQ(text(PlannedFile::Role::proxy), "proxy");
    EXPECT_EQ(text(PlannedFile::Role::frame), "frame");

    const PlannedFile file{"/a.mov", "Media/a.mov", 3, PlannedFile::Role::media, MediaKind::video, false};
    PlannedFile other = file;
    other.oversize = true;
    EXPECT_NE(file, other);
    const QSet<PlannedFile> set{file, other, file};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ((ArchiveOptions{5, true, false}), (ArchiveOptions{5, true, false}));
    EXPECT_NE((ArchiveOptions{5, true, false}), (ArchiveOptions{std::nullopt, true, false}));
}

} // namespace
