// Whole archive runs: a synthetic project of about 2 GB in 2,000 media files and a 200-frame image
// sequence, archived with ArchiveRunner::run into a fresh folder beside `cp -a` of the same media tree,
// then archived again with nothing changed beside `rsync -a` of the same tree; once with the output on the
// volume of the sources and once on /dev/shm. Then the same runs, and a small project's, while another
// program writes 4 GB to the same volume: a run must wait for its own files only. Also tells how the
// run's time divides between copying and the rest (reading and planning, rewriting and fonts, verifying
// and the report), the process's CPU time, and what each piece of the work on the project file costs.
//
// Run by hand: build/bin/bench_run [--xml-mb=N] [--repetitions=N] (the project's XML size, 20 MB unless
// given; 5 repetitions, medians reported). It writes about 4 GB of temporary files (up to 2 GB into
// /dev/shm, and 4 GB more for the other writer) and removes them at the end.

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
#include <sys/resource.h>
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
int repetitions = 5;
// What the other program writes to the same volume during the runs that test the flush.
constexpr qint64 otherWriterBytes = 4'000'000'000;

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

    // A small project of six 1 MB clips, like the many small ones of a watch folder.
    QString smallProject() {
        if (!small.isEmpty())
            return small;
        const QByteArray block = bench::incompressibleBlock(1 << 20, 17);
        QStringList media;
        for (int n = 1; n <= 6; ++n) {
            const QString path = here.path() + QStringLiteral("/Small/Footage/clip_%1.mov").arg(n);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(block);
            media.append(path);
        }
        small = here.path() + QStringLiteral("/Small/Small.prproj");
        QFile out(small);
        out.open(QIODevice::WriteOnly);
        out.write(bench::projectBytes(small, media));
        out.close();
        ::sync();
        return small;
    }

private:
    QString small;
};

std::unique_ptr<Setup> setup;

// Where the time of one run went, from the steps it reported.
struct Breakdown {
    double total = 0;
    // CPU time of the whole process (every thread) during the run.
    double cpu = 0;
    double readingAndPlanning = 0;
    double copying = 0;
    double rewritingAndFonts = 0;
    double verifyingAndReport = 0;
};

// Every run's breakdown, by benchmark; the median run is printed.
std::map<std::string, std::vector<Breakdown>> breakdowns;
// The load average at the start of each run, by benchmark.
std::map<std::string, std::vector<double>> loads;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double cpuSeconds() {
    struct rusage usage;
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QList<ArchiveJob> jobFor(const QString& outputDir, const QString& project = setup->project) {
    ArchiveJob job;
    job.projectPath = project;
    job.groupPath = QFileInfo(project).path();
    job.sourceFolder = QStringLiteral("Project");
    job.archiveName = QFileInfo(project).completeBaseName();
    job.outputDir = outputDir;
    return {job};
}

// One archive run, timed step by step.
Breakdown archiveOnce(benchmark::State& state, const QString& outputDir, const QString& project = setup->project,
                      int files = setup->files) {
    const RunSettings settings(outputDir, ArchiveOptions{std::nullopt, false, true}, false, std::nullopt);
    ArchiveRunner runner(std::make_shared<RunLog>());
    std::map<RunProgress::Step, Clock::time_point> firstSeen;
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    const QList<ProjectReport> reports =
        runner.run(jobFor(outputDir, project), settings, std::make_shared<CancelFlag>(),
                   [&](const RunProgress& progress) { firstSeen.emplace(progress.step, Clock::now()); });
    const auto finish = Clock::now();
    const double cpuAfter = cpuSeconds();
    if (reports.size() != 1 || reports.first().status != ProjectReport::Status::done ||
        reports.first().fileCount != files + 1)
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
    breakdown.cpu = cpuAfter - cpuBefore;
    breakdown.readingAndPlanning = seconds(start, at(RunProgress::Step::copying));
    breakdown.copying = seconds(at(RunProgress::Step::copying), at(RunProgress::Step::writing));
    breakdown.rewritingAndFonts = seconds(at(RunProgress::Step::writing), at(RunProgress::Step::verifying));
    breakdown.verifyingAndReport = seconds(at(RunProgress::Step::verifying), finish);
    return breakdown;
}

void keep(const std::string& name, const Breakdown& breakdown) {
    breakdowns[name].push_back(breakdown);
}

// Another program writing to the same volume meanwhile: buffered writes of `otherWriterBytes` that fill
// the page cache with data waiting for the disk, as an export or a render does.
class OtherWriter {
public:
    explicit OtherWriter(const QString& folder)
        : m_path(folder + QStringLiteral("/other-writer.bin")) {
        m_process.start(QStringLiteral("dd"),
                        {QStringLiteral("if=/dev/zero"), QStringLiteral("of=") + m_path, QStringLiteral("bs=1M"),
                         QStringLiteral("count=%1").arg(otherWriterBytes / 1'000'000), QStringLiteral("status=none")});
        m_process.waitForStarted();
        // Let it get well under way first: gigabytes wait for the disk, and are being written, when the
        // run starts.
        ::usleep(2'000'000);
    }
    ~OtherWriter() {
        m_process.kill();
        m_process.waitForFinished();
        QFile::remove(m_path);
    }

private:
    QString m_path;
    QProcess m_process;
};

enum class Tool { Runner, Cp, Rsync };

// Whether another program writes to the volume during the run.
enum class Writer { None, Other };

// Begins a timed round, with the timing paused: starts the other writer when asked for (it stops when
// the returned pointer goes) and notes the load the round starts under.
std::unique_ptr<OtherWriter> startRound(const std::string& name, Writer writer) {
    std::unique_ptr<OtherWriter> other;
    if (writer == Writer::Other)
        other = std::make_unique<OtherWriter>(setup->here.path());
    loads[name].push_back(bench::oneMinuteLoad());
    return other;
}

// Writes out everything on the volume that holds `folder`, as an archive is only safe once it is on disk.
void writeOut(const QString& folder) {
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
}

// A fresh archive folder, or a fresh copy of the media tree, every time; with `timedWriteOut` the time
// includes writing the copy out to the disk (the runner waits for its own files anyway).
void firstArchive(benchmark::State& state, const std::string& name, bool across, Tool tool, bool timedWriteOut,
                  Writer writer) {
    const QString output = setup->destinationRoot(across) + QStringLiteral("/out-first");
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(output);
        QDir().mkpath(output);
        // Every contender starts with the last copy written out and its blocks freed.
        ::sync();
        std::unique_ptr<OtherWriter> other = startRound(name, writer);
        state.ResumeTiming();
        if (tool == Tool::Runner) {
            keep(name, archiveOnce(state, output));
        } else {
            runTool(state, QStringLiteral("cp"),
                    {QStringLiteral("-a"), setup->mediaRoot, output + QStringLiteral("/Media")});
        }
        if (timedWriteOut)
            writeOut(output);
        state.PauseTiming();
        other.reset();
        state.ResumeTiming();
    }
    removeTree(output);
    ::sync();
    state.SetBytesProcessed(state.iterations() * setup->mediaBytes);
}

// Everything is already there and unchanged: the runner archives into the same archive folder again,
// rsync brings an unchanged copy of the tree up to date.
void unchangedArchive(benchmark::State& state, const std::string& name, bool across, Tool tool, Writer writer) {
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
        state.PauseTiming();
        std::unique_ptr<OtherWriter> other = startRound(name, writer);
        state.ResumeTiming();
        if (tool == Tool::Runner) {
            keep(name, archiveOnce(state, output));
        } else {
            runTool(state, QStringLiteral("rsync"),
                    {QStringLiteral("-a"), setup->mediaRoot + QLatin1Char('/'),
                     output + QStringLiteral("/Media/")});
        }
        state.PauseTiming();
        other.reset();
        state.ResumeTiming();
    }
    removeTree(output);
    ::sync();
    state.SetItemsProcessed(state.iterations() * setup->files);
}

// A small project archived into a fresh folder, alone on the volume or beside the other writer.
void smallProject(benchmark::State& state, const std::string& name, Writer writer) {
    const QString project = setup->smallProject();
    const QString output = setup->here.path() + QStringLiteral("/out-small");
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(output);
        QDir().mkpath(output);
        ::sync();
        std::unique_ptr<OtherWriter> other = startRound(name, writer);
        state.ResumeTiming();
        keep(name, archiveOnce(state, output, project, 6));
        state.PauseTiming();
        other.reset();
        state.ResumeTiming();
    }
    removeTree(output);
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

// Each piece of the work on the project file, alone (median of the repetitions), wall and CPU time, with
// the media in place.
void printComponents() {
    const QString output = setup->here.path() + QStringLiteral("/out-components");
    std::map<std::string, std::vector<double>> wall;
    std::map<std::string, std::vector<double>> cpu;
    const auto time = [&](const char* what, const std::function<void()>& work) {
        const double cpuBefore = cpuSeconds();
        const auto start = Clock::now();
        work();
        wall[what].push_back(std::chrono::duration<double>(Clock::now() - start).count());
        cpu[what].push_back(cpuSeconds() - cpuBefore);
    };
    const double loadBefore = bench::oneMinuteLoad();
    for (int round = 0; round < repetitions; ++round) {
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
    std::printf("\nThe work on the project file, each piece alone (median of %d; load average %.1f to %.1f; the "
                "media are not copied, so the verifier's checks find nothing)\n",
                repetitions, loadBefore, bench::oneMinuteLoad());
    for (const auto& [what, seconds] : wall)
        std::printf("  %-40s %7.0f ms, CPU %7.0f ms\n", what.c_str() + 2, median(seconds) * 1000,
                    median(cpu[what]) * 1000);
}

void printBreakdown(const std::string& name, const std::vector<Breakdown>& runs) {
    if (runs.empty())
        return;
    // The run of median length.
    std::vector<Breakdown> sorted = runs;
    std::sort(sorted.begin(), sorted.end(), [](const Breakdown& a, const Breakdown& b) { return a.total < b.total; });
    const Breakdown& b = sorted[sorted.size() / 2];
    const double outside = b.total - b.copying;
    std::printf("  %-58s %7.0f ms (CPU %6.0f ms): reading and planning %5.0f ms, copying %6.0f ms, "
                "rewriting and fonts %5.0f ms, verifying, flush and report %5.0f ms; outside copying %4.1f %%\n",
                name.c_str(), b.total * 1000, b.cpu * 1000, b.readingAndPlanning * 1000, b.copying * 1000,
                b.rewritingAndFonts * 1000, b.verifyingAndReport * 1000, 100 * outside / b.total);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--xml-mb=", 9) == 0)
            projectXmlBytes = qsizetype(std::atof(argv[i] + 9) * 1e6);
        if (std::strncmp(argv[i], "--repetitions=", 14) == 0)
            repetitions = std::max(1, std::atoi(argv[i] + 14));
    }
    std::printf("Load average before: %s\n", qPrintable(loadAverage()));
    setup = std::make_unique<Setup>();
    std::printf("Media: %d files, %.2f GB; project: %.1f MB of XML, %.1f MB gzipped; second volume "
                "(/dev/shm): %s\n\n",
                setup->files, setup->mediaBytes / 1e9, setup->xmlBytes / 1e6, setup->projectFileBytes / 1e6,
                setup->other ? "yes" : "no");

    const auto add = [](const std::string& name, auto function, auto... args) {
        registerFastestOf(repetitions, name, function, name, args...);
    };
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
                add(name, firstArchive, across, tool, timedWriteOut, Writer::None);
            }
        }
        for (const Tool tool : {Tool::Runner, Tool::Rsync}) {
            const std::string name = "unchanged again/" + road + "/" + toolName(tool);
            add(name, unchangedArchive, across, tool, Writer::None);
        }
    }
    // The same volume while another program writes 4 GB to it.
    add("with another writer: first archive, written out/same volume/ArchiveRunner::run", firstArchive, false,
        Tool::Runner, true, Writer::Other);
    add("with another writer: unchanged again/same volume/ArchiveRunner::run", unchangedArchive, false,
        Tool::Runner, Writer::Other);
    add("small project/same volume/ArchiveRunner::run", smallProject, Writer::None);
    add("with another writer: small project/same volume/ArchiveRunner::run", smallProject, Writer::Other);

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto loadRange = [](const std::string& name) {
        const std::vector<double>& values = loads[name];
        if (values.empty())
            return std::string("?");
        char text[64];
        std::snprintf(text, sizeof text, "%.1f-%.1f", *std::min_element(values.begin(), values.end()),
                      *std::max_element(values.begin(), values.end()));
        return std::string(text);
    };
    std::printf("\nMedian (fastest) of %d runs of each, with the load average during them\n", repetitions);
    for (const auto& [name, time] : reporter.medians)
        std::printf("  %-80s %8.0f ms (%6.0f ms), load %s\n", name.c_str(), time * 1000,
                    reporter.seconds[name] * 1000, loadRange(name).c_str());
    std::printf("\nArchiveRunner::run against the plain tool, medians (time ratio; below 1 means the run is "
                "faster)\n");
    for (const auto& [name, time] : reporter.medians) {
        const std::string prefix = name.substr(0, name.rfind('/') + 1);
        const std::string tool = name.substr(name.rfind('/') + 1);
        if (tool == toolName(Tool::Runner))
            continue;
        const auto ours = reporter.medians.find(prefix + toolName(Tool::Runner));
        if (ours != reporter.medians.end())
            std::printf("  %-58s vs %-10s %.2fx\n", ours->first.c_str(), tool.c_str(), ours->second / time);
    }
    std::printf("\nWith another program writing to the same volume, against the same run without it (medians)\n");
    const std::string with = "with another writer: ";
    for (const auto& [name, time] : reporter.medians) {
        if (name.rfind(with, 0) != 0)
            continue;
        const auto alone = reporter.medians.find(name.substr(with.size()));
        if (alone != reporter.medians.end())
            std::printf("  %-58s %.2fx (%.0f ms against %.0f ms)\n", alone->first.c_str(),
                        time / alone->second, time * 1000, alone->second * 1000);
    }
    std::printf("\nWhere the median archive runs spent their time (from the steps they reported)\n");
    for (const auto& [name, runs] : breakdowns)
        printBreakdown(name, runs);
    printComponents();
    std::printf("\nLoad average after: %s\n", qPrintable(loadAverage()));

    setup.reset();
    benchmark::Shutdown();
    return 0;
}
