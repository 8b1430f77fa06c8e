/*
 * Checks how ProjectParser turns project XML into media references, resolves stored paths and
 * loads plain and gzip files. Small PremiereData documents are built with the element, media and
 * project helpers. Each is parsed as if saved at New/Project/p.prproj inside a temporary tree, and
 * summary flattens every resulting reference into one string, so a whole expected list fits in one
 * comparison. Later tests call the static helpers resolve, savedProjectDir, looksLikeFilePath and
 * isCachePath directly. The last ones load real files from disk, including broken, cut-off and
 * padded ones, and check the exact error text and kind.
 */
#include "ProjectParser.h"
#include "Gzip.h"
#include "Paths.h"
#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;

namespace {

using Fields = QList<std::pair<QByteArray, QByteArray>>;

// Inserts the value as raw bytes, so a caller who wants a literal ampersand must pass "&amp;";
// several cases rely on this to test entity decoding.
QByteArray element(const QByteArray& name, const QByteArray& value) {
    return "<" + name + ">" + value + "</" + name + ">\n";
}

// Writes the fields in the order given, so a case can put ActualMediaFilePath after FilePath and
// show that position does not matter. The uid becomes ObjectUID, which a VideoProxy element can
// point at, and distinct uids keep repeated blocks apart.
QByteArray media(const Fields& fields, const QByteArray& uid = "u") {
    QByteArray out = "<Media ObjectUID=\"" + uid + "\" ClassID=\"7a5c103e\" Version=\"27\">\n";
    for (const auto& [name, value] : fields)
        out += element(name, value);
    return out + "</Media>\n";
}

// Adds the lastknowngoodprojectpath setting only when a saved path is given; without it the parser
// has no saved project folder to re-root missing paths from.
QByteArray project(const QByteArray& body, const QByteArray& savedProjectPath = {}) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n";
    if (!savedProjectPath.isEmpty())
        out += "<Project><Node><Properties>" +
               element("project.settings.lastknowngoodprojectpath", savedProjectPath) +
               "</Properties></Node></Project>\n";
    return out + body + "</PremiereData>\n";
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

// "stored|resolved-or-missing|kind|proxy|origin" per reference, for compact expectations.
QStringList summary(const ParsedProject& parsed, const test::TempTree& tree) {
    QStringList out;
    for (const MediaReference& r : parsed.references) {
        // An unresolved reference shows as "missing", so one string covers both found and lost
        // files.
        QString resolved = r.resolvedPath.value_or(QStringLiteral("missing"));
        // Replacing the temporary root with T keeps expectations independent of where the tree was
        // created: <tree>/m/a.mov reads T/m/a.mov.
        resolved.replace(tree.path(), QStringLiteral("T"));
        QString stored = r.storedPath;
        stored.replace(tree.path(), QStringLiteral("T"));
        out.append(
            QStringList{stored, resolved, text(r.kind), r.isProxy ? "proxy" : "-", r.origin}.join('|'));
    }
    return out;
}

class ProjectParserTest : public ::testing::Test {
protected:
    // Parses bytes, not gzip, as if the project sat at New/Project/p.prproj, so relative paths
    // resolve from New/Project: "../../m/a.mov" becomes T/m/a.mov.
    ParsedProject parseBody(const QByteArray& body, const QByteArray& saved = {}) {
        return ProjectParser::parse(project(body, saved), false,
                                    tree.at(QStringLiteral("New/Project/p.prproj")));
    }
    // Absolute path inside the tree as UTF-8, ready to embed as an element value.
    QByteArray at(const QString& relative) const { return utf8(tree.at(relative)); }

    test::TempTree tree;
};

TEST_F(ProjectParserTest, MediaBlocksGiveReferencesForMediaFilesOnly) {
    tree.write(QStringLiteral("m/a.mov"));
    tree.write(QStringLiteral("m/shot_0001.dpx"));
    tree.write(QStringLiteral("m/still.png"));
    // A plain folder must be dropped, while a folder with a bundle extension is kept as kind
    // other.
    tree.mkdir(QStringLiteral("m/Folder"));
    tree.mkdir(QStringLiteral("m/Edit.fcpbundle"));
    // Each case is one block. A whitespace-only ActualMediaFilePath falls back to FilePath, and a
    // present one wins wherever it sits. Cache files, cache folders and numbers give nothing. A
    // numbered still is an image sequence unless Infinite is true, even when missing. IsProxy, a
    // PROXIES folder in any case or a _proxy name mark a proxy. File URLs are decoded to paths,
    // and entities are unescaped in the stored path.
    const struct {
        const char* label;
        Fields fields;
        QStringList expected;
    } cases[] = {
        {"blank actual path",
         {{"ActualMediaFilePath", "  \t"}, {"FilePath", at("m/a.mov")}},
         {"T/m/a.mov|T/m/a.mov|video|-|Media"}},
        {"actual path first",
         {{"FilePath", "/gone/b.wav"}, {"ActualMediaFilePath", "/gone/a.wav"}},
         {"/gone/a.wav|missing|audio|-|Media"}},
        {"relative path alone",
         {{"RelativePath", "../../m/a.mov"}},
         {"../../m/a.mov|T/m/a.mov|video|-|Media"}},
        {"cache extension", {{"FilePath", "/x/y 48000.cfa"}}, {}},
        {"cache folder", {{"FilePath", "C:\\Users\\me\\Media Cache Files\\a.mov"}}, {}},
        {"numeric", {{"FilePath", "25"}, {"ActualMediaFilePath", "1414091852"}}, {}},
        {"plain folder", {{"FilePath", at("m/Folder")}}, {}},
        {"bundle folder",
         {{"FilePath", at("m/Edit.fcpbundle")}},
         {"T/m/Edit.fcpbundle|T/m/Edit.fcpbundle|other|-|Media"}},
        {"numbered still",
         {{"FilePath", at("m/shot_0001.dpx")}},
         {"T/m/shot_0001.dpx|T/m/shot_0001.dpx|imageSequence|-|Media"}},
        {"infinite still",
         {{"FilePath", at("m/shot_0001.dpx")}, {"Infinite", "true"}},
         {"T/m/shot_0001.dpx|T/m/shot_0001.dpx|image|-|Media"}},
        {"plain still", {{"FilePath", at("m/still.png")}}, {"T/m/still.png|T/m/still.png|image|-|Media"}},
        {"missing numbered still",
         {{"FilePath", "D:\\Renders\\f_001.TIF"}},
         {"D:\\Renders\\f_001.TIF|missing|imageSequence|-|Media"}},
        {"IsProxy flag",
         {{"IsProxy", "true"}, {"FilePath", "/x/a.mov"}},
         {"/x/a.mov|missing|video|proxy|Media"}},
        {"Proxies folder",
         {{"FilePath", "/x/PROXIES/a.mov"}},
         {"/x/PROXIES/a.mov|missing|video|proxy|Media"}},
        {"proxy name",
         {{"FilePath", "C:\\x\\clip_proxy.mov"}},
         {"C:\\x\\clip_proxy.mov|missing|video|proxy|Media"}},
        {"file URL", {{"FilePath", "file:///gone/a%20b.mov"}}, {"/gone/a b.mov|missing|video|-|Media"}},
        {"escaped path", {{"FilePath", "/gone/R&amp;D.mov"}}, {"/gone/R&D.mov|missing|video|-|Media"}},
    };
    // Each case parses its own document; the label names the failing case.
    for (const auto& c : cases)
        EXPECT_EQ(summary(parseBody(media(c.fields)), tree), c.expected) << c.label;
}

// "&#0;" decodes to a NUL character, which must not cut the path short to the folder before it.
TEST_F(ProjectParserTest, AStoredPathWithANulCharacterIsMissing) {
    // The NUL comes right after the existing folder m, so a parser that stopped at it would find
    // that folder instead of a missing file.
    tree.mkdir(QStringLiteral("m"));
    const ParsedProject parsed =
        parseBody(media({{"FilePath", at("m") + "&#0;x.mov"}}) + element("FullPath", at("m") + "&#0;y.wav"));
    // One reference comes from the Media block and one from the FullPath element outside it.
    ASSERT_EQ(parsed.references.size(), 2);
    for (const MediaReference& reference : parsed.references) {
        EXPECT_TRUE(reference.isMissing()) << reference.resolvedPath.value_or(QString()).toStdString();
        // The NUL stays in storedPath at an index equal to the folder path's length, which shows
        // the decoded value was kept whole.
        EXPECT_EQ(reference.storedPath.indexOf(QChar(0)), tree.at(QStringLiteral("m")).size());
    }
}

TEST_F(ProjectParserTest, BlockCarriesTitleRelativePathAndProxyTarget) {
    const QByteArray body =
        media({{"Title", "A &amp; B"}, {"RelativePath", "..\\m\\a.mov"}, {"FilePath", "/gone/a.mov"}},
              "target") +
        "<VideoProxy ObjectURef=\"target\"/>\n";
    // The block's ObjectUID is "target" and the VideoProxy after it refers to that id, which alone
    // must mark the reference as a proxy.
    const ParsedProject parsed = parseBody(body);
    ASSERT_EQ(parsed.references.size(), 1);
    const MediaReference& r = parsed.references.first();
    // The title is entity-decoded, while the relative path keeps its backslashes as written.
    EXPECT_EQ(r.title, "A & B");
    EXPECT_EQ(r.relativePath, "..\\m\\a.mov");
    EXPECT_TRUE(r.isProxy);
}

TEST_F(ProjectParserTest, ReferencesMergeByLowercasedPathInOrderOfFirstAppearance) {
    tree.write(QStringLiteral("m/a.mov"));
    tree.write(QStringLiteral("m/f_0001.png"));
    const QByteArray body = media({{"FilePath", "/gone/Z.wav"}}, "1") +
                            media({{"IsProxy", "true"}, {"FilePath", at("m/a.mov")}}, "2") +
                            media({{"FilePath", "/GONE/z.WAV"}}, "3") +
                            media({{"FilePath", at("m/a.mov")}}, "4") +
                            media({{"FilePath", at("m/f_0001.png")}, {"Infinite", "true"}}, "5") +
                            media({{"FilePath", at("m/f_0001.png")}}, "6") +
                            media({{"IsProxy", "true"}, {"FilePath", "/gone/p.mov"}}, "7") +
                            media({{"FilePath", "/gone/P.mov"}, {"IsProxy", "true"}}, "8");
    // Blocks 1 and 3 differ only in case and merge under the first spelling. Blocks 2 (proxy) and
    // 4 (not) merge into a non-proxy entry at 2's place. Block 5 (Infinite) and block 6 merge as
    // an image sequence, and 7 and 8, both proxies, stay a proxy. Four entries remain, in order of
    // first appearance.
    EXPECT_EQ(summary(parseBody(body), tree), (QStringList{
                                                  "/gone/Z.wav|missing|audio|-|Media",
                                                  "T/m/a.mov|T/m/a.mov|video|-|Media",
                                                  "T/m/f_0001.png|T/m/f_0001.png|imageSequence|-|Media",
                                                  "/gone/p.mov|missing|video|proxy|Media",
                                              }));
}

TEST_F(ProjectParserTest, PathElementsOutsideBlocks) {
    tree.write(QStringLiteral("m/a.mov"));
    tree.write(QStringLiteral("m/title.psd"));
    tree.mkdir(QStringLiteral("m/Folder"));
    // Outside blocks, a missing path counts only in FullPath or FilePath elements and only with an
    // extension; other elements count only when the file exists. Folders, PreviewFilePath, MZ.*
    // and project.settings.* tags, cache paths and relative values give nothing. A FullPath inside
    // a block is left to the block, and a later one matching an earlier path in another case
    // merges into that Media reference.
    const struct {
        const char* label;
        QByteArray body;
        QStringList expected;
    } cases[] = {
        {"missing FullPath", element("FullPath", "/gone/a.mov"), {"/gone/a.mov|missing|video|-|FullPath"}},
        {"missing Windows FilePath",
         element("FilePath", "E:\\x\\b.wav"),
         {"E:\\x\\b.wav|missing|audio|-|FilePath"}},
        {"missing without extension", element("FullPath", "/gone/a"), {}},
        {"missing in another element", element("SomePath", "/gone/a.mov"), {}},
        {"existing in another element",
         element("SomePath", at("m/title.psd")),
         {"T/m/title.psd|T/m/title.psd|photoshop|-|SomePath"}},
        {"plain folder", element("FullPath", at("m/Folder")), {}},
        {"ignored tag", element("PreviewFilePath", at("m/a.mov")), {}},
        {"MZ tag", element("MZ.BuildVersion.Created", at("m/a.mov")), {}},
        {"project setting", element("project.settings.x", at("m/a.mov")), {}},
        {"cache path", element("FullPath", "/x/Peak Files/a.mov"), {}},
        {"relative value", element("FullPath", "gone/a.mov"), {}},
        {"inside a media block", media({{"FilePath", "25"}, {"FullPath", "/gone/a.mov"}}), {}},
        {"after a media block",
         media({{"FilePath", "/gone/a.mov"}}) + element("FullPath", "/gone/b.mov") +
             element("FullPath", "/GONE/A.mov"),
         {"/gone/a.mov|missing|video|-|Media", "/gone/b.mov|missing|video|-|FullPath"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(parseBody(c.body), tree), c.expected) << c.label;
}

TEST_F(ProjectParserTest, ResolveTriesCandidatesInOrder) {
    // Files exist at every candidate place, so each case shows which candidate wins, not merely
    // which one exists. The project sits in New/Project and the saved folder is Old/Project.
    const QString projectDir = tree.mkdir(QStringLiteral("New/Project"));
    const QString actual = tree.write(QStringLiteral("actual/a.mov"));
    const QString file = tree.write(QStringLiteral("file/a.mov"));
    const QString nextTo = tree.write(QStringLiteral("New/Media/a.mov"));
    const QString bare = tree.write(QStringLiteral("New/Project/a.mov"));
    const QString moved = tree.write(QStringLiteral("New/Moved/a.mov"));
    const std::optional<QString> none;
    const QString saved = tree.at(QStringLiteral("Old/Project"));
    // Does not exist itself; re-rooting from Old/Project to New/Project maps it to
    // New/Moved/a.mov, which does.
    const QString missingActual = tree.at(QStringLiteral("Old/Moved/a.mov"));
    // The order shown is ActualMediaFilePath, then FilePath in standard form, then the relative
    // path against the project folder ("..\Media\a.mov" from New/Project gives New/Media/a.mov).
    // After that comes a bare name next to the project, and last the absolute paths re-rooted from
    // the saved folder. Re-rooting needs a saved folder that matches in case, and a Windows path
    // or empty values resolve to nothing.
    const struct {
        const char* label;
        std::optional<QString> filePath, actualPath, relativePath, savedDir;
        std::optional<QString> expected;
    } cases[] = {
        {"actual path first", file, actual, QStringLiteral("../Media/a.mov"), saved, actual},
        {"then the file path", file, tree.at("gone.mov"), none, saved, file},
        {"standardised", tree.at("file/../file/./a.mov"), none, none, none, file},
        {"relative next to the project", tree.at("gone.mov"), none, QStringLiteral("..\\Media\\a.mov"), saved,
         nextTo},
        {"relative before re-rooting", missingActual, none, QStringLiteral("../Media/a.mov"), saved, nextTo},
        {"bare file path", QStringLiteral("a.mov"), none, none, none, bare},
        {"Windows file path", QStringLiteral("C:\\x\\a.mov"), none, none, saved, none},
        {"re-rooted actual path", none, missingActual, none, saved, moved},
        {"re-rooted file path", missingActual, QStringLiteral("/elsewhere/x.mov"), none, saved, moved},
        {"no saved folder", missingActual, none, none, none, none},
        {"saved folder differs only in case", tree.at("NEW/Moved/a.mov"), none, none, tree.at("NEW/Project"),
         none},
        {"empty values", QString(), QString(), QString(), saved, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectParser::resolve(c.filePath, c.actualPath, c.relativePath, projectDir, c.savedDir),
                  c.expected)
            << c.label;
}

TEST_F(ProjectParserTest, MovedProjectFindsItsMediaThroughTheSavedFolder) {
    // Old/Media never exists; only the saved path Old/Project/p.prproj lets the parser map Old
    // onto New, since the project is parsed at New/Project.
    tree.write(QStringLiteral("New/Media/a.mov"));
    const QByteArray body = media({{"FilePath", utf8(tree.at("Old/Media/a.mov"))}}) +
                            element("FullPath", utf8(tree.at("Old/Media/b.mov")));
    tree.write(QStringLiteral("New/Media/b.mov"));
    const QStringList found = summary(parseBody(body, at("Old/Project/p.prproj")), tree);
    EXPECT_EQ(found, (QStringList{"T/Old/Media/a.mov|T/New/Media/a.mov|video|-|Media",
                                  "T/Old/Media/b.mov|T/New/Media/b.mov|video|-|FullPath"}));
    // Without the saved path, the same body leaves both references missing.
    EXPECT_EQ(summary(parseBody(body), tree), (QStringList{"T/Old/Media/a.mov|missing|video|-|Media",
                                                           "T/Old/Media/b.mov|missing|video|-|FullPath"}));
}

TEST(ProjectParser, SavedProjectDir) {
    // Expected: the folder of the saved path, in standard form and with file URLs decoded. Nothing
    // is expected for a Windows long-path value, a bare file name, an empty value (the next
    // element is not used instead), an element with attributes, or another tag.
    const struct {
        const char* xml;
        std::optional<QString> expected;
    } cases[] = {
        {"<project.settings.lastknowngoodprojectpath>/Old/Project/./a.prproj</"
         "project.settings.lastknowngoodprojectpath>",
         QStringLiteral("/Old/Project")},
        {"<project.settings.lastknowngoodprojectpath>file:///Old/My%20Project/a.prproj</"
         "project.settings.lastknowngoodprojectpath>",
         QStringLiteral("/Old/My Project")},
        {"<project.settings.lastknowngoodprojectpath>\\\\?\\D:\\Work\\a.prproj</"
         "project.settings.lastknowngoodprojectpath>",
         std::nullopt},
        {"<project.settings.lastknowngoodprojectpath>a.prproj</project.settings.lastknowngoodprojectpath>",
         std::nullopt},
        {"<project.settings.lastknowngoodprojectpath></project.settings.lastknowngoodprojectpath><x>/a/b</x>",
         std::nullopt},
        {"<project.settings.lastknowngoodprojectpath "
         "x=\"1\">/Old/a.prproj</project.settings.lastknowngoodprojectpath>",
         std::nullopt},
        {"<Other>/Old/a.prproj</Other>", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectParser::savedProjectDir(XMLScanner(QByteArray(c.xml))), c.expected) << c.xml;
}

TEST(ProjectParser, LooksLikeFilePathAndIsCachePath) {
    // A value with a slash or backslash, or one ending in a letter extension such as .mov or the x
    // of 1.2.x, is a path. Numbers such as 12 or 29.97, a bare word, a trailing dot and the empty
    // string are not.
    const struct {
        const char* text;
        bool path;
    } paths[] = {
        {"clip.mov", true},
        {"29.97", false},
        {"12", false},
        {"name", false},
        {"a/b", true},
        {"a\\b", true},
        {"\xD9\xA3.\xD9\xA4", false},
        {"1.2.x", true},
        {"clip.", false},
        {"", false},
    };
    for (const auto& c : paths)
        EXPECT_EQ(ProjectParser::looksLikeFilePath(QString::fromUtf8(c.text)), c.path) << c.text;

    // Expected cache paths: the .cfa extension in any case, the previews folder, a Media Cache
    // folder in its exact case only, any .prproj file and an Auto-Save folder.
    const struct {
        const char* text;
        bool cache;
    } caches[] = {
        {"/a/b.CFA", true},
        {"C:\\p\\Adobe Premiere Pro Video Previews\\r.mov", true},
        {"/Volumes/x/Media Cache/a.mov", true},
        {"/Volumes/x/media cache/a.mov", false},
        {"/a/other.prproj", true},
        {"/a/clip.mov", false},
        {"/a/Auto-Save/clip.mov", true},
    };
    for (const auto& c : caches)
        EXPECT_EQ(ProjectParser::isCachePath(QString::fromUtf8(c.text)), c.cache) << c.text;
}

// The same XML saved plain and as gzip must load to identical bytes and parse to equal references,
// differing only in the gzip flag.
TEST(ProjectParserLoad, PlainAndGzipProjectsParseAlike) {
    test::TempTree tree;
    const QString media = tree.write(QStringLiteral("m/a.mov"));
    const QByteArray xml = project(::media({{"FilePath", utf8(media)}}));
    const QString plain = tree.write(QStringLiteral("plain.prproj"), xml);
    const QString packed = tree.write(QStringLiteral("packed.prproj"), Gzip::compress(xml, 6));

    const ProjectParser::Loaded loadedPlain = ProjectParser::load(plain);
    EXPECT_FALSE(loadedPlain.gzip);
    EXPECT_EQ(loadedPlain.xml, xml);
    const ProjectParser::Loaded loadedPacked = ProjectParser::load(packed);
    EXPECT_TRUE(loadedPacked.gzip);
    EXPECT_EQ(loadedPacked.xml, xml);

    const ParsedProject a = ProjectParser::parse(plain);
    const ParsedProject b = ProjectParser::parse(packed);
    EXPECT_EQ(a.references, b.references);
    EXPECT_EQ(a.references.size(), 1);
    EXPECT_FALSE(a.isGzip);
    EXPECT_TRUE(b.isGzip);
    EXPECT_EQ(b.projectPath, packed);
    EXPECT_EQ(b.xml, xml);
}

// Returns the error description, plus its kind when asked, or "(parsed)" when parse did not throw,
// so an unexpected success shows up as a text mismatch.
QString failure(const QString& path, ParseError::Kind* kind = nullptr) {
    try {
        ProjectParser::parse(path);
    } catch (const ParseError& error) {
        if (kind)
            *kind = error.kind();
        return error.description();
    }
    return QStringLiteral("(parsed)");
}

TEST(ProjectParserLoad, BadFilesFailWithParseError) {
    test::TempTree tree;
    const QByteArray xml = project(media({{"FilePath", "/gone/a.mov"}}));
    const QByteArray packed = Gzip::compress(xml, 6);
    const QString folder = tree.mkdir(QStringLiteral("folder.prproj"));
    // A valid gzip start followed by junk, which zlib rejects with -3.
    const QString damaged =
        tree.write(QStringLiteral("damaged.prproj"), packed.left(20) + QByteArray(40, 'x'));
    const QString noise = tree.write(QStringLiteral("noise.prproj"), QByteArray("\x00\x01\xFE garbage", 11));
    // A valid document after 400 spaces is still judged not a Premiere project.
    const QString late = tree.write(QStringLiteral("late.prproj"), QByteArray(400, ' ') + xml);
    // Only the first 12 gzip bytes, so the stream ends before any data.
    const QString cut = tree.write(QStringLiteral("cut.prproj"), packed.left(12));
    const QString empty = tree.write(QStringLiteral("empty.prproj"));
    const QString pipe = tree.at(QStringLiteral("pipe.prproj"));
    // A named pipe must fail as unreadable by its path rather than stall the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString enormous = tree.write(QStringLiteral("enormous.prproj"));
    // Extends the empty file to one byte over largestProject without writing data; the size alone
    // must make it unreadable.
    ASSERT_EQ(::truncate(QFile::encodeName(enormous).constData(), ProjectParser::largestProject + 1), 0);

    // Unreadable messages end in the full path or a damage detail, while not-Premiere messages end
    // in the file name only.
    const QString unreadable = QStringLiteral("Could not read the project: ");
    const QString notPremiere = QStringLiteral("This is not a Premiere Pro project: ");
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        {tree.at("missing.prproj"), unreadable + tree.at("missing.prproj")},
        {folder, unreadable + folder},
        {pipe, unreadable + pipe},
        {QStringLiteral("/dev/zero"), unreadable + "/dev/zero"},
        {damaged, unreadable + "The project file is damaged (zlib -3)."},
        {noise, notPremiere + "noise.prproj"},
        {late, notPremiere + "late.prproj"},
        {cut, unreadable + ProjectParser::endsEarlyText},
        {empty, notPremiere + "empty.prproj"},
        {enormous, unreadable + enormous},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.path), c.expected) << c.path.toStdString();

    // Root ignores file permissions, so the locked case only runs for other users.
    if (::geteuid() != 0) {
        const QString locked = tree.write(QStringLiteral("locked.prproj"), xml);
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_EQ(failure(locked), unreadable + locked);
    }
}

// A project cut off in the middle (an interrupted copy, a full disk) would read as a smaller project and
// archive as a clean one; it is unreadable instead, plain or gzip, wherever it was cut.
TEST(ProjectParserLoad, ACutOffProjectIsUnreadable) {
    test::TempTree tree;
    QByteArray body;
    // 2000 blocks make the document large, so each cut below leaves a long prefix that looks
    // valid.
    for (int i = 0; i < 2000; ++i)
        body += media({{"FilePath", "/gone/clip_" + QByteArray::number(i) + ".mov"}}, QByteArray::number(i));
    const QByteArray xml = project(body);
    const QByteArray packed = Gzip::compress(xml, 6);
    const qsizetype endTag = xml.lastIndexOf("</PremiereData>");
    // Cuts cover the gzip stream halfway and inside its trailing check value, a complete gzip of a
    // cut document, and plain text cut halfway, inside or before the closing PremiereData tag, or
    // padded with zeros.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"gzip, half", packed.left(packed.size() / 2)},
        {"gzip, in its check value", packed.left(packed.size() - 3)},
        {"gzip of XML cut off", Gzip::compress(xml.left(xml.size() / 3), 6)},
        {"plain, half", xml.left(xml.size() / 2)},
        {"plain, inside the last end tag", xml.left(endTag + 8)},
        {"plain, before the last end tag", xml.left(endTag)},
        {"plain, zeros in place of the end", xml.left(endTag) + QByteArray(16, '\0')},
    };
    for (const auto& c : cases) {
        const QString path = tree.write(QString::fromLatin1(c.name) + ".prproj", c.bytes);
        // Starts as notPremiere, so the check below proves the failure set it to unreadable.
        ParseError::Kind kind = ParseError::Kind::notPremiere;
        EXPECT_EQ(failure(path, &kind),
                  "Could not read the project: The project file is damaged: it ends early.")
            << c.name;
        EXPECT_EQ(kind, ParseError::Kind::unreadable) << c.name;
        // load alone must already reject the cut file.
        EXPECT_THROW(ProjectParser::load(path), ParseError) << c.name;
    }
    // Bytes already in memory are parsed as they are: only a file is judged whole or not.
    EXPECT_NO_THROW(ProjectParser::parse(xml.left(xml.size() / 2), false, tree.at("p.prproj")));
}

// A whole project stays readable whatever follows its end: whitespace, a comment, or a byte-order mark
// before it.
TEST(ProjectParserLoad, AWholeProjectWithTrailingWhitespaceStaysReadable) {
    test::TempTree tree;
    const QByteArray xml = project(media({{"FilePath", "/gone/a.mov"}}));
    // The last case joins two gzip members, which must read as one document.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"plain", xml},
        {"trailing lines", xml + "\r\n\n\t \n"},
        {"no final line break", xml.trimmed()},
        {"byte-order mark and a comment", "\xEF\xBB\xBF" + xml + "<!-- saved -->\n"},
        {"gzip with trailing lines", Gzip::compress(xml + "\n\n\n", 6)},
        {"two gzip members", Gzip::compress(xml.left(100), 6) + Gzip::compress(xml.mid(100), 6)},
    };
    for (const auto& c : cases) {
        const QString path = tree.write(QString::fromLatin1(c.name) + ".prproj", c.bytes);
        ParsedProject parsed;
        ASSERT_NO_THROW(parsed = ProjectParser::parse(path)) << c.name;
        // Every variant still yields its single reference.
        EXPECT_EQ(parsed.references.size(), 1) << c.name;
    }
}

} // namespace
