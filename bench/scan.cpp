// How fast the scanner and the gzip codec read a project of about 100 MB, beside a plain memchr pass.
// Each benchmark reports bytes per second and "x_floor": its time as a multiple of the memchr pass.
#include "Gzip.h"
#include "SyntheticProject.h"
#include "XMLScan.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace quillfen;

namespace {

struct Data {
    QByteArray xml;
    QByteArray gzip;
    double floor = 0;
};

const Data& data() {
    static const Data instance = [] {
        Data d;
        d.xml = bench::makeSyntheticProject(100 * 1000 * 1000, 20'000, QStringLiteral("/Volumes/Media")).xml;
        d.gzip = Gzip::compress(d.xml, 6);
        d.floor = bench::floorSeconds(d.xml);
        return d;
    }();
    return instance;
}

// Runs `body` once per iteration, timing it, and reports throughput over the XML and the ratio to the floor.
template <typename Body> void measure(benchmark::State& state, Body body) {
    const Data& d = data();
    double total = 0;
    qsizetype items = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        items = body(d);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // How many results the scan built: decoding and freeing them is part of its time.
    state.counters["items"] = static_cast<double>(items);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * d.xml.size());
    state.counters["x_floor"] = total / static_cast<double>(state.iterations()) / d.floor;
    state.counters["MB"] = static_cast<double>(d.xml.size()) / 1e6;
}

void MemchrFloor(benchmark::State& state) {
    measure(state, [](const Data& d) { return bench::countOpenBrackets(d.xml); });
}

void SimpleElementsPathLike(benchmark::State& state) {
    measure(state, [](const Data& d) { return XMLScanner(d.xml).simpleElements(std::nullopt, true).size(); });
}

void SimpleElementsAll(benchmark::State& state) {
    measure(state,
            [](const Data& d) { return XMLScanner(d.xml).simpleElements(std::nullopt, false).size(); });
}

void MediaBlocks(benchmark::State& state) {
    measure(state, [](const Data& d) { return XMLScanner(d.xml).mediaBlocks().size(); });
}

void ProxyReferencedUIDs(benchmark::State& state) {
    measure(state, [](const Data& d) { return XMLScanner(d.xml).proxyReferencedUIDs().size(); });
}

void Base64Blobs(benchmark::State& state) {
    measure(state, [](const Data& d) { return XMLScanner(d.xml).base64Blobs().size(); });
}

// Throughput is counted over the decompressed bytes, so the figure compares with the scans.
void GzipDecompress(benchmark::State& state) {
    measure(state, [](const Data& d) { return Gzip::decompress(d.gzip).size(); });
}

} // namespace

BENCHMARK(MemchrFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SimpleElementsPathLike)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SimpleElementsAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(MediaBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ProxyReferencedUIDs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Base64Blobs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GzipDecompress)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
