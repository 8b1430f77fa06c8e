#include "ArchiveRunner.h"

#include "ArchivePlanner.h"
#include "FileCopier.h"
#include "Parallel.h"
#include "Paths.h"
#include "ProjectFinder.h"
#include "ProjectParser.h"
#include "ProjectRewriter.h"
#include "Zipper.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quillfen {

namespace {

const QString missingReason = QStringLiteral("Was already missing on this computer");
const QString sizeLimitReason = QStringLiteral("Left out because of the size limit");

// The text a report shows for any failure: our own errors carry their full text, anything else from
// a library at least its message.
QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const Error*>(&error))
        return own->description();
    return QString::fromLocal8Bit(error.what());
}

void testCancel(const CancelFlag& cancel) {
    if (cancel.isCancelled())
        throw CancelledError();
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// Like mkdir -p, but the failure keeps the system's reason and the folder it concerns. Appends each folder
// it made to `created`, outermost first.
void makeFolders(const QString& path, QStringList& created) {
    struct stat info;
    if (::stat(native(path).constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return;
        throw FileError::fromErrno(ENOTDIR, QStringLiteral("Couldn't create the folder"), path);
    }
    const QString parent = PathUtil::parent(path);
    if (parent != path && parent != QStringLiteral("/"))
        makeFolders(parent, created);
    if (::mkdir(native(path).constData(), 0777) == 0)
        created.append(path);
    else if (errno != EEXIST)
        throw FileError::fromErrno(errno, QStringLiteral("Couldn't create the folder"), path);
}

// Waits until the file or folder at `path` is on the disk; 0, or the errno of what failed.
int fsyncPath(const QString& path, int flags) {
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno;
    const int error = ::fsync(fd) != 0 ? errno : 0;
    ::close(fd);
    return error;
}

int writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += written;
    }
    return 0;
}

// The archive folder, opened once. The runner writes in it only through this descriptor, never by path,
// so a link that someone left at a name inside it cannot send a write elsewhere: output folders often
// live on shared volumes.
class ArchiveFolder {
public:
    // Creates the folder and the folders above it. Above it links are followed (the output folder is the
    // user's choice, reached however the user likes); the archive folder itself must be a real folder.
    explicit ArchiveFolder(const QString& path)
        : m_path(path) {
        const QString parent = PathUtil::parent(path);
        if (parent != path && parent != QStringLiteral("/"))
            makeFolders(parent, m_created);
        if (::mkdir(native(path).constData(), 0777) == 0) {
            m_created.append(path);
        } else if (errno != EEXIST) {
            const int error = errno;
            removeIfEmpty();
            throw FileError::fromErrno(error, QStringLiteral("Couldn't create the folder"), path);
        }
        m_fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0) {
            const int error = errno;
            removeIfEmpty();
            struct stat info;
            if (::lstat(native(path).constData(), &info) == 0 && S_ISLNK(info.st_mode))
                throw FileCopier::linkError(path);
            throw FileError::fromErrno(error, QStringLiteral("Couldn't create the folder"), path);
        }
    }
    ArchiveFolder(const ArchiveFolder&) = delete;
    ArchiveFolder& operator=(const ArchiveFolder&) = delete;
    ~ArchiveFolder() {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    const QString& path() const { return m_path; }

    // Takes back the folders this made, innermost first, as long as they are still empty: a run that
    // failed before the archive held anything leaves no folder that would push its next run to another
    // name.
    void removeIfEmpty() {
        while (!m_created.isEmpty() && ::rmdir(native(m_created.last()).constData()) == 0)
            m_created.removeLast();
    }

    // Replaces the file `name` of the folder. Readers see the earlier file whole or the new one whole;
    // the new one takes its name only once every byte is known to be on the disk, so a full disk or a
    // failing one is an error here and never an empty or short file under the final name. A link at the
    // name is neither followed nor replaced.
    void write(const QString& name, const QByteArray& bytes) const { write({{name, bytes}}); }

    // Replaces several files like write(), in their order. Every wait for the disk is a commit of the
    // file system's journal, which takes long on a volume that others keep busy, so the files wait for
    // the disk together and the folder once for all of them.
    void write(const QList<std::pair<QString, QByteArray>>& files) const {
        struct Pending {
            QString path;
            QByteArray finalName;
            QByteArray temporary;
            int fd = -1;
        };
        std::vector<Pending> pending;
        // Removes what is still under a temporary name.
        const auto cleanUp = [&] {
            for (Pending& file : pending) {
                if (file.fd >= 0)
                    ::close(file.fd);
                ::unlinkat(m_fd, file.temporary.constData(), 0);
            }
        };
        const auto fail = [&](int error, const QString& path) {
            cleanUp();
            throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), path);
        };
        for (const auto& [name, bytes] : files) {
            Pending file;
            file.path = m_path + QLatin1Char('/') + name;
            file.finalName = native(name);
            file.temporary = file.finalName + native(FileCopier::partialSuffix);
            struct stat existing;
            if (::fstatat(m_fd, file.finalName.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(existing.st_mode)) {
                cleanUp();
                throw FileCopier::linkError(file.path);
            }
            // Left by a run that was stopped while writing; a link there is removed, not followed.
            ::unlinkat(m_fd, file.temporary.constData(), 0);
            file.fd = ::openat(m_fd, file.temporary.constData(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (file.fd < 0)
                fail(errno, file.path);
            pending.push_back(file);
            if (const int error = writeAll(file.fd, bytes))
                fail(error, file.path);
        }

        std::vector<int> errors(pending.size(), 0);
        Parallel::run(int(pending.size()), [&](int worker) {
            if (::fsync(pending[size_t(worker)].fd) != 0)
                errors[size_t(worker)] = errno;
        });
        for (size_t i = 0; i < pending.size(); ++i) {
            if (::close(std::exchange(pending[i].fd, -1)) != 0 && errors[i] == 0)
                errors[i] = errno;
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            if (errors[i] != 0)
                fail(errors[i], pending[i].path);
        }
        for (size_t i = 0; i < pending.size(); ++i) {
            if (::renameat(m_fd, pending[i].temporary.constData(), m_fd, pending[i].finalName.constData()) !=
                0) {
                const int error = errno;
                pending.erase(pending.begin(), pending.begin() + qsizetype(i));
                fail(error, pending.front().path);
            }
        }
        // The new names are on the disk once the folder is.
        if (!pending.empty() && ::fsync(m_fd) != 0)
            throw FileError::fromErrno(errno, QStringLiteral("Couldn't write"), pending.back().path);
    }

    // Whether the file `name` of the folder holds exactly `bytes`. Reads it back through the folder,
    // without following a link.
    bool holds(const QString& name, const QByteArray& bytes) const {
        const int fd = ::openat(m_fd, native(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        QByteArray read(bytes.size() + 1, Qt::Uninitialized);
        qsizetype got = 0;
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, size_t(read.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        ::close(fd);
        return got == bytes.size() && std::memcmp(read.constData(), bytes.constData(), size_t(got)) == 0;
    }

    // Waits until the planned items (paths relative to the folder) and every folder that holds them are
    // on the disk, and fails when the disk could not take something. Only the archive's own files are
    // waited for: a flush of the whole volume would also wait for everything other programs have
    // written there, which on a shared editing volume can be gigabytes. The copier started writing each
    // file out as soon as it was complete, so most of this is already done.
    void flushItems(const QStringList& items) const {
        QList<QByteArray> files;
        QSet<QByteArray> folders{QByteArray(".")};
        for (const QString& item : items) {
            const QByteArray relative = native(item);
            struct stat info;
            if (::fstatat(m_fd, relative.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(info.st_mode))
                collectTree(relative, files, folders);
            else
                files.append(relative);
            // Each folder on the way holds the entry of the one below it.
            for (qsizetype slash = relative.lastIndexOf('/'); slash > 0;
                 slash = relative.lastIndexOf('/', slash - 1))
                folders.insert(relative.left(slash));
        }
        QList<QByteArray> work = files;
        for (const QByteArray& folder : std::as_const(folders))
            work.append(folder);

        // Each wait is mostly the disk's; several at once let the file system commit them together.
        std::atomic<qsizetype> next{0};
        Parallel::run(int(std::min<qsizetype>(flushThreads, work.size())), [&](int) {
            for (qsizetype i = next++; i < work.size(); i = next++) {
                const bool folder = i >= files.size();
                const int fd = ::openat(m_fd, work.at(i).constData(),
                                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
                const int failed =
                    fd < 0 ? errno : ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0 ? errno : 0);
                if (fd >= 0)
                    ::close(fd);
                if (failed != 0)
                    throw FileError::fromErrno(failed, QStringLiteral("Couldn't write"),
                                               m_path + QLatin1Char('/') + QFile::decodeName(work.at(i)));
            }
        });
        // The new entries of the archive folder and of the folders made above it.
        for (const QString& made : m_created)
            flushFolder(PathUtil::parent(made));
    }

private:
    // Up to this many files are waited for at once.
    static constexpr qsizetype flushThreads = 16;

    // The files and folders below the folder `relative` (itself among the folders), links left alone.
    void collectTree(const QByteArray& relative, QList<QByteArray>& files, QSet<QByteArray>& folders) const {
        folders.insert(relative);
        const int fd = ::openat(m_fd, relative.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return; // The flush names it when it cannot open it either.
        DIR* listing = ::fdopendir(fd);
        if (!listing) {
            ::close(fd);
            return;
        }
        while (const struct dirent* entry = ::readdir(listing)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray inside = relative + '/' + name;
            struct stat info;
            if (::fstatat(m_fd, inside.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                collectTree(inside, files, folders);
            else if (S_ISREG(info.st_mode))
                files.append(inside);
        }
        ::closedir(listing);
    }

    static void flushFolder(const QString& path) {
        if (const int error = fsyncPath(path, O_DIRECTORY); error != 0)
            throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), path);
    }

    QString m_path;
    int m_fd = -1;
    // The folders this made, the archive folder among them, outermost first.
    QStringList m_created;
};

// The finished zip reaches the disk with its folder entry.
void flushFile(const QString& path) {
    int error = fsyncPath(path, O_NOFOLLOW);
    if (const int folderError = fsyncPath(PathUtil::parent(path), O_DIRECTORY); error == 0)
        error = folderError;
    if (error != 0)
        throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), path);
}

// A font with a display name shows the PostScript name of the first font listed under that display name,
// so two faces the user would read as one font show alike.
QStringList fontTexts(const QList<FontScanner::Font>& fonts) {
    QStringList texts;
    for (const FontScanner::Font& font : fonts) {
        if (!font.displayName) {
            texts.append(font.postScriptName);
            continue;
        }
        QString shown = font.postScriptName;
        for (const FontScanner::Font& earlier : fonts) {
            if (earlier.displayName && *earlier.displayName == *font.displayName) {
                shown = earlier.postScriptName;
                break;
            }
        }
        texts.append(*font.displayName + QStringLiteral(" (") + shown + QLatin1Char(')'));
    }
    return texts;
}

bool isLinkedKind(MediaKind kind) {
    return kind == MediaKind::afterEffects || kind == MediaKind::photoshop ||
           kind == MediaKind::motionTemplate;
}

} // namespace

ArchiveRunner::ArchiveRunner(std::shared_ptr<RunLog> log, std::shared_ptr<DriveEngine> engine)
    : m_log(log ? std::move(log) : std::make_shared<RunLog>())
    , m_engine(std::move(engine)) {}

QList<ArchiveJob> ArchiveRunner::makeJobs(const QList<ProjectGroups::Pair>& projects,
                                          const std::optional<QString>& customOutput,
                                          const RunSettings& settings, bool reuseSameSource,
                                          const std::shared_ptr<CancelFlag>& cancel) const {
    QSet<QString> driveNames;
    try {
        if (settings.upload && m_engine && m_engine->hasEngine() && m_engine->isSignedIn() &&
            settings.driveParentID && !settings.driveParentID->isEmpty()) {
            for (const DriveFolder& folder : m_engine->listFolders(settings.driveParentID, cancel))
                driveNames.insert(folder.name);
        }
    } catch (...) {
        // A name taken on Drive is then only found when the upload lands beside it; the archive itself
        // is still safe, so the run goes on.
        driveNames.clear();
        m_log->add(QStringLiteral(
            "Could not list the Google Drive folder; names are only checked on this computer"));
    }
    return ProjectGroups::jobs(projects, customOutput, reuseSameSource, driveNames);
}

QList<ProjectReport> ArchiveRunner::run(const QList<ArchiveJob>& jobs, const RunSettings& settings,
                                        const std::shared_ptr<CancelFlag>& cancel,
                                        const ProgressHandler& progress,
                                        const FinishedHandler& finished) const {
    const std::shared_ptr<CancelFlag> flag = cancel ? cancel : std::make_shared<CancelFlag>();
    const int count = int(jobs.size());

    QSet<QString> groups;
    QSet<QString> outputSet;
    for (const ArchiveJob& job : jobs) {
        groups.insert(job.groupPath);
        outputSet.insert(job.outputDir);
    }
    QStringList outputs(outputSet.begin(), outputSet.end());
    std::sort(outputs.begin(), outputs.end());
    const ArchiveOptions& options = settings.options;
    m_log->add(
        QStringLiteral("Run started: %1 project(s) from %2 folder(s), output %3, zip %4, size limit %5, "
                       "upload %6")
            .arg(QString::number(count), QString::number(groups.size()), outputs.join(QStringLiteral(", ")),
                 options.zip ? QStringLiteral("on") : QStringLiteral("off"),
                 options.maxFileBytes ? ProjectReport::sizeText(*options.maxFileBytes)
                                      : QStringLiteral("none"),
                 settings.upload ? QStringLiteral("on") : QStringLiteral("off")));

    QList<ProjectReport> reports;
    for (int i = 0; i < count; ++i) {
        const ArchiveJob& job = jobs[i];
        if (flag->isCancelled()) {
            reports.append(ProjectReport::notStarted(job.archiveName, job.projectPath, settings.upload));
            continue;
        }
        RunSettings jobSettings = settings;
        jobSettings.outputDir = job.outputDir;
        const auto step = [&](RunProgress::Step value, double fraction,
                              const std::optional<QString>& detail) {
            if (!progress)
                return;
            RunProgress report;
            report.index = i;
            report.count = count;
            report.projectName = job.archiveName;
            report.step = value;
            report.stepFraction = fraction;
            report.detail = detail;
            progress(report);
        };
        reports.append(archive(job.projectPath, job.archiveName, jobSettings, flag, step));
        finishArchive(reports.last());
        if (finished)
            finished(reports.last());
    }

    if (progress) {
        RunProgress last;
        last.index = count;
        last.count = count;
        last.step = RunProgress::Step::done;
        last.stepFraction = 0;
        last.detail = std::nullopt;
        progress(last);
    }
    m_log->add(QStringLiteral("Run finished"));
    return reports;
}

ProjectReport ArchiveRunner::archive(const QString& projectAt, const QString& archiveName,
                                     const RunSettings& settings, const std::shared_ptr<CancelFlag>& cancel,
                                     const StepHandler& step) const {
    const std::shared_ptr<CancelFlag> flag = cancel ? cancel : std::make_shared<CancelFlag>();
    const QString prefix = QLatin1Char('[') + archiveName + QStringLiteral("] ");
    const auto log = [&](const QString& text) { m_log->add(prefix + text); };
    const auto report = [&](RunProgress::Step value, double fraction, const std::optional<QString>& detail) {
        if (step)
            step(value, fraction, detail);
    };

    ProjectReport result(archiveName, projectAt);
    result.uploadRequested = settings.upload;

    log(projectAt);
    report(RunProgress::Step::reading, 0, std::nullopt);

    try {
        const ProjectParser::Loaded loaded = ProjectParser::load(projectAt);
        const ParsedProject project = ProjectParser::parse(loaded.xml, loaded.gzip, projectAt);

        const ArchivePlan plan =
            ArchivePlanner::plan(project, settings.outputDir, archiveName, settings.options);
        const QList<PlannedFile> copyFiles = plan.copyFiles();
        const QList<PlannedFile> oversize = plan.oversize();
        const qint64 totalBytes = plan.totalBytes();
        log(QStringLiteral("%1 referenced files: %2 to copy (%3), %4 missing, %5 over the size limit")
                .arg(QString::number(project.references.size()), QString::number(copyFiles.size()),
                     ProjectReport::sizeText(totalBytes), QString::number(plan.missing.size()),
                     QString::number(oversize.size())));

        result.archivePath = plan.archiveRoot;
        for (const MediaReference& reference : plan.missing)
            result.missing.append(reference.storedPath);
        for (const PlannedFile& file : oversize)
            result.oversize.append(file.source + QStringLiteral(" (") + ProjectReport::sizeText(file.size) +
                                   QStringLiteral("), belongs at ") + file.destination);
        for (const PlannedFile& file : plan.files) {
            if (file.role == PlannedFile::Role::proxy)
                result.proxies.append(file.destination);
            if (isLinkedKind(file.kind))
                result.linkedFiles.append(file.destination);
        }
        for (const MediaReference& reference : plan.missing)
            log(QStringLiteral("Missing: ") + reference.storedPath);

        // Before anything is written, so a project that cannot fit leaves nothing behind. A zip needs
        // room for a second copy of everything.
        checkFreeSpace(settings.options.zip ? totalBytes * 2 : totalBytes, settings.outputDir);

        const QString root = plan.archiveRoot;
        ArchiveFolder folder(QDir::isAbsolutePath(root) ? root : QDir::current().absoluteFilePath(root));
        // Without its marker the folder would be taken for a project folder by the next scan. Until the
        // archive is complete the marker says it is not, so that a run stopped by a crash, a kill or a
        // quit leaves a folder the next run of this project completes instead of making a second one.
        const QString source = PathUtil::standardize(projectAt);
        if (ProjectGroups::isUnfinishedArchive(source, root))
            log(QStringLiteral("Completing the unfinished archive of an earlier run"));
        const QByteArray unfinishedMarker = ProjectGroups::unfinishedMarkerText(source).toUtf8();
        const QByteArray finishedMarker = ProjectGroups::markerText(source).toUtf8();
        try {
            folder.write(ProjectFinder::archiveMarker, unfinishedMarker);
        } catch (...) {
            folder.removeIfEmpty();
            throw;
        }
        // What a stopped run left half written goes first: a copy cut short leaves its ".partial" item,
        // which takes room the copies need and, when its source is gone, would otherwise be counted,
        // zipped and uploaded with the archive; and the placeholders beside the folder, now that the marker
        // itself tells the folder is unfinished.
        QSet<QString> planned;
        for (const PlannedFile& file : plan.files)
            planned.insert(file.destination);
        FileCopier::removePartials(root, planned);
        const QString placeholder = ProjectGroups::runPlaceholder(folder.path());
        // One that cannot be removed only keeps the folder open to this project's next run.
        ::unlink(native(placeholder).constData());
        ::unlink(native(ProjectGroups::zipPlaceholder(folder.path())).constData());

        // The archived project and the fonts need the plan alone, not the copies: they are made while the
        // media are copied, and beside each other. Neither is interrupted; a project that fails or is
        // cancelled while copying waits for them before it returns.
        std::future<ProjectRewriter::Result> rewriting = std::async(std::launch::async, [&] {
            return ProjectRewriter::rewrite(project, plan.pathMap, plan.archivedProjectPath);
        });
        QStringList extraFiles;
        for (const PlannedFile& file : copyFiles)
            extraFiles.append(file.source);
        std::future<QList<FontScanner::Font>> scanningFonts = std::async(
            std::launch::async, [&] { return FontScanner::fonts(project, extraFiles, m_fontLookup); });

        const qint64 total = totalBytes < 1 ? 1 : totalBytes;
        qint64 done = 0;
        for (const PlannedFile& file : copyFiles) {
            testCancel(*flag);
            const QString name = PathUtil::lastComponent(file.source);
            report(RunProgress::Step::copying, double(done) / double(total), name);
            // Empty until the first byte count, which is always reported.
            std::optional<std::chrono::steady_clock::time_point> lastReport;
            qint64 lastBytes = 0;
            const FileCopier::Outcome outcome = FileCopier::copy(
                file.source, root + QLatin1Char('/') + file.destination, *flag,
                [&](qint64 bytes) {
                    // A file that changed while it was copied is copied again from its start: its first
                    // byte count is reported at once, like a new file's.
                    if (bytes < lastBytes)
                        lastReport.reset();
                    lastBytes = bytes;
                    const auto now = std::chrono::steady_clock::now();
                    if (lastReport && now - *lastReport <= std::chrono::milliseconds(200))
                        return;
                    lastReport = now;
                    report(RunProgress::Step::copying, double(done + bytes) / double(total), name);
                },
                root);
            if (outcome == FileCopier::Outcome::sourceChanged) {
                result.changedWhileCopying.append(file.source);
                log(QStringLiteral("Changed while it was copied: ") + file.source);
            }
            done += file.size;
        }
        result.fileCount = int(copyFiles.size()) + 1;
        log(QStringLiteral("Copied %1 files").arg(copyFiles.size()));

        // The report says done, and the user may delete the originals on its word: everything it
        // describes is on the disk before it is written. The copies go out while the project is written
        // and checked.
        QStringList copied;
        for (const PlannedFile& file : copyFiles)
            copied.append(file.destination);
        std::future<void> flushing = std::async(std::launch::async, [&] { folder.flushItems(copied); });

        QHash<QString, QString> expectedOffline;
        for (const MediaReference& reference : plan.missing) {
            expectedOffline.insert(PathUtil::lastComponent(reference.storedPath).toLower(), missingReason);
            // A template's relative path may name another file than its absolute one, and the verifier
            // reports what the relative path finds.
            if (reference.relativePath && !reference.relativePath->isEmpty())
                expectedOffline.insert(PathUtil::lastComponent(*reference.relativePath).toLower(),
                                       missingReason);
        }
        for (const PlannedFile& file : oversize)
            expectedOffline.insert(PathUtil::lastComponent(file.source).toLower(), sizeLimitReason);

        report(RunProgress::Step::writing, 0, std::nullopt);
        const ProjectRewriter::Result rewritten = rewriting.get();
        // The check of the archived project needs the media in place and the document, not the file: it
        // runs while the file and the fonts list are written (it looks only at media and path elements,
        // which never name those two), and counts once the file is known to hold exactly those bytes.
        std::future<ArchiveVerifier::Result> checking = std::async(std::launch::async, [&] {
            return ArchiveVerifier::verifyDocument(rewritten.xml, plan.archivedProjectPath, root,
                                                   std::nullopt, expectedOffline);
        });
        const QString projectFileName = plan.archivedProjectPath.section(QLatin1Char('/'), -1);
        const QList<FontScanner::Font> fonts = scanningFonts.get();
        folder.write({{projectFileName, rewritten.data},
                      {fontsFileName, FontScanner::listText(fonts, project.name()).toUtf8()}});
        result.relinked = rewritten.rewrittenMedia + rewritten.rewrittenOther;
        log(QStringLiteral(
                "Wrote archived project, %1 media objects and %2 other paths now point into the archive")
                .arg(rewritten.rewrittenMedia)
                .arg(rewritten.rewrittenOther));
        result.fonts = fontTexts(fonts);

        report(RunProgress::Step::verifying, 0, std::nullopt);
        // Reading the file back and decompressing it again would give the same document, unless something
        // else changed the file meanwhile: then the file as it is now is checked.
        const ArchiveVerifier::Result verified =
            folder.holds(projectFileName, rewritten.data)
                ? checking.get()
                : ArchiveVerifier::verify(plan.archivedProjectPath, root, std::nullopt, expectedOffline);
        result.offline = verified.problems;
        for (const ArchiveVerifier::Problem& note : verified.notes)
            result.notes.append(note.name + QStringLiteral(": ") + note.reason);
        if (verified.problems.isEmpty())
            log(QStringLiteral("Checked %1 paths: all resolve inside the archive").arg(verified.checked));
        else
            log(QStringLiteral("Checked %1 paths: %2 would be offline")
                    .arg(verified.checked)
                    .arg(verified.problems.size()));
        for (const ArchiveVerifier::Problem& problem : verified.problems)
            log(QStringLiteral("Offline: ") + problem.name + QStringLiteral(": ") + problem.reason +
                QStringLiteral(" [") + problem.path + QLatin1Char(']'));

        flushing.get();

        // The report inside the folder describes the folder alone: it travels inside the zip and the
        // upload, so it cannot know how they went.
        // Measured as the folder will be once its marker reads finished.
        result.totalBytes = PathUtil::totalSize(root) - unfinishedMarker.size() + finishedMarker.size();
        ProjectReport inFolder = result;
        inFolder.uploadRequested = false;
        inFolder.status =
            inFolder.hasWarnings() ? ProjectReport::Status::doneWithWarnings : ProjectReport::Status::done;
        folder.write(reportFileName, inFolder.text().toUtf8());
        // The folder is complete and its marker may say so: the zip and the upload carry the folder as it
        // is now. The run is not over, though, until the zip is in place, the upload checked and, for a
        // watched item, the item filed; until the caller calls finishArchive, the placeholder beside the
        // folder tells the next run of this project to complete this folder rather than make another. It
        // is on the disk before the marker changes, so no moment reads finished too early.
        {
            const int made =
                ::open(native(placeholder).constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (made < 0)
                throw FileError::fromErrno(errno, QStringLiteral("Couldn't write"), placeholder);
            ::close(made);
            if (const int error = fsyncPath(PathUtil::parent(placeholder), O_DIRECTORY); error != 0)
                throw FileError::fromErrno(error, QStringLiteral("Couldn't write"), placeholder);
        }
        folder.write(ProjectFinder::archiveMarker, finishedMarker);

        QString uploadSource = root;
        if (settings.options.zip) {
            testCancel(*flag);
            report(RunProgress::Step::zipping, 0, archiveName + QStringLiteral(".zip"));
            const QString zipPath =
                PathUtil::parent(root) + QLatin1Char('/') + archiveName + QStringLiteral(".zip");
            Zipper::zip(root, zipPath, *flag);
            flushFile(zipPath);
            result.zipPath = zipPath;
            log(QStringLiteral("Zipped: ") + zipPath + QStringLiteral(" (") +
                ProjectReport::sizeText(PathUtil::fileSize(zipPath)) + QLatin1Char(')'));
            uploadSource = zipPath;
        }

        if (settings.upload) {
            testCancel(*flag);
            if (!m_engine || !settings.driveParentID || settings.driveParentID->isEmpty()) {
                result.uploadMessage = QStringLiteral("Not uploaded: no Google Drive folder chosen");
                throw EngineError::failed(QStringLiteral("No Google Drive folder chosen"));
            }
            report(RunProgress::Step::uploading, 0, std::nullopt);
            try {
                const UploadResult uploaded = m_engine->upload(
                    uploadSource, archiveName, *settings.driveParentID, flag, [&](const UploadProgress& p) {
                        report(RunProgress::Step::uploading,
                               p.totalBytes > 0 ? double(p.bytes) / double(p.totalBytes) : 0.0,
                               p.currentFile);
                    });
                result.uploaded = true;
                result.uploadVerified = uploaded.verified;
                result.uploadMessage = uploaded.verifyMessage;
                result.driveLink = uploaded.link;
            } catch (const CancelledError&) {
                throw;
            } catch (const std::exception& error) {
                // The archive on this computer is complete; a failed upload only needs another try.
                result.uploadMessage = errorText(error);
                log(QStringLiteral("Upload failed: ") + *result.uploadMessage);
            }
        }

        result.status =
            result.hasWarnings() ? ProjectReport::Status::doneWithWarnings : ProjectReport::Status::done;
    } catch (const CancelledError&) {
        result.status = ProjectReport::Status::cancelled;
        log(QStringLiteral("Cancelled"));
    } catch (const std::exception& error) {
        result.status = ProjectReport::Status::failed;
        result.error = errorText(error);
        log(QStringLiteral("Failed: ") + *result.error);
    } catch (...) {
        result.status = ProjectReport::Status::failed;
        result.error = QStringLiteral("Unknown error");
        log(QStringLiteral("Failed: ") + *result.error);
    }
    result.finished = QDateTime::currentDateTime();
    return result;
}

void ArchiveRunner::finishArchive(const ProjectReport& report) const {
    if (!report.archivePath || report.archivePath->isEmpty() ||
        (report.status != ProjectReport::Status::done &&
         report.status != ProjectReport::Status::doneWithWarnings))
        return;
    const QString& archivePath = *report.archivePath;
    const QString folder =
        QDir::isAbsolutePath(archivePath) ? archivePath : QDir::current().absoluteFilePath(archivePath);
    const QString placeholder = ProjectGroups::runPlaceholder(folder);
    int error = ::unlink(native(placeholder).constData()) == 0 || errno == ENOENT ? 0 : errno;
    if (error == 0)
        error = fsyncPath(PathUtil::parent(placeholder), O_DIRECTORY);
    // The archive is whole either way; it only reads unfinished, and the next run of the project makes
    // sure of it again in the same folder.
    if (error != 0)
        m_log->add(QLatin1Char('[') + report.projectName +
                   QStringLiteral("] Couldn't mark the archive finished: ") +
                   QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(" (") + placeholder +
                   QLatin1Char(')'));
}

void ArchiveRunner::checkFreeSpace(qint64 needed, const QString& at) const {
    QString path = at;
    while (!PathUtil::fileExists(path) && path != QStringLiteral("/")) {
        const QString parent = PathUtil::parent(path);
        if (parent == path)
            break;
        path = parent;
    }
    struct statvfs volume;
    if (::statvfs(native(path).constData(), &volume) != 0)
        return;
    const qint64 available = qint64(volume.f_bavail) * qint64(volume.f_frsize);
    if (available <= 0)
        return;
    if (available < needed)
        throw EngineError::failed(QStringLiteral("Not enough free space: needs ") +
                                  ProjectReport::sizeText(needed) + QStringLiteral(", the disk has ") +
                                  ProjectReport::sizeText(available) + QStringLiteral(" free."));
}

} // namespace quillfen
