// How long parsing a project of about 100 MB with 20,000 media blocks takes when every media file
// exists, split into the scans of the XML and the file-system work of finding the media, and how long
// planning its archive takes, beside the memchr floor of the scanning benchmark.
#include "ArchivePlanner.h"
#include "ProjectParser.h"
#include "SyntheticProject.h"
#include "XMLScan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace quillfen;

namespace {

constexpr int mediaCount = 20'000;

struct Setup {
    QTemporaryDir dir;
    QString projectPath;
    QByteArray xml;
    double floor = 0;
    // The fastest of a few runs of the scans alone, subtracted from a whole parse.
    double scanning = 0;
};

double seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The scans a parse makes, without looking at the file system: proxy identifiers, the saved folder,
// the media blocks, and the path-like elements of the stretches between blocks.
void scanLikeTheParser(const QByteArray& xml) {
    const XMLScanner scanner(xml);
    benchmark::DoNotOptimize(scanner.proxyReferencedUIDs());
    benchmark::DoNotOptimize(ProjectParser::savedProjectDir(scanner));
    const QList<MediaBlock> blocks = scanner.mediaBlocks();
    qsizetype gapStart = 0;
    for (qsizetype i = 0; i <= blocks.size(); ++i) {
        const qsizetype gapEnd = i < blocks.size() ? blocks[i].range.lower : xml.size();
        if (gapEnd > gapStart)
            benchmark::DoNotOptimize(scanner.simpleElements(ByteRange{gapStart, gapEnd}, true));
        if (i < blocks.size())
            gapStart = blocks[i].range.upper;
    }
}

const Setup& setup() {
    static const std::unique_ptr<Setup> instance = [] {
        auto s = std::make_unique<Setup>();
        const QString mediaRoot = s->dir.path() + QStringLiteral("/Media");
        s->projectPath = s->dir.path() + QStringLiteral("/Project/p.prproj");
        const bench::SyntheticProject project =
            bench::makeSyntheticProject(100 * 1000 * 1000, mediaCount, mediaRoot, s->projectPath);
        QDir().mkpath(QFileInfo(s->projectPath).path());
        for (const QString& path : project.mediaPaths) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                qFatal("cannot write %s", qPrintable(path));
        }
        s->xml = project.xml;
        s->floor = bench::floorSeconds(s->xml);
        s->scanning = 1e9;
        for (int i = 0; i < 3; ++i) {
            const auto start = std::chrono::steady_clock::now();
            scanLikeTheParser(s->xml);
            s->scanning = std::min(s->scanning, seconds(start));
        }
        return s;
    }();
    return *instance;
}

void report(benchmark::State& state, double total) {
    const Setup& s = setup();
    const double perRun = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * s.xml.size());
    state.counters["x_floor"] = perRun / s.floor;
    state.counters["MB"] = static_cast<double>(s.xml.size()) / 1e6;
}

void MemchrFloor(benchmark::State& state) {
    const Setup& s = setup();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench::countOpenBrackets(s.xml));
        total += seconds(start);
    }
    report(state, total);
}

// The scans of a parse: proxy identifiers, saved folder, media blocks, path-like elements between blocks.
void ParseScanning(benchmark::State& state) {
    const Setup& s = setup();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        scanLikeTheParser(s.xml);
        total += seconds(start);
    }
    report(state, total);
}

// A whole parse; "fs_ms" is what it takes beyond the scans: resolving, existence tests, kinds, merging.
void ParseWhole(benchmark::State& state) {
    const Setup& s = setup();
    double total = 0;
    qsizetype references = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ParsedProject parsed = ProjectParser::parse(s.xml, false, s.projectPath);
        total += seconds(start);
        references = parsed.references.size();
    }
    report(state, total);
    state.counters["references"] = static_cast<double>(references);
    state.counters["scan_ms"] = s.scanning * 1000;
    state.counters["fs_ms"] = (total / static_cast<double>(state.iterations()) - s.scanning) * 1000;
}

// Planning the archive of the parsed project, every media file present.
void PlanParsed(benchmark::State& state) {
    const Setup& s = setup();
    const ParsedProject parsed = ProjectParser::parse(s.xml, false, s.projectPath);
    const QString outputDir = s.dir.path() + QStringLiteral("/Archives");
    double total = 0;
    qsizetype files = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ArchivePlan plan = ArchivePlanner::plan(parsed, outputDir, std::nullopt, ArchiveOptions{});
        total += seconds(start);
        files = plan.files.size();
    }
    report(state, total);
    state.counters["files"] = static_cast<double>(files);
}

} // namespace

BENCHMARK(MemchrFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseScanning)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ParseWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlanParsed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
