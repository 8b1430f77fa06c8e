// Zipping an archive folder of 2 GB in 2,000 files, stored: Zipper (libarchive's zip writer in this
// process) beside bsdtar writing the same zip and Debian's zip command ("zip -0"). Each is timed five
// times; the median and the fastest run are printed, with the load average around them. Run by hand:
// build/bin/bench_zip. The temporary folder is removed at the end.

#include "BenchSupport.h"
#include "Zipper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

using namespace quillfen;
using namespace quillfen::bench;

namespace {

constexpr int fileCount = 2000;
constexpr qint64 fileSize = 1'000'000;

enum class Tool { Zipper, Bsdtar, Zip };

const char* toolName(Tool tool) {
    switch (tool) {
    case Tool::Zipper:
        return "Zipper (libarchive in process)";
    case Tool::Bsdtar:
        return "bsdtar --format zip, stored";
    case Tool::Zip:
        return "/usr/bin/zip -0";
    }
    return "";
}

// The archive folder: 2,000 incompressible files of 1 MB in 40 folders, with names outside ASCII as
// editors' media often has them.
struct Setup {
    QTemporaryDir here{QDir::tempPath() + QStringLiteral("/quillfen-bench-XXXXXX")};
    QString folder;
    QString zip;

    Setup() {
        folder = here.path() + QStringLiteral("/Projekt Größe Archive");
        zip = folder + QStringLiteral(".zip");
        const QByteArray block = incompressibleBlock(fileSize + fileCount, 4242);
        for (int i = 0; i < fileCount; ++i) {
            const QString subfolder = folder + QStringLiteral("/Media/Tag %1 素材").arg(i / 50);
            QDir().mkpath(subfolder);
            QFile file(subfolder + QStringLiteral("/Clip %1.mov").arg(i));
            if (!file.open(QIODevice::WriteOnly) || file.write(block.constData() + i, fileSize) != fileSize)
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        }
        // Otherwise the first runs would pay for writing the folder itself out to the disk.
        ::sync();
    }
};

std::unique_ptr<Setup> setup;

void runIn(benchmark::State& state, const QString& folder, const QString& program,
           const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        state.SkipWithError((program + QStringLiteral(" failed")).toUtf8().constData());
}

void zipFolder(benchmark::State& state, Tool tool) {
    const QString parent = QFileInfo(setup->folder).path();
    const QString name = QFileInfo(setup->folder).fileName();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(setup->zip);
        state.ResumeTiming();
        switch (tool) {
        case Tool::Zipper: {
            CancelFlag cancel;
            Zipper::zip(setup->folder, setup->zip, cancel);
            break;
        }
        case Tool::Bsdtar:
            runIn(state, parent, QStringLiteral("/usr/bin/bsdtar"),
                  {QStringLiteral("--format"), QStringLiteral("zip"), QStringLiteral("--options"),
                   QStringLiteral("zip:compression=store"), QStringLiteral("--exclude"),
                   QStringLiteral("*.DS_Store"), QStringLiteral("-cf"), setup->zip, name});
            break;
        case Tool::Zip:
            runIn(state, parent, QStringLiteral("/usr/bin/zip"),
                  {QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-X"),
                   QStringLiteral("-y"), setup->zip, name, QStringLiteral("-x"),
                   QStringLiteral("*.DS_Store")});
            break;
        }
    }
    state.SetBytesProcessed(fileCount * fileSize);
}

// Keeps each benchmark's median and fastest run, for the comparison at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate)
                seconds[run.run_name.function_name][run.aggregate_name] = run.GetAdjustedRealTime() / 1000.0;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    setup = std::make_unique<Setup>();
    std::printf("Load average at the start: %s\n\n", qPrintable(loadAverage()));

    for (const Tool tool : {Tool::Zipper, Tool::Bsdtar, Tool::Zip})
        benchmark::RegisterBenchmark((std::string("2000 files, 2 GB/") + toolName(tool)).c_str(), zipFolder,
                                     tool)
            ->Iterations(1)
            ->Repetitions(5)
            ->ComputeStatistics("min", fastest)
            ->ReportAggregatesOnly(true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const std::string zipName = std::string("2000 files, 2 GB/") + toolName(Tool::Zip);
    const double zipMedian = reporter.seconds[zipName]["median"];
    std::printf("\nMedian and fastest of five runs; ratio of medians to /usr/bin/zip -0\n");
    for (auto& [name, figures] : reporter.seconds)
        std::printf("  %-52s %7.0f ms  %7.0f ms  %5.2fx\n", name.c_str(), figures["median"] * 1000,
                    figures["min"] * 1000, zipMedian > 0 ? figures["median"] / zipMedian : 0.0);
    std::printf("\nLoad average at the end: %s\n", qPrintable(loadAverage()));
    QFile::remove(setup->zip);
    setup.reset();
    return 0;
}
