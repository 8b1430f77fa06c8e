#pragma once

// What the benchmark programs share: their temporary folders and files, the external tools they are
// measured against, small real projects, and the reporting of the fastest of a few runs.

#include "Gzip.h"
#include "ProjectFinder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace quillfen::bench {

inline QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// A temporary folder on /dev/shm when that is another volume than the temporary folder (for copies that
// cross volumes); null when it is the same volume or cannot be made. `pattern` names the folder, ending
// in XXXXXX.
inline std::unique_ptr<QTemporaryDir> otherVolumeFolder(const QString& pattern) {
    struct stat temp;
    struct stat shm;
    if (::stat(native(QDir::tempPath()).constData(), &temp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        temp.st_dev == shm.st_dev)
        return nullptr;
    auto other = std::make_unique<QTemporaryDir>(QStringLiteral("/dev/shm/") + pattern);
    if (!other->isValid())
        other.reset();
    return other;
}

// Incompressible, non-sparse bytes, the same for the same seed, so no tool gets a shortcut the others
// lack.
inline QByteArray incompressibleBlock(qsizetype size, quint32 seed) {
    QByteArray block(size, Qt::Uninitialized);
    quint32 state = seed;
    for (char& byte : block) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return block;
}

inline void removeTree(const QString& path) {
    QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

// Runs an external tool to compare against; a failure marks the benchmark as failed.
inline void runTool(benchmark::State& state, const QString& program, const QStringList& arguments) {
    const int status = QProcess::execute(program, arguments);
    if (status != 0)
        state.SkipWithError((program + QStringLiteral(" failed")).toUtf8().constData());
}

// The machine's load average over the last 1, 5 and 15 minutes, for judging a run's figures.
inline QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Other work on the machine only ever slows a run down, so the fastest of a few runs is the fairest figure.
inline double fastest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Keeps every run's fastest time (the "min" aggregate of `fastest`) and its median, so ratios can be
// printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate)
                continue;
            if (run.aggregate_name == "min")
                seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
            else if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime() / 1000.0;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    std::map<std::string, double> medians;
};

// The machine's load average over the last minute, as /proc/loadavg gives it; -1 when unknown.
inline double oneMinuteLoad() {
    bool ok = false;
    const double load = loadAverage().section(QLatin1Char(' '), 0, 0).toDouble(&ok);
    return ok ? load : -1;
}

// Registers a benchmark of one iteration per repetition that reports the fastest repetition in
// milliseconds (the figure RatioReporter keeps); `function` is called with the state and `args`.
template <class Function, class... Args>
void registerFastestOf(int repetitions, const std::string& name, Function function, Args... args) {
    benchmark::RegisterBenchmark(name.c_str(), function, args...)
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->ComputeStatistics("min", fastest)
        ->ReportAggregatesOnly(true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

// A small real project (gzip, as editors save it) whose media blocks name these files.
inline QByteArray projectBytes(const QString& project, const QStringList& media) {
    QByteArray body;
    int n = 0;
    for (const QString& path : media) {
        body += "\t<Media ObjectUID=\"m" + QByteArray::number(++n) +
                "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"30\">\n"
                "\t\t<FilePath>" +
                path.toUtf8() + "</FilePath>\n\t</Media>\n";
    }
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n"
                           "\t<Project ObjectRef=\"1\"/>\n"
                           "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd-0dcd-42da-a660-6d8fbde94876\" "
                           "Version=\"40\">\n\t\t<Node><Properties>\n"
                           "\t\t<project.settings.lastknowngoodprojectpath>" +
                           project.toUtf8() +
                           "</project.settings.lastknowngoodprojectpath>\n"
                           "\t\t</Properties></Node>\n\t</Project>\n" +
                           body + "</PremiereData>\n";
    return Gzip::compress(xml, 6);
}

// The entries of a generated folder tree as they are made: how many, and how many of them the finder
// takes for projects.
struct EntryCount {
    int entries = 0;
    int projects = 0;

    // Writes a file (empty unless given bytes) and counts it.
    void write(const QString& path, const QByteArray& bytes = {}) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        ++entries;
        if (ProjectFinder::isProjectFile(path))
            ++projects;
    }
};

} // namespace quillfen::bench
