// Walks a folder tree of 50,000 entries with ProjectFinder::find and, in the same run, with
// `find DIR -name '*.prproj'`, and prints how many times slower the finder is.

#include "BenchSupport.h"
#include "ProjectFinder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// The current environment, passed to posix_spawnp so find inherits PATH and the rest.
extern char** environ;

using namespace quillfen;

namespace {

constexpr int shows = 100;
constexpr int daysPerShow = 5;
constexpr int filesPerDay = 98;
constexpr int filesPerShow = 4;

// 100 shows of 1 folder + 4 files + 5 day folders of 98 files each: 50,000 entries, 1,100 projects.
struct Tree : bench::EntryCount {
    // Removed with every entry in it when the static Tree is destroyed at program exit.
    QTemporaryDir dir{QDir::tempPath() + QStringLiteral("/quillfen-bench-XXXXXX")};

    // Every file goes through EntryCount::write, so `projects` is counted by
    // ProjectFinder::isProjectFile itself; folders are counted by hand.
    Tree() {
        for (int s = 1; s <= shows; ++s) {
            const QString show = dir.path() + QStringLiteral("/Show %1").arg(s);
            QDir().mkpath(show);
            ++entries;
            for (int f = 1; f <= filesPerShow; ++f)
                write(show + (f == 1 ? QStringLiteral("/Show %1 master.prproj").arg(s)
                                     : QStringLiteral("/notes %1.txt").arg(f)));
            for (int d = 1; d <= daysPerShow; ++d) {
                const QString day = show + QStringLiteral("/Day %1").arg(d);
                QDir().mkpath(day);
                ++entries;
                for (int f = 1; f <= filesPerDay; ++f) {
                    // Two upper-case .PRPROJ files per day; their extension differs in case from
                    // the masters', and only the finder's count includes them.
                    if (f <= 2)
                        write(day + QStringLiteral("/Edit v%1.PRPROJ").arg(f));
                    else
                        write(day +
                              QStringLiteral("/A%1_C%2_clip.MOV").arg(d).arg(f, 3, 10, QLatin1Char('0')));
                }
            }
        }
    }
};

// Built once on first use; main calls it before any timing, so making 50,000 entries never lands
// in a measurement.
Tree& tree() {
    static Tree instance;
    return instance;
}

// Runs find with its output on a pipe and counts the lines it prints.
int runFind(const std::string& folder) {
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 runs before the closes in the child, so its stdout keeps the pipe after both original
    // descriptors are closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"find", folder.c_str(), "-name", "*.prproj", nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    int lines = 0;
    char buffer[65536];
    ssize_t count = 0;
    // Reads until end of file or an error; counting newlines gives one per path printed.
    while ((count = ::read(fds[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            lines += buffer[i] == '\n';
    }
    ::close(fds[0]);
    // A failed spawn is reported only after the pipe is drained and closed, so no descriptor stays
    // open on that path.
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return lines;
}

void BM_ProjectFinderFind(benchmark::State& state) {
    const QString folder = tree().dir.path();
    qsizetype found = 0;
    for (auto _ : state) {
        const QStringList projects = ProjectFinder::find(folder, true);
        found = projects.size();
        benchmark::DoNotOptimize(projects);
    }
    state.counters["entries"] = tree().entries;
    state.counters["projects"] = double(found);
    // The finder's count must equal the isProjectFile count made while the tree was built, 1,100.
    if (found != tree().projects)
        state.SkipWithError("the finder missed projects");
}
BENCHMARK(BM_ProjectFinderFind)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindCommand(benchmark::State& state) {
    const std::string folder = tree().dir.path().toStdString();
    int found = 0;
    for (auto _ : state) {
        found = runFind(folder);
        benchmark::DoNotOptimize(found);
    }
    state.counters["entries"] = tree().entries;
    // find -name is case-sensitive, so it sees only the lower-case masters.
    state.counters["projects"] = found;
}
BENCHMARK(BM_FindCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration, for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Only the plain iteration runs count; aggregates would overwrite them. Real time is
    // accumulated in seconds, so dividing by iterations gives seconds per walk.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.real_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Builds the tree before the warm-up walks and the timed runs.
    tree();
    // Both walks run on a warm cache: one untimed walk of each first.
    ProjectFinder::find(tree().dir.path(), true);
    runFind(tree().dir.path().toStdString());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The keys carry "/real_time" because both benchmarks are registered with UseRealTime, which
    // adds it to their names.
    const auto finder = reporter.times.find("BM_ProjectFinderFind/real_time");
    const auto find = reporter.times.find("BM_FindCommand/real_time");
    // Both results must exist and find's time be positive before dividing; a ratio of 3.00x means
    // the finder took three times as long.
    if (finder != reporter.times.end() && find != reporter.times.end() && find->second > 0)
        std::printf("ProjectFinder::find / find -name: %.2fx (%d entries)\n", finder->second / find->second,
                    tree().entries);
    benchmark::Shutdown();
    return 0;
}
