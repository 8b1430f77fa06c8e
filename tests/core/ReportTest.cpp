/*
 * Checks how ProjectReport turns its fields into plain text, with the locale pinned so that
 * numbers and dates come out exactly. The rendered text is a fixed sequence: the project name, a
 * dash rule, the status line and the project path. Optional archive and zip lines follow, then the
 * files line, the relinked count and the upload lines. After those come any non-empty sections,
 * each after an empty line, with its count and "  - " items. Several tests pick lines by position
 * (status at 2, files at 4, upload from 6 when no archive or zip is set), so a new line in that
 * head shifts them. The file also covers statusText, hasWarnings, combinedText with its dated
 * header, and how ArchiveVerifier::Problem compares and hashes.
 */
#include "Report.h"
#include "TestSupport.h"

#include <QLocale>
#include <QSet>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

// Reads a literal as UTF-8, so the curly quotes, combining accents, emoji and CJK text below reach
// ProjectReport as the intended characters.
QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The report's lines, without the empty piece after the final "\n" (which the check demands first).
QStringList linesOf(const QString& text) {
    // A missing final newline is reported but does not stop the test; in that case removeLast
    // drops the last real line instead.
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n'))) << text.toStdString();
    QStringList lines = text.split(QLatin1Char('\n'));
    lines.removeLast();
    return lines;
}

// Sizes and dates follow the user's locale; the tests pin one so the expected texts are exact.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Restores the system locale so that the pinned one cannot leak into tests run afterwards.
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // A report with no fields set; its name has 4 characters, so its rule is the minimum of 8
    // dashes.
    static ProjectReport plain() { return ProjectReport(u("Spot"), u("/Volumes/Work/Spot/Spot.prproj")); }
};

// Two reports built from the same name and path still get different ids, and the start time is
// taken during construction, between before and after.
TEST_F(ReportTest, StartsEmptyWithItsOwnIdentityAndStartTime) {
    const QDateTime before = QDateTime::currentDateTime();
    const ProjectReport a(u("Ad 30s"), u("/p/Ad.prproj"));
    const ProjectReport b(u("Ad 30s"), u("/p/Ad.prproj"));
    const QDateTime after = QDateTime::currentDateTime();

    EXPECT_FALSE(a.id.isNull());
    EXPECT_NE(a.id, b.id);
    EXPECT_GE(a.started, before);
    EXPECT_LE(a.started, after);
    EXPECT_EQ(a.projectName, u("Ad 30s"));
    EXPECT_EQ(a.projectPath, u("/p/Ad.prproj"));
    EXPECT_EQ(a.status, ProjectReport::Status::done);
    EXPECT_FALSE(a.archivePath || a.zipPath || a.error || a.uploadMessage || a.driveLink || a.finished);
    EXPECT_EQ(a.fileCount, 0);
    EXPECT_EQ(a.totalBytes, 0);
    EXPECT_EQ(a.relinked, 0);
    EXPECT_FALSE(a.uploadRequested || a.uploaded || a.uploadVerified);
    EXPECT_TRUE(a.proxies.isEmpty() && a.linkedFiles.isEmpty() && a.missing.isEmpty() &&
                a.oversize.isEmpty() && a.offline.isEmpty() && a.notes.isEmpty() && a.fonts.isEmpty());
}

TEST_F(ReportTest, StatusWords) {
    // statusText gives the enum word, unlike the phrasing that the Status line of text() uses.
    const std::pair<ProjectReport::Status, const char*> cases[] = {
        {ProjectReport::Status::done, "done"},
        {ProjectReport::Status::doneWithWarnings, "doneWithWarnings"},
        {ProjectReport::Status::failed, "failed"},
        {ProjectReport::Status::cancelled, "cancelled"},
    };
    for (const auto& [status, word] : cases)
        EXPECT_EQ(ProjectReport::statusText(status), u(word));
}

// Setting every field at once pins the full order. The 11 characters of "Harbour Doc" give 11
// dashes, and 1,234,567 bytes show as 1.23 MB in decimal units.
TEST_F(ReportTest, FullReportLineByLine) {
    ProjectReport r(u("Harbour Doc"), u("/Volumes/Work/Harbour/Harbour Doc.prproj"));
    r.status = ProjectReport::Status::doneWithWarnings;
    r.archivePath = u("/Volumes/Archive/Harbour Doc");
    r.zipPath = u("/Volumes/Archive/Harbour Doc.zip");
    r.fileCount = 42;
    r.totalBytes = 1'234'567;
    r.relinked = 40;
    r.uploadRequested = true;
    r.uploaded = true;
    r.uploadVerified = true;
    r.uploadMessage = u("All 42 files match");
    r.driveLink = u("https://drive.google.com/drive/folders/abc123");
    r.missing = {u("/Volumes/Gone/A.mov"), u("D:\\Footage\\B.mxf")};
    r.oversize = {u("C001.braw (12.00 GB)")};
    r.changedWhileCopying = {u("/Volumes/Work/Harbour/Mix.wav")};
    // Problems are built as name, path, reason but printed as "name: reason [path]".
    r.offline = {{u("A001.mov"), u("Media/A001.mov"), u("File not in the archive")},
                 {u("Title card"), u("/Users/x/card.png"), u("Points outside the archive")}};
    r.proxies = {u("Media/Proxies/A001_Proxy.mov")};
    r.linkedFiles = {u("Media/Graphics/Lower third.mogrt"), u("Media/Graphics/Logo.psd")};
    r.fonts = {u("Liberation Sans (LiberationSans)")};
    r.notes = {u("card.png: Non-media file")};

    const QStringList expected = {
        u("Harbour Doc"),
        u("-----------"),
        u("Status: Done, with things to check"),
        u("Project: /Volumes/Work/Harbour/Harbour Doc.prproj"),
        u("Archive: /Volumes/Archive/Harbour Doc"),
        u("Zip: /Volumes/Archive/Harbour Doc.zip"),
        u("Files: 42, 1.23 MB"),
        u("Media paths pointed at the archive: 40"),
        u("Uploaded to Google Drive: yes (checked: sizes and checksums match)"),
        u("Upload: All 42 files match"),
        u("Drive folder: https://drive.google.com/drive/folders/abc123"),
        u(""),
        u("Missing media (not found on this computer, stays offline) (2):"),
        u("  - /Volumes/Gone/A.mov"),
        u("  - D:\\Footage\\B.mxf"),
        u(""),
        u("Left out because of the size limit (1):"),
        u("  - C001.braw (12.00 GB)"),
        u(""),
        u("Would come up offline in the archive (2):"),
        u("  - A001.mov: File not in the archive [Media/A001.mov]"),
        u("  - Title card: Points outside the archive [/Users/x/card.png]"),
        u(""),
        u("Changed while being copied (archive again once they no longer change) (1):"),
        u("  - /Volumes/Work/Harbour/Mix.wav"),
        u(""),
        u("Proxies included (1):"),
        u("  - Media/Proxies/A001_Proxy.mov"),
        u(""),
        u("Linked After Effects, Photoshop and template files (2):"),
        u("  - Media/Graphics/Lower third.mogrt"),
        u("  - Media/Graphics/Logo.psd"),
        u(""),
        u("Fonts used (install on the editing computer) (1):"),
        u("  - Liberation Sans (LiberationSans)"),
        u(""),
        u("Notes (1):"),
        u("  - card.png: Non-media file"),
    };
    EXPECT_EQ(linesOf(r.text()), expected);
}

// With no archive, zip or list set, the report is seven lines with no empty line anywhere; the
// error follows "Failed: " and zero bytes read "0 bytes".
TEST_F(ReportTest, ProjectThatFailedBeforeCopying) {
    ProjectReport r = plain();
    r.status = ProjectReport::Status::failed;
    r.error = u("Not enough free space on “Archive”");
    EXPECT_EQ(r.text(), u("Spot\n"
                          "--------\n"
                          "Status: Failed: Not enough free space on “Archive”\n"
                          "Project: /Volumes/Work/Spot/Spot.prproj\n"
                          "Files: 0, 0 bytes\n"
                          "Media paths pointed at the archive: 0\n"
                          "Uploaded to Google Drive: not requested\n"));
}

TEST_F(ReportTest, StatusLine) {
    struct Case {
        ProjectReport::Status status;
        std::optional<QString> error;
        const char* line;
    };
    // The error is printed only for failed. An empty but set error still gets the colon and space,
    // so the presence of the optional decides, not its content; done and cancelled ignore the
    // error.
    const Case cases[] = {
        {ProjectReport::Status::done, std::nullopt, "Status: Done"},
        {ProjectReport::Status::done, u("ignored"), "Status: Done"},
        {ProjectReport::Status::doneWithWarnings, std::nullopt, "Status: Done, with things to check"},
        {ProjectReport::Status::failed, std::nullopt, "Status: Failed"},
        {ProjectReport::Status::failed, u(""), "Status: Failed: "},
        {ProjectReport::Status::failed, u("Disk full"), "Status: Failed: Disk full"},
        {ProjectReport::Status::cancelled, u("Cancelled"), "Status: Cancelled"},
    };
    for (const Case& c : cases) {
        ProjectReport r = plain();
        r.status = c.status;
        r.error = c.error;
        // value(2) gives an empty string if the report has fewer lines, so a short report shows up
        // as a plain mismatch rather than a crash.
        EXPECT_EQ(linesOf(r.text()).value(2), u(c.line)) << c.line;
    }
}

// The rule under the name counts what a reader sees as characters, not UTF-16 code units or code points.
TEST_F(ReportTest, RuleMatchesPerceivedLengthButIsAtLeastEight) {
    // Counted examples: the accented résumé name is 18 code units but 16 characters, and nine
    // thumbs-up with a skin tone count as 9. Two flags, each a pair of regional indicators, plus "
    // Coproduction" make 2 + 13 = 15. Names under 8 characters still get 8 dashes.
    const std::pair<const char*, int> cases[] = {
        {"", 8},
        {"Ads", 8},
        {"12345678", 8},
        {"Twenty characters!!!", 20},
        // Five letters, each an "e" with a combining acute accent: ten code units, five characters.
        {"e\u0301e\u0301e\u0301e\u0301e\u0301", 8},
        {"Re\u0301sume\u0301 final cut", 16},
        // A family emoji joined with zero-width joiners is one character of eight code units.
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 family trip", 13},
        {"\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D"
         "\U0001F3FD"
         "\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD\U0001F44D\U0001F3FD",
         9},
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7 Coproduction", 15},
        {"東京ドキュメンタリー編集版", 13},
    };
    for (const auto& [name, dashes] : cases) {
        ProjectReport r(u(name), u("/p/x.prproj"));
        const QStringList lines = linesOf(r.text());
        EXPECT_EQ(lines.value(0), u(name));
        EXPECT_EQ(lines.value(1), QString(dashes, QLatin1Char('-'))) << name;
    }
}

// Sizes are in decimal units (1 kB = 1,000 bytes) and written the way the user's locale writes numbers.
TEST_F(ReportTest, SizesInDecimalUnits) {
    // 1 takes the singular "byte" and 999 stays in bytes. From 1,000 on, the value is divided by
    // powers of 1,000 and shown with two decimals; the last two sizes need qint64.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {2, "2 bytes"},
        {999, "999 bytes"},
        {1'000, "1.00 kB"},
        {1'500, "1.50 kB"},
        {1'234'567, "1.23 MB"},
        {5'000'000'000, "5.00 GB"},
        {2'500'000'000'000, "2.50 TB"},
    };
    for (const auto& [bytes, size] : cases) {
        ProjectReport r = plain();
        r.fileCount = 3;
        r.totalBytes = bytes;
        EXPECT_EQ(linesOf(r.text()).value(4), u("Files: 3, ") + u(size)) << bytes;
    }

    // Under German, the size uses a decimal comma, while the file count 1234 is expected with no
    // group separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ProjectReport r = plain();
    r.fileCount = 1'234;
    r.totalBytes = 1'234'567;
    EXPECT_EQ(linesOf(r.text()).value(4), u("Files: 1234, 1,23 MB"));
}

// "not requested" hides the message and link even when they are set, and "no" ignores the verified
// flag. "yes" adds whether the check passed. The Upload line follows when a message is set, and
// the Drive folder line appears in the uploaded cases that set a link.
TEST_F(ReportTest, UploadLines) {
    struct Case {
        const char* name;
        bool requested, uploaded, verified;
        std::optional<QString> message, link;
        QStringList lines;
    };
    const QString link = u("https://drive.google.com/drive/folders/F1");
    const Case cases[] = {
        {"not requested hides message and link",
         false,
         true,
         true,
         u("All files match"),
         link,
         {u("Uploaded to Google Drive: not requested")}},
        {"not uploaded, even if marked verified",
         true,
         false,
         true,
         std::nullopt,
         std::nullopt,
         {u("Uploaded to Google Drive: no")}},
        {"not uploaded with reason",
         true,
         false,
         false,
         u("No Drive folder chosen"),
         std::nullopt,
         {u("Uploaded to Google Drive: no"), u("Upload: No Drive folder chosen")}},
        {"uploaded and checked",
         true,
         true,
         true,
         u("All files match"),
         link,
         {u("Uploaded to Google Drive: yes (checked: sizes and checksums match)"),
          u("Upload: All files match"), u("Drive folder: ") + link}},
        {"uploaded, check failed, link only",
         true,
         true,
         false,
         std::nullopt,
         link,
         {u("Uploaded to Google Drive: yes (check FAILED)"), u("Drive folder: ") + link}},
    };
    for (const Case& c : cases) {
        ProjectReport r = plain();
        r.uploadRequested = c.requested;
        r.uploaded = c.uploaded;
        r.uploadVerified = c.verified;
        r.uploadMessage = c.message;
        r.driveLink = c.link;
        // With every list empty, the upload lines close the report.
        EXPECT_EQ(linesOf(r.text()).mid(6), c.lines) << c.name;
    }
}

// Archive and zip lines sit right after the project line and appear only when set; the full report
// shows archive before zip when both are set.
TEST_F(ReportTest, OptionalPathLinesAppearOnlyWhenSet) {
    ProjectReport r = plain();
    r.zipPath = u("/out/Spot.zip");
    EXPECT_EQ(linesOf(r.text()).mid(3, 2),
              (QStringList{u("Project: /Volumes/Work/Spot/Spot.prproj"), u("Zip: /out/Spot.zip")}));
    r.zipPath.reset();
    r.archivePath = u("/out/Spot");
    EXPECT_EQ(linesOf(r.text()).mid(3, 2),
              (QStringList{u("Project: /Volumes/Work/Spot/Spot.prproj"), u("Archive: /out/Spot")}));
}

// Sections come out in their fixed order, proxies before notes, not in the order they were filled;
// each empty section is left out.
TEST_F(ReportTest, SectionsKeepTheirOrderWhateverIsFilled) {
    ProjectReport r = plain();
    r.notes = {u("n1")};
    r.proxies = {u("p1"), u("p2"), u("p3")};
    EXPECT_TRUE(r.text().endsWith(u("Uploaded to Google Drive: not requested\n"
                                    "\n"
                                    "Proxies included (3):\n"
                                    "  - p1\n"
                                    "  - p2\n"
                                    "  - p3\n"
                                    "\n"
                                    "Notes (1):\n"
                                    "  - n1\n")))
        << r.text().toStdString();
}

// hasWarnings is true when missing, oversize, changed-while-copying or offline entries exist, or
// when a requested upload is not both made and verified. Status, error and the informational lists
// do not count, and upload flags without a request are ignored.
TEST_F(ReportTest, HasWarningsReadsTheFieldsOnly) {
    struct Case {
        const char* name;
        std::function<void(ProjectReport&)> change;
        bool warns;
    };
    const Case cases[] = {
        {"fresh", [](ProjectReport&) {}, false},
        {"done with missing media",
         [](ProjectReport& r) {
             r.status = ProjectReport::Status::done;
             r.missing = {u("/a.mov")};
         },
         true},
        {"oversize", [](ProjectReport& r) { r.oversize = {u("big.mov")}; }, true},
        {"changed while copied", [](ProjectReport& r) { r.changedWhileCopying = {u("/a.wav")}; }, true},
        {"offline",
         [](ProjectReport& r) {
             r.offline = {{u("a"), u("b"), u("c")}};
         },
         true},
        {"failed with empty lists",
         [](ProjectReport& r) {
             r.status = ProjectReport::Status::failed;
             r.error = u("boom");
         },
         false},
        {"status alone says warnings",
         [](ProjectReport& r) { r.status = ProjectReport::Status::doneWithWarnings; }, false},
        {"only informational lists",
         [](ProjectReport& r) {
             r.notes = {u("n")};
             r.fonts = {u("f")};
             r.proxies = {u("p")};
             r.linkedFiles = {u("l")};
         },
         false},
        {"upload requested but not made",
         [](ProjectReport& r) {
             // Requested but not uploaded still warns, even with the verified flag set.
             r.uploadRequested = true;
             r.uploadVerified = true;
         },
         true},
        {"uploaded but not verified",
         [](ProjectReport& r) {
             r.uploadRequested = true;
             r.uploaded = true;
         },
         true},
        {"uploaded and verified",
         [](ProjectReport& r) {
             r.uploadRequested = true;
             r.uploaded = true;
             r.uploadVerified = true;
         },
         false},
        {"upload flags without a request", [](ProjectReport& r) { r.uploaded = true; }, false},
    };
    for (const Case& c : cases) {
        ProjectReport r = plain();
        c.change(r);
        EXPECT_EQ(r.hasWarnings(), c.warns) << c.name;
    }
}

// The header carries the time of writing; the call may straddle a minute, so either side is accepted.
QString headerAt(const QDateTime& time) {
    // Uses the locale pinned by the fixture, long date then short time, and ends with an empty
    // line before the first report.
    const QLocale locale;
    return u("Quillfen report, ") + locale.toString(time.date(), QLocale::LongFormat) + u(" ") +
           locale.toString(time.time(), QLocale::ShortFormat) + u("\n\n");
}

TEST_F(ReportTest, CombinedTextOfNoReportsIsTheHeaderAlone) {
    const QDateTime before = QDateTime::currentDateTime();
    // With no reports, the text is the header and its empty line alone.
    const QString text = ProjectReport::combinedText({});
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(text == headerAt(before) || text == headerAt(after)) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u("Quillfen report, ")));
    // The long date format must carry the year taken just before the call.
    EXPECT_TRUE(text.contains(QString::number(before.date().year())));
}

TEST_F(ReportTest, CombinedTextSeparatesReportsWithOneEmptyLine) {
    ProjectReport first = plain();
    first.fileCount = 2;
    first.totalBytes = 2'000;
    ProjectReport second(u("Trailer"), u("/p/Trailer.prproj"));
    second.status = ProjectReport::Status::cancelled;

    const QDateTime before = QDateTime::currentDateTime();
    // Reports are joined by exactly one empty line, and the last one ends with a single newline;
    // 2,000 bytes show as 2.00 kB.
    const QString text = ProjectReport::combinedText({first, second});
    const QDateTime after = QDateTime::currentDateTime();

    const QString body = u("Spot\n"
                           "--------\n"
                           "Status: Done\n"
                           "Project: /Volumes/Work/Spot/Spot.prproj\n"
                           "Files: 2, 2.00 kB\n"
                           "Media paths pointed at the archive: 0\n"
                           "Uploaded to Google Drive: not requested\n"
                           "\n"
                           "Trailer\n"
                           "--------\n"
                           "Status: Cancelled\n"
                           "Project: /p/Trailer.prproj\n"
                           "Files: 0, 0 bytes\n"
                           "Media paths pointed at the archive: 0\n"
                           "Uploaded to Google Drive: not requested\n");
    EXPECT_TRUE(text == headerAt(before) + body || text == headerAt(after) + body) << text.toStdString();
}

// Equality and hash use all three fields in order: swapping name and path gives a different
// Problem, and a and sameAsA collapse, so the set holds 3.
TEST(ArchiveVerifierProblem, ComparesAndHashesFieldByField) {
    using ArchiveVerifier::Problem;
    const Problem a{u("A001.mov"), u("Media/A001.mov"), u("File not in the archive")};
    const Problem sameAsA{u("A001.mov"), u("Media/A001.mov"), u("File not in the archive")};
    const Problem otherReason{u("A001.mov"), u("Media/A001.mov"), u("Points outside the archive")};
    const Problem swapped{u("Media/A001.mov"), u("A001.mov"), u("File not in the archive")};

    EXPECT_EQ(a, sameAsA);
    EXPECT_EQ(qHash(a), qHash(sameAsA));
    EXPECT_NE(a, otherReason);
    EXPECT_NE(a, swapped);
    EXPECT_EQ((QSet<Problem>{a, sameAsA, otherReason, swapped}).size(), 3);
}

} // namespace
