// Whole archive runs: a synthetic project of about 2 GB in 2,000 media files and a 200-frame image
// sequence, archived with ArchiveRunner::run into a fresh folder beside `cp -a` of the same media tree,
// then archived again with nothing changed beside `rsync -a` of the same tree; once with the output on the
// volume of the sources and once on /dev/shm. Also tells how the run's time divides between copying and
// the rest (reading and planning, rewriting and fonts, verifying and the report).
//
// Run by hand: build/bin/bench_run [--xml-mb=N] (the project's XML size, 20 MB unless given). It writes
// about 4 GB of temporary files (and up to 2 GB into /dev/shm) and removes them at the end.

#include "ArchivePlanner.h"
#include "ArchiveRunner.h"
#include "BenchSupport.h"
#include "FontScanner.h"
#include "Gzip.h"
#include "ProjectParser.h"
#include "ProjectRewriter.h"
#include "SyntheticProject.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int mediaCount = 2000;
constexpr int frameCount = 200;
constexpr qint64 frameSize = 500'000;
// 2,000 files from 0.5 MB to 1.5 MB: about 2 GB.
qint64 mediaSize(int n) {
    return 500'000 + (qint64(n) * 7919) % 1'000'000;
}
qsizetype projectXmlBytes = 20'000'000;

// Sources in the temporary folder: the media tree and the project beside it. Destinations beside them or
// on /dev/shm when that is another volume.
struct Setup {
    QTemporaryDir here{QDir::tempPath() + QStringLiteral("/quillfen-bench-run-XXXXXX")};
    std::unique_ptr<QTemporaryDir> other;
    QString mediaRoot;
    QString project;
    qint64 mediaBytes = 0;
    int files = 0;
    qsizetype xmlBytes = 0;
    qint64 projectFileBytes = 0;

    Setup() {
        other = bench::otherVolumeFolder(QStringLiteral("quillfen-bench-run-XXXXXX"));

        // Incompressible bytes, each file a different slice of them.
        const QByteArray block = bench::incompressibleBlock(16 << 20, 4711);
        const auto writeFile = [&](const QString& path, qint64 size, int n) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(block.constData() + (qint64(n) * 4099) % (block.size() - size), size);
            mediaBytes += size;
            ++files;
        };

        mediaRoot = here.path() + QStringLiteral("/Media");
        project = here.path() + QStringLiteral("/Project/Edit.prproj");
        bench::SyntheticProject synthetic =
            bench::makeSyntheticProject(projectXmlBytes, mediaCount, mediaRoot, project);
        for (int n = 0; n < mediaCount; ++n)
            writeFile(synthetic.mediaPaths.at(n), mediaSize(n), n);
        const auto framePath = [&](int frame) {
            return mediaRoot + QStringLiteral("/Renders/shot_%1.dpx").arg(frame, 4, 10, QLatin1Char('0'));
        };
        for (int frame = 1; frame <= frameCount; ++frame)
            writeFile(framePath(frame), frameSize, mediaCount + frame);

        // One more media block, for the first frame of the sequence.
        QByteArray& xml = synthetic.xml;
        const QByteArray end = "</PremiereData>\n";
        xml.chop(end.size());
        xml += bench::mediaBlock(mediaCount, framePath(1)) + end;
        QDir().mkpath(QFileInfo(project).path());
        QFile out(project);
        out.open(QIODevice::WriteOnly);
        xmlBytes = xml.size();
        projectFileBytes = out.write(Gzip::compress(xml, 6));
        out.close();
        ::sync();
    }

    QString destinationRoot(bool across) const { return across ? other->path() : here.path(); }
};

std::unique_ptr<Setup> setup;

// Where the time of one run went, from the steps it reported.
struct Breakdown {
    double total = 0;
    double readingAndPlanning = 0;
    double copying = 0;
    double rewritingAndFonts = 0;
    double verifyingAndReport = 0;
};

// The breakdown of the fastest run of each benchmark.
std::map<std::string, Breakdown> fastestBreakdowns;

QList<ArchiveJob> jobFor(const QString& outputDir) {
    ArchiveJob job;
    job.projectPath = setup->project;
    job.groupPath = QFileInfo(setup->project).path();
    job.sourceFolder = QStringLiteral("Project");
    job.archiveName = QStringLiteral("Edit");
    job.outputDir = outputDir;
    return {job};
}

// One archive run, timed step by step.
Breakdown archiveOnce(benchmark::State& state, const QString& outputDir) {
    const RunSettings settings(outputDir, ArchiveOptions{std::nullopt, false, true}, false, std::nullopt);
    ArchiveRunner runner(std::make_shared<RunLog>());
    std::map<RunProgress::Step, Clock::time_point> firstSeen;
    const auto start = Clock::now();
    const QList<ProjectReport> reports =
        runner.run(jobFor(outputDir), settings, std::make_shared<CancelFlag>(),
                   [&](const RunProgress& progress) { firstSeen.emplace(progress.step, Clock::now()); });
    const auto finish = Clock::now();
    if (reports.size() != 1 || reports.first().status != ProjectReport::Status::done ||
        reports.first().fileCount != setup->files + 1)
        state.SkipWithError("the archive run did not archive every file");

    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const auto at = [&](RunProgress::Step step) {
        const auto found = firstSeen.find(step);
        return found == firstSeen.end() ? finish : found->second;
    };
    Breakdown breakdown;
    breakdown.total = seconds(start, finish);
    breakdown.readingAndPlanning = seconds(start, at(RunProgress::Step::copying));
    breakdown.copying = seconds(at(RunProgress::Step::copying), at(RunProgress::Step::writing));
    breakdown.rewritingAndFonts = seconds(at(RunProgress::Step::writing), at(RunProgress::Step::verifying));
    breakdown.verifyingAndReport = seconds(at(RunProgress::Step::verifying), finish);
    return breakdown;
}

void keepIfFastest(const std::string& name, const Breakdown& breakdown) {
    const auto found = fastestBreakdowns.find(name);
    if (found == fastestBreakdowns.end() || breakdown.total < found->second.total)
        fastestBreakdowns[name] = breakdown;
}

enum class Tool { Runner, Cp, Rsync };

// Writes out everything on the volume that holds `folder`, as an archive is only safe once it is on disk.
void writeOut(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// A fresh archive folder, or a fresh copy of the media tree, every time; with `timedWriteOut` the time
// includes writing the copy out to the disk.
void firstArchive(benchmark::State& state, const std::string& name, bool across, Tool tool,
                  bool timedWriteOut) {
    const QString output = setup->destinationRoot(across) + QStringLiteral("/out-first");
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(output);
        QDir().mkpath(output);
        // Every contender starts with the last copy written out and its blocks freed.
        ::sync();
        state.ResumeTiming();
        if (tool == Tool::Runner) {
            const Breakdown breakdown = archiveOnce(state, output);
            // The steps tell nothing of the writing out.
            if (!timedWriteOut)
                keepIfFastest(name, breakdown);
        } else {
            runTool(state, QStringLiteral("cp"),
                    {QStringLiteral("-a"), setup->mediaRoot, output + QStringLiteral("/Media")});
        }
        if (timedWriteOut)
            writeOut(output);
    }
    removeTree(output);
    ::sync();
    state.SetBytesProcessed(state.iterations() * setup->mediaBytes);
}

// Everything is already there and unchanged: the runner archives into the same archive folder again,
// rsync brings an unchanged copy of the tree up to date.
void unchangedArchive(benchmark::State& state, const std::string& name, bool across, Tool tool) {
    const QString output = setup->destinationRoot(across) + QStringLiteral("/out-again");
    removeTree(output);
    QDir().mkpath(output);
    if (tool == Tool::Runner)
        archiveOnce(state, output);
    else
        runTool(state, QStringLiteral("cp"),
                {QStringLiteral("-a"), setup->mediaRoot, output + QStringLiteral("/Media")});
    ::sync();
    for (auto _ : state) {
        if (tool == Tool::Runner) {
            const Breakdown breakdown = archiveOnce(state, output);
            keepIfFastest(name, breakdown);
        } else {
            runTool(state, QStringLiteral("rsync"),
                    {QStringLiteral("-a"), setup->mediaRoot + QLatin1Char('/'),
                     output + QStringLiteral("/Media/")});
        }
    }
    removeTree(output);
    ::sync();
    state.SetItemsProcessed(state.iterations() * setup->files);
}

const char* toolName(Tool tool) {
    switch (tool) {
    case Tool::Runner:
        return "ArchiveRunner::run";
    case Tool::Cp:
        return "cp -a";
    case Tool::Rsync:
        return "rsync -a";
    }
    return "";
}

// Each piece of the work on the project file, alone and fastest of three, with the media in place.
void printComponents() {
    const QString output = setup->here.path() + QStringLiteral("/out-components");
    std::map<std::string, double> best;
    const auto time = [&](const char* what, const std::function<void()>& work) {
        const auto start = Clock::now();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto found = best.find(what);
        if (found == best.end() || seconds < found->second)
            best[what] = seconds;
    };
    for (int round = 0; round < 3; ++round) {
        ProjectParser::Loaded loaded;
        ParsedProject project;
        ArchivePlan plan;
        ProjectRewriter::Result rewritten;
        QList<FontScanner::Font> fonts;
        time("1 load (read and gunzip)", [&] { loaded = ProjectParser::load(setup->project); });
        time("2 parse", [&] { project = ProjectParser::parse(loaded.xml, loaded.gzip, setup->project); });
        time("3 plan", [&] {
            plan = ArchivePlanner::plan(project, output, QStringLiteral("Edit"),
                                        ArchiveOptions{std::nullopt, false, true});
        });
        time("4 rewrite (with gzip)",
             [&] { rewritten = ProjectRewriter::rewrite(project, plan.pathMap, plan.archivedProjectPath); });
        time("5 of which gzip", [&] { Gzip::compress(loaded.xml, 6); });
        QDir().mkpath(plan.archiveRoot);
        time("6 write the archived project", [&] {
            QSaveFile file(plan.archivedProjectPath);
            file.open(QIODevice::WriteOnly);
            file.write(rewritten.data);
            file.commit();
        });
        time("7 fonts", [&] {
            QStringList extraFiles;
            for (const PlannedFile& file : plan.copyFiles())
                extraFiles.append(file.source);
            fonts = FontScanner::fonts(project, extraFiles);
        });
        time("8 verify (read back, gunzip, check)",
             [&] { ArchiveVerifier::verify(plan.archivedProjectPath, plan.archiveRoot, std::nullopt, {}); });
        time("9 report text", [&] {
            ProjectReport report(QStringLiteral("Edit"), setup->project);
            report.totalBytes = setup->mediaBytes;
            report.text();
        });
        removeTree(output);
    }
    std::printf(
        "\nThe work on the project file, each piece alone (fastest of 3; the media are not copied, so "
        "the verifier's checks find nothing)\n");
    for (const auto& [what, seconds] : best)
        std::printf("  %-40s %7.0f ms\n", what.c_str() + 2, seconds * 1000);
}

void printBreakdown(const std::string& name, const Breakdown& b) {
    const double outside = b.total - b.copying;
    std::printf("  %-52s %7.0f ms: reading and planning %5.0f ms, copying %6.0f ms, rewriting and fonts "
                "%5.0f ms, verifying and report %5.0f ms; outside copying %4.1f %%\n",
                name.c_str(), b.total * 1000, b.readingAndPlanning * 1000, b.copying * 1000,
                b.rewritingAndFonts * 1000, b.verifyingAndReport * 1000, 100 * outside / b.total);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--xml-mb=", 9) == 0)
            projectXmlBytes = qsizetype(std::atof(argv[i] + 9) * 1e6);
    }
    std::printf("Load average before: %s\n", qPrintable(loadAverage()));
    setup = std::make_unique<Setup>();
    std::printf("Media: %d files, %.2f GB; project: %.1f MB of XML, %.1f MB gzipped; second volume "
                "(/dev/shm): %s\n\n",
                setup->files, setup->mediaBytes / 1e9, setup->xmlBytes / 1e6, setup->projectFileBytes / 1e6,
                setup->other ? "yes" : "no");

    for (const bool across : {false, true}) {
        if (across && !setup->other)
            continue;
        const std::string road = across ? "output on /dev/shm" : "same volume";
        for (const bool timedWriteOut : {false, true}) {
            // Writing out to memory costs nothing; only the disk is worth the wait.
            if (timedWriteOut && across)
                continue;
            for (const Tool tool : {Tool::Runner, Tool::Cp}) {
                const std::string name =
                    std::string(timedWriteOut ? "first archive, written out/" : "first archive/") + road +
                    "/" + toolName(tool);
                registerFastestOf(3, name, firstArchive, name, across, tool, timedWriteOut);
            }
        }
        for (const Tool tool : {Tool::Runner, Tool::Rsync}) {
            const std::string name = "unchanged again/" + road + "/" + toolName(tool);
            registerFastestOf(3, name, unchangedArchive, name, across, tool);
        }
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFastest run of each\n");
    for (const auto& [name, time] : reporter.seconds)
        std::printf("  %-52s %8.0f ms\n", name.c_str(), time * 1000);
    std::printf(
        "\nArchiveRunner::run against the plain tool, fastest runs (time ratio; below 1 means the run is "
        "faster)\n");
    for (const auto& [name, time] : reporter.seconds) {
        const std::string prefix = name.substr(0, name.rfind('/') + 1);
        const std::string tool = name.substr(name.rfind('/') + 1);
        if (tool == toolName(Tool::Runner))
            continue;
        const auto ours = reporter.seconds.find(prefix + toolName(Tool::Runner));
        if (ours != reporter.seconds.end())
            std::printf("  %-52s vs %-10s %.2fx\n", ours->first.c_str(), tool.c_str(), ours->second / time);
    }
    std::printf("\nWhere the fastest archive runs spent their time (from the steps they reported)\n");
    for (const auto& [name, breakdown] : fastestBreakdowns)
        printBreakdown(name, breakdown);
    printComponents();
    std::printf("\nLoad average after: %s\n", qPrintable(loadAverage()));

    setup.reset();
    benchmark::Shutdown();
    return 0;
}
