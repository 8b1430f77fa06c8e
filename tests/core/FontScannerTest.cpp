/*
 * Tests for FontScanner, which turns project data into a list of fonts. The scanner cuts byte
 * buffers into candidate names from printable ASCII and UTF-16LE runs, keeps words 4 to 63
 * characters long that do not start with a digit, "_" or "-", drops words of only hex digits and
 * hyphens, and stops at a bound of distinct words per buffer. It asks the installed catalogue
 * about each candidate and accepts only exact, case-insensitive matches. Candidates come from
 * base64 blocks, leaf elements whose name holds "font", and .mogrt templates read through an unzip
 * process. Catalogue tests expect DejaVu and Liberation to be installed; real-project tests skip
 * when test::realProjectsFolder gives no folder.
 */
#include "FontScanner.h"

#include "Gzip.h"
#include "Paths.h"
#include "TestSupport.h"
#include "XMLScan.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace quillfen;
using FontScanner::Font;
using testing::Contains;
using testing::Not;

namespace {

// Writes each ASCII byte as one UTF-16LE code unit by adding a zero high byte, so "Ab" becomes 41
// 00 62 00; no byte order mark and no terminator. This is only right for 7-bit input.
QByteArray utf16(const char* ascii) {
    QByteArray out;
    for (const char* c = ascii; *c != 0; ++c) {
        out.append(*c);
        out.append('\0');
    }
    return out;
}

// Bytes that hold no printable run, as between names in a binary title.
QByteArray noise(int count = 3) {
    // The default of three bytes gives an odd length, so UTF-16 text written after it starts at an
    // odd offset.
    return QByteArray(count, '\x01');
}

// Sorting makes the comparison independent of QSet's iteration order.
QStringList sorted(const QSet<QString>& set) {
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

// Keeps the order that fonts() returned, so tests can check how the result is sorted.
QStringList names(const QList<Font>& fonts) {
    QStringList list;
    for (const Font& font : fonts)
        list.append(font.postScriptName);
    return list;
}

// Zips `members` (name, bytes; written in that order) into `archive` with the system's zip.
QString makeZip(const test::TempTree& tree, const QString& archive,
                const QList<std::pair<QString, QByteArray>>& members) {
    // The archive path is absolute because zip runs inside the staging folder. Members are passed
    // as relative names, so they are stored without the "members/" prefix. "-X" leaves out extra
    // file attributes.
    QStringList arguments{QStringLiteral("-q"), QStringLiteral("-X"), tree.at(archive)};
    for (const auto& [name, bytes] : members) {
        tree.write(QStringLiteral("members/") + name, bytes);
        arguments.append(name);
    }
    // EXPECT rather than ASSERT: a failing zip is recorded, and the caller still gets the archive
    // path.
    QProcess zip;
    zip.setWorkingDirectory(tree.at(QStringLiteral("members")));
    zip.start(QStringLiteral("/usr/bin/zip"), arguments);
    EXPECT_TRUE(zip.waitForFinished(60000));
    EXPECT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    // Removing the staging folder leaves only the archive in the tree, so the next call stages its
    // members afresh.
    QDir(tree.at(QStringLiteral("members"))).removeRecursively();
    return tree.at(archive);
}

// Only the XML differs between tests; the project path is fixed.
ParsedProject projectWith(const QByteArray& xml) {
    ParsedProject project;
    project.projectPath = QStringLiteral("/p/Cut.prproj");
    project.xml = xml;
    return project;
}

// The whitespace before the end tag is part of the element's content, so it counts towards the
// block length that decides whether a block is decoded.
QByteArray base64Element(const QByteArray& payload, const QByteArray& trailingSpace = "\n\t\t") {
    return "<ImporterPrefs Encoding=\"base64\" BinaryHash=\"0\">" + payload.toBase64() + trailingSpace +
           "</ImporterPrefs>\n";
}

// A payload like a title's: binary header, then the name as UTF-16LE at an odd offset.
QByteArray titlePayload(const char* fontName) {
    // The 3-byte header puts the UTF-16 JSON at an odd offset. "mFontName" also becomes a
    // candidate, but the catalogue has no such font.
    return QByteArray("\x02\x00\x00", 3) + utf16("{\"mFontName\":\"") + utf16(fontName) + utf16("\"}") +
           QByteArray(64, '\x07');
}

} // namespace

// ---- tokens ----

TEST(FontScannerTokens, KeepsOnlyWordsShapedLikePostScriptNames) {
    // "F" plus 62 letters makes 63 characters, the longest accepted word. Appending "y" makes 64,
    // which is rejected.
    const QString longest = QStringLiteral("F") + QString(62, QLatin1Char('x'));
    struct Case {
        QByteArray text;
        QStringList expected;
    };
    // Each text is paired with every word the scanner should keep from it. In "DejaVuSans.ttf",
    // the "." splits the run, and "ttf" is too short to keep. In "CafÃ©Script", the UTF-8 bytes
    // end the ASCII run, which leaves only the too-short "Caf" and "Script".
    const std::vector<Case> cases = {
        {"Arial-BoldMT", {QStringLiteral("Arial-BoldMT")}},
        {"Abc", {}},                                   // 3 characters
        {"Abcg", {QStringLiteral("Abcg")}},            // 4 characters
        {longest.toLatin1(), {longest}},               // 63 characters
        {longest.toLatin1() + "y", {}},                // 64 characters
        {"9Font 1abcdef", {}},                         // a digit first
        {"_Font -Font", {}},                           // "_" or "-" first
        {"deadbeef c17a521b-dbfd-ee64-f2b1-3459", {}}, // hex digits and hyphens only
        {"deadbeeg Face-0 abc_", {QStringLiteral("abc_"), QStringLiteral("deadbeeg")}}, // Face-0 is hex
        {"Font_Name", {QStringLiteral("Font_Name")}},
        {"\"mFontName\":\"DejaVuSans.ttf\",Liberation Sans",
         {QStringLiteral("DejaVuSans"), QStringLiteral("Liberation"), QStringLiteral("Sans"),
          QStringLiteral("mFontName")}},
        {"Caf\xc3\xa9Script Nice", {QStringLiteral("Nice"), QStringLiteral("Script")}},
    };
    // The text is printed with each failure to show which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(sorted(FontScanner::tokens(c.text)), c.expected) << c.text.toStdString();
}

TEST(FontScannerTokens, PrintableRunsEndAtOtherBytes) {
    // Each part is its own run; "Sans" survives on its own, the 3-byte run "Abc" cannot hold a name.
    const QByteArray bytes = QByteArray("DejaVu\x01Sans\x7f") + "Abc" + QByteArray(1, '\0') + "Serif";
    EXPECT_EQ(sorted(FontScanner::tokens(bytes)),
              (QStringList{QStringLiteral("DejaVu"), QStringLiteral("Sans"), QStringLiteral("Serif")}));
}

TEST(FontScannerTokens, FindsUtf16LittleEndianAtBothAlignments) {
    // noise(2) keeps the UTF-16 text at even offsets and noise(3) puts it at odd ones. The
    // combined buffer shows that both alignments are read in one pass.
    const QByteArray even = noise(2) + utf16("DejaVuSans-Bold") + noise(2);
    const QByteArray odd = noise(3) + utf16("LiberationSerif") + noise(2);
    EXPECT_EQ(sorted(FontScanner::tokens(even)), QStringList{QStringLiteral("DejaVuSans-Bold")});
    EXPECT_EQ(sorted(FontScanner::tokens(odd)), QStringList{QStringLiteral("LiberationSerif")});
    EXPECT_EQ(sorted(FontScanner::tokens(even + odd)),
              (QStringList{QStringLiteral("DejaVuSans-Bold"), QStringLiteral("LiberationSerif")}));
}

TEST(FontScannerTokens, Utf16PairsNeedAZeroHighByteAndBothBytes) {
    // "Fontx" whose last character lacks its second byte: the odd byte is not part of the run.
    EXPECT_EQ(sorted(FontScanner::tokens(utf16("Font") + "x")), QStringList{QStringLiteral("Font")});
    // A non-zero high byte (U+0141) ends the run like any other pair.
    const QByteArray withPolishL = utf16("Sans") + QByteArray("\x41\x01", 2) + utf16("Serif");
    EXPECT_EQ(sorted(FontScanner::tokens(withPolishL)),
              (QStringList{QStringLiteral("Sans"), QStringLiteral("Serif")}));
}

TEST(FontScannerTokens, EmptyAndBinaryBuffersGiveNothing) {
    // An empty buffer and a single letter are both below the 4-character minimum.
    EXPECT_TRUE(FontScanner::tokens({}).isEmpty());
    EXPECT_TRUE(FontScanner::tokens("A").isEmpty());
    // (i * 37) % 31 only yields 0 to 30, which are all control bytes, so no run can start, whether
    // read as ASCII or as UTF-16 low bytes.
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 37) % 31)); // control bytes only
    EXPECT_TRUE(FontScanner::tokens(binary).isEmpty());
}

namespace {

// Distinct candidate words "Nm" + four letters.
QByteArray candidateWords(int first, int count) {
    // Index i becomes four base-26 letters, lowest digit first; i = 27 gives "Nmbbaa". The words
    // stay distinct for indices below 26^4 = 456976, and the "m" keeps them from being hex-only.
    QByteArray out;
    for (int i = first; i < first + count; ++i) {
        out += "Nm";
        for (int n = i, k = 0; k < 4; ++k, n /= 26)
            out += char('a' + n % 26);
        out += ' ';
    }
    return out;
}

} // namespace

TEST(FontScannerTokens, StopsAtTheBoundPerBuffer) {
    const int bound = int(FontScanner::mostTokensPerBuffer);
    // Exactly as many distinct words as the bound are all kept.
    EXPECT_EQ(FontScanner::tokens(candidateWords(0, bound)).size(), bound);

    // One more word than the bound is dropped, and a UTF-16 name behind it is not read any more.
    const QByteArray over = candidateWords(0, bound) + "Lastword\x01" + utf16("DejaVuSans");
    const QSet<QString> found = FontScanner::tokens(over);
    EXPECT_EQ(found.size(), bound);
    EXPECT_FALSE(found.contains(QStringLiteral("Lastword")));
    EXPECT_FALSE(found.contains(QStringLiteral("DejaVuSans")));

    // Duplicates do not count towards the bound.
    const QByteArray repeated = candidateWords(0, 10).repeated(3000) + "Lastword";
    EXPECT_EQ(FontScanner::tokens(repeated).size(), 11);
}

// ---- the font catalogue ----

TEST(FontScannerSystemLookup, FindsInstalledFontsByPostScriptName) {
    // candidate is the text asked for; the other three fields are what the catalogue must answer
    // with.
    struct Case {
        QString candidate;
        QString postScriptName;
        QString displayName;
        QString fileName;
    };
    // The LiberationMono case shows that the PostScript name and the file name can differ
    // (LiberationMono vs LiberationMono-Regular.ttf).
    const std::vector<Case> cases = {
        {QStringLiteral("DejaVuSans"), QStringLiteral("DejaVuSans"), QStringLiteral("DejaVu Sans"),
         QStringLiteral("DejaVuSans.ttf")},
        {QStringLiteral("DejaVuSerif-Bold"), QStringLiteral("DejaVuSerif-Bold"),
         QStringLiteral("DejaVu Serif Bold"), QStringLiteral("DejaVuSerif-Bold.ttf")},
        {QStringLiteral("LiberationSans-Bold"), QStringLiteral("LiberationSans-Bold"),
         QStringLiteral("Liberation Sans Bold"), QStringLiteral("LiberationSans-Bold.ttf")},
        // Another letter case: accepted, spelled as the catalogue spells it.
        {QStringLiteral("dejavusans-bold"), QStringLiteral("DejaVuSans-Bold"),
         QStringLiteral("DejaVu Sans Bold"), QStringLiteral("DejaVuSans-Bold.ttf")},
        {QStringLiteral("LIBERATIONMONO"), QStringLiteral("LiberationMono"),
         QStringLiteral("Liberation Mono"), QStringLiteral("LiberationMono-Regular.ttf")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate.toStdString());
        // ASSERT stops each case before the optional is dereferenced.
        const std::optional<Font> font = FontScanner::systemLookup(c.candidate);
        ASSERT_TRUE(font.has_value());
        EXPECT_EQ(font->postScriptName, c.postScriptName);
        EXPECT_EQ(font->displayName, c.displayName);
        ASSERT_TRUE(font->file.has_value());
        EXPECT_EQ(QFileInfo(*font->file).fileName(), c.fileName);
        // The file must be an absolute path to a file that exists, not a bare name.
        EXPECT_TRUE(QFileInfo(*font->file).isAbsolute());
        EXPECT_TRUE(QFileInfo::exists(*font->file));
    }
}

// Prefixes, extensions, display names with spaces, unknown names and the empty string must all
// give no answer.
TEST(FontScannerSystemLookup, NeverAnswersWithASubstitute) {
    // Near misses of installed names, and names of no font at all: fontconfig's matcher would answer
    // each of them with DejaVu or Liberation.
    for (const QString& name :
         {QStringLiteral("DejaVu"), QStringLiteral("DejaVuSans-Bol"), QStringLiteral("DejaVuSans-BoldX"),
          QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans Bold"),
          QStringLiteral("LiberationSans-"), QStringLiteral("QuillfenNoSuchFont-Bold"),
          QStringLiteral("Title"), QString()}) {
        // The name is printed with each failure, since the loop has no trace.
        EXPECT_FALSE(FontScanner::systemLookup(name).has_value()) << name.toStdString();
    }
    // Fonts that titles commonly name but that are not installed here; were one installed, it would have
    // to be that font itself.
    for (const QString& name : {QStringLiteral("ArialMT"), QStringLiteral("Helvetica"),
                                QStringLiteral("Montserrat-Black"), QStringLiteral("TimesNewRomanPSMT")}) {
        // These tests pass whether or not the font is installed; only a wrong font is an error.
        const std::optional<Font> font = FontScanner::systemLookup(name);
        if (font) {
            EXPECT_TRUE(PathUtil::equalsIgnoringCase(font->postScriptName, name)) << name.toStdString();
        }
    }
}

TEST(FontScannerFont, ComparedAndHashedFieldByField) {
    // The fields are postScriptName, displayName and file. These four values differ only in which
    // optionals are present or empty.
    const Font plain{QStringLiteral("DejaVuSans"), std::nullopt, std::nullopt};
    const Font named{QStringLiteral("DejaVuSans"), QStringLiteral("DejaVu Sans"), std::nullopt};
    const Font emptyName{QStringLiteral("DejaVuSans"), QString(), std::nullopt};
    const Font withFile{QStringLiteral("DejaVuSans"), std::nullopt, QString()};
    EXPECT_EQ(plain, (Font{QStringLiteral("DejaVuSans"), std::nullopt, std::nullopt}));
    EXPECT_NE(plain, named);
    EXPECT_NE(plain, emptyName); // absent is not the same as empty
    EXPECT_NE(emptyName, withFile);
    // Six insertions with two duplicates leave 4, so hashing agrees with equality, including
    // whether an optional is present.
    const QSet<Font> set{plain, named, emptyName, withFile, named, plain};
    EXPECT_EQ(set.size(), 4);
}

// ---- "Fonts used.txt" ----

TEST(FontScannerListText, WithoutFontsSaysSo) {
    // An empty list keeps the header and adds only the no-fonts line.
    EXPECT_EQ(
        FontScanner::listText({}, QStringLiteral("My Cut")),
        QStringLiteral("Fonts used in \"My Cut\"\n"
                       "Install these on the computer that opens the project so titles and graphics look the "
                       "same.\n"
                       "(Found automatically from titles, captions and Motion Graphics templates. Fonts "
                       "are not copied, because most font licences do not allow it.)\n"
                       "\n"
                       "No fonts were found in titles or graphics.\n"));
}

// The list is not sorted: ZetaSans stays first. A display name adds the PostScript name in
// parentheses, and a file adds an indented "on this computer" line.
TEST(FontScannerListText, OneEntryPerFontInTheGivenOrder) {
    const QList<Font> fonts = {
        {QStringLiteral("ZetaSans"), std::nullopt, std::nullopt},
        {QStringLiteral("DejaVuSans"), QStringLiteral("DejaVu Sans"),
         QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")},
        {QStringLiteral("Alpha-Bold"), QStringLiteral("Alpha Bold"), std::nullopt},
        {QStringLiteral("Beta"), std::nullopt, QStringLiteral("/f/Beta.otf")},
    };
    // Quotes in the title are written as they are, with no escaping.
    EXPECT_EQ(
        FontScanner::listText(fonts, QStringLiteral("Cut \"v2\"")),
        QStringLiteral("Fonts used in \"Cut \"v2\"\"\n"
                       "Install these on the computer that opens the project so titles and graphics look the "
                       "same.\n"
                       "(Found automatically from titles, captions and Motion Graphics templates. Fonts "
                       "are not copied, because most font licences do not allow it.)\n"
                       "\n"
                       "- ZetaSans\n"
                       "- DejaVu Sans (DejaVuSans)\n"
                       "    on this computer: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\n"
                       "- Alpha Bold (Alpha-Bold)\n"
                       "- Beta\n"
                       "    on this computer: /f/Beta.otf\n"));
}

// ---- templates ----

TEST(FontScannerTemplates, ReadsEveryMemberOfARealZip) {
    // The bracketed name with spaces also checks that the path reaches unzip unaltered. The 5000
    // zero bytes of thumb.png hold no runs.
    test::TempTree tree;
    const QString mogrt =
        makeZip(tree, QStringLiteral("Lower Third [v2].mogrt"),
                {{QStringLiteral("definition.json"), "{\"font\":\"DejaVuSans-Bold\"}"},
                 {QStringLiteral("project.aegraphic"), noise() + utf16("LiberationSerif-Italic")},
                 {QStringLiteral("thumb.png"), QByteArray(5000, '\0')}});
    const QSet<QString> found = FontScanner::mogrtTokens(mogrt);
    EXPECT_THAT(found, Contains(QStringLiteral("DejaVuSans-Bold")));
    EXPECT_THAT(found, Contains(QStringLiteral("LiberationSerif-Italic")));
    // "font" comes from the JSON key: four letters is long enough to keep.
    EXPECT_THAT(found, Contains(QStringLiteral("font")));
    // Names of members are not part of unzip -p's output.
    EXPECT_THAT(found, Not(Contains(QStringLiteral("definition"))));
}

TEST(FontScannerTemplates, WhatCannotBeUnpackedGivesNothing) {
    test::TempTree tree;
    const QString notZip =
        tree.write(QStringLiteral("plain.mogrt"), "DejaVuSans is named here, but in no zip");
    // Writing with no content leaves an empty file.
    const QString empty = tree.write(QStringLiteral("empty.mogrt"));
    const QString mogrt = makeZip(tree, QStringLiteral("t.mogrt"), {{QStringLiteral("a.txt"), "DejaVuSans"}});
    // Dropping the last 30 bytes cuts the archive's tail. Only the absence of an exception is
    // checked, not the result.
    QByteArray truncated = test::readAll(mogrt);
    truncated.chop(30);

    EXPECT_TRUE(FontScanner::mogrtTokens(notZip).isEmpty());
    EXPECT_TRUE(FontScanner::mogrtTokens(empty).isEmpty());
    EXPECT_TRUE(FontScanner::mogrtTokens(tree.at(QStringLiteral("missing.mogrt"))).isEmpty());
    // tree.path() is a directory, not a file.
    EXPECT_TRUE(FontScanner::mogrtTokens(tree.path()).isEmpty());
    EXPECT_NO_THROW(FontScanner::mogrtTokens(tree.write(QStringLiteral("cut.mogrt"), truncated)));

    // An unzip program that is missing, or a file that is no program, cannot be started.
    EXPECT_TRUE(FontScanner::mogrtTokens(mogrt, tree.at(QStringLiteral("no/unzip"))).isEmpty());
    EXPECT_TRUE(FontScanner::mogrtTokens(mogrt, notZip).isEmpty());
    // The same archive with the default program does give its word. This shows the empty results
    // above come from the program argument.
    EXPECT_EQ(FontScanner::mogrtTokens(mogrt), QSet<QString>{QStringLiteral("DejaVuSans")});
}

TEST(FontScannerTemplates, AnEncryptedTemplateGivesNothingAndNeverWaitsForAPassword) {
    test::TempTree tree;
    tree.write(QStringLiteral("members/a.txt"), "DejaVuSans");
    // "-P pw" encrypts the member, so unzip would need a password to extract it.
    QProcess zip;
    zip.setWorkingDirectory(tree.at(QStringLiteral("members")));
    zip.start(QStringLiteral("/usr/bin/zip"),
              {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("pw"),
               tree.at(QStringLiteral("enc.mogrt")), QStringLiteral("a.txt")});
    // ASSERT, because without the archive the checks below would prove nothing.
    ASSERT_TRUE(zip.waitForFinished(60000));
    EXPECT_TRUE(FontScanner::mogrtTokens(tree.at(QStringLiteral("enc.mogrt"))).isEmpty());

    // unzip asks for a password on the controlling terminal, so it must have none: a stand-in for unzip
    // reports whether it leads a session of its own.
    const QString probe = tree.write(
        QStringLiteral("probe"), "#!/bin/sh\n"
                                 "if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then echo OwnSession;"
                                 " else echo SharedSession; fi\n");
    // Sets the execute bit so the script can be started as a program.
    QFile::setPermissions(probe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(FontScanner::mogrtTokens(tree.at(QStringLiteral("enc.mogrt")), probe),
              QSet<QString>{QStringLiteral("OwnSession")});
}

TEST(FontScannerTemplates, APathBeginningWithAHyphenIsNotAnOption) {
    test::TempTree tree;
    makeZip(tree, QStringLiteral("t.mogrt"), {{QStringLiteral("a.txt"), "DejaVuSerif"}});
    // Read as an argument, "-l" is an unzip option. The scanner must still treat it as a file
    // name.
    QFile::rename(tree.at(QStringLiteral("t.mogrt")), tree.at(QStringLiteral("-l.mogrt")));
    const QString previous = QDir::currentPath();
    // A relative path keeps the leading hyphen at the start of the argument. The working directory
    // is restored before the check, so a failure does not leave it changed.
    ASSERT_TRUE(QDir::setCurrent(tree.path()));
    const QSet<QString> found = FontScanner::mogrtTokens(QStringLiteral("-l.mogrt"));
    QDir::setCurrent(previous);
    EXPECT_EQ(found, QSet<QString>{QStringLiteral("DejaVuSerif")});
}

TEST(FontScannerTemplates, ANameThatUnzipCouldReadAsAPatternNamesOnlyThatTemplate) {
    // Each template lies in a folder beside one that its name, read as a pattern, would match.
    const struct {
        const char* name;
        const char* sibling;
    } cases[] = {
        {"Lower Third [v2].mogrt", "Lower Third v.mogrt"},
        {"Title?.mogrt", "Title1.mogrt"},
        {"Title*.mogrt", "Title Other.mogrt"},
        {"-Open [A].mogrt", "-Open A.mogrt"},
    };
    // Every case gets its own folder, so siblings from other cases cannot match.
    test::TempTree tree;
    int folder = 0;
    for (const auto& c : cases) {
        const QString at = QStringLiteral("f%1/").arg(folder++);
        tree.mkdir(at);
        const QString mogrt =
            makeZip(tree, at + QString::fromUtf8(c.name), {{QStringLiteral("a.txt"), "DejaVuSerif"}});
        makeZip(tree, at + QString::fromUtf8(c.sibling), {{QStringLiteral("a.txt"), "LiberationMono"}});
        // Only the template's own word may appear; "LiberationMono" would mean the sibling was
        // read too.
        EXPECT_EQ(FontScanner::mogrtTokens(mogrt), QSet<QString>{QStringLiteral("DejaVuSerif")}) << c.name;
    }
    // A bracketed name of no file gives nothing.
    EXPECT_TRUE(FontScanner::mogrtTokens(tree.at(QStringLiteral("f0/Missing [v3].mogrt"))).isEmpty());
}

// The assertions rely on unzip -p writing the members back to back in archive order.
TEST(FontScannerTemplates, ScansOnlyTheFirst64MiBOfOutput) {
    test::TempTree tree;
    // Zero bytes hold no runs. The first name ends exactly at the limit, the second follows it at once.
    const QString mogrt =
        makeZip(tree, QStringLiteral("big.mogrt"),
                {{QStringLiteral("a.bin"), QByteArray(FontScanner::mostTemplateBytes - 14, '\0')},
                 {QStringLiteral("b.txt"), "DejaVuSansMono"},
                 {QStringLiteral("c.txt"), "LiberationMono"}});
    EXPECT_EQ(FontScanner::mogrtTokens(mogrt), QSet<QString>{QStringLiteral("DejaVuSansMono")});
}

// ---- whole projects ----

TEST(FontScannerFonts, GathersFontsFromBlocksElementsAndTemplates) {
    // Sources here: a base64 title, a FontName leaf, an entity-escaped fiFONTFamily leaf, and an
    // upper-case .MOGRT template. <Title> has no "font" in its name, so DejaVuSans-Oblique must
    // not be found.
    test::TempTree tree;
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<PremiereData Version=\"3\">\n" +
                           base64Element(titlePayload("LiberationSans-Bold")) +
                           "<TextStyle><FontName>DejaVuSerif</FontName><Size>12</Size></TextStyle>\n"
                           "<fiFONTFamily>LiberationMono &amp; DejaVuSansMono-Bold</fiFONTFamily>\n"
                           "<Title>DejaVuSans-Oblique</Title>\n"
                           "</PremiereData>\n";
    // The lower-case "dejavusans" comes back spelled as the catalogue spells it.
    const QString mogrt = makeZip(tree, QStringLiteral("Title.MOGRT"),
                                  {{QStringLiteral("definition.json"), "{\"fontName\":\"dejavusans\"}"}});
    // A ".mogrt.zip" name is not a template, so its word must not appear; neither must anything
    // from "/x/a.mov".
    const QString notTemplate =
        makeZip(tree, QStringLiteral("Title.mogrt.zip"), {{QStringLiteral("a.txt"), "LiberationSerif"}});

    const QList<Font> found =
        FontScanner::fonts(projectWith(xml), {mogrt, notTemplate, QStringLiteral("/x/a.mov")});
    // The result is sorted by name, one entry per font.
    EXPECT_EQ(names(found), (QStringList{QStringLiteral("DejaVuSans"), QStringLiteral("DejaVuSansMono-Bold"),
                                         QStringLiteral("DejaVuSerif"), QStringLiteral("LiberationMono"),
                                         QStringLiteral("LiberationSans-Bold")}));
    for (const Font& font : found) {
        EXPECT_TRUE(font.displayName.has_value()) << font.postScriptName.toStdString();
        EXPECT_TRUE(font.file && QFileInfo::exists(*font.file)) << font.postScriptName.toStdString();
    }
    // Checks that the listed path starts with "/", so it is absolute.
    EXPECT_THAT(FontScanner::listText(found, QStringLiteral("Cut")).toStdString(),
                testing::HasSubstr("- DejaVu Sans (DejaVuSans)\n    on this computer: /"));
}

// A large project's blocks are harvested on several threads and its candidates answered from one listing
// of the catalogue: the result is what asking the catalogue about each candidate gives, each block keeps
// its own bound, and names in the first and last of many blocks are found.
TEST(FontScannerFonts, ManyBlocksGiveWhatAskingForEachCandidateGives) {
    // One large document tests that the threaded, single-listing path gives the same result as
    // asking per candidate.
    QByteArray xml = "<?xml version=\"1.0\"?>\n<PremiereData Version=\"3\">\n";
    // Binary noise holding random short words, as real title data does.
    QByteArray noiseBytes(2000, Qt::Uninitialized);
    // The fixed seed and the well-known linear congruential step make the noise the same on every
    // run. The top byte of each state becomes one noise byte, and the state carries on across
    // calls, so each block gets different noise.
    quint32 state = 7;
    const auto fillNoise = [&] {
        for (char& byte : noiseBytes) {
            state = state * 1664525u + 1013904223u;
            byte = char(state >> 24);
        }
        return noiseBytes;
    };
    // The first of 803 blocks names a font in lower case; the result spells it as the catalogue
    // does.
    xml += base64Element(titlePayload("dejavusans-bold") + fillNoise());
    for (int i = 0; i < 800; ++i)
        xml += base64Element(fillNoise());
    // A block whose words run past the bound before it names a font: that name is never reached.
    QByteArray crowded;
    // Ten more distinct words than the bound. QByteArray::number(i, 26) gives digits 0-9 and a-p,
    // so i = 26 gives "10", and after the replacement the word is "Word1z".
    for (int i = 0; i < int(FontScanner::mostTokensPerBuffer) + 10; ++i)
        crowded += "Word" + QByteArray::number(i, 26).replace('0', 'z') + " ";
    xml += base64Element(crowded + "LiberationMono-Bold");
    // The last block is still found after the crowded one, so one block's bound does not stop the
    // others.
    xml += base64Element(titlePayload("LiberationSerif-Italic"));
    xml += "</PremiereData>\n";
    const ParsedProject project = projectWith(xml);

    const QList<Font> found = FontScanner::fonts(project, {});
    EXPECT_EQ(names(found),
              (QStringList{QStringLiteral("DejaVuSans-Bold"), QStringLiteral("LiberationSerif-Italic")}));
    // Passing systemLookup explicitly must give exactly what the default catalogue gives.
    EXPECT_EQ(found, FontScanner::fonts(project, {}, FontScanner::systemLookup));
}

TEST(FontScannerFonts, BlocksOf80CharactersOrFewerAreNotDecoded) {
    // base64 of "DejaVuSans" is 16 characters; whitespace counts towards the block's length.
    const QByteArray encoded = QByteArray("DejaVuSans").toBase64();
    // Guards the arithmetic below: 16 characters plus 64 newlines is 80, and plus 65 is 81.
    ASSERT_EQ(encoded.size(), 16);
    const auto block = [&](int spaces) {
        return "<P>\n<Blob Encoding=\"base64\">" + encoded + QByteArray(spaces, '\n') + "</Blob>\n</P>";
    };
    // An 80-character block is not decoded, so DejaVuSans is not found; at 81 characters it is.
    EXPECT_TRUE(FontScanner::fonts(projectWith(block(64)), {}).isEmpty());
    EXPECT_EQ(names(FontScanner::fonts(projectWith(block(65)), {})),
              QStringList{QStringLiteral("DejaVuSans")});
}

TEST(FontScannerFonts, BadBase64IsSkippedOrReadPastStrayCharacters) {
    // The 40 zero bytes on each side put the name well inside the block and take the encoding past
    // 80 characters.
    const QByteArray good = QByteArray(40, '\0') + utf16("DejaVuSerif-Italic") + QByteArray(40, '\0');
    QByteArray stray = good.toBase64();
    // "*", the two UTF-8 bytes and "*" are not base64 characters. They sit in the encoded zero
    // bytes, and the name is still found.
    stray.insert(20, "*\xc3\xa9*");
    // good is const, so it is copied before replace(), which works in place.
    QByteArray misplacedPadding = QByteArray(good).replace("DejaVuSerif-Italic", "LiberationSans").toBase64();
    // "==" in the middle of the data makes this block unreadable, so LiberationSans must not
    // appear.
    misplacedPadding.insert(8, "==");
    // Block C's 200 "@" hold no base64 characters at all. Block D has no end tag of its own before
    // </P>.
    const QByteArray xml = "<P>\n<A Encoding=\"base64\">" + stray + "</A>\n<B Encoding=\"base64\">" +
                           misplacedPadding + "</B>\n<C Encoding=\"base64\">" + QByteArray(200, '@') +
                           "</C>\n<D Encoding=\"base64\">" + good.toBase64() + "</P>";
    EXPECT_EQ(names(FontScanner::fonts(projectWith(xml), {})),
              QStringList{QStringLiteral("DejaVuSerif-Italic")});
}

TEST(FontScannerFonts, OneEntryPerFontFromAllSources) {
    test::TempTree tree;
    // The same font appears three ways: as a UTF-16 name in a block, in upper case in an element,
    // and twice in lower case in the same template.
    const QByteArray xml =
        "<P>" + base64Element(titlePayload("DejaVuSans-Bold")) + "<Font>DEJAVUSANS-BOLD</Font></P>";
    const QString mogrt =
        makeZip(tree, QStringLiteral("t.mogrt"), {{QStringLiteral("a"), "dejavusans-bold"}});
    // However often it is found, one font gives one entry, spelled as the catalogue spells it.
    const QList<Font> found = FontScanner::fonts(projectWith(xml), {mogrt, mogrt});
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().postScriptName, QStringLiteral("DejaVuSans-Bold"));
}

// Elements whose name holds "font" are found without listing every element of the document; what is
// asked of the catalogue is exactly the words of those elements among all the scanner lists.
TEST(FontScannerFonts, ReadsEveryLeafElementNamedForFontsAndNothingElse) {
    // Tricky cases: an element with attributes, a parent that is not a leaf, text outside font
    // elements, an unclosed element, and an end tag broken by a line break. Only the nine names in
    // the final set may be asked about.
    const QByteArray xml = "<FontFirst>AlphaOne</FontFirst>\n<P>\n"
                           "<TextStyle><FontName>BetaTwo</FontName><Size>GammaSize</Size></TextStyle>\n"
                           "<fiFONTFamily>DeltaFour &amp; EpsilonFive</fiFONTFamily>\n"
                           "<FontFontFont>ZetaSix</FontFontFont><x.font-name_1:a>EtaSeven</x.font-name_1:a>\n"
                           "<Font attr=\"1\">ThetaAttribute</Font>\n" // attributes: not a simple element
                           "<Fonts><Font>IotaInner</Font></Fonts>\n"  // the parent is no leaf, the child is
                           "<FontBox>KappaOuter<B>LambdaChild</B></FontBox>\n" // no leaf
                           "<Title>font MuValue fonts</Title><font>NuLower</font>\n"
                           "<FontName>XiUnclosed<Other>OmicronNext</Other>\n"
                           "<ArialFont>PiSeven</ArialFont\n>" // an end tag broken by a line break
                           "</P>\n<LastFont>RhoLast</LastFont>";
    QSet<QString> asked;
    // Answers nothing, so fonts() goes on asking and the set records every candidate.
    const FontScanner::Lookup catalogue = [&](const QString& name) -> std::optional<Font> {
        asked.insert(name);
        return std::nullopt;
    };
    FontScanner::fonts(projectWith(xml), {}, catalogue);

    QSet<QString> expected;
    // Builds the same expectation from XMLScanner's element listing, independently of the
    // hard-coded set below.
    for (const SimpleElement& element : XMLScanner(xml).simpleElements(std::nullopt, false))
        if (element.name.toLower().contains(QLatin1String("font")))
            expected.unite(FontScanner::tokens(element.value().toUtf8()));
    EXPECT_EQ(asked, expected);
    EXPECT_EQ(asked, (QSet<QString>{"AlphaOne", "BetaTwo", "DeltaFour", "EpsilonFive", "ZetaSix", "EtaSeven",
                                    "IotaInner", "NuLower", "RhoLast"}));
}

TEST(FontScannerFonts, AskTheGivenCatalogueAndSortCaseInsensitively) {
    // Mixed letter case in one element tests the case-insensitive sort.
    const QByteArray xml = "<P><FontList>gamma Alpha-Bold beta DejaVuSans zeta Delta</FontList></P>";
    QStringList asked;
    // Answers with the name as asked, except for the two names it rejects.
    const FontScanner::Lookup catalogue = [&](const QString& name) -> std::optional<Font> {
        asked.append(name);
        if (name == QLatin1String("DejaVuSans") || name == QLatin1String("zeta"))
            return std::nullopt;
        return Font{name, std::nullopt, std::nullopt};
    };
    const QList<Font> found = FontScanner::fonts(projectWith(xml), {}, catalogue);
    // Case-insensitive order puts "beta" before "Delta"; the two rejected names are left out.
    EXPECT_EQ(names(found), (QStringList{QStringLiteral("Alpha-Bold"), QStringLiteral("beta"),
                                         QStringLiteral("Delta"), QStringLiteral("gamma")}));
    // QStringList::sort is case-sensitive by default, so capitals sort first in the expected list.
    // Using a list rather than a set also shows that each candidate was asked about only once.
    asked.sort();
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Alpha-Bold"), QStringLiteral("DejaVuSans"),
                                  QStringLiteral("Delta"), QStringLiteral("beta"), QStringLiteral("gamma"),
                                  QStringLiteral("zeta")}));
}

TEST(FontScannerFonts, NothingToFindGivesTheNoFontsText) {
    test::TempTree tree;
    const QString notZip = tree.write(QStringLiteral("broken.mogrt"), "PK but not really");
    // Cases: empty XML, XML with only a media path, a base64 element with no end tag, and fonts
    // that are not installed. Each is paired with a template that is not a real zip.
    for (const QByteArray& xml : {QByteArray(), QByteArray("<P><Media><FilePath>/a.mov</FilePath>"),
                                  QByteArray("<P><X Encoding=\"base64\">") + QByteArray(500, 'Q'),
                                  QByteArray("<FontName>Helvetica-Bold ArialMT</FontName>")}) {
        const QList<Font> found = FontScanner::fonts(projectWith(xml), {notZip});
        EXPECT_TRUE(found.isEmpty()) << xml.toStdString();
        EXPECT_TRUE(FontScanner::listText(found, QStringLiteral("P"))
                        .endsWith(QStringLiteral(".)\n\nNo fonts were found in titles or graphics.\n")));
    }
}

// ---- real projects ----

namespace {

// Project files can be gzip-compressed; anything else is taken as plain XML.
QByteArray projectXml(const QString& path) {
    const QByteArray bytes = test::readAll(path);
    return Gzip::isGzip(bytes) ? Gzip::decompress(bytes) : bytes;
}

// The fonts each real project names in its titles, as they are stored there (UTF-16LE in base64 blocks).
const std::map<QString, QStringList>& namedFonts() {
    // Each project file name maps to the fonts its titles name.
    static const std::map<QString, QStringList> table = {
        {QStringLiteral("15-Eric-Weng-Demo.prproj"), {QStringLiteral("Montserrat-SemiBold")}},
        {QStringLiteral("21-Cheddargt-Untitled-2022-05-04.prproj"), {QStringLiteral("MinionPro-Bold")}},
        {QStringLiteral("33-lenikamaharjan-premier_pro.prproj"),
         {QStringLiteral("Montserrat-Black"), QStringLiteral("Arial-BoldMT"), QStringLiteral("ArialMT")}},
        {QStringLiteral("35-Adipsha-Untitled.prproj"), {QStringLiteral("Arial-BoldMT")}},
    };
    return table;
}

// Rewrites each base64 block of the project so that `from` (stored as UTF-16LE) reads `to`.
QByteArray renameFontInBlocks(const QByteArray& xml, const QString& from, const QString& to) {
    QByteArray out = xml;
    const QByteArray marker = "Encoding=\"base64\"";
    const QByteArray oldName = utf16(from.toLatin1().constData());
    const QByteArray newName = utf16(to.toLatin1().constData());
    // The search restarts one byte past the last marker. A rewrite only changes text after the
    // marker, so the next marker is still found.
    for (qsizetype at = out.indexOf(marker); at >= 0; at = out.indexOf(marker, at + 1)) {
        const qsizetype start = out.indexOf('>', at) + 1;
        const qsizetype end = out.indexOf('<', start);
        // indexOf returns -1 when '>' is missing, so start becomes 0; either case ends the scan.
        if (start <= 0 || end < 0)
            break;
        QByteArray payload = out.mid(start, end - start).trimmed();
        QByteArray decoded = QByteArray::fromBase64(payload);
        // Blocks without the name are left exactly as they were.
        if (!decoded.contains(oldName))
            continue;
        decoded.replace(oldName, newName);
        out.replace(start, end - start, decoded.toBase64() + "\n\t\t");
    }
    return out;
}

} // namespace

TEST(FontScannerRealProjects, TitlesGiveTheirFontsAsCandidates) {
    // Skips rather than fails when the real projects are not available.
    const auto folder = test::realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "no real project files here";
    for (const auto& [file, expected] : namedFonts()) {
        SCOPED_TRACE(file.toStdString());
        const ParsedProject project = projectWith(projectXml(*folder + QLatin1Char('/') + file));
        ASSERT_FALSE(project.xml.isEmpty());
        QSet<QString> asked;
        // Records every candidate and answers nothing, so all of them are asked about.
        FontScanner::fonts(project, {}, [&](const QString& name) {
            asked.insert(name);
            return std::nullopt;
        });
        for (const QString& name : expected)
            EXPECT_THAT(asked, Contains(name));
        // Object identifiers and hashes, which fill these files, are never asked about.
        static const QRegularExpression hexOnly(QStringLiteral("^[0-9A-Fa-f-]+$"));
        for (const QString& name : asked) {
            EXPECT_FALSE(hexOnly.match(name).hasMatch()) << name.toStdString();
            EXPECT_TRUE(name.size() >= 4 && name.size() <= 63) << name.toStdString();
        }

        // These fonts are not installed here. fontconfig would substitute Liberation or DejaVu for them,
        // and no substitute may reach the list: whatever is listed is a font the project names.
        for (const Font& font : FontScanner::fonts(project, {})) {
            EXPECT_TRUE(std::any_of(asked.cbegin(), asked.cend(), [&](const QString& name) {
                return PathUtil::equalsIgnoringCase(name, font.postScriptName);
            })) << font.postScriptName.toStdString();
            EXPECT_FALSE(font.postScriptName.startsWith(QLatin1String("DejaVu")) ||
                         font.postScriptName.startsWith(QLatin1String("Liberation")));
        }
    }
}

TEST(FontScannerRealProjects, InstalledFontsAreFoundWhereTheProjectsNameThem) {
    const auto folder = test::realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "no real project files here";
    // Index i of a project's names is mapped to installed[i]; no project in the table names more
    // than three fonts.
    const QStringList installed = {QStringLiteral("LiberationSans-Bold"), QStringLiteral("DejaVuSerif"),
                                   QStringLiteral("LiberationMono-Italic")};
    for (const auto& [file, named] : namedFonts()) {
        SCOPED_TRACE(file.toStdString());
        QByteArray xml = projectXml(*folder + QLatin1Char('/') + file);
        QStringList expected;
        for (qsizetype i = 0; i < named.size(); ++i) {
            xml = renameFontInBlocks(xml, named[i], installed[i]);
            expected.append(installed[i]);
        }
        // Sorted case-insensitively, the same way fonts() orders its result.
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return a.toLower() < b.toLower(); });
        const QList<Font> found = FontScanner::fonts(projectWith(xml), {});
        EXPECT_EQ(names(found), expected);
        for (const Font& font : found)
            EXPECT_TRUE(font.file && QFileInfo::exists(*font.file));
    }
}

TEST(FontScannerRealProjects, LegacyTitleFileAsTemplate) {
    const auto folder = test::realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "no real project files here";
    const QByteArray title = test::readAll(*folder + QStringLiteral("/39-hauk79-seongga-jamak.prtl"));
    // FF FE at the start is a UTF-16LE byte order mark.
    ASSERT_TRUE(title.startsWith("\xff\xfe")); // UTF-16LE with a byte order mark
    EXPECT_THAT(FontScanner::tokens(title), Contains(QStringLiteral("MalgunGothicBold")));

    // The same title inside a template, once as it is and once naming an installed font.
    test::TempTree tree;
    const QString asIs = makeZip(tree, QStringLiteral("asis.mogrt"), {{QStringLiteral("title.prtl"), title}});
    EXPECT_THAT(FontScanner::mogrtTokens(asIs), Contains(QStringLiteral("MalgunGothicBold")));
    // Empty XML, so only the template can contribute; its font is not installed, so the list stays
    // empty.
    EXPECT_TRUE(FontScanner::fonts(projectWith({}), {asIs}).isEmpty());

    // Only the UTF-16 bytes of the name are swapped; everything else in the title is kept.
    const QByteArray renamed = QByteArray(title).replace(utf16("MalgunGothicBold"), utf16("DejaVuSans-Bold"));
    const QString installed =
        makeZip(tree, QStringLiteral("installed.mogrt"), {{QStringLiteral("title.prtl"), renamed}});
    EXPECT_EQ(names(FontScanner::fonts(projectWith({}), {installed})),
              QStringList{QStringLiteral("DejaVuSans-Bold")});
}
