// Planning time for large projects whose media exist on disk: one size query per file, hash lookups for
// the destinations, one folder listing per image sequence.
#include "ArchivePlanner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace quillfen;

namespace {

void writeFile(const QString& path, qsizetype bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(bytes, 'x')) != bytes)
        qFatal("cannot write %s", qPrintable(path));
}

MediaReference reference(const QString& path, MediaKind kind, bool isProxy = false) {
    MediaReference r;
    r.storedPath = path;
    r.resolvedPath = path;
    r.kind = kind;
    r.isProxy = isProxy;
    r.origin = QStringLiteral("Media");
    return r;
}

// 20,000 clips in 40 days x 5 cards, one proxy for every tenth clip, and every card's clips named like
// the other cards' (clip_0001.mov in each), with one card in five differing from another only in case so
// the collision step has work to do.
struct MediaProject {
    QTemporaryDir dir;
    ParsedProject project;

    MediaProject() {
        const int days = 40, cards = 5, clipsPerCard = 100;
        for (int day = 0; day < days; ++day) {
            for (int card = 0; card < cards; ++card) {
                const QString cardName =
                    card == 4 ? QStringLiteral("card0") : QStringLiteral("Card%1").arg(card);
                const QString folder = dir.path() + QStringLiteral("/Shoot/Day%1/%2").arg(day).arg(cardName);
                const QString proxies = folder + QStringLiteral("/Proxies");
                QDir().mkpath(proxies);
                for (int clip = 0; clip < clipsPerCard; ++clip) {
                    const QString name = QStringLiteral("clip_%1.mov").arg(clip, 4, 10, QLatin1Char('0'));
                    writeFile(folder + QLatin1Char('/') + name, 16);
                    project.references.append(reference(folder + QLatin1Char('/') + name, MediaKind::video));
                    if (clip % 10 == 0) {
                        writeFile(proxies + QLatin1Char('/') + name, 8);
                        project.references.append(
                            reference(proxies + QLatin1Char('/') + name, MediaKind::video, true));
                    }
                }
            }
        }
        // Bring the count to exactly 20,000 references.
        project.references.resize(20000);
        project.projectPath = dir.path() + QStringLiteral("/Cut.prproj");
    }
};

// 200 image sequences of 100 frames each: 200 references and 20,000 planned files.
struct SequenceProject {
    QTemporaryDir dir;
    ParsedProject project;

    SequenceProject() {
        for (int shot = 0; shot < 200; ++shot) {
            const QString folder = dir.path() + QStringLiteral("/Renders/Shot%1").arg(shot);
            QDir().mkpath(folder);
            for (int frame = 1; frame <= 100; ++frame)
                writeFile(folder + QStringLiteral("/shot_%1.exr").arg(frame, 4, 10, QLatin1Char('0')), 16);
            project.references.append(
                reference(folder + QStringLiteral("/shot_0001.exr"), MediaKind::imageSequence));
        }
        project.projectPath = dir.path() + QStringLiteral("/Cut.prproj");
    }
};

template <typename Project> void planProject(benchmark::State& state) {
    static const std::unique_ptr<Project> fixture = std::make_unique<Project>();
    const ArchiveOptions options{qint64(12), false, true};
    qsizetype planned = 0;
    for (auto _ : state) {
        const ArchivePlan plan = ArchivePlanner::plan(
            fixture->project, fixture->dir.path() + QStringLiteral("/out"), std::nullopt, options);
        planned = plan.files.size();
        benchmark::DoNotOptimize(plan.pathMap.size());
    }
    state.counters["references"] = double(fixture->project.references.size());
    state.counters["files"] = double(planned);
    state.counters["files/s"] =
        benchmark::Counter(double(planned), benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

BENCHMARK_TEMPLATE(planProject, MediaProject)
    ->Name("plan/20000_media_references")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(planProject, SequenceProject)
    ->Name("plan/200_sequences_x_100_frames")
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
