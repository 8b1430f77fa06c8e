/*
 * Exercises ProjectRewriter and ArchiveVerifier on small documents built in temporary trees. The
 * rewriter receives a ParsedProject carrying only a path, a gzip flag and XML, plus a map from
 * original to archived paths. It returns new bytes with counts of rewritten media blocks and other
 * elements, and applyEdits, the splice step, is tested on its own first. The verifier reads a
 * written project copy back and reports problems, notes and a checked count, taking the caller's
 * reasons keyed by path or lowercased file name. A closing round trip parses, plans, copies,
 * rewrites and verifies a gzip project, then moves the archive and parses it again.
 */
#include "ProjectRewriter.h"

#include "ArchivePlanner.h"
#include "FileCopier.h"
#include "Gzip.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "TestSupport.h"
#include "XMLScan.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// Wraps a body in the XML declaration and the PremiereData root and encodes it as UTF-8, the form
// the rewriter receives.
QByteArray premiere(const QString& body) {
    return (u("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n") + body +
            u("</PremiereData>\n"))
        .toUtf8();
}

// Sets only path, gzip flag and XML, so the rewrites here depend on the document alone, not on
// parsed references.
ParsedProject projectOf(const QString& path, const QByteArray& xml, bool isGzip = false) {
    ParsedProject project;
    project.projectPath = path;
    project.isGzip = isGzip;
    project.xml = xml;
    return project;
}

// The document with the values of both project-settings elements emptied: those are the only bytes a
// rewrite with nothing to move may change.
QByteArray withoutSettingsValues(const QByteArray& xml) {
    QList<ProjectRewriter::Edit> edits;
    for (const SimpleElement& element : XMLScanner(xml).simpleElements()) {
        // Both settings tags are matched by exact name among the scanner's simple elements, and
        // their value ranges become empty edits.
        if (element.name == ProjectRewriter::lastKnownProjectPathTag ||
            element.name == ProjectRewriter::lastKnownParentPathTag)
            edits.append({element.valueRange, QString()});
    }
    return ProjectRewriter::applyEdits(xml, edits);
}

// Fills in {src}, {new}, {rel}, {root} and similar markers of a fixture text.
QString fill(QString text, const QHash<QString, QString>& values) {
    // A marker with no key, such as {x}, stays as written.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        text.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), it.value());
    return text;
}

// ---------------------------------------------------------------------------------------------------
// The splice step

TEST(ProjectRewriterSplice, AppliesEditsByStartAndDropsOverlaps) {
    using E = ProjectRewriter::Edit;
    // Ten distinct digits make each kept or replaced byte visible in the result.
    const QByteArray source("0123456789");
    // Edits apply in start order, and equal starts keep list order. An edit starting inside a span
    // already replaced is dropped, as are ranges past the end or reversed. In "overlap dropped", X
    // replaces 2..6 giving 01X, Y at 4..8 overlaps and is skipped, and Z replaces 8 giving
    // 01X67Z9. Replacement text is written as UTF-8.
    const struct {
        const char* what;
        QList<E> edits;
        QByteArray expected;
    } cases[] = {
        {"none", {}, "0123456789"},
        {"replacement", {E{{2, 4}, "ab"}}, "01ab456789"},
        {"sorted by start", {E{{6, 7}, "x"}, E{{1, 2}, "y"}}, "0y2345x789"},
        {"insertion", {E{{3, 3}, "<"}}, "012<3456789"},
        {"equal starts keep their order", {E{{3, 3}, "a"}, E{{3, 3}, "b"}, E{{3, 5}, "c"}}, "012abc56789"},
        {"overlap dropped", {E{{2, 6}, "X"}, E{{4, 8}, "Y"}, E{{8, 9}, "Z"}}, "01X67Z9"},
        {"insertion inside a replaced range dropped", {E{{2, 6}, "X"}, E{{4, 4}, "Y"}}, "01X6789"},
        {"adjacent edits both applied", {E{{2, 4}, "X"}, E{{4, 6}, "Y"}}, "01XY6789"},
        {"non-ASCII written as UTF-8",
         {E{{0, 1}, u("é")}},
         "\xC3\xA9"
         "123456789"},
        {"edit past the end dropped", {E{{8, 12}, "X"}, E{{0, 0}, "A"}}, "A0123456789"},
        {"reversed range dropped", {E{{5, 3}, "X"}}, "0123456789"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProjectRewriter::applyEdits(source, c.edits), c.expected) << c.what;
}

// ---------------------------------------------------------------------------------------------------
// Media blocks

class ProjectRewriterMedia : public ::testing::Test {
protected:
    test::TempTree tree;
    QString projectPath = tree.at("Src/Project/Cut.prproj");
    QString newProjectPath = tree.at("Archive/Cut/Cut.prproj");
    QString source = tree.write("Src/Media/a.mov", "a");
    QString copy = tree.at("Archive/Cut/Media/a.mov");
    // The project moves from Src/Project to Archive/Cut, so the copy is ./Media/a.mov from the new
    // project while the source was ../Media/a.mov from the old one.
    QHash<QString, QString> markers{
        {"src", source}, {"new", copy}, {"rel", "./Media/a.mov"}, {"srcrel", "../Media/a.mov"}};

    // Fills the markers, rewrites with the given map and returns the data as text; the full Result
    // goes to out when it is given.
    QString rewrite(const QString& body, const QHash<QString, QString>& map, ProjectRewriter::Result* out) {
        const ParsedProject project = projectOf(projectPath, premiere(fill(body, markers)));
        const ProjectRewriter::Result result = ProjectRewriter::rewrite(project, map, newProjectPath);
        if (out)
            *out = result;
        return QString::fromUtf8(result.data);
    }
};

TEST_F(ProjectRewriterMedia, RewritesPathsAndInsertsARelativePathAtTheAnchorsIndentation) {
    // A RelativePath is inserted above FilePath, or above ActualMediaFilePath when that is the
    // only path, copying the anchor's leading tabs and spaces; with no whitespace before the
    // anchor only a newline is added. An existing RelativePath is replaced and nothing is
    // inserted. Every FilePath of a mapped block gets the new path, even one naming another file,
    // and so does each non-empty MediaFileHistory entry. Empty history, ConformedAudioPath, Title
    // and a FullPath inside the block keep their text.
    const struct {
        const char* what;
        const char* body;
        const char* expected;
    } cases[] = {
        {"relative path inserted above FilePath, whatever comes first",
         "\t<Media ObjectUID=\"u1\">\n"
         "\t\t  <ActualMediaFilePath>{src}</ActualMediaFilePath>\n"
         "\t\t  <FilePath>{src}</FilePath>\n"
         "\t\t<Title>a.mov</Title>\n"
         "\t</Media>\n",
         "\t<Media ObjectUID=\"u1\">\n"
         "\t\t  <ActualMediaFilePath>{new}</ActualMediaFilePath>\n"
         "\t\t  <RelativePath>{rel}</RelativePath>\n"
         "\t\t  <FilePath>{new}</FilePath>\n"
         "\t\t<Title>a.mov</Title>\n"
         "\t</Media>\n"},
        {"only ActualMediaFilePath: inserted above it",
         "<Media>\n    <ActualMediaFilePath>{src}</ActualMediaFilePath></Media>\n",
         "<Media>\n    <RelativePath>{rel}</RelativePath>\n    "
         "<ActualMediaFilePath>{new}</ActualMediaFilePath></Media>\n"},
        {"anchor right after another tag has no indentation", "<Media><FilePath>{src}</FilePath></Media>\n",
         "<Media><RelativePath>{rel}</RelativePath>\n<FilePath>{new}</FilePath></Media>\n"},
        {"only a relative path: replaced, nothing inserted",
         "<Media>\n  <RelativePath>{srcrel}</RelativePath>\n</Media>\n",
         "<Media>\n  <RelativePath>{rel}</RelativePath>\n</Media>\n"},
        {"every FilePath, the relative path and non-empty history entries",
         "<Media>\n"
         "  <FilePath>{src}</FilePath>\n"
         "  <RelativePath>{srcrel}</RelativePath>\n"
         "  <FilePath>/elsewhere/old.mov</FilePath>\n"
         "  <MediaFileHistory0></MediaFileHistory0>\n"
         "  <MediaFileHistory1>/before/a.mov</MediaFileHistory1>\n"
         "  <ConformedAudioPath>{src}.cfa</ConformedAudioPath>\n"
         "  <Title>{src}</Title>\n"
         "</Media>\n",
         "<Media>\n"
         "  <FilePath>{new}</FilePath>\n"
         "  <RelativePath>{rel}</RelativePath>\n"
         "  <FilePath>{new}</FilePath>\n"
         "  <MediaFileHistory0></MediaFileHistory0>\n"
         "  <MediaFileHistory1>{new}</MediaFileHistory1>\n"
         "  <ConformedAudioPath>{src}.cfa</ConformedAudioPath>\n"
         "  <Title>{src}</Title>\n"
         "</Media>\n"},
        {"a path element inside a block is left to the block",
         "<Media>\n  <FilePath>{src}</FilePath>\n  <FullPath>{src}</FullPath>\n</Media>\n",
         "<Media>\n  <RelativePath>{rel}</RelativePath>\n  <FilePath>{new}</FilePath>\n"
         "  <FullPath>{src}</FullPath>\n</Media>\n"},
    };
    const QHash<QString, QString> map{{source, copy}};
    for (const auto& c : cases) {
        ProjectRewriter::Result result;
        EXPECT_EQ(rewrite(u(c.body), map, &result), QString::fromUtf8(premiere(fill(u(c.expected), markers))))
            << c.what;
        // Each case holds one mapped block, counted once however many of its elements change.
        EXPECT_EQ(result.rewrittenMedia, 1) << c.what;
        EXPECT_EQ(result.rewrittenOther, 0) << c.what;
    }
}

TEST_F(ProjectRewriterMedia, FindsMapKeysThatDifferOnlyInCase) {
    // The map key is uppercased, so looking up the block's path must ignore case.
    const QHash<QString, QString> map{{source.toUpper(), copy}};
    ProjectRewriter::Result result;
    // A RelativePath already exists, so it is replaced rather than a new one inserted.
    const QString out =
        rewrite(u("<Media><FilePath>{src}</FilePath><RelativePath>x</RelativePath></Media>"), map, &result);
    EXPECT_EQ(result.rewrittenMedia, 1);
    EXPECT_TRUE(out.contains(u("<FilePath>") + copy + u("</FilePath>"))) << out.toStdString();
}

TEST_F(ProjectRewriterMedia, LeavesBlocksAloneWhenTheFileIsUnknownOrNotMapped) {
    // Blocks with an unmapped existing file, a missing file and no path at all must come out byte
    // for byte as they were filled in.
    const QString body = u("<Media>\n  <FilePath>{src}</FilePath>\n</Media>\n"
                           "<Media>\n  <FilePath>/gone/missing.mov</FilePath>\n</Media>\n"
                           "<Media>\n  <Title>no path</Title>\n</Media>\n");
    ProjectRewriter::Result result;
    EXPECT_EQ(rewrite(body, {{u("/other.mov"), copy}}, &result),
              QString::fromUtf8(premiere(fill(body, markers))));
    EXPECT_EQ(result.rewrittenMedia, 0);
}

TEST(ProjectRewriterEscaping, WritesEntitiesForMarkupCharactersAndKeepsNonASCII) {
    test::TempTree tree;
    // The name holds the characters XML treats specially, plus non-ASCII text, so the expected
    // output shows which ones get escaped.
    const QString name = u("R&D <cut> \"é\" クリップ.mov");
    const QString source = tree.write(u("Src/") + name, "a");
    const QString copy = tree.at(u("Archive/Media/") + name);
    const ParsedProject project =
        projectOf(tree.at("Src/Cut.prproj"), premiere(u("<Media>\n <FilePath>") + XMLText::escape(source) +
                                                      u("</FilePath>\n</Media>\n")));
    const ProjectRewriter::Result result =
        ProjectRewriter::rewrite(project, {{source, copy}}, tree.at("Archive/Cut.prproj"));
    const QString out = QString::fromUtf8(result.data);
    EXPECT_EQ(result.rewrittenMedia, 1);
    // Ampersand and angle brackets become entities; quotes and non-ASCII stay literal in element
    // text.
    const QString escapedName = u("R&amp;D &lt;cut&gt; \"é\" クリップ.mov");
    // The inserted relative path uses the same escaping as the rewritten FilePath and sits on its
    // own line with the anchor's one-space indent.
    EXPECT_TRUE(out.contains(u("<RelativePath>./Media/") + escapedName + u("</RelativePath>\n <FilePath>") +
                             XMLText::escape(copy) + u("</FilePath>")))
        << out.toStdString();
    EXPECT_TRUE(XMLText::escape(copy).endsWith(escapedName));
}

// ---------------------------------------------------------------------------------------------------
// Path elements outside media blocks

TEST(ProjectRewriterOutside, RewritesMappedPathsAndTheProjectSettings) {
    test::TempTree tree;
    const QString mapped = tree.write("Src/Media/a.mov", "a");
    const QString moved = tree.write("Src/Media/b.wav", "b");
    const QString unmapped = tree.write("Src/Media/c.mov", "c");
    // The third key matches no value in the body, so c.mov stays unmapped.
    const QHash<QString, QString> map{{mapped, tree.at("Archive/Cut/Media/a.mov")},
                                      {moved, tree.at("Archive/Cut/Media/b.wav")},
                                      {unmapped + u(".x"), u("/never")}};
    const QHash<QString, QString> markers{{"mapped", mapped},
                                          {"unmapped", unmapped},
                                          {"newa", map[mapped]},
                                          {"newb", map[moved]},
                                          {"newproject", tree.at("Archive/Cut/Cut.prproj")},
                                          {"above", tree.at("Archive")}};
    // The project was last saved in /gone/Project, so /gone/Media/b.wav is now beside it in Src/Media.
    const QString body = u("<Project>\n"
                           "<project.settings.lastknowngoodprojectpath>/gone/Project/Cut.prproj"
                           "</project.settings.lastknowngoodprojectpath>\n"
                           "<project.settings.lastknownparentdirectorypathaboveprojectpath>/gone"
                           "</project.settings.lastknownparentdirectorypathaboveprojectpath>\n"
                           "<FullPath>{mapped}</FullPath>\n"
                           "<PeakFilePath>{mapped}</PeakFilePath>\n"
                           "<SomePath>{unmapped}</SomePath>\n"
                           "<Other>/gone/Media/b.wav</Other>\n"
                           "<Gone>/gone/Media/none.wav</Gone>\n"
                           "<Home>~/Media/a.mov</Home>\n"
                           "<Win>C:\\Media\\a.mov</Win>\n"
                           "</Project>\n");
    // The saved project path becomes the new project path, and the parent setting becomes the
    // folder above the new project's folder (Archive/Cut/Cut.prproj gives Archive). FullPath is
    // mapped directly, and Other is re-rooted to Src/Media/b.wav and then mapped. PeakFilePath and
    // the unmapped, unresolvable, ~ and Windows values stay as written.
    const QString expected = u("<Project>\n"
                               "<project.settings.lastknowngoodprojectpath>{newproject}"
                               "</project.settings.lastknowngoodprojectpath>\n"
                               "<project.settings.lastknownparentdirectorypathaboveprojectpath>{above}"
                               "</project.settings.lastknownparentdirectorypathaboveprojectpath>\n"
                               "<FullPath>{newa}</FullPath>\n"
                               "<PeakFilePath>{mapped}</PeakFilePath>\n"
                               "<SomePath>{unmapped}</SomePath>\n"
                               "<Other>{newb}</Other>\n"
                               "<Gone>/gone/Media/none.wav</Gone>\n"
                               "<Home>~/Media/a.mov</Home>\n"
                               "<Win>C:\\Media\\a.mov</Win>\n"
                               "</Project>\n");
    const ParsedProject project = projectOf(tree.at("Src/Project/Cut.prproj"), premiere(fill(body, markers)));
    const ProjectRewriter::Result result = ProjectRewriter::rewrite(project, map, markers["newproject"]);
    EXPECT_EQ(QString::fromUtf8(result.data), QString::fromUtf8(premiere(fill(expected, markers))));
    EXPECT_EQ(result.rewrittenMedia, 0);
    // Only FullPath and Other are counted; the two settings values are not.
    EXPECT_EQ(result.rewrittenOther, 2);
}

// ---------------------------------------------------------------------------------------------------
// Nothing to move

TEST(ProjectRewriterUnchanged, ComesOutByteForByteApartFromTheSettings) {
    // Carriage returns, a comment, entities, an unmapped block, a missing one and an element with
    // attributes are all in the source, so any reformatting would show.
    test::TempTree tree;
    const QString existing = tree.write("Src/Media/a.mov", "a");
    const QString body =
        u("<!-- kept as written -->\r\n<Project ObjectID=\"1\">\r\n"
          "<project.settings.lastknowngoodprojectpath>C:\\Users\\ana\\Cut.prproj"
          "</project.settings.lastknowngoodprojectpath>\r\n"
          "<Media ObjectUID=\"x\">\r\n\t<FilePath>") +
        existing +
        u("</FilePath>\r\n\t<Title>a &amp; b &#x41;</Title>\r\n</Media>\r\n"
          "<Media>\r\n\t<ActualMediaFilePath>/gone/b.mov</ActualMediaFilePath>\r\n</Media>\r\n"
          "<FullPath>") +
        existing + u("</FullPath>\r\n<Empty></Empty><Attr k=\"v\">/x</Attr>\r\n</Project>\r\n");
    const QByteArray xml = premiere(body);
    const QString newProjectPath = u("/Archive/Cut/Cut.prproj");
    QByteArray expected = xml;
    // The document has no parent-path setting and the expectation adds none, so the rewriter must
    // not insert one; only the saved project path changes.
    expected.replace("C:\\Users\\ana\\Cut.prproj", newProjectPath.toUtf8());

    // Both forms run; the gzip result must also decompress to the expected text.
    for (const bool gzip : {false, true}) {
        const ProjectRewriter::Result result =
            ProjectRewriter::rewrite(projectOf(tree.at("Src/Cut.prproj"), xml, gzip), {}, newProjectPath);
        EXPECT_EQ(result.rewrittenMedia, 0);
        EXPECT_EQ(result.rewrittenOther, 0);
        if (gzip) {
            // Level 6 and the same zlib give the very same bytes.
            EXPECT_EQ(result.data, Gzip::compress(expected, 6));
            EXPECT_EQ(Gzip::decompress(result.data), expected);
        } else {
            EXPECT_EQ(result.data, expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------------
// Bad input

TEST(ProjectRewriterBadInput, NeverFailsAndChangesNothingWithoutAMap) {
    const QByteArray longValue(1 << 20, 'x');
    const QByteArray longPath = "/" + QByteArray(200000, 'a') + ".mov";
    // A 1 MiB value and a path over 200000 bytes test sizes alongside cut tags, stray settings,
    // bad entities, invalid UTF-8 and embedded NULs. The last case passes its length, 45, so the
    // NULs stay in the bytes.
    const QByteArray cases[] = {
        "",
        "<",
        "<Media",
        "<Media ",
        "<Media>",
        "<Media><FilePath>/a.mov</FilePath>",
        "<Media><FilePath>/a.mov</FilePath></Media",
        "<FilePath>/a.mov",
        "<FilePath>/a.mov</FilePat>",
        "<project.settings.lastknowngoodprojectpath>/p/q.prproj",
        "<project.settings.lastknowngoodprojectpath>/p</project.settings.lastknowngoodprojectpath>"
        "<project.settings.lastknowngoodprojectpath>/r</project.settings.lastknowngoodprojectpath>",
        "<Media><project.settings.lastknowngoodprojectpath>/p</project.settings.lastknowngoodprojectpath></"
        "Media>",
        "<Media><FilePath>/a &amp b <c> &#xD800; &#99999999;</FilePath></Media>",
        "<Media><FilePath>/caf\xC3\xA9 \xFF\xFE/\xE3\x82\xAF.mov</FilePath></Media>",
        "<Media><FilePath>" + longPath + "</FilePath><RelativePath>" + longValue + "</RelativePath></Media>",
        "<Other>" + longPath + "</Other>",
        "<Media></Media><Media/><Media\n><FilePath>/x.mov</FilePath></Media>",
        QByteArray("<Media>\0<FilePath>/x\0y.mov</FilePath></Media>", 45),
    };
    for (const QByteArray& xml : cases) {
        for (const bool gzip : {false, true}) {
            const ProjectRewriter::Result result =
                ProjectRewriter::rewrite(projectOf(u("/p/Cut.prproj"), xml, gzip), {}, u("/a/b/Cut.prproj"));
            const QByteArray out = gzip ? Gzip::decompress(result.data) : result.data;
            // Compares with both settings values blanked, since those may change even with an
            // empty map.
            EXPECT_EQ(withoutSettingsValues(out), withoutSettingsValues(xml)) << xml.left(80).toStdString();
            // Nothing may count as rewritten without a map.
            EXPECT_EQ(result.rewrittenMedia + result.rewrittenOther, 0);
        }
    }
}

TEST(ProjectRewriterBadInput, RewritesVeryLongAndOddPaths) {
    test::TempTree tree;
    // 120 two-byte letters keep the name within the file system's 255 bytes.
    const QString longName = QString(120, QChar(u'é')) + u(".mov");
    const QString source = tree.write(u("Src/") + longName, "a");
    const QString copy = tree.at(u("Archive/Media/") + longName);
    // 100000 '<' characters in a Note between the two blocks must not stop the scan before the
    // second block.
    const QByteArray xml =
        premiere(u("<Media><FilePath>") + source +
                 u("</FilePath>"
                   "<Note>") +
                 QString(100000, QLatin1Char('<')) + u("</Note></Media><Media><FilePath>") + source +
                 u("</FilePath></Media>"));
    const ProjectRewriter::Result result = ProjectRewriter::rewrite(
        projectOf(tree.at("Src/Cut.prproj"), xml), {{source, copy}}, tree.at("Archive/C.prproj"));
    // Both blocks name the same file, so both are rewritten.
    EXPECT_EQ(result.rewrittenMedia, 2);
    EXPECT_EQ(QString::fromUtf8(result.data).count(u("<FilePath>") + copy + u("</FilePath>")), 2);
}

// ---------------------------------------------------------------------------------------------------
// Real projects

TEST(ProjectRewriterRealProjects, AnEmptyMapChangesOnlyTheSettings) {
    // Runs only when a folder of real project files is available.
    const std::optional<QString> folder = test::realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "no real projects here";
    test::TempTree tree;
    // The reasons accepted in real data: the copy is rewritten with an empty map, so its media
    // still points outside this archive.
    const QSet<QString> reasons{ArchiveVerifier::noRelativePathReason, ArchiveVerifier::outsideArchiveReason,
                                ArchiveVerifier::notInArchiveReason,
                                ArchiveVerifier::absolutePathMismatchReason};
    int seen = 0;
    for (const QString& name : QDir(*folder).entryList({u("*.prproj")}, QDir::Files, QDir::Name)) {
        const QString path = *folder + u("/") + name;
        const auto [xml, gzip] = ProjectParser::load(path);
        // Each project gets its own archive folder in the new project path.
        const ProjectRewriter::Result result =
            ProjectRewriter::rewrite(projectOf(path, xml, gzip), {}, u("/Archive/") + name + u("/") + name);
        const QByteArray out = gzip ? Gzip::decompress(result.data) : result.data;
        // Gzip input must give gzip output.
        EXPECT_EQ(gzip, Gzip::isGzip(result.data)) << name.toStdString();
        EXPECT_EQ(result.rewrittenMedia, 0) << name.toStdString();
        EXPECT_EQ(result.rewrittenOther, 0) << name.toStdString();
        EXPECT_TRUE(withoutSettingsValues(out) == withoutSettingsValues(xml)) << name.toStdString();

        // The verifier reads the copy back; what it finds in real data is problems, never a failure.
        const QString copy = tree.write(name, result.data);
        const ArchiveVerifier::Result verified = ArchiveVerifier::verify(copy, tree.path(), std::nullopt, {});
        // At most one problem per checked item.
        EXPECT_LE(verified.problems.size(), verified.checked) << name.toStdString();
        for (const ArchiveVerifier::Problem& problem : verified.problems)
            EXPECT_TRUE(reasons.contains(problem.reason)) << problem.reason.toStdString();
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

// ---------------------------------------------------------------------------------------------------
// The verifier

const char* const mediaBlock = "<Media>\n"
                               "  <Title>{title}</Title>\n"
                               "  <ActualMediaFilePath>{actual}</ActualMediaFilePath>\n"
                               "  <FilePath>{file}</FilePath>\n"
                               "  <RelativePath>{relative}</RelativePath>\n"
                               "</Media>\n";

// Archive is the root, the clip lives inside it under Media/Shoot, and outside lives beside it in
// Elsewhere.
class ArchiveVerifierTest : public ::testing::Test {
protected:
    test::TempTree tree;
    QString root = tree.mkdir("Archive");
    QString projectPath = tree.at("Archive/Cut.prproj");
    QString clip = tree.write("Archive/Media/Shoot/A001.mov", "a");
    QString outside = tree.write("Elsewhere/B002.mov", "b");

    // One media block; an element whose value is empty is left out.
    static QString block(const QString& title, const QString& actual, const QString& file,
                         const QString& relative) {
        QString text;
        for (const QString& line : u(mediaBlock).split(QLatin1Char('\n'))) {
            const QString filled =
                fill(line, {{"title", title}, {"actual", actual}, {"file", file}, {"relative", relative}});
            if (filled.contains(u("></")) && !filled.contains(u("<Media")))
                continue;
            text += filled + QLatin1Char('\n');
        }
        // Trimming drops the empty piece the split leaves after the last newline, and one newline
        // is added back.
        return text.trimmed() + QLatin1Char('\n');
    }

    // Writes the body as Archive/Cut.prproj, as gzip when asked, and verifies it against the
    // Archive root with the caller's reasons.
    ArchiveVerifier::Result verify(const QString& body, const QHash<QString, QString>& expectedOffline = {},
                                   bool gzip = false) {
        const QByteArray xml = premiere(body);
        tree.write("Archive/Cut.prproj", gzip ? Gzip::compress(xml, 6) : xml);
        return ArchiveVerifier::verify(projectPath, root, std::nullopt, expectedOffline);
    }
};

using Problem = ArchiveVerifier::Problem;

TEST_F(ArchiveVerifierTest, AFreshArchiveHasNoProblems) {
    // The bundle and the folder exist in the archive, so their blocks can pass.
    tree.mkdir("Archive/Media/Bundle.prores");
    tree.mkdir("Archive/Media/Folder");
    // An empty title lets a problem's name come from the path. Cache, numeric and empty blocks sit
    // beside valid ones, and the count below shows how many blocks are checked.
    const QString body = block("", clip, clip, "Media/Shoot/A001.mov") +
                         block("Clip two", "", clip, "./Media/Shoot/A001.mov") +
                         block("", root + "/Media/Bundle.prores", "", "Media/Bundle.prores") +
                         block("", "", root + "/Media/Folder", "Media/Folder") +
                         block("", "/cache/Media Cache Files/a.cfa", "", "") + block("", "", "29.97", "") +
                         block("", "", "", "");
    for (const bool gzip : {false, true}) {
        const ArchiveVerifier::Result result = verify(body, {}, gzip);
        EXPECT_TRUE(result.ok());
        EXPECT_EQ(result.problems, QList<Problem>());
        EXPECT_EQ(result.notes, QList<Problem>());
        // Three of the seven blocks are counted, in both forms.
        EXPECT_EQ(result.checked, 3);
    }
}

TEST_F(ArchiveVerifierTest, ReportsTheFirstFailingTestOfEachBlock) {
    const QString missing = root + "/Media/Shoot/Gone.mov";
    // Each block reports at most one problem. The name is the title or a file name, and the path
    // is what the failing check looked at. That is the primary absolute path when climbing out,
    // the resolved target when missing (with backslashes read as separators), and FilePath in
    // standard form when both absolute paths disagree. Paths that differ only in case agree, and a
    // Windows absolute path never matches.
    const struct {
        const char* what;
        QString body;
        QList<Problem> problems;
    } cases[] = {
        {"no relative path, even inside the archive",
         block("A", clip, clip, ""),
         {{"A", clip, ArchiveVerifier::noRelativePathReason}}},
        {"relative path climbing out names the primary path",
         block("", "", outside, "../Elsewhere/B002.mov"),
         {{"B002.mov", outside, ArchiveVerifier::outsideArchiveReason}}},
        {"absolute relative path outside",
         block("", clip, "", outside),
         {{"A001.mov", clip, ArchiveVerifier::outsideArchiveReason}}},
        {"nothing at the target names the target",
         block("", "", "C:\\Shoot\\Gone.mov", "Media\\Shoot\\Gone.mov"),
         {{"Gone.mov", missing, ArchiveVerifier::notInArchiveReason}}},
        {"both absolute paths disagree: one problem naming FilePath",
         block("", outside, root + "/Media/../Media/Shoot/Other.mov", "Media/Shoot/A001.mov"),
         {{"B002.mov", root + "/Media/Shoot/Other.mov", ArchiveVerifier::absolutePathMismatchReason}}},
        {"only ActualMediaFilePath disagrees",
         block("", outside, clip, "Media/Shoot/A001.mov"),
         {{"B002.mov", outside, ArchiveVerifier::absolutePathMismatchReason}}},
        {"letter case alone is no mismatch",
         block("", clip.toUpper(), clip.toLower(), "Media/Shoot/A001.mov"),
         {}},
        {"Windows absolute path does not match",
         block("", "", "C:\\Media\\A001.mov", "Media/Shoot/A001.mov"),
         {{"A001.mov", "C:\\Media\\A001.mov", ArchiveVerifier::absolutePathMismatchReason}}},
    };
    for (const auto& c : cases) {
        const ArchiveVerifier::Result result = verify(c.body);
        EXPECT_EQ(result.problems, c.problems) << c.what;
        EXPECT_EQ(result.checked, 1) << c.what;
        EXPECT_EQ(result.ok(), c.problems.isEmpty()) << c.what;
    }
}

TEST_F(ArchiveVerifierTest, TheCallersReasonReplacesTheVerifiersByPathThenStandardPathThenName) {
    // The path as written differs from its standard form, so each of the three keys can be told apart.
    const QString unclean = root + "/Media/../Media/Shoot/Big.mov";
    const QString standard = root + "/Media/Shoot/Big.mov";
    // The lookup order shown is the path as written, then its standard form, then the file name,
    // which the caller must give lowercased; with no match, the verifier's own reason stays.
    const struct {
        const char* what;
        QHash<QString, QString> expected;
        QString reason;
    } cases[] = {
        {"no entry", {{"other.mov", "x"}}, ArchiveVerifier::noRelativePathReason},
        {"lowercased file name", {{"big.mov", "Over the size limit"}}, "Over the size limit"},
        {"file name must be lowercased", {{"Big.mov", "x"}}, ArchiveVerifier::noRelativePathReason},
        {"standardised path before name",
         {{"big.mov", "by name"}, {standard, "by standard path"}},
         "by standard path"},
        {"path as written before everything",
         {{"big.mov", "by name"}, {standard, "by standard path"}, {unclean, "by path"}},
         "by path"},
    };
    for (const auto& c : cases) {
        const ArchiveVerifier::Result result = verify(block("", "", unclean, ""), c.expected);
        EXPECT_EQ(result.problems, (QList<Problem>{{"Big.mov", unclean, c.reason}})) << c.what;
    }

    // A file left out by the size limit: the problem names its place in the archive, the caller's table
    // knows it by its original path, so the file name is what matches.
    const ArchiveVerifier::Result result =
        verify(block("", "", "/Volumes/Card/BIG.mov", "Media/Shoot/BIG.mov"),
               {{"/Volumes/Card/BIG.mov", "x"}, {"big.mov", "Over the size limit"}});
    // The path key names the original card, not the archive place, so the lowercased name supplies
    // the reason.
    EXPECT_EQ(result.problems,
              (QList<Problem>{{"BIG.mov", root + "/Media/Shoot/BIG.mov", "Over the size limit"}}));
}

TEST_F(ArchiveVerifierTest, MatchesTheCallersFileNamesInEitherUnicodeForm) {
    // Names stored by one Mac and lowercased by the caller may come composed or decomposed; "é" is the
    // same letter either way.
    const QString composed = QString::fromUtf8("Caf\xC3\xA9.mov");
    const QString decomposed = QString::fromUtf8("Cafe\xCC\x81.mov");
    const struct {
        const char* what;
        QString stored;
        QString key;
    } cases[] = {
        {"decomposed name, composed key", decomposed, composed.toLower()},
        {"composed name, decomposed key", composed, decomposed.toLower()},
        {"both composed", composed, composed.toLower()},
    };
    for (const auto& c : cases) {
        const QString path = u("/Volumes/Card/") + c.stored;
        const ArchiveVerifier::Result result =
            verify(block("", "", path, ""), {{c.key, u("Was already missing on this computer")}});
        // The problem keeps the stored form of the name; only the lookup treats both forms alike.
        EXPECT_EQ(result.problems,
                  (QList<Problem>{{c.stored, path, u("Was already missing on this computer")}}))
            << c.what;
    }
}

TEST_F(ArchiveVerifierTest, ChecksPathElementsOutsideMediaBlocks) {
    // Inside the archive, so a FullPath naming it gives a note, not a problem.
    const QString font = tree.write("Archive/Fonts/Title.ttf", "f");
    const QString extensionless = tree.write("Elsewhere/README", "r");
    // Eight items are checked: the block plus seven elements. In other elements, missing or
    // foreign paths, files without an extension and cache paths are skipped, while a FullPath with
    // a Windows path counts as outside. Ignored tags are never checked.
    const QString body = u("<Project>\n") + block("", clip, clip, "Media/Shoot/A001.mov") + u("<FullPath>") +
                         font + u("</FullPath>\n") +                                  // note
                         u("<FullPath>") + outside + u("</FullPath>\n") +             // outside
                         u("<FullPath>") + root + u("/Fonts/Gone.ttf</FullPath>\n") + // not there
                         u("<FullPath>C:\\Fonts\\Win.ttf</FullPath>\n") +             // outside
                         u("<Layer>") + root + u("/Media/Shoot/A001.mov</Layer>\n") + // fine
                         u("<Layer>") + root + u("/Media/Gone.mov</Layer>\n") +       // not there
                         u("<Layer>") + outside + u("</Layer>\n") +                   // outside
                         u("<Layer>") + extensionless + u("</Layer>\n") +             // skipped
                         u("<Layer>/nowhere/x.mov</Layer>\n") +                       // skipped
                         u("<Layer>D:\\x.mov</Layer>\n") +                            // skipped
                         u("<Layer>") + root + u("/Media/x.cfa</Layer>\n") +          // cache, skipped
                         u("<PeakFilePath>") + outside + u("</PeakFilePath>\n") +     // ignored tag
                         u("<project.settings.other>") + outside + u("</project.settings.other>\n") +
                         u("<MZ.Something>") + outside + u("</MZ.Something>\n") + u("</Project>\n");
    const ArchiveVerifier::Result result = verify(body);
    EXPECT_EQ(result.checked, 8);
    EXPECT_EQ(result.problems,
              (QList<Problem>{{"B002.mov", outside, ArchiveVerifier::outsideArchiveReason},
                              {"Gone.ttf", root + "/Fonts/Gone.ttf", ArchiveVerifier::notInArchiveReason},
                              {"Win.ttf", "C:\\Fonts\\Win.ttf", ArchiveVerifier::outsideArchiveReason},
                              {"Gone.mov", root + "/Media/Gone.mov", ArchiveVerifier::notInArchiveReason},
                              {"B002.mov", outside, ArchiveVerifier::outsideArchiveReason}}));
    // The FullPath inside the archive appears only as a note.
    EXPECT_EQ(result.notes, (QList<Problem>{{"Title.ttf", font, ArchiveVerifier::fullPathNote}}));
    EXPECT_FALSE(result.ok());

    // Notes are never replaced by the caller's reasons, and never make the result fail.
    const ArchiveVerifier::Result noteOnly =
        verify(u("<FullPath>") + font + u("</FullPath>\n"), {{"title.ttf", "x"}, {font, "y"}});
    // Even with reasons keyed by its name and path, the note is left as it is.
    EXPECT_TRUE(noteOnly.ok());
    EXPECT_EQ(noteOnly.notes, (QList<Problem>{{"Title.ttf", font, ArchiveVerifier::fullPathNote}}));
}

TEST_F(ArchiveVerifierTest, MediaBlocksComeBeforeOutsideElements) {
    // The FullPath comes first in the document, yet the block's problem is listed first.
    const QString body = u("<FullPath>") + outside + u("</FullPath>\n") + block("", "", clip, "");
    const ArchiveVerifier::Result result = verify(body);
    EXPECT_EQ(result.problems,
              (QList<Problem>{{"A001.mov", clip, ArchiveVerifier::noRelativePathReason},
                              {"B002.mov", outside, ArchiveVerifier::outsideArchiveReason}}));
}

TEST_F(ArchiveVerifierTest, FailsOnlyWhenTheProjectCannotBeReadOrIsNoProject) {
    // A project that does not exist throws.
    EXPECT_THROW(ArchiveVerifier::verify(tree.at("Archive/None.prproj"), root, std::nullopt, {}), ParseError);
    // Gzip magic bytes followed by text that is no gzip stream.
    tree.write("Archive/Broken.prproj", QByteArray("\x1f\x8b garbage"));
    EXPECT_THROW(ArchiveVerifier::verify(tree.at("Archive/Broken.prproj"), root, std::nullopt, {}),
                 ParseError);

    // An empty or foreign project copy has nothing in it that could fail a test, yet it is no archive.
    for (const QByteArray& foreign : {QByteArray(), Gzip::compress({}, 6), QByteArray("not xml at all"),
                                      QByteArray("<?xml version=\"1.0\"?><Other/>")}) {
        tree.write("Archive/Cut.prproj", foreign);
        try {
            ArchiveVerifier::verify(projectPath, root, std::nullopt, {});
            ADD_FAILURE() << "verified " << foreign.left(40).toStdString();
        } catch (const ParseError& error) {
            EXPECT_EQ(error.kind(), ParseError::Kind::notPremiere);
            EXPECT_EQ(error.description(), "This is not a Premiere Pro project: Cut.prproj");
        }
    }

    // A copy cut off while it was written (a full disk, say) is no archive either.
    tree.write("Archive/Cut.prproj", "<PremiereData Version=\"3\">\n<Media><FilePath>/a.mov</FilePath>");
    try {
        ArchiveVerifier::verify(projectPath, root, std::nullopt, {});
        ADD_FAILURE() << "verified a cut-off project";
    } catch (const ParseError& error) {
        EXPECT_EQ(error.description(), "Could not read the project: The project file is damaged: it ends early.");
    }

    // Odd contents of a whole project are findings or nothing, never failures.
    const QByteArray bad[] = {
        "",
        "not xml at all",
        "<Media><RelativePath>../../../../etc/passwd</RelativePath>",
        "<Media><FilePath>/a &amp b <c></FilePath></Media><FullPath>",
        "<Media><Title>\xFF</Title><FilePath>/caf\xC3\xA9.mov</FilePath></Media>",
        "<FullPath>/" + QByteArray(100000, 'a') + ".ttf</FullPath>",
    };
    for (const QByteArray& xml : bad) {
        // Each case is wrapped in a complete PremiereData root, so the file is whole and judged
        // only by its content.
        tree.write("Archive/Cut.prproj", "<PremiereData Version=\"3\">\n" + xml + "\n</PremiereData>\n");
        EXPECT_NO_THROW(ArchiveVerifier::verify(projectPath, root, std::nullopt, {}))
            << xml.left(40).toStdString();
    }
}

// ---------------------------------------------------------------------------------------------------
// Round trip: parse, plan, copy, rewrite, verify, move

TEST(ProjectRewriterRoundTrip, TheArchiveVerifiesAndStillResolvesAfterAMove) {
    test::TempTree tree;
    // Five files exist: one whose name needs escaping, and D beside the project for a block with
    // only a relative path.
    const QString a = tree.write("Shoot/Day 1/A001.mov", "a");
    const QString b = tree.write(u("Shoot/Day 2/B & C <é>.wav"), "b");
    const QString c = tree.write("Shoot/Day 2/c.png", "c");
    const QString d = tree.write("Project/Media/D.mp4", "d");
    const QString logo = tree.write("Shoot/Gfx/logo.psd", "l");
    // Blocks: a with both absolute paths; b escaped, with a relative path from the old project; c
    // as an Infinite still, whose FilePath is uppercased except the last five characters (c.png)
    // beside the exact ActualMediaFilePath; D by relative path alone; a missing file; and a
    // FullPath to the logo outside any block.
    const QString body =
        u("<Project>\n<project.settings.lastknowngoodprojectpath>") + tree.at("Project/Cut.prproj") +
        u("</project.settings.lastknowngoodprojectpath>\n"
          "\t<Media>\n\t\t<ActualMediaFilePath>") +
        a + u("</ActualMediaFilePath>\n\t\t<FilePath>") + a +
        u("</FilePath>\n\t\t<Title>A001</Title>\n\t</Media>\n"
          "\t<Media>\n\t\t<FilePath>") +
        XMLText::escape(b) +
        u("</FilePath>\n\t\t<RelativePath>../Shoot/Day 2/B &amp; C &lt;é&gt;.wav</RelativePath>\n\t</Media>\n"
          "\t<Media>\n\t\t<FilePath>") +
        c.toUpper().left(c.size() - 5) + c.right(5) + u("</FilePath>\n\t\t<ActualMediaFilePath>") + c +
        u("</ActualMediaFilePath>\n"
          "\t\t<Infinite>true</Infinite>\n\t</Media>\n"
          "\t<Media>\n\t\t<RelativePath>Media/D.mp4</RelativePath>\n\t</Media>\n"
          "\t<Media>\n\t\t<FilePath>/gone/missing.mov</FilePath>\n\t</Media>\n"
          "<FullPath>") +
        logo + u("</FullPath>\n</Project>\n");
    // Level 9 differs from the level 6 used elsewhere; the test checks only that gzip is kept, not
    // the exact bytes.
    const QString projectPath = tree.write("Project/Cut.prproj", Gzip::compress(premiere(body), 9));

    const ParsedProject project = ProjectParser::parse(projectPath);
    ASSERT_TRUE(project.isGzip);
    const ArchivePlan plan = ArchivePlanner::plan(project, tree.mkdir("Out"), std::nullopt, ArchiveOptions{});
    // a, b, c, D and the logo are copied; the missing file cannot be.
    ASSERT_EQ(plan.copyFiles().size(), 5);
    const CancelFlag cancel;
    for (const PlannedFile& file : plan.copyFiles())
        FileCopier::copy(file.source, plan.archiveRoot + u("/") + file.destination, cancel, {});

    const ProjectRewriter::Result result =
        ProjectRewriter::rewrite(project, plan.pathMap, plan.archivedProjectPath);
    // The four blocks with copied files and the logo FullPath are rewritten; the missing block is
    // left alone.
    EXPECT_EQ(result.rewrittenMedia, 4);
    EXPECT_EQ(result.rewrittenOther, 1);
    ASSERT_TRUE(Gzip::isGzip(result.data));
    QFile out(plan.archivedProjectPath);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(result.data), result.data.size());
    out.close();

    // The reason is keyed by the missing file's lowercased name.
    QHash<QString, QString> expectedOffline{{u("missing.mov"), u("Missing before archiving")}};
    const ArchiveVerifier::Result verified =
        ArchiveVerifier::verify(plan.archivedProjectPath, plan.archiveRoot, std::nullopt, expectedOffline);
    EXPECT_EQ(verified.problems,
              (QList<Problem>{{u("missing.mov"), u("/gone/missing.mov"), u("Missing before archiving")}}));
    // Five blocks and the FullPath are checked, and the FullPath, now inside the archive, gives
    // the one note.
    EXPECT_EQ(verified.checked, 6);
    EXPECT_EQ(verified.notes.size(), 1);

    // Elsewhere, with the originals gone, every copied file is found through its relative path.
    const QString movedRoot = tree.mkdir("Moved") + u("/Archive");
    ASSERT_TRUE(QDir().rename(plan.archiveRoot, movedRoot));
    ASSERT_TRUE(QDir(tree.at("Shoot")).removeRecursively());
    ASSERT_TRUE(QDir(tree.at("Project")).removeRecursively());
    // Keeps the project's place under the archive root, now under Moved.
    const QString movedProject = movedRoot + plan.archivedProjectPath.mid(plan.archiveRoot.size());
    const ParsedProject reopened = ProjectParser::parse(movedProject);
    int found = 0;
    for (const MediaReference& reference : reopened.references) {
        // The missing block and non-Media references are skipped. The rest must resolve inside the
        // moved archive, which, with the originals deleted, can only happen through the written
        // relative paths.
        if (reference.origin != u("Media") || reference.storedPath == u("/gone/missing.mov"))
            continue;
        ASSERT_TRUE(reference.resolvedPath) << reference.storedPath.toStdString();
        EXPECT_TRUE(PathUtil::isInside(*reference.resolvedPath, movedRoot))
            << reference.resolvedPath->toStdString();
        ++found;
    }
    // a, b, c and D.
    EXPECT_EQ(found, 4);
}

} // namespace
