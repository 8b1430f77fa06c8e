// Copy speed of FileCopier beside cp and rsync, on one volume and across two, the memory the chunked road
// holds for a 2 GB file, and what it costs to have the copies on the disk before an archive is reported
// done (one syncfs of the volume, or an fsync of every file and folder). Run by hand: build/bin/bench_copy.
// Big temporary files are removed at the end.

#include "BenchSupport.h"
#include "FileCopier.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillfen;
using namespace quillfen::bench;

namespace {

constexpr qint64 bigFileSize = 2'000'000'000;
constexpr int treeFiles = 5000;

// Sources live in the temporary folder; destinations either beside them or on /dev/shm when that is
// another volume.
struct Setup {
    // The source folder, on the volume of the system temporary folder; QTemporaryDir removes it
    // with everything in it when Setup is destroyed.
    QTemporaryDir here{QDir::tempPath() + QStringLiteral("/quillfen-bench-XXXXXX")};
    // Null when /dev/shm is the same volume or cannot be made; destinationRoot(true) is only
    // reached when it is set, because main registers no "across volumes" benchmark without it.
    std::unique_ptr<QTemporaryDir> other;
    QString bigFile;
    QString tree;
    // Paths relative to `tree`, in creation order, so each copy loop can address source and
    // destination by the same relative path; this member hides the namespace-level count, hence
    // ::treeFiles in the constructor.
    QStringList treeFiles;
    // The sum of all tree file sizes, used for the MB/s figures of the tree benchmarks.
    qint64 treeBytes = 0;

    Setup() {
        other = bench::otherVolumeFolder(QStringLiteral("quillfen-bench-XXXXXX"));

        // Incompressible, non-sparse bytes so no tool gets a shortcut the others lack.
        const QByteArray block = bench::incompressibleBlock(8 << 20, 12345);
        bigFile = here.path() + QStringLiteral("/big.mov");
        QFile big(bigFile);
        big.open(QIODevice::WriteOnly);
        // The 2,000,000,000 bytes go out in 8 MiB (8,388,608-byte) blocks: 238 whole blocks, then
        // the min clamps the last write to the remaining 3,511,296 bytes, so the file is exactly
        // bigFileSize long.
        for (qint64 written = 0; written < bigFileSize; written += block.size())
            big.write(block.constData(), std::min<qint64>(block.size(), bigFileSize - written));
        big.close();

        tree = here.path() + QStringLiteral("/Tree");
        for (int i = 0; i < ::treeFiles; ++i) {
            // i/500 gives ten Folder names and i/50 gives a Sub number that runs on across
            // folders, so each Sub holds 50 files and each Folder 10 Subs (Folder 0 holds Sub 0 to
            // Sub 9).
            const QString relative =
                QStringLiteral("Folder %1/Sub %2/file %3.wav").arg(i / 500).arg(i / 50).arg(i);
            // Only the first two sections, the two folders, are made; the file itself is written
            // below.
            QDir().mkpath(tree + QLatin1Char('/') + relative.section(QLatin1Char('/'), 0, 1));
            QFile file(tree + QLatin1Char('/') + relative);
            file.open(QIODevice::WriteOnly);
            // Sizes fall between 1000 and 15999 bytes; for i = 1 the size is 1000 + 7919 = 8919.
            // Reading from offset i keeps every slice well inside the 8 MiB block.
            const qint64 size = 1000 + (i * 7919) % 15000;
            file.write(block.constData() + i, size);
            treeFiles.append(relative);
            treeBytes += size;
        }
    }

    // Both roots hold the out, TreeCopy and TreeAgain folders and peak.mov, so each benchmark only
    // chooses the volume.
    QString destinationRoot(bool across) const { return across ? other->path() : here.path(); }
};

// Global because benchmark functions take only the state and their registered arguments; main
// creates it after benchmark::Initialize and resets it before shutdown.
std::unique_ptr<Setup> setup;

// ThenSyncfs and ThenFsyncEach copy exactly as FileCopierPerFile does and then add a flush, so
// their difference from it is the cost of the flush.
enum class Tool { FileCopierPerFile, FileCopierFolder, Cp, CpReflink, Rsync, ThenSyncfs, ThenFsyncEach };

// These names end every benchmark name and are matched again in main to pair results; they contain
// no '/', which main relies on when it splits a name at its last slash.
const char* toolName(Tool tool) {
    switch (tool) {
    case Tool::FileCopierPerFile:
        return "FileCopier";
    case Tool::FileCopierFolder:
        return "FileCopier(folder)";
    case Tool::Cp:
        return "cp -a";
    case Tool::CpReflink:
        return "cp --reflink=auto -a";
    case Tool::Rsync:
        return "rsync -a";
    case Tool::ThenSyncfs:
        return "FileCopier + syncfs";
    case Tool::ThenFsyncEach:
        return "FileCopier + fsync each";
    }
    return "";
}

// True for every tool that does the per-file FileCopier copy, flushing or not.
bool copiesWithFileCopier(Tool tool) {
    return tool == Tool::FileCopierPerFile || tool == Tool::ThenSyncfs || tool == Tool::ThenFsyncEach;
}

void syncVolume(benchmark::State& state, const QString& folder) {
    // syncfs needs a descriptor on the file system to flush; the folder only selects the volume,
    // and every file on it is written out.
    const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0)
        state.SkipWithError("syncfs failed");
    if (fd >= 0)
        ::close(fd);
}

void fsyncPath(benchmark::State& state, const QString& path, bool folder) {
    // Folders are fsynced too, so that the entries naming the new files reach the disk and not
    // only their contents.
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0 || ::fsync(fd) != 0)
        state.SkipWithError("fsync failed");
    if (fd >= 0)
        ::close(fd);
}

void copyBigFile(benchmark::State& state, bool across, Tool tool) {
    const QString destination = setup->destinationRoot(across) + QStringLiteral("/out/big.mov");
    // The out folder is made once before the loop; only the file inside it is removed between
    // runs.
    QDir().mkpath(setup->destinationRoot(across) + QStringLiteral("/out"));
    CancelFlag cancel;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(destination);
        // Every contender starts with the last copy written out and its blocks freed.
        ::sync();
        state.ResumeTiming();
        if (copiesWithFileCopier(tool)) {
            // The out folder is passed as the last argument, as the boundary the archive run uses.
            FileCopier::copy(setup->bigFile, destination, cancel, {},
                             setup->destinationRoot(across) + QStringLiteral("/out"));
            if (tool == Tool::ThenSyncfs)
                syncVolume(state, setup->destinationRoot(across));
            if (tool == Tool::ThenFsyncEach) {
                fsyncPath(state, destination, false);
                fsyncPath(state, setup->destinationRoot(across) + QStringLiteral("/out"), true);
            }
        } else
            runTool(
                state, QStringLiteral("cp"),
                (tool == Tool::CpReflink ? QStringList{QStringLiteral("--reflink=auto")} : QStringList{}) +
                    QStringList{QStringLiteral("-a"), setup->bigFile, destination});
    }
    removeTree(destination);
    // Each repetition runs one iteration, so this is bigFileSize per repetition.
    state.SetBytesProcessed(state.iterations() * bigFileSize);
}

void copyTree(benchmark::State& state, bool across, Tool tool) {
    const QString destination = setup->destinationRoot(across) + QStringLiteral("/TreeCopy");
    CancelFlag cancel;
    for (auto _ : state) {
        state.PauseTiming();
        removeTree(destination);
        // Every contender starts with the last copy written out and its blocks freed.
        ::sync();
        state.ResumeTiming();
        switch (tool) {
        case Tool::FileCopierPerFile:
        case Tool::ThenSyncfs:
        case Tool::ThenFsyncEach:
            // As the archive run does it: one call per planned file, the archive folder as the boundary
            // below which no link is followed.
            for (const QString& file : std::as_const(setup->treeFiles))
                FileCopier::copy(setup->tree + QLatin1Char('/') + file, destination + QLatin1Char('/') + file,
                                 cancel, {}, destination);
            if (tool == Tool::ThenSyncfs)
                syncVolume(state, destination);
            if (tool == Tool::ThenFsyncEach) {
                // A set, because the 5000 files share 10 Folder and 100 Sub folders; the loop
                // below then fsyncs 110 folders, and the destination root after them.
                QSet<QString> folders;
                for (const QString& file : std::as_const(setup->treeFiles)) {
                    fsyncPath(state, destination + QLatin1Char('/') + file, false);
                    folders.insert(file.section(QLatin1Char('/'), 0, 0));
                    folders.insert(file.section(QLatin1Char('/'), 0, 1));
                }
                for (const QString& folder : std::as_const(folders))
                    fsyncPath(state, destination + QLatin1Char('/') + folder, true);
                fsyncPath(state, destination, true);
            }
            break;
        case Tool::FileCopierFolder:
            // One call for the whole tree, without the boundary argument the per-file road passes.
            FileCopier::copy(setup->tree, destination, cancel, {});
            break;
        case Tool::Cp:
        case Tool::CpReflink:
            // The destination does not exist at this point, so cp -a creates it as the copy of
            // Tree rather than putting a Tree folder inside it.
            runTool(
                state, QStringLiteral("cp"),
                (tool == Tool::CpReflink ? QStringList{QStringLiteral("--reflink=auto")} : QStringList{}) +
                    QStringList{QStringLiteral("-a"), setup->tree, destination});
            break;
        case Tool::Rsync:
            break;
        }
    }
    removeTree(destination);
    state.SetBytesProcessed(state.iterations() * setup->treeBytes);
    state.SetItemsProcessed(state.iterations() * treeFiles);
}

// The tree is already there and unchanged: what remains is deciding that nothing needs copying.
void recopyTree(benchmark::State& state, bool across, Tool tool) {
    const QString destination = setup->destinationRoot(across) + QStringLiteral("/TreeAgain");
    CancelFlag cancel;
    // The destination is filled once, outside the timed loop; no iteration removes it, so every
    // run finds all 5000 files already present and unchanged.
    removeTree(destination);
    for (const QString& file : std::as_const(setup->treeFiles))
        FileCopier::copy(setup->tree + QLatin1Char('/') + file, destination + QLatin1Char('/') + file, cancel,
                         {});
    for (auto _ : state) {
        if (tool == Tool::FileCopierPerFile) {
            for (const QString& file : std::as_const(setup->treeFiles))
                FileCopier::copy(setup->tree + QLatin1Char('/') + file, destination + QLatin1Char('/') + file,
                                 cancel, {}, destination);
        } else {
            // The trailing slashes make rsync compare the contents of Tree with the contents of
            // the destination, matching the layout the per-file copies made, instead of nesting a
            // Tree folder inside.
            runTool(state, QStringLiteral("rsync"),
                    {QStringLiteral("-a"), setup->tree + QLatin1Char('/'), destination + QLatin1Char('/')});
        }
    }
    removeTree(destination);
    state.SetItemsProcessed(state.iterations() * treeFiles);
}

// Copies the big file on the chunked road in a child process and reads the child's peak resident memory.
void reportChunkedPeakMemory() {
    // Uses the other volume when there is one, so the measured copy crosses volumes.
    const QString destination = setup->destinationRoot(bool(setup->other)) + QStringLiteral("/peak.mov");
    const pid_t child = ::fork();
    if (child == 0) {
        CancelFlag cancel;
        FileCopier::chunkedCopy(setup->bigFile, destination, cancel, {});
        // _Exit leaves the child without running static destructors; a normal exit would destroy
        // its copy of `setup`, whose temporary folders would delete the source files the parent
        // still needs.
        std::_Exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    struct rusage usage;
    ::getrusage(RUSAGE_CHILDREN, &usage);
    struct rusage self;
    ::getrusage(RUSAGE_SELF, &self);
    // On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives MB; the status printed is the
    // raw waitpid value, 0 for a clean exit.
    std::printf("\nChunked road, 2 GB file: peak resident memory of the copying process %.1f MB "
                "(the benchmark process it was forked from: %.1f MB); exit status %d\n",
                usage.ru_maxrss / 1024.0, self.ru_maxrss / 1024.0, status);
    removeTree(destination);
}

} // namespace

int main(int argc, char** argv) {
    // The peak memory is measured first, before the benchmark's own runs have grown this process.
    benchmark::Initialize(&argc, argv);
    setup = std::make_unique<Setup>();
    reportChunkedPeakMemory();

    const bool haveOther = bool(setup->other);
    // Without a second volume only the "same volume" group is registered.
    std::printf("Second volume (/dev/shm): %s\n", haveOther ? "yes" : "no");
    std::printf("Load average at the start: %s\n\n", qPrintable(loadAverage()));
    for (const bool across : {false, true}) {
        if (across && !haveOther)
            continue;
        const std::string road = across ? "across volumes" : "same volume";
        // A volume in memory has nothing to write to a disk, so the flushes are measured on one volume.
        std::vector<Tool> bigFileTools = {Tool::FileCopierPerFile, Tool::Cp, Tool::CpReflink};
        std::vector<Tool> treeTools = {Tool::FileCopierPerFile, Tool::FileCopierFolder, Tool::Cp,
                                       Tool::CpReflink};
        if (!across) {
            // The two flushing variants are added to the big file and tree groups only; the
            // unchanged-tree group compares FileCopierPerFile with rsync alone.
            for (const Tool tool : {Tool::ThenSyncfs, Tool::ThenFsyncEach}) {
                bigFileTools.push_back(tool);
                treeTools.push_back(tool);
            }
        }
        for (const Tool tool : bigFileTools)
            registerFastestOf(5, "2GB file/" + road + "/" + toolName(tool), copyBigFile, across, tool);
        for (const Tool tool : treeTools)
            registerFastestOf(5, "5000 files/" + road + "/" + toolName(tool), copyTree, across, tool);
        for (const Tool tool : {Tool::FileCopierPerFile, Tool::Rsync})
            registerFastestOf(5, "unchanged 5000 files/" + road + "/" + toolName(tool), recopyTree, across,
                              tool);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nFastest run of each\n");
    // The map holds seconds keyed by the full benchmark name; a 2 GB copy taking 4 s prints 4000
    // ms and 500 MB/s.
    for (const auto& [name, time] : reporter.seconds) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        const bool bigFile = name.rfind("2GB", 0) == 0;
        const bool unchanged = name.rfind("unchanged", 0) == 0;
        if (bigFile)
            std::printf("  %-52s %8.0f ms  %7.0f MB/s\n", name.c_str(), time * 1000,
                        bigFileSize / time / 1e6);
        else if (unchanged)
            std::printf("  %-52s %8.0f ms  %7.0f files/s\n", name.c_str(), time * 1000, treeFiles / time);
        else
            std::printf("  %-52s %8.0f ms  %7.0f MB/s  %7.0f files/s\n", name.c_str(), time * 1000,
                        setup->treeBytes / time / 1e6, treeFiles / time);
    }
    std::printf("\nThroughput ratio FileCopier : other, fastest runs (above 1 means FileCopier is faster)\n");
    for (const auto& [name, time] : reporter.seconds) {
        // The prefix keeps its trailing slash, so appending a tool name rebuilds the full name of
        // the same benchmark group.
        const std::string prefix = name.substr(0, name.rfind('/') + 1);
        const std::string tool = name.substr(name.rfind('/') + 1);
        // Only other tools are compared, each against whichever FileCopier variants exist in the
        // same group; the big file and unchanged groups have no folder variant, so they print one
        // line.
        if (tool == toolName(Tool::FileCopierPerFile) || tool == toolName(Tool::FileCopierFolder) ||
            tool == toolName(Tool::ThenSyncfs) || tool == toolName(Tool::ThenFsyncEach))
            continue;
        for (const Tool ours : {Tool::FileCopierPerFile, Tool::FileCopierFolder}) {
            // The ratio is the other tool's time over FileCopier's; cp at 3 s against FileCopier
            // at 2 s gives 1.50x.
            const auto found = reporter.seconds.find(prefix + toolName(ours));
            if (found != reporter.seconds.end())
                std::printf("  %-56s vs %-22s %.2fx\n", (prefix + toolName(ours)).c_str(), tool.c_str(),
                            time / found->second);
        }
    }
    std::printf("\nWhat getting the copies onto the disk adds to the copy itself, fastest runs\n");
    for (const auto& [name, time] : reporter.seconds) {
        const std::string prefix = name.substr(0, name.rfind('/') + 1);
        const std::string tool = name.substr(name.rfind('/') + 1);
        // The plain per-file copy of the same group is the baseline; a 2 s copy and 2.5 s with
        // syncfs print +500 ms and 1.25x.
        const auto plain = reporter.seconds.find(prefix + toolName(Tool::FileCopierPerFile));
        if ((tool == toolName(Tool::ThenSyncfs) || tool == toolName(Tool::ThenFsyncEach)) &&
            plain != reporter.seconds.end())
            std::printf("  %-56s +%8.0f ms  (%.2fx the copy)\n", name.c_str(), (time - plain->second) * 1000,
                        time / plain->second);
    }

    std::printf("\nLoad average at the end: %s\n", qPrintable(loadAverage()));
    // Destroying Setup removes the temporary folders and the big file before the library shuts
    // down.
    setup.reset();
    benchmark::Shutdown();
    return 0;
}
