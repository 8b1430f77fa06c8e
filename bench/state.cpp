// Drops the finder benchmark's tree of 50,000 entries (1,100 projects, here small real projects that
// each name six clips of their folder, one of them gone) on a fresh application state, and measures the
// time until every row is listed, the time until every summary has arrived, and the longest single step
// the main thread took meanwhile (every event it handled, and the drop call itself). A stand-in for the
// views reads what a bound view would read on each change, so their bindings' cost is counted too.

#include "AppState.h"
#include "BenchSupport.h"
#include "ProjectFinder.h"
#include "ProjectRowModel.h"
#include "TestDesktop.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace quillfen;
using quillfen::bench::projectBytes;

namespace {

constexpr int shows = 100;
constexpr int daysPerShow = 5;
constexpr int filesPerDay = 98;
constexpr int filesPerShow = 4;

// The application, timing every event the main thread handles.
class TimingApp final : public QApplication {
public:
    using QApplication::QApplication;

    qint64 longestNs = 0;

    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        longestNs = std::max(longestNs, timer.nsecsElapsed());
        return result;
    }
};

TimingApp* timingApp() {
    return static_cast<TimingApp*>(QCoreApplication::instance());
}

// 100 shows of 1 folder + 4 files + 5 day folders of 98 files each: 50,000 entries, 1,100 projects.
struct Tree : bench::EntryCount {
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quillfen-bench-XXXXXX")};
    QStringList showFolders;

    Tree() {
        for (int s = 1; s <= shows; ++s) {
            const QString show = dir.path() + QStringLiteral("/Show %1").arg(s);
            QDir().mkpath(show);
            showFolders.append(show);
            ++entries;
            QStringList showClips;
            for (int d = 1; d <= daysPerShow; ++d) {
                const QString day = show + QStringLiteral("/Day %1").arg(d);
                QDir().mkpath(day);
                ++entries;
                QStringList clips;
                for (int f = 3; f <= filesPerDay; ++f) {
                    const QString clip =
                        day + QStringLiteral("/A%1_C%2_clip.MOV").arg(d).arg(f, 3, 10, QLatin1Char('0'));
                    write(clip, QByteArray(10 * f, 'c'));
                    clips.append(clip);
                }
                showClips.append(clips.first());
                for (int f = 1; f <= 2; ++f) {
                    const QString project = day + QStringLiteral("/Edit v%1.PRPROJ").arg(f);
                    write(project,
                          projectBytes(project, clips.mid(f * 5, 5) + QStringList{day + "/gone.mov"}));
                }
            }
            for (int f = 1; f <= filesPerShow; ++f) {
                if (f == 1) {
                    const QString project = show + QStringLiteral("/Show %1 master.prproj").arg(s);
                    write(project, projectBytes(project, showClips));
                } else {
                    write(show + QStringLiteral("/notes %1.txt").arg(f), "notes");
                }
            }
        }
    }
};

Tree& tree() {
    static Tree instance;
    return instance;
}

// What bound views read when the state tells them something changed.
void attachViews(AppState& state, qint64& reads) {
    QObject::connect(&state, &AppState::groupedRowsChanged,
                     [&] { reads += state.groupedRowsVariant().size(); });
    QObject::connect(&state, &AppState::derivedChanged, [&] {
        reads += state.canStart() + state.selectedCount() + state.outputDescription().size() +
                 state.startHintVariant().isValid();
    });
    QObject::connect(&state, &AppState::groupsChanged, [&] { reads += state.groupsVariant().size(); });
    QObject::connect(state.projectModel(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) {
                         reads += state.projectModel()->get(from.row()).size();
                     });
}

void dropOnFreshState(benchmark::State& bench, const QList<QUrl>& drop) {
    const int expected = tree().projects;
    QTemporaryDir settingsDir;
    double rowsMs = 0, summariesMs = 0, longestMs = 0;
    for (auto _ : bench) {
        QSettings settings(settingsDir.filePath(QStringLiteral("quillfen.ini")), QSettings::IniFormat);
        TestDesktop desktop;
        AppState state(&settings, &desktop);
        qint64 reads = 0;
        attachViews(state, reads);
        // Nothing of the set-up counts.
        QCoreApplication::processEvents();
        timingApp()->longestNs = 0;

        QElapsedTimer clock;
        clock.start();
        state.addSources(drop);
        const qint64 dropNs = clock.nsecsElapsed();
        qint64 rowsNs = -1;
        const auto summarized = [&] {
            for (const ProjectRow& row : state.projects())
                if (!row.summary)
                    return false;
            return true;
        };
        while (true) {
            if (rowsNs < 0 && !state.scanning() && state.projects().size() == expected)
                rowsNs = clock.nsecsElapsed();
            if (rowsNs >= 0 && summarized())
                break;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        const qint64 allNs = clock.nsecsElapsed();
        bench.SetIterationTime(double(allNs) / 1e9);
        rowsMs = double(rowsNs) / 1e6;
        summariesMs = double(allNs) / 1e6;
        longestMs = double(std::max(dropNs, timingApp()->longestNs)) / 1e6;
        benchmark::DoNotOptimize(reads);
        if (state.projects().size() != expected)
            bench.SkipWithError("rows are missing");
    }
    bench.counters["projects"] = expected;
    bench.counters["rows_ms"] = rowsMs;
    bench.counters["summaries_ms"] = summariesMs;
    bench.counters["longest_main_step_ms"] = longestMs;
}

// The whole tree as one dropped folder.
void BM_DropTreeFolder(benchmark::State& bench) {
    dropOnFreshState(bench, {QUrl::fromLocalFile(tree().dir.path())});
}
BENCHMARK(BM_DropTreeFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Its 100 show folders dropped at once: 100 groups.
void BM_DropShowFolders(benchmark::State& bench) {
    QList<QUrl> drop;
    for (const QString& show : tree().showFolders)
        drop.append(QUrl::fromLocalFile(show));
    dropOnFreshState(bench, drop);
}
BENCHMARK(BM_DropShowFolders)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimingApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    tree();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
