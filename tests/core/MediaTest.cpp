/*
 * Checks how a file path is sorted into a media kind by its extension, and that the extension
 * tables do not overlap. It checks that kind names round-trip through text, and that
 * MediaReference equality and hashing read every field. It checks how a parsed project derives its
 * name, its folder and its found and missing lists, and what a parse error reports. Image sequence
 * checks first split a path into a numbered pattern. They then list matching frames in a temporary
 * folder tree, falling back to the path alone.
 */
#include "Media.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Only the last extension counts and its case is ignored. "archive.mov.zip" is other while
// "clip.tar.MP4" is video. A dot in a folder name, a trailing dot and an empty path all give
// other.
TEST(MediaKindTest, FromDecidesByExtensionInOrder) {
    const struct {
        const char* path;
        MediaKind kind;
    } cases[] = {
        {"C:\\Media\\Clip.MOV", MediaKind::video},
        {"\\\\server\\share\\take.wav", MediaKind::audio},
        {"/a/b.AEPX", MediaKind::afterEffects},
        {"/a/b.aep", MediaKind::afterEffects},
        {"/a/b.PSB", MediaKind::photoshop},
        {"/a/lower third.mogrt", MediaKind::motionTemplate},
        {"/a/x.gif", MediaKind::video},
        {"/a/raw.dng", MediaKind::video},
        {"/a/A001.264", MediaKind::video},
        {"/a/music.Opus", MediaKind::audio},
        {"/a/still.jp2", MediaKind::image},
        {"/a/still.pct", MediaKind::image},
        {"/a/logo.aegraphic", MediaKind::graphic},
        {"/a/old title.prtl", MediaKind::graphic},
        {"/a/noext", MediaKind::other},
        {"/a/file.xyz", MediaKind::other},
        {"/a/clip.", MediaKind::other},
        {"/a/archive.mov.zip", MediaKind::other},
        {"/a.mov/clip", MediaKind::other},
        {"/a/clip.tar.MP4", MediaKind::video},
        {"", MediaKind::other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MediaKinds::from(u(c.path)), c.kind) << c.path;
}

TEST(MediaKindTest, TablesHoldExactlyTheirExtensions) {
    EXPECT_EQ(MediaKinds::videoExt.size(), 28);
    EXPECT_EQ(MediaKinds::audioExt.size(), 13);
    EXPECT_EQ(MediaKinds::imageExt.size(), 18);
    // The counts pin each table, so adding or dropping an extension fails here.
    EXPECT_EQ(MediaKinds::graphicExt.size(), 6);
    // No extension may sit in two tables, or the order of the checks would silently decide.
    const QList<QSet<QString>> tables = {MediaKinds::videoExt, MediaKinds::audioExt, MediaKinds::imageExt,
                                         MediaKinds::graphicExt};
    QSet<QString> all;
    qsizetype total = 0;
    for (const QSet<QString>& table : tables) {
        total += table.size();
        all.unite(table);
        for (const QString& ext : table)
            EXPECT_EQ(ext, ext.toLower()) << ext.toStdString();
    }
    // If two tables shared an entry, the union would be smaller than the sum of their sizes.
    EXPECT_EQ(all.size(), total);
}

TEST(MediaKindTest, TextFormsRoundTripOnlyOnExactNames) {
    const MediaKind kinds[] = {MediaKind::video,         MediaKind::audio,          MediaKind::image,
                               MediaKind::imageSequence, MediaKind::graphic,        MediaKind::afterEffects,
                               MediaKind::photoshop,     MediaKind::motionTemplate, MediaKind::other};
    // Every kind must come back from its own text form.
    for (MediaKind kind : kinds)
        EXPECT_EQ(MediaKinds::fromText(text(kind)), kind) << text(kind).toStdString();
    EXPECT_EQ(text(MediaKind::imageSequence), "imageSequence");
    EXPECT_EQ(text(MediaKind::afterEffects), "afterEffects");
    // Only the exact spelling is accepted: a change of case, a leading space, an empty text or a
    // partial name gives nullopt.
    for (const char* bad : {"Video", "imagesequence", " video", "", "sequence"})
        EXPECT_EQ(MediaKinds::fromText(u(bad)), std::nullopt) << bad;
}

TEST(MediaReferenceTest, DerivedValues) {
    MediaReference windows;
    windows.storedPath = QStringLiteral("C:\\Footage\\Day 1\\A001.mov");
    // With no resolved path the reference counts as missing, and the display name is the last part
    // of the stored Windows path.
    EXPECT_TRUE(windows.isMissing());
    EXPECT_EQ(windows.displayName(), "A001.mov");

    MediaReference found = windows;
    found.resolvedPath = QStringLiteral("/Volumes/Footage/Day 1/A001_renamed.mov");
    EXPECT_FALSE(found.isMissing());
    // Once a resolved path is set, the display name comes from it rather than the stored path.
    EXPECT_EQ(found.displayName(), "A001_renamed.mov");
}

TEST(MediaReferenceTest, EqualityAndHashCoverEveryField) {
    MediaReference base;
    base.title = QStringLiteral("A001");
    base.storedPath = QStringLiteral("/m/A001.mov");
    base.relativePath = QStringLiteral("../m/A001.mov");
    base.resolvedPath = QStringLiteral("/m/A001.mov");
    base.kind = MediaKind::video;
    base.origin = QStringLiteral("Media");

    // Each of the seven variants changes exactly one field from the base.
    QList<MediaReference> variants;
    for (int i = 0; i < 7; ++i)
        variants.append(base);
    variants[0].title.reset();
    variants[1].storedPath += QLatin1Char('x');
    variants[2].relativePath.reset();
    variants[3].resolvedPath.reset();
    variants[4].isProxy = true;
    variants[5].kind = MediaKind::other;
    variants[6].origin = QStringLiteral("ActualMediaFilePath");

    QSet<MediaReference> set{base};
    for (const MediaReference& variant : variants) {
        EXPECT_NE(variant, base);
        set.insert(variant);
    }
    // Base plus seven variants must be eight distinct set entries, so a field skipped by equality
    // or by the hash would collapse two of them.
    EXPECT_EQ(set.size(), 8);
    EXPECT_TRUE(set.contains(MediaReference(base)));
    // An empty title is a different value from no title.
    MediaReference emptyTitle = base;
    emptyTitle.title = QString();
    EXPECT_NE(emptyTitle, variants[0]);
}

TEST(ParsedProjectTest, NameFolderAndFoundMissingKeepOrder) {
    ParsedProject project;
    project.projectPath = QStringLiteral("/p/My Cut.prproj");
    // The name drops only the last extension, as "Cut v1.2.final" shows, and the folder is the
    // parent path.
    EXPECT_EQ(project.name(), "My Cut");
    EXPECT_EQ(project.projectDir(), "/p");

    project.projectPath = QStringLiteral("/p/Cut v1.2.final.prproj");
    EXPECT_EQ(project.name(), "Cut v1.2.final");
    project.projectPath = QStringLiteral("/p/noext");
    EXPECT_EQ(project.name(), "noext");

    const auto reference = [](const char* path, bool found) {
        MediaReference r;
        r.storedPath = QString::fromUtf8(path);
        if (found)
            r.resolvedPath = r.storedPath;
        return r;
    };
    project.references = {reference("/a", true), reference("/b", false), reference("/c", true),
                          reference("/d", false)};
    QStringList found, missing;
    for (const MediaReference& r : project.found())
        found.append(r.storedPath);
    for (const MediaReference& r : project.missing())
        missing.append(r.storedPath);
    // Both lists keep the order of the references: "/a" before "/c" and "/b" before "/d".
    EXPECT_EQ(found, (QStringList{"/a", "/c"}));
    EXPECT_EQ(missing, (QStringList{"/b", "/d"}));
}

TEST(ParseErrorTest, DescribesItselfWithItsDetail) {
    const ParseError unreadable = ParseError::unreadable(QStringLiteral("/x/y.prproj"));
    // The description is a fixed sentence followed by the detail, and the detail is kept on its
    // own.
    EXPECT_EQ(unreadable.description(), "Could not read the project: /x/y.prproj");
    EXPECT_EQ(unreadable.kind(), ParseError::Kind::unreadable);
    EXPECT_EQ(unreadable.detail(), "/x/y.prproj");

    const ParseError notPremiere = ParseError::notPremiere(QStringLiteral("no project element"));
    EXPECT_EQ(notPremiere.description(), "This is not a Premiere Pro project: no project element");
    EXPECT_EQ(notPremiere.kind(), ParseError::Kind::notPremiere);

    // Callers catch every failure through the common base.
    try {
        throw ParseError::unreadable(QStringLiteral("é"));
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), u("Could not read the project: é"));
        // what() gives the same text as a narrow string, so a non-ASCII detail survives there too.
        EXPECT_STREQ(error.what(), "Could not read the project: é");
    }
}

TEST(ImageSequenceTest, PatternSplitsTrailingAsciiDigits) {
    const struct {
        const char* path;
        std::optional<ImageSequence::Pattern> expected;
    } cases[] = {
        {"/s/A001_0001.exr", ImageSequence::Pattern{"/s", "A001_", 4, "exr"}},
        {"/s/0001.dpx", ImageSequence::Pattern{"/s", "", 4, "dpx"}},
        {"/s/f7.PNG", ImageSequence::Pattern{"/s", "f", 1, "PNG"}},
        {"/s/shot.v2.000123.tif", ImageSequence::Pattern{"/s", "shot.v2.", 6, "tif"}},
        // Windows paths: the name comes after the last backslash; the folder is taken as it stands.
        {"C:\\seq\\frame_12.png", ImageSequence::Pattern{"/", "frame_", 2, "png"}},
        {"/s/shot.png", std::nullopt},
        {"/s/0001", std::nullopt},
        {"/s/clip_v2a.tif", std::nullopt},
        {"/s/0001.", std::nullopt},
        {"/s/.0001", std::nullopt},
        // Arabic-Indic and fullwidth digits are not frame numbers.
        {"/s/f_\xd9\xa1\xd9\xa2.png", std::nullopt},
        {"/s/f_1\xef\xbc\x92.png", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageSequence::pattern(u(c.path)), c.expected) << c.path;
}

// Each test gets its own temporary tree, so files written by one test never meet another's.
class ImageSequenceFrames : public ::testing::Test {
protected:
    test::TempTree tree;
};

TEST_F(ImageSequenceFrames, KeepsOnlyNamesOfTheSameShapeInPlainTextOrder) {
    for (const char* name : {"f_0003.png", "f_0001.png", "f_0002.PNG", "f_01.png", "g_0004.png", "f_0005.jpg",
                             "f_00010.png", "F_0006.png", "f_000a.png", "f_0007.png.bak", ".f_0008.png"})
        tree.write(QStringLiteral("s/") + u(name));
    const QString s = tree.at(QStringLiteral("s"));
    // Kept names share the prefix in its exact case, the same digit count and the extension in any
    // case. So "f_0002.PNG" stays, while "F_0006", "f_01", "f_00010", the ".jpg", the ".bak" and
    // the hidden name are left out.
    EXPECT_EQ(ImageSequence::frames(s + QStringLiteral("/f_0001.png")),
              (QStringList{s + "/f_0001.png", s + "/f_0002.PNG", s + "/f_0003.png"}));
}

TEST_F(ImageSequenceFrames, EveryMemberOfASequenceFindsTheSameFrames) {
    const QString a = tree.write(QStringLiteral("seq/0009.dpx"));
    const QString b = tree.write(QStringLiteral("seq/0010.dpx"));
    const QString c = tree.write(QStringLiteral("seq/0100.dpx"));
    tree.write(QStringLiteral("seq/x0011.dpx"));
    tree.mkdir(QStringLiteral("seq/sub"));
    tree.write(QStringLiteral("seq/sub/0012.dpx"));
    // Frames 0009, 0010 and 0100 all have four digits. The prefixed name and the file in the
    // subfolder are left out, and any member finds the same list.
    for (const QString& member : {a, b, c})
        EXPECT_EQ(ImageSequence::frames(member), (QStringList{a, b, c}));
}

TEST_F(ImageSequenceFrames, HiddenFramesAndDanglingLinksAreFolderEntries) {
    const QString first = tree.write(QStringLiteral("h/.t_01.png"));
    const QString link = tree.symlink(tree.at(QStringLiteral("gone.png")), QStringLiteral("h/.t_02.png"));
    // A hidden name and a link whose target is gone are both listed, because only folder entries
    // are compared.
    EXPECT_EQ(ImageSequence::frames(first), (QStringList{first, link}));
}

TEST_F(ImageSequenceFrames, FallsBackToThePathAlone) {
    tree.write(QStringLiteral("m/other_0002.png"));
    tree.write(QStringLiteral("m/still.png"));
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {tree.at(QStringLiteral("gone/f_0001.png")), "folder no longer exists"},
        {tree.at(QStringLiteral("m/f_0001.png")), "no name of the pattern in the folder"},
        {tree.at(QStringLiteral("m/still.png")), "not numbered"},
        {QStringLiteral("C:\\seq\\frame_12.png"), "Windows path"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageSequence::frames(c.path), QStringList{c.path}) << c.why;
}

TEST_F(ImageSequenceFrames, AMissingMemberIsNotAddedToFramesFound) {
    const QString one = tree.write(QStringLiteral("q/f_0001.png"));
    const QString three = tree.write(QStringLiteral("q/f_0003.png"));
    // The queried frame does not exist, so only the frames actually on disk are returned, without
    // the queried path.
    EXPECT_EQ(ImageSequence::frames(tree.at(QStringLiteral("q/f_0002.png"))), (QStringList{one, three}));
}

TEST_F(ImageSequenceFrames, UnreadableFolderGivesThePathAlone) {
    const QString frame = tree.write(QStringLiteral("locked/f_01.png"));
    tree.write(QStringLiteral("locked/f_02.png"));
    const QString folder = tree.at(QStringLiteral("locked"));
    QFile::setPermissions(folder, QFileDevice::Permissions());
    const bool listable = !QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty();
    const QStringList frames = ImageSequence::frames(frame);
    // Permissions are restored before any assertion so the temporary tree can still be removed.
    // The test skips when the folder stays listable for this user.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (listable)
        GTEST_SKIP() << "folder permissions do not apply to this user";
    EXPECT_EQ(frames, QStringList{frame});
}

} // namespace
