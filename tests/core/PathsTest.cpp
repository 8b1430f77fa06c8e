/*
 * Checks the path text helpers: standardizing, splitting, joining, recognising Windows paths,
 * cleaning typed or URL text, containment and relative paths under case and Unicode form
 * differences, and safe file names. A temporary tree then checks existence, sizes and spelling
 * lookup on disk, including links, NUL characters and names stored in another Unicode form.
 */
#include "Paths.h"
#include "TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

struct Case {
    const char* input;
    const char* expected;
};

QString u(const char* text) {
    return QString::fromUtf8(text);
}

TEST(PathUtilText, StandardizeResolvesDotsOnlyInAbsolutePaths) {
    // Dots are resolved only in absolute paths. A ".." at the root stays at the root, as
    // "/a/../../b" giving "/b" shows, and doubled or trailing slashes are dropped.
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a/./b/../c/", "/a/c"},
        {"/../x", "/x"},
        {"/a/../../b", "/b"},
        {"relative/../x", "relative/../x"},
        {"~/x/../y", "~/x/../y"},
        {"C:\\a\\..\\b", "C:\\a\\..\\b"},
        {"/Ab/Été", "/Ab/Été"},
        // Already standard, or nearly: names that only begin with dots, doubled and trailing slashes.
        {"/a/b.mov", "/a/b.mov"},
        {"/.hidden/..name/...", "/.hidden/..name/..."},
        {"/a//b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/.", "/a"},
        {"/a/..", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::standardize(u(c.input)), u(c.expected)) << c.input;
}

TEST(PathUtilText, ParentAndLastComponent) {
    // A relative path's parent comes back rooted, for example "a/b/c" gives "/a/b" and "file"
    // gives "/". A "." component is not resolved here.
    const Case parents[] = {{"/", "/"},          {"/a", "/"},         {"/a/b/", "/a"},   {"a/b/c", "/a/b"},
                            {"file", "/"},       {"/a/./b", "/a/."},  {"/a//b", "/a"},   {"//a", "/"},
                            {"/a/b.mov", "/a"}};
    for (const Case& c : parents)
        EXPECT_EQ(PathUtil::parent(u(c.input)), u(c.expected)) << c.input;

    // The last component splits on both slash kinds and ignores trailing separators. A lone
    // separator gives "/", while "///" is returned as it stands.
    const Case lasts[] = {
        {"", ""},
        {"/", "/"},
        {"\\", "/"},
        {"/a/b/", "b"},
        {"\\\\server\\share\\a.mov", "a.mov"},
        {"C:\\Users\\me\\clip.MOV", "clip.MOV"},
        {"clip.mov", "clip.mov"},
        {"a\\b/", "b"},
        {"///", "///"},
        {"/a/.", "."},
    };
    for (const Case& c : lasts)
        EXPECT_EQ(PathUtil::lastComponent(u(c.input)), u(c.expected)) << c.input;

    // Components split on "/" only and drop empty parts, so a backslash stays inside a name.
    EXPECT_EQ(PathUtil::components(QStringLiteral("//a///b/")), (QStringList{"a", "b"}));
    EXPECT_EQ(PathUtil::components(QStringLiteral("a\\b")), (QStringList{"a\\b"}));
}

// Names of entries on this computer: only "/" separates, and a backslash is part of the name. The same
// rule names a project, its archive and a watched item, so one file is never named two ways.
TEST(PathUtilText, LocalNamesSplitAtSlashesOnly) {
    const Case names[] = {
        {"/p/a\\b.prproj", "a\\b.prproj"},
        {"/p/Cut/", "Cut"},
        {"C:\\Jobs\\Edit.prproj", "C:\\Jobs\\Edit.prproj"},
        {"Edit.prproj", "Edit.prproj"},
        {"/", "/"},
        {"", ""},
    };
    for (const Case& c : names)
        EXPECT_EQ(PathUtil::localName(u(c.input)), u(c.expected)) << c.input;

    // Only a real extension is removed, in any case. A name that is only a dot and an extension, a
    // trailing dot and ".." are kept whole.
    const Case stems[] = {
        {"Cut.prproj", "Cut"},
        {"Cut.PRPROJ", "Cut"},
        {"v1.2 final.prproj", "v1.2 final"},
        {".prproj", ".prproj"},
        {"trailing.", "trailing."},
        {"noext", "noext"},
        {"a\\b.prproj", "a\\b"},
        {"..", ".."},
        {"Été.prproj", "Été"},
    };
    for (const Case& c : stems)
        EXPECT_EQ(PathUtil::withoutExtension(u(c.input)), u(c.expected)) << c.input;
}

TEST(PathUtilText, JoinConvertsBackslashesAndHonoursAbsoluteSecondPaths) {
    // Backslashes in the second path become slashes before dots are resolved, so "/p" with
    // "..\media\a.mov" gives "/media/a.mov".
    EXPECT_EQ(PathUtil::join(QStringLiteral("/p"), QStringLiteral("..\\media\\a.mov")), "/media/a.mov");
    EXPECT_EQ(PathUtil::join(QStringLiteral("/p"), QStringLiteral("/abs/x")), "/abs/x");
    EXPECT_EQ(PathUtil::join(QStringLiteral("/p/q/"), QStringLiteral("./r//s")), "/p/q/r/s");
}

TEST(PathUtilText, RecognisesWindowsPaths) {
    // True when the second byte is a colon followed by a slash or backslash, or when the path
    // starts with two backslashes. A bare drive, or a drive with no separator after the colon,
    // does not count.
    const std::pair<const char*, bool> cases[] =
        {
            {"C:", false},      {"C:x", false},  {"C:/x", true},   {"D:\\", true},
            {"\\\\host", true}, {"1:/x", true},  {"/C:/x", false}, {"", false},
            {"\\x", false},     {"é:/x", false}, // é is two bytes, so the colon is not the second byte
        };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(PathUtil::isWindowsPath(u(path)), expected) << path;
}

TEST(PathUtilText, CleanTurnsTypedAndUrlTextIntoPaths) {
    const QString home = QDir::homePath();
    // The text is trimmed of any whitespace. Only a lower-case "file:" URL is decoded, with a
    // "localhost" host dropped, and a percent escape stays as it is when decoding would not give
    // UTF-8. Only "~/" expands to the home folder.
    const Case cases[] = {
        {"  file://localhost/Users/a%20b/c.mov\n", "/Users/a b/c.mov"},
        {"file:///tmp/100%", "/tmp/100%"},
        {"file:///tmp/%C3%A9t%C3%A9", "/tmp/été"},
        {"file:///tmp/%FF", "/tmp/%FF"}, // not UTF-8: left undecoded
        {"/tmp/a%20b", "/tmp/a%20b"},
        {"FILE:///x", "FILE:///x"},
        {"\u2003\t/x y\u2029", "/x y"},
        {"~user/x", "~user/x"},
        {"~", "~"},
        {"C:\\a\\..\\b", "C:\\a\\..\\b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::clean(u(c.input)), u(c.expected)) << c.input;
    EXPECT_EQ(PathUtil::clean(QStringLiteral("~/Movies")), home + "/Movies");
    // A decoded byte order mark is a character of the path like any other.
    EXPECT_EQ(PathUtil::clean(QStringLiteral("file://%EF%BB%BF/x")), QChar(0xFEFF) + QStringLiteral("/x"));
}

TEST(PathUtilText, IsInsideIgnoresCaseByFullUnicodeMappingAndForm) {
    const QString decomposedUpper = QStringLiteral("/Volumes/E\u0301TE\u0301/x");
    // Containment compares whole components after lowercasing and canonical form, with dots
    // resolved. So "/a/bc" is not inside "/a/b", and every absolute path is inside "/".
    const std::tuple<QString, QString, bool> cases[] = {
        {u("/Volumes/ÉTÉ/x"), u("/volumes/été"), true},
        {decomposedUpper, u("/volumes/été"), true},
        {u("/Volumes/ÉTÉ/x"), QStringLiteral("/volumes/e\u0301te\u0301"), true},
        {u("/a/bc"), u("/a/b"), false},
        {u("/Volumes/Work/ClipA"), u("/Volumes/Work/Clip"), false},
        {u("/a/b/../c"), u("/a"), true},
        {u("/A/b"), u("/a"), true},
        {u("/a"), u("/a/"), true},
        {u("/anything"), u("/"), true},
        {u("/STRASSE/x"), u("/straße"), false}, // lowercasing never folds ß into ss
    };
    for (const auto& [path, folder, expected] : cases)
        EXPECT_EQ(PathUtil::isInside(path, folder), expected)
            << path.toStdString() << " in " << folder.toStdString();
}

TEST(PathUtilText, RelativeAndCommonAncestor) {
    // A target at or below the start gets a "./" prefix. Otherwise ".." steps climb out, and "/A"
    // to "/a/x" shows this comparison keeps case.
    const std::tuple<const char*, const char*, const char*> relatives[] = {
        {"/a/b", "/a/b", "./"},
        {"/a/b", "/a/b/c/d", "./c/d"},
        {"/a/b", "/a/x", "../x"},
        {"/a/b", "/a", ".."},
        {"/A", "/a/x", "../a/x"},
        {"/a/b/", "/a/b/../c", "../c"},
        {"/Arch/Proj", "/Arch/Proj/Media/a.mov", "./Media/a.mov"},
    };
    for (const auto& [from, to, expected] : relatives)
        EXPECT_EQ(PathUtil::relative(u(from), u(to)), u(expected)) << from << " -> " << to;

    // The ancestor is taken over the files' folders: one file gives its own folder, and no files
    // gives "/".
    EXPECT_EQ(PathUtil::commonAncestor({"/m/a/1.mov", "/m/b/2.mov"}), "/m");
    EXPECT_EQ(PathUtil::commonAncestor({"/x/1.mov", "/y/2.mov"}), "/");
    EXPECT_EQ(PathUtil::commonAncestor({}), "/");
    EXPECT_EQ(PathUtil::commonAncestor({"/m/a/1.mov"}), "/m/a");
    // Canonically equivalent names are one folder.
    EXPECT_EQ(PathUtil::commonAncestor({u("/m/été/1.mov"), QStringLiteral("/m/e\u0301te\u0301/2.mov")}),
              u("/m/été"));
}

TEST(PathUtilText, SafeName) {
    // Separators, colons and NUL become "-", and spaces and tabs are trimmed but a newline is not.
    // A result that is empty, "." or ".." becomes "Project", while "..." is kept.
    const Case cases[] = {
        {"Cut: take/final", "Cut- take-final"},
        {"   ", "Project"},
        {"", "Project"},
        {"\tname\t", "name"},
        {"name\n", "name\n"},
        {"a\\b", "a-b"},
        {"..", "Project"},
        {" . ", "Project"},
        {"...", "..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PathUtil::safeName(u(c.input)), u(c.expected)) << c.input;
    EXPECT_EQ(PathUtil::safeName(QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b")), "a-b");
}

TEST(PathUtilText, ExtensionAndCaseFolding) {
    // The extension is lower-cased and taken only from the last component, so a dotted folder
    // gives none.
    EXPECT_EQ(PathUtil::extension(QStringLiteral("/a/Clip.MOV")), "mov");
    EXPECT_EQ(PathUtil::extension(QStringLiteral("/a.b/clip")), "");
    EXPECT_EQ(PathUtil::extension(QStringLiteral("C:\\x.y\\clip.Mp4")), "mp4");
    EXPECT_TRUE(PathUtil::equalsIgnoringCase(u("ÉTÉ.mov"), QStringLiteral("e\u0301te\u0301.MOV")));
    EXPECT_FALSE(PathUtil::equalsIgnoringCase(u("a.mov"), u("b.mov")));
}

class PathUtilFiles : public ::testing::Test {
protected:
    test::TempTree tree;
};

TEST_F(PathUtilFiles, ExistenceFollowsLinksAndReportsFolders) {
    tree.write("f.bin", "abc");
    tree.mkdir("d");
    tree.symlink(tree.at("d"), "linkToDir");
    tree.symlink(tree.at("gone"), "dangling");
    bool isDir = true;
    // Links are followed, so a link to a folder reports a folder. A dangling link reports false
    // and resets isDir to false.
    EXPECT_TRUE(PathUtil::fileExists(tree.at("f.bin"), &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_TRUE(PathUtil::fileExists(tree.at("linkToDir"), &isDir));
    EXPECT_TRUE(isDir);
    EXPECT_FALSE(PathUtil::fileExists(tree.at("dangling"), &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_FALSE(PathUtil::fileExists(QString()));
}

// A path holding a NUL character (from "&#0;" in a project, say) names no item: the system call would
// see only the text before it.
TEST_F(PathUtilFiles, APathWithANulCharacterNamesNothing) {
    const QString file = tree.write("media/a.mov", QByteArray(1000, 'x'));
    const QString folder = tree.at("media");
    const QString nul(QChar(0));
    bool isDir = true;
    // Each call sees the whole text, so nothing before the NUL is looked up. Existence is false,
    // isDir is reset, and both sizes are zero.
    EXPECT_FALSE(PathUtil::fileExists(folder + nul + "x.mov", &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_FALSE(PathUtil::fileExists(file + nul));
    EXPECT_EQ(PathUtil::fileSize(file + nul + "junk"), 0);
    EXPECT_EQ(PathUtil::totalSize(file + nul + "junk"), 0);
    EXPECT_EQ(PathUtil::totalSize(folder + nul + "junk"), 0);
}

// A disk here holds each name in one Unicode form and finds it only in that form; a project saved on a
// Mac may spell the same name composed ("é") or decomposed ("e" + U+0301), even both ways in one path.
TEST_F(PathUtilFiles, SpellingOnDiskFindsCanonicallyEqualNames) {
    const QString composedFolder = u("Vid\u00e9o");
    const QString decomposedFolder = u("Vide\u0301o");
    const QString composedFile = u("Pr\u00e9sentation.mov");
    const QString decomposedFile = u("Pre\u0301sentation.mov");
    // On disk: the folder decomposed, the file inside it composed.
    const QString onDisk = tree.write(decomposedFolder + "/" + composedFile, "x");
    tree.write("plain/a.mov", "y");
    tree.symlink(onDisk, u("link-\u00e9.mov"));

    const struct {
        const char* what;
        QString written;
        std::optional<QString> expected;
    } cases[] = {
        {"as on disk", onDisk, onDisk},
        {"both composed", tree.at(composedFolder + "/" + composedFile), onDisk},
        {"both decomposed", tree.at(decomposedFolder + "/" + decomposedFile), onDisk},
        {"each the other way", tree.at(composedFolder + "/" + decomposedFile), onDisk},
        {"the folder alone", tree.at(composedFolder), tree.at(decomposedFolder)},
        {"a link, as written", tree.at(u("link-e\u0301.mov")), tree.at(u("link-\u00e9.mov"))},
        {"another name", tree.at(composedFolder + "/" + u("Pr\u00e8sentation.mov")), std::nullopt},
        {"missing, plain", tree.at("plain/b.mov"), std::nullopt},
        {"missing below a file", tree.at(composedFolder + "/" + composedFile + "/x"), std::nullopt},
        {"relative", decomposedFolder + "/" + composedFile, std::nullopt},
        {"empty", QString(), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathUtil::spellingOnDisk(c.written), c.expected) << c.what;
}

TEST_F(PathUtilFiles, SizesNeverFollowAFinalLink) {
    const QString file = tree.write("media/a.mov", QByteArray(1000, 'x'));
    tree.write("media/sub/b.mov", QByteArray(234, 'y'));
    tree.mkdir("media/empty/deeper");
    tree.write("media/.hidden", QByteArray(5, 'h'));
    const QString fileLink = tree.symlink(file, "media/link.mov");
    tree.mkdir("elsewhere");
    tree.write("elsewhere/big", QByteArray(50000, 'z'));
    tree.symlink(tree.at("elsewhere"), "media/linkToFolder");

    // A link's own size is the length of its target path in the file system encoding, since the
    // link itself is measured.
    const qint64 linkSize = QFile::encodeName(file).size();
    EXPECT_EQ(PathUtil::fileSize(file), 1000);
    EXPECT_EQ(PathUtil::fileSize(fileLink), linkSize);
    EXPECT_EQ(PathUtil::fileSize(tree.at("missing")), 0);
    EXPECT_EQ(PathUtil::totalSize(tree.at("missing")), 0);
    EXPECT_EQ(PathUtil::totalSize(file), 1000);
    EXPECT_EQ(PathUtil::totalSize(tree.at("media/empty")), 0);
    // The hidden file counts, and the file link adds its own size rather than the 1000 bytes. The
    // 50000-byte file reached through the folder link is never counted.
    EXPECT_EQ(PathUtil::totalSize(tree.at("media")), 1000 + 234 + 5 + linkSize);
}

} // namespace
