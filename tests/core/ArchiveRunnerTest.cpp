// The archive runner end to end, with the real parts: projects built from real files in temporary
// folders, the real copier, rewriter, verifier and font catalogue, the real zip and unzip, and the real
// engine against a local alias remote standing in for Drive. Only a failing engine is played by a script.
#include "ArchiveRunner.h"
#include "FileCopier.h"
#include "Gzip.h"
#include "Paths.h"
#include "ProjectFixtures.h"
#include "ProjectGroups.h"
#include "ProjectParser.h"
#include "ProjectRewriter.h"
#include "SmallVolume.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>

using namespace quillfen;
using quillfen::test::logLines;
using quillfen::test::mediaBlock;
using quillfen::test::projectXml;
using quillfen::test::realEngine;
using quillfen::test::SmallVolume;

namespace {

using Step = RunProgress::Step;

// ---- Building projects ----

QByteArray bytes(int size, char fill) {
    // Media content is only a size and a fill byte, so a copy can be compared with bytes(size,
    // fill) directly.
    return QByteArray(size, fill);
}

// Lists every file below the folder, hidden ones included and folders left out, as sorted paths
// relative to it; mid(size + 1) drops the folder and its slash. Tests compare whole archive trees
// with it, so a stray file such as a leftover ".partial" shows up.
QStringList filesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(folder.size() + 1));
    files.sort();
    return files;
}

// Returns only the tool's standard output. It stops waiting after 30 seconds and reports no error,
// so a failed run shows up as output the assertions do not expect.
QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// One call of the runner's step handler, with the moment it arrived; the chunked-copy test
// measures the gaps between these moments.
struct StepReport {
    Step step;
    double fraction;
    std::optional<QString> detail;
    std::chrono::steady_clock::time_point at;
};

// Collects step reports; the upload's come from the engine's reader thread.
struct StepRecorder {
    // Taken for every report, so appends from the engine's thread and from the test thread never
    // interleave.
    std::mutex lock;
    QList<StepReport> reports;
    // Runs for each report while the lock is held, at the moment the runner reports. Tests use it
    // to cancel, delete a source, change a file or fill the disk at an exact step. It must not
    // call the handler again, since std::mutex is not recursive.
    std::function<void(const StepReport&)> also;

    // The handler captures this, so the recorder must outlive the archive call it is given to.
    ArchiveRunner::StepHandler handler() {
        return [this](Step step, double fraction, const std::optional<QString>& detail) {
            std::lock_guard guard(lock);
            reports.append({step, fraction, detail, std::chrono::steady_clock::now()});
            if (also)
                also(reports.last());
        };
    }
    // Collapses runs of the same step into one entry, giving the order the steps came in. It reads
    // reports without the lock, so it is called only after the run has returned.
    QList<Step> steps() {
        QList<Step> result;
        for (const StepReport& r : reports)
            if (result.isEmpty() || result.last() != r.step)
                result.append(r.step);
        return result;
    }
};

// Each test builds its projects in the temporary tree and hands the shared log and cancel flag to
// the runners it makes.
class ArchiveRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The C locale makes formattedDataSize give texts such as "20.00 kB" and "6.90 kB", as
        // written in the expected lines.
        QLocale::setDefault(QLocale::c());
        // Keep the engine and Qt out of the user's own folders.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"}) {
            // Each variable's old value is kept for TearDown before it is pointed at a fresh
            // folder in the tree.
            m_saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(tree.mkdir(QStringLiteral("env/") + name)));
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
    }

    // A project "Job" with a video, a sound, a still, a three-frame image sequence, a proxy, a Photoshop
    // file, a missing clip, a clip over a 20 kB size limit and a title set in an installed font.
    QString buildJob(const QString& folder = QStringLiteral("src/Job"), bool gzip = true) {
        // drone.mov, at 30000 bytes, is the clip over the 20000-byte limit options() sets by
        // default. The /Volumes/Gone path never exists, so B007 is the missing clip. Only
        // shot_0001.dpx is referenced; the other two frames join through the sequence. m1 also
        // carries Title and ActualMediaFilePath, m3 is marked Infinite and m5 IsProxy. The project
        // is written gzipped unless asked otherwise.
        const QString f = folder + QLatin1Char('/');
        tree.write(f + "Footage/A001.mov", bytes(3000, 'v'));
        tree.write(f + "Footage/interview.wav", bytes(2000, 'a'));
        tree.write(f + "Stills/logo.png", bytes(500, 'i'));
        tree.write(f + "Renders/shot_0001.dpx", bytes(100, '1'));
        tree.write(f + "Renders/shot_0002.dpx", bytes(100, '2'));
        tree.write(f + "Renders/shot_0003.dpx", bytes(100, '3'));
        tree.write(f + "Proxies/A001_Proxy.mov", bytes(400, 'p'));
        tree.write(f + "Graphics/lower third.psd", bytes(700, 's'));
        tree.write(f + "Footage/drone.mov", bytes(30000, 'd'));
        // Absolute paths in the tree as UTF-8, the form written into the media blocks.
        const auto path = [&](const QString& relative) { return tree.at(f + relative).toUtf8(); };
        const QByteArray body =
            mediaBlock("m1", {{"Title", "A001.mov"},
                              {"ActualMediaFilePath", path("Footage/A001.mov")},
                              {"FilePath", path("Footage/A001.mov")}}) +
            mediaBlock("m2", {{"FilePath", path("Footage/interview.wav")}}) +
            mediaBlock("m3", {{"FilePath", path("Stills/logo.png")}, {"Infinite", "true"}}) +
            mediaBlock("m4", {{"FilePath", path("Renders/shot_0001.dpx")}}) +
            mediaBlock("m5", {{"FilePath", path("Proxies/A001_Proxy.mov")}, {"IsProxy", "true"}}) +
            mediaBlock("m6", {{"FilePath", path("Graphics/lower third.psd")}}) +
            mediaBlock("m7", {{"FilePath", "/Volumes/Gone/Cards/B007.mov"}}) +
            mediaBlock("m8", {{"FilePath", path("Footage/drone.mov")}}) +
            "\t<TextLayer><FontName>DejaVuSans</FontName></TextLayer>\n";
        const QString project = tree.at(f + "Job.prproj");
        const QByteArray xml = projectXml(body, project);
        tree.write(f + "Job.prproj", gzip ? Gzip::compress(xml, 6) : xml);
        return project;
    }

    // Proxies are always included. The limit defaults to 20000 bytes, which puts drone.mov over
    // it, and std::nullopt removes the limit.
    ArchiveOptions options(bool zip, std::optional<qint64> limit = 20000) const {
        ArchiveOptions result;
        result.maxFileBytes = limit;
        result.zip = zip;
        result.includeProxies = true;
        return result;
    }

    // The engine against a local folder standing in for Drive.
    std::shared_ptr<DriveEngine> aliasEngine() {
        // An empty engine path means none was found. Callers that need the engine skip the test;
        // others pass the null engine on, and the runner then works without one.
        const QString engine = realEngine();
        if (engine.isEmpty())
            return nullptr;
        // The alias remote's root is this folder, so whatever an upload sends can be read back
        // from drive.
        drive = tree.mkdir("drive");
        const QString config =
            tree.write("conf/engine.conf",
                       "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() + "\n# refresh_token\n");
        return std::make_shared<DriveEngine>(engine, config, log);
    }

    // A script that speaks the engine's output for what Google's side would do: a copy that fails, a check
    // that finds a difference, or a copy that goes on until it is stopped.
    std::shared_ptr<DriveEngine> scriptedEngine(const QByteArray& mode) {
        // The script reads the mode file on every call, so one script serves all three modes. It
        // switches on its first argument, the engine command, and any other command or mode exits
        // 0 with no output.
        tree.write("fake/mode", mode);
        const QString script = tree.write("fake/rclone", R"sh(#!/bin/sh
here=$(dirname "$0")
case "$1:$(cat "$here/mode")" in
copy:copy-fails)
    echo '{"level":"error","msg":"Failed to copy: googleapi: Error 403: The user'"'"'s Drive storage quota has been exceeded., storageQuotaExceeded","source":"slog/logger.go:256"}' >&2
    exit 7 ;;
copy:copy-hangs)
    echo '{"level":"notice","msg":"","stats":{"bytes":100,"totalBytes":400,"speed":10}}' >&2
    exec sleep 30 ;;
check:check-fails)
    echo '{"level":"error","msg":"1 differences found","source":"operations/check.go:287"}' >&2
    exit 1 ;;
esac
exit 0
)sh");
        ::chmod(QFile::encodeName(script).constData(), 0755);
        const QString config =
            tree.write("fake/engine.conf", "[quillfen]\ntype = drive\ntoken = {\"refresh_token\":\"r\"}\n");
        return std::make_shared<DriveEngine>(script, config, log);
    }

    // The cancel flag is shared by every archive call in a test, so once cancelled it stays set; a
    // test that archives again after a stop makes a flag of its own.
    test::TempTree tree;
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    // Set by aliasEngine to the remote's folder; empty until then.
    QString drive;

private:
    // Names and earlier values of the variables SetUp replaced.
    QList<std::pair<const char*, QByteArray>> m_saved;
};

// ---- One project, end to end ----

TEST_F(ArchiveRunnerTest, ArchivesZipsAndUploadsAProjectThatResolvesAfterMoving) {
    const QString project = buildJob();
    const auto engine = aliasEngine();
    if (!engine)
        GTEST_SKIP() << "rclone is not installed";
    ArchiveRunner runner(log, engine);
    const QString out = tree.at("out");
    // RunSettings takes the output folder, the archive options, whether to upload, and the Drive
    // folder to upload into.
    const RunSettings settings(out, options(true), true, QStringLiteral("DriveParent"));

    StepRecorder steps;
    // The name passed here becomes both the archive folder's name and the "[Job]" prefix of the
    // log lines.
    const ProjectReport report = runner.archive(project, "Job", settings, cancel, steps.handler());
    const QString root = out + "/Job";

    // The returned report.
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
    EXPECT_EQ(report.error, std::nullopt);
    EXPECT_EQ(report.projectName, "Job");
    EXPECT_EQ(report.projectPath, project);
    EXPECT_EQ(report.archivePath, root);
    EXPECT_EQ(report.zipPath, out + "/Job.zip");
    EXPECT_EQ(report.missing, QStringList{"/Volumes/Gone/Cards/B007.mov"});
    // An oversize entry reads "<source> (<size>), belongs at <destination>", the size in SI units:
    // 30000 bytes is "30.00 kB".
    EXPECT_EQ(report.oversize, QStringList{tree.at("src/Job/Footage/drone.mov") +
                                           " (30.00 kB), belongs at Media/Job/Footage/drone.mov"});
    EXPECT_EQ(report.proxies, QStringList{"Media/Job/Proxies/A001_Proxy.mov"});
    EXPECT_EQ(report.linkedFiles, QStringList{"Media/Job/Graphics/lower third.psd"});
    EXPECT_EQ(report.fileCount, 9) << "six media, two more frames and the project";
    EXPECT_EQ(report.relinked, 7) << "the clip over the limit points where it belongs in the archive";
    EXPECT_EQ(report.fonts, QStringList{"DejaVu Sans (DejaVuSans)"});
    EXPECT_TRUE(report.uploadRequested);
    EXPECT_TRUE(report.uploaded);
    EXPECT_TRUE(report.uploadVerified);
    EXPECT_EQ(report.uploadMessage, "0 differences found; 1 matching files");
    EXPECT_EQ(report.driveLink, "https://drive.google.com/drive/folders/Job");
    ASSERT_TRUE(report.finished.has_value());
    EXPECT_LE(report.started, *report.finished);

    // Both offline paths are the ones the user already knows about, with the reason why.
    QStringList offline;
    // Each offline problem gives a file name, a reason and the path the archived project would
    // look at; for drone that path is its planned place in the archive.
    for (const ArchiveVerifier::Problem& problem : report.offline)
        offline.append(problem.name + ": " + problem.reason);
    EXPECT_EQ(offline, (QStringList{"B007.mov: Was already missing on this computer",
                                    "drone.mov: Left out because of the size limit"}));

    // The archive folder on disk.
    EXPECT_EQ(filesBelow(root),
              (QStringList{".quillfen", "Archive report.txt", "Fonts used.txt", "Job.prproj",
                           "Media/Job/Footage/A001.mov", "Media/Job/Footage/interview.wav",
                           "Media/Job/Graphics/lower third.psd", "Media/Job/Proxies/A001_Proxy.mov",
                           "Media/Job/Renders/shot_0001.dpx", "Media/Job/Renders/shot_0002.dpx",
                           "Media/Job/Renders/shot_0003.dpx", "Media/Job/Stills/logo.png"}));
    EXPECT_EQ(test::readAll(root + "/Media/Job/Footage/A001.mov"), bytes(3000, 'v'));
    EXPECT_EQ(test::readAll(root + "/Media/Job/Renders/shot_0003.dpx"), bytes(100, '3'));
    // After this run the marker already holds the finished marker text for the project.
    EXPECT_EQ(QString::fromUtf8(test::readAll(root + "/.quillfen")), ProjectGroups::markerText(project));
    EXPECT_TRUE(Gzip::isGzip(test::readAll(root + "/Job.prproj"))) << "a gzip project stays gzip";
    const QString fontsText = QString::fromUtf8(test::readAll(root + "/Fonts used.txt"));
    // The fonts list is exactly what FontScanner::listText gives for the one font the title names,
    // headed by the archive name.
    EXPECT_EQ(fontsText, FontScanner::listText({*FontScanner::systemLookup("DejaVuSans")}, "Job"));
    EXPECT_TRUE(fontsText.contains("DejaVuSans"));

    // The report in the folder describes the folder alone, written before zipping and uploading.
    const QString inFolder = QString::fromUtf8(test::readAll(root + "/Archive report.txt"));
    const QStringList reportLines = inFolder.split('\n');
    // The report's first lines are the archive name, a rule, the status in words and the project
    // path.
    EXPECT_EQ(reportLines.mid(0, 4),
              (QStringList{"Job", "--------", "Status: Done, with things to check", "Project: " + project}));
    EXPECT_TRUE(reportLines.contains("Archive: " + root));
    // Although report.uploadRequested is true, the folder's report says "not requested" and has no
    // Zip line.
    EXPECT_TRUE(reportLines.contains("Uploaded to Google Drive: not requested"));
    EXPECT_TRUE(reportLines.filter(QRegularExpression("^Zip: ")).isEmpty());
    EXPECT_TRUE(reportLines.contains(
        "Files: 9, " + QLocale().formattedDataSize(report.totalBytes, 2, QLocale::DataSizeSIFormat)));
    EXPECT_TRUE(inFolder.contains("  - DejaVu Sans (DejaVuSans)\n"));
    EXPECT_TRUE(inFolder.contains("  - /Volumes/Gone/Cards/B007.mov\n"));
    // The size was taken before the report itself was written.
    EXPECT_EQ(report.totalBytes,
              PathUtil::totalSize(root) - PathUtil::fileSize(root + "/Archive report.txt"));

    // The zip holds the folder under its own name, read back with the real unzip.
    QStringList entries =
        runTool("/usr/bin/unzip", {"-Z1", out + "/Job.zip"}).split('\n', Qt::SkipEmptyParts);
    // unzip -Z1 lists folders as entries ending in "/"; only files are compared.
    entries.removeIf([](const QString& entry) { return entry.endsWith('/'); });
    entries.sort();
    QStringList expectedEntries;
    for (const QString& file : filesBelow(root))
        expectedEntries.append("Job/" + file);
    EXPECT_EQ(entries, expectedEntries);
    const QString unpacked = tree.mkdir("unpacked");
    runTool("/usr/bin/unzip", {"-q", out + "/Job.zip", "-d", unpacked});
    // The report unpacked from the zip matches the folder's report byte for byte.
    EXPECT_EQ(test::readAll(unpacked + "/Job/Archive report.txt"), inFolder.toUtf8());

    // The zip went to Drive, into a folder named after the archive.
    EXPECT_EQ(test::readAll(drive + "/Job/Job.zip"), test::readAll(out + "/Job.zip"));

    // Moved elsewhere, the archived project finds every copied file inside the moved folder.
    const QString moved = tree.mkdir("elsewhere") + "/Job";
    // After the move, only paths that lead inside the moved folder can resolve there, which checks
    // that the archived project does not depend on where it was written.
    ASSERT_TRUE(QDir().rename(root, moved));
    const ParsedProject archived = ProjectParser::parse(moved + "/Job.prproj");
    QStringList inside;
    // Only references that resolve inside the moved folder are kept. The sequence appears by its
    // first frame alone, and neither drone nor B007 resolves inside.
    for (const MediaReference& reference : archived.references)
        if (reference.resolvedPath && reference.resolvedPath->startsWith(moved + "/"))
            inside.append(reference.resolvedPath->mid(moved.size() + 1));
    inside.sort();
    EXPECT_EQ(inside, (QStringList{"Media/Job/Footage/A001.mov", "Media/Job/Footage/interview.wav",
                                   "Media/Job/Graphics/lower third.psd", "Media/Job/Proxies/A001_Proxy.mov",
                                   "Media/Job/Renders/shot_0001.dpx", "Media/Job/Stills/logo.png"}));

    // The steps in their order, each copy first reported at the bytes done before it.
    EXPECT_EQ(steps.steps(), (QList<Step>{Step::reading, Step::copying, Step::writing, Step::verifying,
                                          Step::zipping, Step::uploading}));
    QStringList copyNames;
    // Keeps each detail once per run of reports, giving the files in copy order. That is the
    // plan's order, with frames right after their main file, and drone, over the limit, never
    // copied.
    for (const StepReport& r : steps.reports)
        if (r.step == Step::copying && (copyNames.isEmpty() || copyNames.last() != *r.detail))
            copyNames.append(*r.detail);
    EXPECT_EQ(copyNames,
              (QStringList{"A001.mov", "interview.wav", "logo.png", "shot_0001.dpx", "shot_0002.dpx",
                           "shot_0003.dpx", "A001_Proxy.mov", "lower third.psd"}));
    // The first zipping report comes before any byte is zipped: fraction 0, naming the zip.
    const StepReport& zipping = *std::find_if(steps.reports.begin(), steps.reports.end(),
                                              [](const StepReport& r) { return r.step == Step::zipping; });
    EXPECT_EQ(zipping.detail, "Job.zip");
    EXPECT_EQ(zipping.fraction, 0);
    EXPECT_EQ(steps.reports.last().step, Step::uploading);
    EXPECT_DOUBLE_EQ(steps.reports.last().fraction, 1.0) << "the engine's last statistics cover every byte";

    // The log, line by line.
    const QStringList lines = logLines(*log).filter(QRegularExpression("^\\[Job\\] "));
    const QString zipSize =
        QLocale().formattedDataSize(PathUtil::fileSize(out + "/Job.zip"), 2, QLocale::DataSizeSIFormat);
    // 6.90 kB is the eight copies together: 3000 + 2000 + 500 + 3 × 100 + 400 + 700 = 6900 bytes.
    // "8 referenced" counts the media blocks, drone and B007 among them. "8 to copy" counts the
    // planned copies, the two extra frames among them.
    EXPECT_EQ(
        lines,
        (QStringList{
            "[Job] " + project,
            "[Job] 8 referenced files: 8 to copy (6.90 kB), 1 missing, 1 over the size limit",
            "[Job] Missing: /Volumes/Gone/Cards/B007.mov",
            "[Job] Copied 8 files",
            "[Job] Wrote archived project, 7 media objects and 0 other paths now point into the archive",
            lines.value(5),
            "[Job] Offline: B007.mov: Was already missing on this computer [/Volumes/Gone/Cards/B007.mov]",
            "[Job] Offline: drone.mov: Left out because of the size limit [" + root +
                "/Media/Job/Footage/drone.mov]",
            "[Job] Zipped: " + out + "/Job.zip (" + zipSize + ")",
        }));
    // The sixth line's count of checked paths is left open, so only its start and end are fixed:
    // two paths, B007's and drone's, would be offline.
    EXPECT_TRUE(lines.value(5).startsWith("[Job] Checked ")) << lines.value(5).toStdString();
    EXPECT_TRUE(lines.value(5).endsWith(" paths: 2 would be offline")) << lines.value(5).toStdString();
}

TEST_F(ArchiveRunnerTest, ArchivingAgainReplacesTheWrittenFilesAndSkipsUnchangedMedia) {
    // Archives twice into one folder. The second run must rewrite the marker, project copy, fonts
    // list and report, and copy a source whose content changed. It must skip an archived media
    // file whose size and date still match its source.
    const QString project = buildJob("src/Job", false);
    // Whole seconds, so the test can put the same date back on an archived copy.
    const QDateTime date = QDateTime::currentDateTime().addSecs(-100);
    // Dropping the milliseconds lets setModified put back exactly the date the copy carries, so
    // the second run sees the altered copy as unchanged.
    const QDateTime second = date.addMSecs(-date.time().msec());
    test::TempTree::setModified(tree.at("src/Job/Footage/A001.mov"), second);
    ArchiveRunner runner(log);
    const RunSettings settings(tree.at("out"), options(false), false, std::nullopt);
    const QString root = tree.at("out/Job");
    // Only a failure stops the test here; the first run's other results are not checked.
    ASSERT_NE(runner.archive(project, "Job", settings, cancel, nullptr).status,
              ProjectReport::Status::failed);
    EXPECT_FALSE(Gzip::isGzip(test::readAll(root + "/Job.prproj"))) << "a plain project stays plain";

    // Spoil what the runner writes, and change an archived clip behind the copier's back, keeping its
    // size and date: only a copy that was skipped keeps the change.
    for (const QString& name : {QString(".quillfen"), QString("Job.prproj"), ArchiveRunner::fontsFileName,
                                ArchiveRunner::reportFileName})
        tree.write("out/Job/" + name, "spoilt");
    const QString clip = root + "/Media/Job/Footage/A001.mov";
    // The copy carries its source's date, which the second run compares along with the size.
    ASSERT_EQ(QFileInfo(clip).lastModified(), second);
    // Same size and date as before but different bytes: only a copy that was skipped keeps them.
    tree.write("out/Job/Media/Job/Footage/A001.mov", bytes(3000, 'X'));
    test::TempTree::setModified(clip, second);
    // A changed source is copied again.
    tree.write("src/Job/Footage/interview.wav", bytes(2000, 'b'));

    const ProjectReport again = runner.archive(project, "Job", settings, cancel, nullptr);
    EXPECT_EQ(again.status, ProjectReport::Status::doneWithWarnings);
    EXPECT_EQ(QString::fromUtf8(test::readAll(root + "/.quillfen")), ProjectGroups::markerText(project));
    // The source is plain, so the project copy is written plain again and starts with the XML
    // declaration.
    EXPECT_TRUE(test::readAll(root + "/Job.prproj").startsWith("<?xml"));
    EXPECT_TRUE(
        QString::fromUtf8(test::readAll(root + "/" + ArchiveRunner::fontsFileName)).contains("DejaVuSans"));
    EXPECT_TRUE(test::readAll(root + "/" + ArchiveRunner::reportFileName).startsWith("Job\n"));
    EXPECT_EQ(test::readAll(clip), bytes(3000, 'X')) << "an unchanged clip is not copied again";
    EXPECT_EQ(test::readAll(root + "/Media/Job/Footage/interview.wav"), bytes(2000, 'b'));
    // The output holds only the archive folder: no zip, since zipping is off, and nothing left by
    // either run.
    EXPECT_EQ(QDir(tree.at("out")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Job"});
}

TEST_F(ArchiveRunnerTest, ProjectWhoseMediaIsAllMissingStillGetsItsArchive) {
    // A template's relative path may name another file than its absolute path; the verifier finds the
    // relative one missing, and it too was missing before archiving.
    const QByteArray body = mediaBlock("a", {{"FilePath", "/Volumes/Gone/a.mov"}}) +
                            mediaBlock("b", {{"FilePath", "C:\\Footage\\b.wav"}}) +
                            mediaBlock("c", {{"FilePath", "/Volumes/Gone/Templates/Bracket_A_002.png"},
                                             {"RelativePath", ".\\Templates\\Bracket_A.png"}});
    // None of the three media paths exists here, the Windows one included, so nothing is copied
    // and the only file counted is the project copy.
    const QString project = tree.write("src/Lost.prproj", projectXml(body, tree.at("src/Lost.prproj")));
    ArchiveRunner runner(log);
    const ProjectReport report = runner.archive(
        project, "Lost", RunSettings(tree.at("out"), options(false), false, {}), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
    EXPECT_EQ(report.fileCount, 1);
    EXPECT_EQ(report.missing, (QStringList{"/Volumes/Gone/a.mov", "C:\\Footage\\b.wav",
                                           "/Volumes/Gone/Templates/Bracket_A_002.png"}));
    for (const ArchiveVerifier::Problem& problem : report.offline)
        EXPECT_EQ(problem.reason, "Was already missing on this computer") << problem.name.toStdString();
    ASSERT_EQ(report.offline.size(), 3);
    // The last problem is the relative path resolved against the archive root:
    // .\Templates\Bracket_A.png becomes out/Lost/Templates/Bracket_A.png.
    EXPECT_EQ(report.offline.last().path, tree.at("out/Lost/Templates/Bracket_A.png"));
    EXPECT_TRUE(logLines(*log).contains("[Lost] Copied 0 files"));
    // With nothing to copy, the summary line gives the size as "0 bytes".
    EXPECT_TRUE(logLines(*log).contains(
        "[Lost] 3 referenced files: 0 to copy (0 bytes), 3 missing, 0 over the size limit"))
        << logLines(*log).join('\n').toStdString();
    EXPECT_TRUE(QFileInfo::exists(tree.at("out/Lost/Lost.prproj")));
}

// The missing /Volumes/Gone/clip.MOV and the oversize CLIP.mov have the same name when case is
// ignored. Both offline problems take the size-limit reason.
TEST_F(ArchiveRunnerTest, SizeLimitReasonWinsOverAMissingFileOfTheSameName) {
    tree.write("src/Big/CLIP.mov", bytes(30000, 'c'));
    const QByteArray body = mediaBlock("a", {{"FilePath", "/Volumes/Gone/clip.MOV"}}) +
                            mediaBlock("b", {{"FilePath", tree.at("src/Big/CLIP.mov").toUtf8()}});
    const QString project = tree.write("src/Big/Big.prproj", projectXml(body, tree.at("src/Big/Big.prproj")));
    ArchiveRunner runner(log);
    const ProjectReport report = runner.archive(
        project, "Big", RunSettings(tree.at("out"), options(false), false, {}), cancel, nullptr);
    ASSERT_EQ(report.offline.size(), 2);
    for (const ArchiveVerifier::Problem& problem : report.offline)
        EXPECT_EQ(problem.reason, "Left out because of the size limit") << problem.path.toStdString();
    EXPECT_EQ(report.fileCount, 1) << "a file over the limit is not counted";
}

// A project saved on a Mac may spell one folder composed in one media block and decomposed in another,
// while the disk here holds the folder in one form only. Either way every file is found, copied under the
// name the disk gives it, and the archived project finds it there.
TEST_F(ArchiveRunnerTest, MediaSpelledInBothUnicodeFormsIsArchived) {
    // The two spellings differ in code points, and the loop builds the disk folder in one form per
    // pass, while the project names it in both.
    const QString composed = QString::fromUtf8("Vid\u00e9o");
    const QString decomposed = QString::fromUtf8("Vide\u0301o");
    for (const QString& onDisk : {composed, decomposed}) {
        const QString form = onDisk == composed ? "composed" : "decomposed";
        SCOPED_TRACE(form.toStdString());
        const QString src = "src-" + form + "/Edit/";
        tree.write(src + onDisk + "/A.mov", bytes(300, 'a'));
        tree.write(src + onDisk + "/B.wav", bytes(200, 'b'));
        const auto path = [&](const QString& folder, const char* name) {
            return tree.at(src + folder + "/" + name).toUtf8();
        };
        // m1 and m3 name A.mov in the two forms, m3 through ActualMediaFilePath with a
        // RelativePath. The Clip's FullPath element adds a path outside any media block.
        const QByteArray body = mediaBlock("m1", {{"FilePath", path(composed, "A.mov")}}) +
                                mediaBlock("m2", {{"FilePath", path(decomposed, "B.wav")}}) +
                                mediaBlock("m3", {{"ActualMediaFilePath", path(decomposed, "A.mov")},
                                                  {"RelativePath", "./" + decomposed.toUtf8() + "/A.mov"}}) +
                                "\t<Clip><FullPath>" + path(decomposed, "A.mov") + "</FullPath></Clip>\n";
        const QString project =
            tree.write(src + "Edit.prproj", projectXml(body, tree.at(src + "Edit.prproj")));

        ArchiveRunner runner(log);
        const QString out = tree.at("out-" + form);
        const ProjectReport report =
            runner.archive(project, "Edit", RunSettings(out, options(false), false, {}), cancel, nullptr);
        EXPECT_EQ(report.status, ProjectReport::Status::done) << report.error.value_or("").toStdString();
        EXPECT_EQ(report.missing, QStringList());
        EXPECT_EQ(report.offline.size(), 0) << report.offline.value(0).path.toStdString();
        EXPECT_EQ(report.fileCount, 3) << "each file once, and the project";
        EXPECT_EQ(report.relinked, 4) << "every block and the FullPath element point into the archive";
        const QString root = out + "/Edit";
        // Destinations follow the disk's spelling, and A.mov is copied once although the project
        // names it in both forms.
        EXPECT_EQ(filesBelow(root),
                  (QStringList{".quillfen", "Archive report.txt", "Edit.prproj", "Fonts used.txt",
                               "Media/" + onDisk + "/A.mov", "Media/" + onDisk + "/B.wav"}));

        const QString moved = tree.mkdir("moved-" + form) + "/Edit";
        ASSERT_TRUE(QDir().rename(root, moved));
        const ParsedProject archived = ProjectParser::parse(moved + "/Edit.prproj");
        // After the move, the parser finds two references, A and B, each resolving under Media in
        // the disk's spelling.
        ASSERT_EQ(archived.references.size(), 2);
        for (const MediaReference& reference : archived.references)
            EXPECT_TRUE(reference.resolvedPath &&
                        reference.resolvedPath->startsWith(moved + "/Media/" + onDisk + "/"))
                << reference.storedPath.toStdString();
    }
}

TEST_F(ArchiveRunnerTest, FontsSharingADisplayNameShowTheFirstPostScriptName) {
    const QByteArray body = "\t<TextLayer><FontName>FooBold</FontName><FontName>FooItalic</FontName>"
                            "<FontName>BarRegular</FontName></TextLayer>\n";
    const QString project = tree.write("src/Type.prproj", projectXml(body, tree.at("src/Type.prproj")));
    ArchiveRunner runner(log);
    // With this lookup, FooBold and FooItalic share the display name Foo, and BarRegular has none.
    runner.setFontLookup([](const QString& name) -> std::optional<FontScanner::Font> {
        if (name == "FooBold" || name == "FooItalic")
            return FontScanner::Font{name, QStringLiteral("Foo"), std::nullopt};
        if (name == "BarRegular")
            return FontScanner::Font{name, std::nullopt, std::nullopt};
        return std::nullopt;
    });
    const ProjectReport report = runner.archive(
        project, "Type", RunSettings(tree.at("out"), options(false), false, {}), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::done);
    // Each Foo name is shown as "Foo (FooBold)", taking the first PostScript name under that
    // display name. A font without a display name is shown by its PostScript name alone.
    EXPECT_EQ(report.fonts, (QStringList{"BarRegular", "Foo (FooBold)", "Foo (FooBold)"}));
}

// ---- Failures and cancels ----

TEST_F(ArchiveRunnerTest, UnreadableOrForeignProjectsFailWithoutWritingAnything) {
    tree.write("src/a.mov", "a");
    // projectXml can also build a project from a list of media paths. Cutting 20 characters off
    // it, or 6 bytes off its gzip form, leaves a project that ends early.
    const QByteArray cutOffBody = projectXml(QStringList{tree.at("src/a.mov")});
    const QByteArray cutOffPacked = Gzip::compress(cutOffBody, 6);
    const struct {
        const char* what;
        QString path;
        QString error;
    } cases[] = {
        {"not a project", tree.write("src/Notes.prproj", "just some notes"),
         "This is not a Premiere Pro project: Notes.prproj"},
        {"missing file", tree.at("src/Gone.prproj"),
         "Could not read the project: " + tree.at("src/Gone.prproj")},
        // Copied only in part: archiving what is left would end in an archive that hides the damage.
        {"cut-off gzip", tree.write("src/Cut.prproj", cutOffPacked.left(cutOffPacked.size() - 6)),
         "Could not read the project: The project file is damaged: it ends early."},
        {"cut-off XML", tree.write("src/Cut XML.prproj", cutOffBody.left(cutOffBody.size() - 20)),
         "Could not read the project: The project file is damaged: it ends early."},
    };
    ArchiveRunner runner(log);
    // Each case fails while reading. Only the reading step was reported, no archive path is set,
    // and the output folder is never made.
    for (const auto& c : cases) {
        // Cleared for each case, so each log comparison sees only that case's two lines.
        log->clear();
        StepRecorder steps;
        const ProjectReport report = runner.archive(
            c.path, "X", RunSettings(tree.at("out"), options(true), true, "P"), cancel, steps.handler());
        EXPECT_EQ(report.status, ProjectReport::Status::failed) << c.what;
        EXPECT_EQ(report.error, c.error) << c.what;
        EXPECT_EQ(report.archivePath, std::nullopt) << c.what;
        EXPECT_TRUE(report.finished.has_value()) << c.what;
        EXPECT_EQ(logLines(*log), (QStringList{"[X] " + c.path, "[X] Failed: " + c.error})) << c.what;
        EXPECT_EQ(steps.steps(), QList<Step>{Step::reading}) << c.what;
        EXPECT_FALSE(QFileInfo::exists(tree.at("out"))) << c.what;
    }
}

// The flag is set before archive is called, yet the folder and its marker are written before the
// runner stops, and no media is copied. Being cancelled sets no error.
TEST_F(ArchiveRunnerTest, CancelBeforeTheFirstFileKeepsFolderAndMarker) {
    const QString project = buildJob();
    ArchiveRunner runner(log);
    cancel->cancel();
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(true), false, {}), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::cancelled);
    EXPECT_EQ(report.error, std::nullopt);
    EXPECT_EQ(filesBelow(tree.at("out/Job")), QStringList{".quillfen"});
    EXPECT_EQ(logLines(*log).last(), "[Job] Cancelled");
}

TEST_F(ArchiveRunnerTest, FileThatCannotBeCopiedFailsTheProjectAndStopsTheCopies) {
    const QString project = buildJob();
    ArchiveRunner runner(log);
    StepRecorder steps;
    // The second file vanishes just before its copy.
    steps.also = [&](const StepReport& r) {
        // The first report for interview.wav comes before its copy begins, so the file is gone
        // when the copier reaches it.
        if (r.step == Step::copying && r.detail == "interview.wav")
            QFile::remove(tree.at("src/Job/Footage/interview.wav"));
    };
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false), false, {}), cancel, steps.handler());
    EXPECT_EQ(report.status, ProjectReport::Status::failed);
    ASSERT_TRUE(report.error.has_value());
    EXPECT_TRUE(report.error->contains(tree.at("src/Job/Footage/interview.wav")))
        << report.error->toStdString();
    EXPECT_EQ(logLines(*log).last(), "[Job] Failed: " + *report.error);
    EXPECT_EQ(filesBelow(tree.at("out/Job")), (QStringList{".quillfen", "Media/Job/Footage/A001.mov"}))
        << "what was copied stays, later files are not attempted";
    // A failed project counts no files, although A001.mov was copied.
    EXPECT_EQ(report.fileCount, 0);
}

TEST_F(ArchiveRunnerTest, UploadWithoutADriveFolderFailsAfterACompleteArchive) {
    const QString project = buildJob();
    const auto engine = aliasEngine();
    // Three ways to have no usable Drive folder: none chosen, an empty name, or no engine. When
    // the engine is not installed, aliasEngine gives null, and each case still fails the same way,
    // so this test does not skip.
    for (const auto& [what, runnerEngine, parent] :
         {std::tuple{"no folder", engine, std::optional<QString>()},
          std::tuple{"empty folder", engine, std::optional<QString>("")},
          std::tuple{"no engine", std::shared_ptr<DriveEngine>(), std::optional<QString>("P")}}) {
        // A fresh output tree per case keeps one case's zip and report away from the next.
        test::TempTree out;
        ArchiveRunner runner(log, runnerEngine);
        const ProjectReport report = runner.archive(
            project, "Job", RunSettings(out.path(), options(true), true, parent), cancel, nullptr);
        // The folder and zip are complete before the upload is tried, so the failure comes last.
        // The folder's report, written earlier, still says done with things to check and not
        // requested.
        EXPECT_EQ(report.status, ProjectReport::Status::failed) << what;
        EXPECT_EQ(report.error, "No Google Drive folder chosen") << what;
        EXPECT_EQ(report.uploadMessage, "Not uploaded: no Google Drive folder chosen") << what;
        EXPECT_FALSE(report.uploaded) << what;
        EXPECT_EQ(report.zipPath, out.path() + "/Job.zip") << what;
        EXPECT_TRUE(QFileInfo::exists(out.path() + "/Job.zip")) << what;
        const QString text = QString::fromUtf8(test::readAll(out.path() + "/Job/Archive report.txt"));
        EXPECT_TRUE(text.contains("\nStatus: Done, with things to check\n")) << what;
        EXPECT_TRUE(text.contains("\nUploaded to Google Drive: not requested\n")) << what;
        EXPECT_EQ(logLines(*log).last(), "[Job] Failed: No Google Drive folder chosen") << what;
    }
}

TEST_F(ArchiveRunnerTest, FailedUploadIsAWarningNotAFailure) {
    const QString project = buildJob();
    // The script's copy writes a quota error as a JSON log line and exits 7; the runner turns its
    // msg field into "Upload failed. " plus the message.
    ArchiveRunner runner(log, scriptedEngine("copy-fails"));
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false), true, "Parent"), cancel, nullptr);
    const QString message =
        "Upload failed. Failed to copy: googleapi: Error 403: The user's Drive storage quota "
        "has been exceeded., storageQuotaExceeded";
    // A failed upload leaves the project done with warnings and no error, its archive kept on
    // disk.
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
    EXPECT_EQ(report.error, std::nullopt);
    EXPECT_FALSE(report.uploaded);
    EXPECT_FALSE(report.uploadVerified);
    EXPECT_EQ(report.uploadMessage, message);
    EXPECT_EQ(logLines(*log).last(), "[Job] Upload failed: " + message);
    EXPECT_TRUE(QFileInfo::exists(tree.at("out/Job/Archive report.txt")));
}

TEST_F(ArchiveRunnerTest, UploadWhoseCheckFailsIsAWarning) {
    const QString project = buildJob();
    // Here the copy exits 0 with no output and the check reports one difference. So the upload
    // counts as done but not verified, and the check's message is kept. No limit is set, so
    // drone.mov is copied too.
    ArchiveRunner runner(log, scriptedEngine("check-fails"));
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false, std::nullopt), true, "Parent"), cancel,
        nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings)
        << "the missing clip aside, the check failed";
    EXPECT_TRUE(report.uploaded);
    EXPECT_FALSE(report.uploadVerified);
    EXPECT_EQ(report.uploadMessage, "1 differences found");
}

TEST_F(ArchiveRunnerTest, CancelDuringTheUpload) {
    const QString project = buildJob();
    // The script reports 100 of 400 bytes, then sleeps 30 seconds; the hook cancels on that first
    // upload report with a non-zero fraction.
    ArchiveRunner runner(log, scriptedEngine("copy-hangs"));
    StepRecorder steps;
    steps.also = [&](const StepReport& r) {
        if (r.step == Step::uploading && r.fraction > 0)
            cancel->cancel();
    };
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false), true, "Parent"), cancel, steps.handler());
    EXPECT_EQ(report.status, ProjectReport::Status::cancelled);
    EXPECT_EQ(report.error, std::nullopt);
    EXPECT_FALSE(report.uploaded);
    EXPECT_EQ(steps.reports.last().fraction, 0.25) << "the engine's statistics, as a fraction";
    EXPECT_EQ(logLines(*log).last(), "[Job] Cancelled");
    EXPECT_TRUE(QFileInfo::exists(tree.at("out/Job/Archive report.txt"))) << "the archive stays";
}

// A run that was to upload and was cancelled before its second project: that project's report says its
// upload did not happen, as the cancelled first one's does, not that none was asked for.
TEST_F(ArchiveRunnerTest, AProjectACancelKeptFromStartingWasNotUploaded) {
    buildJob("group/Job");
    buildJob("group/Next");
    // Each ArchiveJob holds the project file, its group folder, two names and the output folder;
    // reports are named after the archiveName field.
    const QList<ArchiveJob> jobs = {
        {tree.at("group/Job/Job.prproj"), tree.at("group"), "Job", "Job", tree.at("out")},
        {tree.at("group/Next/Job.prproj"), tree.at("group"), "Next", "Next", tree.at("out")},
    };
    ArchiveRunner runner(log, scriptedEngine("copy-hangs"));
    // The settings' output folder is not used, since each job names its own.
    const QList<ProjectReport> reports = runner.run(
        jobs, RunSettings("/unused", options(false), true, "Parent"), cancel,
        [&](const RunProgress& p) {
            if (p.step == Step::uploading && p.stepFraction > 0)
                cancel->cancel();
        },
        nullptr);
    ASSERT_EQ(reports.size(), 2);
    for (const ProjectReport& report : reports) {
        EXPECT_EQ(report.status, ProjectReport::Status::cancelled) << report.projectName.toStdString();
        EXPECT_TRUE(report.text().contains("\nUploaded to Google Drive: no\n")) << report.text().toStdString();
    }
    // The cancel came during the first project's upload, so the second never started and left no
    // folder.
    EXPECT_FALSE(QFileInfo::exists(tree.at("out/Next")));
}

// Something in the way of a file written after the copies makes the project fail at that file, and
// what was written before it stays.
TEST_F(ArchiveRunnerTest, FailuresAfterCopyingKeepWhatWasWritten) {
    const QString project = buildJob();
    ArchiveRunner runner(log);

    // The fonts list cannot take its name: the project fails before its report is written.
    tree.write("out/Job/Fonts used.txt/in the way");
    const ProjectReport fonts = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(true), false, {}), cancel, nullptr);
    EXPECT_EQ(fonts.status, ProjectReport::Status::failed);
    ASSERT_TRUE(fonts.error.has_value());
    EXPECT_TRUE(fonts.error->contains("Fonts used.txt")) << fonts.error->toStdString();
    // The project copy is written before the fonts list, so it exists. The report and zip would
    // come later, so neither does.
    EXPECT_TRUE(QFileInfo::exists(tree.at("out/Job/Job.prproj")));
    EXPECT_FALSE(QFileInfo::exists(tree.at("out/Job/Archive report.txt")));
    EXPECT_EQ(fonts.zipPath, std::nullopt);

    // The zip cannot take its place: the archive folder is complete and its report reads as it should,
    // while the returned report is failed.
    QDir(tree.at("out/Job/Fonts used.txt")).removeRecursively();
    // A folder holding a file now stands where Job.zip goes.
    tree.write("out/Job.zip/in the way");
    log->clear();
    const ProjectReport zip = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(true), false, {}), cancel, nullptr);
    // The returned report fails and names the zip path, while the folder's report, written before
    // zipping, still reads done with things to check.
    EXPECT_EQ(zip.status, ProjectReport::Status::failed);
    ASSERT_TRUE(zip.error.has_value());
    EXPECT_TRUE(zip.error->contains(tree.at("out/Job.zip"))) << zip.error->toStdString();
    EXPECT_EQ(zip.zipPath, std::nullopt);
    EXPECT_TRUE(QString::fromUtf8(test::readAll(tree.at("out/Job/Archive report.txt")))
                    .contains("\nStatus: Done, with things to check\n"));
    EXPECT_EQ(logLines(*log).last(), "[Job] Failed: " + *zip.error);
}

// The check describes the archived project as it lies on the disk. When the file no longer holds what
// was written (another program replaced it meanwhile), it is read back from the disk and that is checked.
TEST_F(ArchiveRunnerTest, TheCheckReadsTheArchivedProjectAsItIsOnTheDisk) {
    const QString project = buildJob();
    const QByteArray unrewritten = test::readAll(project);
    const QString archived = tree.at("out/Job/Job.prproj");

    // Overwrites the archived project at the first verifying report, so the verifier reads the
    // replacement. Each call uses a new runner and a cleared log. The parameter hides the bytes()
    // helper inside the lambda.
    const auto archiveReplacingWith = [&](const QByteArray& bytes) {
        StepRecorder steps;
        steps.also = [&](const StepReport& r) {
            if (r.step == Step::verifying)
                tree.write("out/Job/Job.prproj", bytes);
        };
        log->clear();
        return ArchiveRunner(log).archive(
            project, "Job", RunSettings(tree.at("out"), options(false), false, {}), cancel, steps.handler());
    };

    // An empty project file cannot be read back, and the failure names Job.prproj.
    const ProjectReport asWritten = archiveReplacingWith(QByteArray());
    ASSERT_EQ(asWritten.status, ProjectReport::Status::failed);
    EXPECT_TRUE(asWritten.error.value_or(QString()).contains("Job.prproj")) << asWritten.error->toStdString();

    // The source project: its media paths still point at the originals and it has no relative paths.
    const ProjectReport original = archiveReplacingWith(unrewritten);
    EXPECT_EQ(original.status, ProjectReport::Status::doneWithWarnings);
    QStringList reasons;
    for (const ArchiveVerifier::Problem& problem : original.offline)
        reasons.append(problem.reason);
    EXPECT_TRUE(reasons.contains(ArchiveVerifier::noRelativePathReason)) << reasons.join(", ").toStdString();
    // The replacement stays in place; the runner does not write the project copy again after
    // verifying.
    EXPECT_EQ(test::readAll(archived), unrewritten);

    // Left alone, the same archive checks clean apart from what was missing or too large before.
    const ProjectReport untouched = ArchiveRunner(log).archive(
        project, "Job", RunSettings(tree.at("out"), options(false), false, {}), cancel, nullptr);
    for (const ArchiveVerifier::Problem& problem : untouched.offline)
        EXPECT_NE(problem.reason, ArchiveVerifier::noRelativePathReason) << problem.name.toStdString();
}

// Without zipping, the upload sends the folder itself, so the remote's Job folder holds the same
// files as the archive, and no zip path is set.
TEST_F(ArchiveRunnerTest, UploadOfTheFolderWhenNotZipping) {
    const QString project = buildJob();
    const auto engine = aliasEngine();
    if (!engine)
        GTEST_SKIP() << "rclone is not installed";
    ArchiveRunner runner(log, engine);
    const ProjectReport report = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false), true, "Parent"), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings) << "missing and oversize media";
    EXPECT_TRUE(report.uploadVerified);
    EXPECT_EQ(report.zipPath, std::nullopt);
    EXPECT_EQ(filesBelow(drive + "/Job"), filesBelow(tree.at("out/Job")));
}

// Copies to another volume than the temporary tree take the chunked road, one byte count per chunk.
class ChunkedCopyTest : public ArchiveRunnerTest {
protected:
    // The second volume is a 64 MiB tmpfs when one can be mounted, or else a folder in /dev/shm if
    // that lies on another volume than the tree. long.mov is two chunks plus 10 bytes, so it is
    // copied in three chunks, between first.mov and last.mov of 1000 bytes each.
    void SetUp() override {
        ArchiveRunnerTest::SetUp();
        volume = std::make_unique<SmallVolume>(tree.at("volume"), 64 * 1024 * 1024);
        if (volume->mounted()) {
            output = volume->path();
        } else {
            // Without the right to mount, the shared memory folder is often another volume too.
            shared = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/quillfen-test-XXXXXX"));
            if (!shared->isValid() || FileCopier::sameVolume(shared->path(), tree.path()))
                GTEST_SKIP() << "no second volume here";
            output = shared->path();
        }
        tree.write("src/Long/first.mov", bytes(1000, 'f'));
        tree.write("src/Long/long.mov", bytes(int(FileCopier::chunkSize) * 2 + 10, 'l'));
        tree.write("src/Long/last.mov", bytes(1000, 'z'));
        QByteArray body;
        for (const char* name : {"first.mov", "long.mov", "last.mov"})
            body += mediaBlock(name, {{"FilePath", tree.at(QStringLiteral("src/Long/") + name).toUtf8()}});
        project = tree.write("src/Long/Long.prproj", projectXml(body, tree.at("src/Long/Long.prproj")));
    }
    // The volume and shared folder are released before the base TearDown puts the environment
    // back.
    void TearDown() override {
        volume.reset();
        shared.reset();
        ArchiveRunnerTest::TearDown();
    }
    // No size limit, so every byte of the three files is copied.
    ProjectReport archive(StepRecorder& steps) {
        return ArchiveRunner(log).archive(project, "Long",
                                          RunSettings(output, options(false, std::nullopt), false, {}),
                                          cancel, steps.handler());
    }
    // The reports whose detail names the given file, in the order they came, across all steps.
    static QList<StepReport> reportsFor(const StepRecorder& steps, const QString& name) {
        QList<StepReport> result;
        for (const StepReport& r : steps.reports)
            if (r.detail == name)
                result.append(r);
        return result;
    }

    // Bytes the copies add up to: 1000 + 2 chunks + 10 + 1000. Copy fractions are bytes done over
    // this total.
    const qint64 total = 1000 + FileCopier::chunkSize * 2 + 10 + 1000;
    std::unique_ptr<SmallVolume> volume;
    std::unique_ptr<QTemporaryDir> shared;
    QString output;
    QString project;
};

// first.mov fits in one chunk: a report at 0 before its copy and one at 1000 / total after it.
// long.mov starts at the 1000 bytes done before it and reports its first chunk at once. After that
// its reports come at least 200 ms apart, so a later chunk may go unreported. last.mov again
// reports twice, ending at 1.0.
TEST_F(ChunkedCopyTest, FirstByteCountOfEachFileThenAtMostOneReportPerFifthOfASecond) {
    StepRecorder steps;
    EXPECT_EQ(archive(steps).status, ProjectReport::Status::done);
    EXPECT_EQ(test::readAll(output + "/Long/Media/Long/long.mov").size(), FileCopier::chunkSize * 2 + 10);

    const QList<StepReport> first = reportsFor(steps, "first.mov");
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first[0].fraction, 0);
    EXPECT_DOUBLE_EQ(first[1].fraction, 1000.0 / double(total)) << "its only byte count";

    const QList<StepReport> longOne = reportsFor(steps, "long.mov");
    ASSERT_GE(longOne.size(), 2);
    EXPECT_DOUBLE_EQ(longOne[0].fraction, 1000.0 / double(total)) << "the bytes done before the file";
    EXPECT_DOUBLE_EQ(longOne[1].fraction, double(1000 + FileCopier::chunkSize) / double(total))
        << "first chunk";
    for (qsizetype i = 2; i < longOne.size(); ++i)
        EXPECT_GT(longOne[i].at - longOne[i - 1].at, std::chrono::milliseconds(200)) << "report " << i;

    const QList<StepReport> last = reportsFor(steps, "last.mov");
    ASSERT_EQ(last.size(), 2) << "a new file starts with a fresh throttle";
    EXPECT_DOUBLE_EQ(last[1].fraction, 1.0);
}

TEST_F(ChunkedCopyTest, CancelInTheMiddleOfACopy) {
    StepRecorder steps;
    // The hook cancels once a long.mov report passes 1 % of the total.
    steps.also = [&](const StepReport& r) {
        if (r.step == Step::copying && r.detail == "long.mov" && r.fraction > 0.01)
            cancel->cancel();
    };
    const ProjectReport report = archive(steps);
    EXPECT_EQ(report.status, ProjectReport::Status::cancelled);
    EXPECT_EQ(filesBelow(output + "/Long"), (QStringList{".quillfen", "Media/Long/first.mov"}))
        << "the copy in progress leaves nothing behind, the earlier one stays";
    EXPECT_EQ(logLines(*log).last(), "[Long] Cancelled");
    // Cancelled mid-copy, the run never reaches last.mov.
    EXPECT_EQ(reportsFor(steps, "last.mov").size(), 0);
}

// A source written to while it is copied is copied once more. When it changes during that copy too, the
// project is done with a warning naming it, in the report, its text and the log.
TEST_F(ChunkedCopyTest, ASourceThatChangesWhileCopiedIsCopiedAgainOrNamed) {
    // Each pass starts from an empty archive folder and a cleared log; changes is how many times
    // the source is written while it is being copied.
    const QString source = tree.at("src/Long/long.mov");
    for (const int changes : {1, 2}) {
        SCOPED_TRACE(changes);
        QDir(output + "/Long").removeRecursively();
        log->clear();
        int made = 0;
        int reports = 0;
        StepRecorder steps;
        // The first report of the file comes before its copy; the others come between its chunks.
        steps.also = [&](const StepReport& r) {
            // Changes start at the second long.mov report, which falls between chunks, and stop
            // after the set count. Each writes 4096 bytes of a new digit over the start of the
            // file, changing its content but not its size.
            if (r.detail != "long.mov" || reports++ == 0 || made == changes)
                return;
            ++made;
            QFile file(source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            file.write(bytes(4096, char('0' + made)));
        };
        const ProjectReport report = archive(steps);

        EXPECT_EQ(made, changes);
        const QString copy = output + "/Long/Media/Long/long.mov";
        const QString inFolder = QString::fromUtf8(test::readAll(output + "/Long/Archive report.txt"));
        // With one change, the runner copies the file again and the copy matches the source. With
        // two, the second change lands during that second copy, and the project ends with a
        // warning naming the file.
        if (changes == 1) {
            EXPECT_EQ(report.status, ProjectReport::Status::done);
            EXPECT_TRUE(report.changedWhileCopying.isEmpty());
            EXPECT_EQ(test::readAll(copy), test::readAll(source));
        } else {
            EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
            EXPECT_EQ(report.changedWhileCopying, QStringList{source});
            EXPECT_TRUE(logLines(*log).contains("[Long] Changed while it was copied: " + source));
            EXPECT_TRUE(inFolder.contains("\nStatus: Done, with things to check\n"));
            EXPECT_TRUE(inFolder.contains(
                "\nChanged while being copied (archive again once they no longer change) (1):\n  - " +
                source + "\n"));
        }
        // Either way the copy has the source's size, and no ".partial" file is left beside it.
        EXPECT_EQ(QFileInfo(copy).size(), QFileInfo(source).size());
        EXPECT_FALSE(QFileInfo::exists(copy + FileCopier::partialSuffix));
    }
}

// checkFreeSpace(needed, path) throws an EngineError when the volume holding path has less than
// needed free.
TEST_F(ArchiveRunnerTest, NotEnoughFreeSpaceWritesNothing) {
    SmallVolume volume(tree.at("small"), 2 * 1024 * 1024);
    if (!volume.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ArchiveRunner runner(log);
    const qint64 free = volume.available();
    ASSERT_GT(free, 0);
    const QString sizeFree = QLocale().formattedDataSize(free, 2, QLocale::DataSizeSIFormat);

    // Measured on the nearest folder that exists, exactly equal passes.
    EXPECT_NO_THROW(runner.checkFreeSpace(free, volume.path() + "/not/there/yet"));
    try {
        runner.checkFreeSpace(free + 1, volume.path() + "/not/there/yet");
        ADD_FAILURE() << "one byte more than free passed";
    } catch (const EngineError& error) {
        EXPECT_EQ(error.errorCase(), EngineError::Case::failed);
        EXPECT_EQ(error.description(),
                  "Not enough free space: needs " +
                      QLocale().formattedDataSize(free + 1, 2, QLocale::DataSizeSIFormat) +
                      ", the disk has " + sizeFree + " free.");
    }
    // A path on the tree's own volume is measured there, so the small volume's figure does not
    // apply; a relative path passes as well.
    EXPECT_NO_THROW(runner.checkFreeSpace(free + 1, tree.at("elsewhere/deep"))) << "the big volume";
    EXPECT_NO_THROW(runner.checkFreeSpace(free + 1, "relative/path"));

    // A project that fits once but not twice: zipping doubles what is needed.
    tree.write("src/Fat/clip.mov", bytes(int(free * 2 / 3), 'c'));
    // The clip is counted twice, once for the folder and once for its zip. With, say, 1,500,000
    // bytes free, the clip is 1,000,000 and the need 2,000,000, over what is free; without zipping
    // 1,000,000 fits.
    const QByteArray body = mediaBlock("a", {{"FilePath", tree.at("src/Fat/clip.mov").toUtf8()}});
    const QString project = tree.write("src/Fat/Fat.prproj", projectXml(body, tree.at("src/Fat/Fat.prproj")));
    const QString out = volume.path() + "/out";
    const ProjectReport report = runner.archive(
        project, "Fat", RunSettings(out, options(true, std::nullopt), false, {}), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::failed);
    const QString needed =
        QLocale().formattedDataSize(qint64(free * 2 / 3) * 2, 2, QLocale::DataSizeSIFormat);
    EXPECT_EQ(report.error,
              "Not enough free space: needs " + needed + ", the disk has " + sizeFree + " free.");
    // The failed report still names where the archive would have gone, though the output folder
    // was never made.
    EXPECT_EQ(report.archivePath, out + "/Fat");
    EXPECT_FALSE(QFileInfo::exists(out)) << "nothing written";

    // The same project without zipping needs the clip once and fits.
    const ProjectReport unzipped = runner.archive(
        project, "Fat", RunSettings(out, options(false, std::nullopt), false, {}), cancel, nullptr);
    EXPECT_EQ(unzipped.status, ProjectReport::Status::done);
}

TEST_F(ArchiveRunnerTest, ProjectLargerThanTheDiskWritesNothing) {
    // A sparse file claims more bytes than the disk has free without using them.
    struct statvfs info;
    ASSERT_EQ(::statvfs(QFile::encodeName(tree.path()).constData(), &info), 0);
    const qint64 free = qint64(info.f_bavail) * qint64(info.f_frsize);
    // One gigabyte more than is free, so the project cannot fit whatever else the disk holds.
    const qint64 size = free + qint64(1'000'000'000);
    // A free figure of zero, or one making the file larger than 2^43 bytes, skips the test.
    if (free <= 0 || size > (qint64(1) << 43))
        GTEST_SKIP() << "the volume gives no usable free space figure";
    QFile huge(tree.write("src/Huge/huge.mov"));
    ASSERT_TRUE(huge.open(QIODevice::ReadWrite));
    // resize fails where the file system cannot hold a file this large without its blocks.
    if (!huge.resize(size))
        GTEST_SKIP() << "no sparse files here";
    huge.close();
    const QByteArray body = mediaBlock("a", {{"FilePath", tree.at("src/Huge/huge.mov").toUtf8()}});
    const QString project =
        tree.write("src/Huge/Huge.prproj", projectXml(body, tree.at("src/Huge/Huge.prproj")));

    ArchiveRunner runner(log);
    const ProjectReport report = runner.archive(
        project, "Huge", RunSettings(tree.at("out/not yet"), options(false, std::nullopt), false, {}), cancel,
        nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::failed);
    ASSERT_TRUE(report.error.has_value());
    EXPECT_TRUE(report.error->startsWith("Not enough free space: needs " +
                                         QLocale().formattedDataSize(size, 2, QLocale::DataSizeSIFormat) +
                                         ", the disk has "))
        << report.error->toStdString();
    EXPECT_TRUE(report.error->endsWith(" free."));
    // "out/not yet" does not exist; the check measures the nearest folder that does, and nothing
    // is created.
    EXPECT_EQ(report.archivePath, tree.at("out/not yet/Huge"));
    EXPECT_FALSE(QFileInfo::exists(tree.at("out")));
    EXPECT_EQ(logLines(*log).last(), "[Huge] Failed: " + *report.error);
}

// ---- A disk that fills, planted links ----

// Fills a tmpfs until the next write fails, then gives back `pagesLeft` pages of it.
void fillVolume(const QString& volume, qint64 pagesLeft) {
    const QByteArray path = QFile::encodeName(volume + "/filler");
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const QByteArray block(64 * 1024, 'f');
    // Writes 64 KiB blocks until a write fails or writes nothing, which on a full tmpfs happens
    // when space runs out.
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    struct stat info;
    ASSERT_EQ(::fstat(fd, &info), 0);
    const qint64 page = 4096;
    // Rounds the size up to 4096-byte pages and truncates to pagesLeft pages fewer. With 256 pages
    // written and pagesLeft 1, 255 pages remain, 1,044,480 bytes, freeing about one page.
    const qint64 pages = (qint64(info.st_size) + page - 1) / page;
    ASSERT_EQ(::ftruncate(fd, std::max<qint64>(0, pages - pagesLeft) * page), 0);
    ::close(fd);
}

// The disk fills up at each step of the run, with nothing or one page left: the project fails, names the
// file it could not write and why, and no empty or unfinished file is left under a final name.
TEST_F(ArchiveRunnerTest, ADiskThatFillsUpNeverEndsInDone) {
    const QString project = buildJob();
    // Each case fills the disk at the first report of a step. At reading, the marker fails; at
    // copying, the first media file; at writing, the project copy. With one page left at writing,
    // the project copy still fits and the fonts list is the file that fails. Filling at verifying
    // leaves the report to fail.
    const struct {
        const char* what;
        Step at;
        qint64 pagesLeft;
        QString failing;
    } cases[] = {
        {"marker", Step::reading, 0, ".quillfen"},
        {"media", Step::copying, 0, "A001.mov"},
        {"project copy", Step::writing, 0, "Job.prproj"},
        {"fonts list", Step::writing, 1, ArchiveRunner::fontsFileName},
        {"report", Step::verifying, 0, ArchiveRunner::reportFileName},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own volume, since a filled one stays full; GTEST_SKIP here ends the
        // whole test.
        SmallVolume volume(tree.at(QStringLiteral("small%1").arg(index++)), 1024 * 1024);
        if (!volume.mounted())
            GTEST_SKIP() << "no tmpfs can be mounted here";
        log->clear();
        bool filled = false;
        StepRecorder steps;
        steps.also = [&](const StepReport& r) {
            if (r.step == c.at && !filled) {
                filled = true;
                fillVolume(volume.path(), c.pagesLeft);
            }
        };
        const QString out = volume.path() + "/out";
        const ProjectReport report = ArchiveRunner(log).archive(
            project, "Job", RunSettings(out, options(false), false, {}), cancel, steps.handler());

        EXPECT_TRUE(filled);
        EXPECT_EQ(report.status, ProjectReport::Status::failed);
        ASSERT_TRUE(report.error.has_value());
        EXPECT_TRUE(report.error->contains(c.failing)) << report.error->toStdString();
        // The error carries the system's text for ENOSPC alongside the file's name.
        EXPECT_TRUE(report.error->contains(QString::fromLocal8Bit(strerror(ENOSPC))))
            << report.error->toStdString();
        EXPECT_EQ(logLines(*log).last(), "[Job] Failed: " + report.error.value_or(QString()));
        // Checked for every file left, whichever step filled the disk.
        for (const QString& file : filesBelow(out + "/Job")) {
            EXPECT_FALSE(file.endsWith(FileCopier::partialSuffix)) << file.toStdString();
            EXPECT_GT(QFileInfo(out + "/Job/" + file).size(), 0) << file.toStdString();
        }
    }
}

// Output folders live on shared volumes, where anyone may have left a link. A link where the archive
// writes fails the project with a text naming it, and nothing outside the archive folder is touched.
TEST_F(ArchiveRunnerTest, PlantedLinksAreNeverWrittenThrough) {
    const QString project = buildJob();
    const QString outside = tree.mkdir("outside");
    const QString unrelated = tree.write("outside/unrelated.txt", "someone else's file");
    // Each case plants one link in a fresh output folder. It goes at the archive folder, at a
    // folder down to Footage, dangling at Media, or at one of the files the runner writes.
    const struct {
        const char* what;
        QString link;
        QString target;
    } cases[] = {
        {"archive folder", "Job", outside},
        {"Media", "Job/Media", outside},
        {"folder inside Media", "Job/Media/Job", outside},
        {"deeper folder", "Job/Media/Job/Footage", outside},
        {"dangling link at Media", "Job/Media", outside + "/not there"},
        {"marker", "Job/.quillfen", unrelated},
        {"project copy", "Job/Job.prproj", unrelated},
        {"fonts list", "Job/Fonts used.txt", unrelated},
        {"report", "Job/Archive report.txt", unrelated},
        {"media file", "Job/Media/Job/Footage/A001.mov", unrelated},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString out = tree.mkdir(QStringLiteral("out%1").arg(index++));
        // The link's path is given relative to the tree, from the output folder's place in it.
        const QString link = tree.symlink(c.target, out.mid(tree.path().size() + 1) + "/" + c.link);

        const ProjectReport report = ArchiveRunner(log).archive(
            project, "Job", RunSettings(out, options(true), false, {}), cancel, nullptr);

        EXPECT_EQ(report.status, ProjectReport::Status::failed);
        ASSERT_TRUE(report.error.has_value());
        // The error quotes the link's path in curly quotes and calls it a symbolic link, and the
        // link still points where it did.
        EXPECT_TRUE(report.error->contains("“" + link + "”")) << report.error->toStdString();
        EXPECT_TRUE(report.error->contains("symbolic link")) << report.error->toStdString();
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(c.target).absoluteFilePath());
        // outside still holds only unrelated.txt, hidden entries included, with its text
        // unchanged, and no zip was made.
        EXPECT_EQ(filesBelow(outside), QStringList{"unrelated.txt"});
        EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"unrelated.txt"});
        EXPECT_EQ(test::readAll(unrelated), "someone else's file");
        EXPECT_FALSE(QFileInfo::exists(out + "/Job.zip"));
    }

    // The output folder itself is the user's choice, and may well be reached through a link.
    const QString realOutput = tree.mkdir("real output");
    const QString linkedOutput = tree.symlink(realOutput, "linked output");
    const ProjectReport report = ArchiveRunner(log).archive(
        project, "Job", RunSettings(linkedOutput, options(true), false, {}), cancel, nullptr);
    EXPECT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
    // Files land in the real folder behind the linked output, and the zip is made there too.
    EXPECT_EQ(test::readAll(realOutput + "/Job/Media/Job/Footage/A001.mov"), bytes(3000, 'v'));
    EXPECT_TRUE(QFileInfo(realOutput + "/Job.zip").isFile());
}

// A run that was killed leaves its ".partial" copies behind, and when their sources are gone no later copy
// replaces them. The next run sweeps them before the archive is checked, counted and zipped; planned
// media whose names happen to end in ".partial" stay.
TEST_F(ArchiveRunnerTest, LeftoversOfAStoppedRunAreSweptBeforeCountingAndZipping) {
    // Render.partial is a real source the project references. The three leftovers under out/P are
    // a partial copy, a folder with a partial name and a partial project copy.
    tree.write("src/P/clip.mov", bytes(1000, 'c'));
    tree.write("src/P/Render.partial", bytes(300, 'r'));
    const QByteArray body = mediaBlock("a", {{"FilePath", tree.at("src/P/clip.mov").toUtf8()}}) +
                            mediaBlock("b", {{"FilePath", tree.at("src/P/Render.partial").toUtf8()}});
    const QString project = tree.write("src/P/P.prproj", projectXml(body, tree.at("src/P/P.prproj")));
    tree.write("out/P/Media/P/gone.mov.partial", bytes(5000, 'g'));
    tree.write("out/P/Media/P/Card.partial/A001.mxf", bytes(5000, 'g'));
    tree.write("out/P/P.prproj.partial", "unfinished");

    const ProjectReport report = ArchiveRunner(log).archive(
        project, "P", RunSettings(tree.at("out"), options(true), false, {}), cancel, nullptr);

    EXPECT_EQ(report.status, ProjectReport::Status::done);
    const QString root = tree.at("out/P");
    const QStringList expected = {".quillfen",        "Archive report.txt",
                                  "Fonts used.txt",   "Media/P/Render.partial",
                                  "Media/P/clip.mov", "P.prproj"};
    // Only planned files remain: Render.partial stays as planned media, and Card.partial went with
    // everything below it.
    EXPECT_EQ(filesBelow(root), expected);
    EXPECT_EQ(QDir(root + "/Media/P").entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{"Render.partial", "clip.mov"}));
    // The leftovers are gone before counting, as the total shows, and before zipping, as the zip's
    // entries show.
    EXPECT_EQ(report.totalBytes,
              PathUtil::totalSize(root) - PathUtil::fileSize(root + "/Archive report.txt"));
    QStringList entries =
        runTool("/usr/bin/unzip", {"-Z1", tree.at("out/P.zip")}).split('\n', Qt::SkipEmptyParts);
    entries.removeIf([](const QString& entry) { return entry.endsWith('/'); });
    entries.sort();
    QStringList expectedEntries;
    for (const QString& file : expected)
        expectedEntries.append("P/" + file);
    EXPECT_EQ(entries, expectedEntries);
}

// Until the project's run has wholly ended, the archive reads unfinished, so that a run stopped by a crash,
// a kill or a quit at any moment leaves a folder the next run of the project completes. Until the folder
// is complete its marker says so; from then on (the zip and the upload carry the folder as it is, with the
// finished marker) a placeholder beside the folder does, until the caller finishes the archive.
TEST_F(ArchiveRunnerTest, TheArchiveReadsUnfinishedUntilItsRunHasEnded) {
    const QString project = buildJob();
    const auto engine = aliasEngine();
    if (!engine)
        GTEST_SKIP() << "rclone is not installed";
    const QString root = tree.at("out/Job");
    const QString placeholder = tree.at("out/.Job.unfinished");
    // The placeholder is a hidden file beside the archive folder, named after it with
    // ".unfinished".
    EXPECT_EQ(ProjectGroups::runPlaceholder(root), placeholder);
    const QByteArray unfinished = ProjectGroups::unfinishedMarkerText(project).toUtf8();
    const QByteArray finished = ProjectGroups::markerText(project).toUtf8();
    // For the first report of each step, seen records the marker's text, whether the placeholder
    // exists, and whether the archive reads unfinished.
    QMap<Step, std::tuple<QByteArray, bool, bool>> seen;
    StepRecorder recorder;
    recorder.also = [&](const StepReport& report) {
        if (!seen.contains(report.step))
            seen.insert(report.step, {test::readAll(root + "/.quillfen"), QFileInfo::exists(placeholder),
                                      ProjectGroups::isUnfinishedArchive(project, root)});
    };
    const RunSettings uploading(tree.at("out"), options(true), true, QStringLiteral("DriveParent"));
    const ArchiveRunner runner(log, engine);

    const ProjectReport report = runner.archive(project, "Job", uploading, cancel, recorder.handler());
    ASSERT_EQ(report.status, ProjectReport::Status::doneWithWarnings) << report.text().toStdString();
    ASSERT_TRUE(report.uploadVerified) << report.text().toStdString();
    // While copying and verifying, the marker itself holds the unfinished text. From zipping on,
    // the marker reads finished, and the placeholder is what keeps the archive unfinished.
    EXPECT_EQ(seen.value(Step::copying), std::tuple(unfinished, false, true));
    EXPECT_EQ(seen.value(Step::verifying), std::tuple(unfinished, false, true));
    EXPECT_EQ(seen.value(Step::zipping), std::tuple(finished, true, true));
    EXPECT_EQ(seen.value(Step::uploading), std::tuple(finished, true, true));
    // The zip is in place and uploaded, and still the archive waits for its caller.
    EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(project, root));
    // The zip carries the finished marker, so an unpacked copy reads complete.
    EXPECT_EQ(runTool("/usr/bin/unzip", {"-p", tree.at("out/Job.zip"), "Job/.quillfen"}).toUtf8(), finished);
    // finishArchive on this report removes the placeholder, leaving the finished marker.
    runner.finishArchive(report);
    EXPECT_FALSE(QFileInfo::exists(placeholder));
    EXPECT_EQ(test::readAll(root + "/.quillfen"), finished);
    EXPECT_FALSE(ProjectGroups::isUnfinishedArchive(project, root));
    EXPECT_TRUE(ProjectGroups::isArchive(project, root));

    // A project that did not end done keeps its archive unfinished, whatever its caller does: stopped
    // while zipping or uploading, or failed after its folder was complete.
    const struct {
        const char* what;
        Step stopAt;
        bool upload;
        std::optional<QString> driveFolder;
        ProjectReport::Status status;
    } stops[] = {
        {"quit while zipping", Step::zipping, false, std::nullopt, ProjectReport::Status::cancelled},
        {"quit while uploading", Step::uploading, true, "DriveParent", ProjectReport::Status::cancelled},
        {"no Drive folder", Step::done, true, std::nullopt, ProjectReport::Status::failed},
    };
    // Each run stops at the first report of its step. The "no Drive folder" case fails on its own,
    // with its stop set at done.
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.what);
        auto quitting = std::make_shared<CancelFlag>();
        const ProjectReport stopped = runner.archive(
            project, "Job", RunSettings(tree.at("out"), options(true), stop.upload, stop.driveFolder),
            quitting, [&](Step step, double, const std::optional<QString>&) {
                if (step == stop.stopAt)
                    quitting->cancel();
            });
        ASSERT_EQ(stopped.status, stop.status) << stopped.text().toStdString();
        // For a cancelled or failed report, finishArchive leaves the archive unfinished.
        runner.finishArchive(stopped);
        EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(project, root));
    }

    // A later run without zipping completes the folder, and what the stopped ones left beside it goes.
    tree.write("out/Job.zip.partial", "left by an older version while zipping");
    log->clear();
    // This run logs that it completes the earlier unfinished archive and removes the stray
    // Job.zip.partial. Its own archive again reads unfinished until finishArchive.
    const ProjectReport plain = runner.archive(
        project, "Job", RunSettings(tree.at("out"), options(false), false, {}), cancel, nullptr);
    ASSERT_EQ(plain.status, ProjectReport::Status::doneWithWarnings);
    EXPECT_TRUE(logLines(*log).contains("[Job] Completing the unfinished archive of an earlier run"));
    EXPECT_FALSE(QFileInfo::exists(tree.at("out/Job.zip.partial")));
    EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(project, root));
    runner.finishArchive(plain);
    EXPECT_FALSE(QFileInfo::exists(placeholder));
    EXPECT_FALSE(ProjectGroups::isUnfinishedArchive(project, root));
}

// The page cache's own count of the pages of a file that still wait to be written (Linux 6.5 and later).
std::optional<quint64> pagesNotOnDisk(const QString& path) {
    struct Range {
        quint64 offset;
        quint64 length;
    } range = {0, 0};
    struct Counts {
        quint64 cached, dirty, writeback, evicted, recentlyEvicted;
    } counts = {};
    // Gives nullopt when the file cannot be opened or the call fails, which the test takes as a
    // kernel that cannot count these pages.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    constexpr long cachestat = 451;
    const long result = ::syscall(cachestat, fd, &range, &counts, 0);
    ::close(fd);
    if (result != 0)
        return std::nullopt;
    // Pages changed in memory plus pages being written out are the ones not yet on the disk.
    return counts.dirty + counts.writeback;
}

// "Done" means on the disk: when the project is done, no page of any file of the archive or of its zip
// still waits in memory, where a power cut would lose it.
TEST_F(ArchiveRunnerTest, ADoneArchiveIsOnTheDisk) {
    // A tree in memory never reaches a disk, and the probe tells whether this kernel can count;
    // either way the test skips.
    struct statfs volume;
    ASSERT_EQ(::statfs(QFile::encodeName(tree.path()).constData(), &volume), 0);
    if (volume.f_type == TMPFS_MAGIC)
        GTEST_SKIP() << "the temporary folder is in memory";
    if (!pagesNotOnDisk(tree.write("probe", "x")))
        GTEST_SKIP() << "this kernel cannot count the pages that wait to be written";
    const QString project = buildJob();

    const ProjectReport report = ArchiveRunner(log).archive(
        project, "Job", RunSettings(tree.at("out"), options(true), false, {}), cancel, nullptr);

    ASSERT_EQ(report.status, ProjectReport::Status::doneWithWarnings);
    // finishArchive removes the placeholder, so only the folder's 12 files and Job.zip are
    // counted: 13.
    ArchiveRunner(log).finishArchive(report);
    QStringList files;
    for (const QString& file : filesBelow(tree.at("out")))
        files.append(tree.at("out/" + file));
    ASSERT_EQ(files.size(), 13);
    for (const QString& file : files)
        EXPECT_EQ(pagesNotOnDisk(file), 0u) << file.toStdString();
}

// ---- Jobs and runs ----

TEST_F(ArchiveRunnerTest, EmptyRunStillReportsItsEnd) {
    // With no jobs, the run still logs its start and end. It gives one progress report, step done
    // with index and count 0, whose overall fraction is 0.
    ArchiveRunner runner(log);
    QList<RunProgress> progress;
    const QList<ProjectReport> reports =
        runner.run({}, RunSettings("/unused", options(false, std::nullopt), false, {}), cancel,
                   [&](const RunProgress& p) { progress.append(p); });
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(logLines(*log),
              (QStringList{"Run started: 0 project(s) from 0 folder(s), output , zip off, size "
                           "limit none, upload off",
                           "Run finished"}));
    ASSERT_EQ(progress.size(), 1);
    EXPECT_EQ(progress[0].index, 0);
    EXPECT_EQ(progress[0].count, 0);
    EXPECT_EQ(progress[0].step, Step::done);
    EXPECT_EQ(progress[0].overall(), 0);
}

// Four jobs in two groups write to two output folders; the progress hook cancels when the second
// job, index 1, reaches copying.
TEST_F(ArchiveRunnerTest, CancelDuringTheSecondOfFourJobsReportsTheRestUntouched) {
    buildJob("groupA/Job");
    tree.write("groupA/Two/a.mov", bytes(100, 'a'));
    tree.write("groupA/Two/b.mov", bytes(100, 'b'));
    const QByteArray body = mediaBlock("a", {{"FilePath", tree.at("groupA/Two/a.mov").toUtf8()}}) +
                            mediaBlock("b", {{"FilePath", tree.at("groupA/Two/b.mov").toUtf8()}});
    tree.write("groupA/Two/Two.prproj", projectXml(body, tree.at("groupA/Two/Two.prproj")));
    buildJob("groupB/Three");
    buildJob("groupB/Four");
    const QList<ArchiveJob> jobs = {
        {tree.at("groupA/Job/Job.prproj"), tree.at("groupA"), "Job", "Job", tree.at("outA")},
        {tree.at("groupA/Two/Two.prproj"), tree.at("groupA"), "Two", "Two", tree.at("outB")},
        {tree.at("groupB/Three/Job.prproj"), tree.at("groupB"), "Three", "Three", tree.at("outA")},
        {tree.at("groupB/Four/Job.prproj"), tree.at("groupB"), "Four", "Four", tree.at("outA")},
    };

    ArchiveRunner runner(log);
    QList<RunProgress> progress;
    QStringList finished;
    const QList<ProjectReport> reports = runner.run(
        jobs, RunSettings("/unused", options(false), false, {}), cancel,
        [&](const RunProgress& p) {
            progress.append(p);
            if (p.index == 1 && p.step == Step::copying)
                cancel->cancel();
        },
        [&](const ProjectReport& r) { finished.append(r.projectName); });

    ASSERT_EQ(reports.size(), 4);
    QList<ProjectReport::Status> statuses;
    for (const ProjectReport& r : reports)
        statuses.append(r.status);
    EXPECT_EQ(statuses, (QList<ProjectReport::Status>{
                            ProjectReport::Status::doneWithWarnings, ProjectReport::Status::cancelled,
                            ProjectReport::Status::cancelled, ProjectReport::Status::cancelled}));
    // The finished callback runs only for jobs that started: the first, done, and the second,
    // cancelled.
    EXPECT_EQ(finished, (QStringList{"Job", "Two"}));
    EXPECT_EQ(reports[1].archivePath, tree.at("outB/Two")) << "the second was archiving";
    // Jobs never started are reported cancelled with only their name and path set: no finish time,
    // no archive path, no upload asked for. They log nothing either.
    for (int i : {2, 3}) {
        EXPECT_EQ(reports[i].projectName, jobs[i].archiveName);
        EXPECT_EQ(reports[i].projectPath, jobs[i].projectPath);
        EXPECT_EQ(reports[i].finished, std::nullopt);
        EXPECT_EQ(reports[i].archivePath, std::nullopt);
        EXPECT_FALSE(reports[i].uploadRequested);
    }
    EXPECT_FALSE(QFileInfo::exists(tree.at("outA/Three")));
    EXPECT_FALSE(QFileInfo::exists(tree.at("outA/Four")));
    EXPECT_TRUE(QFileInfo::exists(tree.at("outB/Two/Media")));

    const QStringList lines = logLines(*log);
    // The start line counts projects and distinct source folders, and lists each distinct output
    // folder once, in job order.
    EXPECT_EQ(lines.first(), "Run started: 4 project(s) from 2 folder(s), output " + tree.at("outA") + ", " +
                                 tree.at("outB") + ", zip off, size limit 20.00 kB, upload off");
    EXPECT_EQ(lines.last(), "Run finished");
    EXPECT_EQ(lines.at(lines.size() - 2), "[Two] Cancelled");
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\[(Three|Four)\\]")).isEmpty());

    // Progress carries the job's place and name; the last report closes the run.
    for (const RunProgress& p : progress.mid(0, progress.size() - 1)) {
        EXPECT_EQ(p.count, 4);
        EXPECT_EQ(p.projectName, jobs[p.index].archiveName);
    }
    EXPECT_EQ(progress.first().step, Step::reading);
    EXPECT_EQ(progress.last().index, 4);
    EXPECT_EQ(progress.last().count, 4);
    EXPECT_EQ(progress.last().projectName, "");
    EXPECT_EQ(progress.last().step, Step::done);
    EXPECT_EQ(progress.last().detail, std::nullopt);
}

// The same project is archived twice, under two names into two folders. The settings' output
// folder is never used and never made.
TEST_F(ArchiveRunnerTest, RunUsesEachJobsOwnOutputFolder) {
    buildJob("g/Job");
    ArchiveRunner runner(log);
    const QList<ArchiveJob> jobs = {
        {tree.at("g/Job/Job.prproj"), tree.at("g"), "Job", "First", tree.at("one")},
        {tree.at("g/Job/Job.prproj"), tree.at("g"), "Job", "Second", tree.at("two")}};
    const QList<ProjectReport> reports =
        runner.run(jobs, RunSettings(tree.at("unused"), options(false), false, {}), cancel, nullptr);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].archivePath, tree.at("one/First"));
    EXPECT_EQ(reports[1].archivePath, tree.at("two/Second"));
    EXPECT_TRUE(QFileInfo::exists(tree.at("two/Second/Job.prproj")));
    EXPECT_FALSE(QFileInfo::exists(tree.at("unused")));
    EXPECT_EQ(logLines(*log).first(), "Run started: 2 project(s) from 1 folder(s), output " + tree.at("one") +
                                          ", " + tree.at("two") +
                                          ", zip off, size limit 20.00 kB, upload off");
}

// One project paired with its source folder. A folder named Edit already in the remote makes the
// job take "Edit (2)".
TEST_F(ArchiveRunnerTest, JobsAvoidNamesTakenInTheDriveFolder) {
    const QString project = tree.write("S/Edit.prproj", "x");
    const QList<ProjectGroups::Pair> pairs = {{project, SourceGroup{tree.at("S"), std::nullopt}}};
    const auto engine = aliasEngine();
    if (!engine)
        GTEST_SKIP() << "rclone is not installed";
    tree.mkdir("drive/Edit");
    const QString out = tree.at("out");
    // Makes the jobs and lists the archive names they were given.
    const auto names = [&](const ArchiveRunner& runner, const RunSettings& settings) {
        QStringList result;
        for (const ArchiveJob& job : runner.makeJobs(pairs, out, settings, false, cancel))
            result.append(job.archiveName);
        return result;
    };
    const ArchiveRunner runner(log, engine);
    EXPECT_EQ(names(runner, RunSettings(out, options(false), true, "Parent")), QStringList{"Edit (2)"});
    // A listing that succeeds writes nothing to the log.
    EXPECT_TRUE(log->text().isEmpty());

    // Not asked to upload, no folder chosen, no engine, or not signed in: Drive is not asked.
    EXPECT_EQ(names(runner, RunSettings(out, options(false), false, "Parent")), QStringList{"Edit"});
    EXPECT_EQ(names(runner, RunSettings(out, options(false), true, std::nullopt)), QStringList{"Edit"});
    EXPECT_EQ(names(runner, RunSettings(out, options(false), true, "")), QStringList{"Edit"});
    EXPECT_EQ(names(ArchiveRunner(log), RunSettings(out, options(false), true, "Parent")),
              QStringList{"Edit"});
    // An engine whose config file does not exist counts as not signed in, so Drive is not asked.
    const ArchiveRunner signedOut(
        log, std::make_shared<DriveEngine>(engine->enginePath(), tree.at("none.conf"), log));
    EXPECT_EQ(names(signedOut, RunSettings(out, options(false), true, "Parent")), QStringList{"Edit"});
    EXPECT_TRUE(log->text().isEmpty());

    // A listing that fails costs only the check against Drive.
    const QString blocker = tree.write("blocker", "a file where the remote folder should be");
    // Rewriting the config points the remote inside a plain file, so the listing fails. The same
    // engine gives a different result, so it reads the config again on this call. The name falls
    // back to the local check, with one log line.
    tree.write("conf/engine.conf",
               "[quillfen]\ntype = alias\nremote = " + blocker.toUtf8() + "/inside\n# refresh_token\n");
    EXPECT_EQ(names(runner, RunSettings(out, options(false), true, "Parent")), QStringList{"Edit"});
    EXPECT_EQ(logLines(*log),
              QStringList{"Could not list the Google Drive folder; names are only checked on this computer"});
}

} // namespace
