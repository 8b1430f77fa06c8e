#include "WatchFolder.h"

#include "ArchiveRunner.h"
#include "Error.h"
#include "Paths.h"
#include "ProjectFinder.h"
#include "ProjectGroups.h"

#include <QFile>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace quillfen {

namespace {

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// The name without its last extension: everything from the last "." on is dropped.
QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool existsAtAll(const QString& path) {
    // lstat, so that a dangling link also counts as taken: moving or writing onto it would fail or
    // replace the link.
    struct stat info;
    return ::lstat(native(path).constData(), &info) == 0;
}

double seconds(const struct statx_timestamp& stamp) {
    return double(stamp.tv_sec) + double(stamp.tv_nsec) / 1e9;
}

// Adds one entry's attributes (read without following a final link). Returns whether it is a folder.
bool addAttributes(Fingerprint& fp, const QString& name, const struct statx& attributes, double now) {
    const bool hasTime = attributes.stx_mask & STATX_MTIME;
    if (hasTime)
        fp.newest = std::max(fp.newest, seconds(attributes.stx_mtime));
    if ((attributes.stx_mask & STATX_TYPE) && S_ISDIR(attributes.stx_mode))
        return true;
    fp.files += 1;
    if (attributes.stx_mask & STATX_SIZE)
        fp.bytes += qint64(attributes.stx_size);
    // File systems that keep no birth time simply give no reason to call the entry busy.
    if ((attributes.stx_mask & STATX_BTIME) && WatchFolder::isBusyCreationDate(seconds(attributes.stx_btime)))
        fp.busy = true;
    // Such a name stays behind when a download or a copy is given up, so it only counts while the file is
    // still written to. A clock that differs from the volume's (a network share) errs towards waiting.
    if (hasTime && std::abs(now - seconds(attributes.stx_mtime)) < WatchFolder::partialGraceSeconds) {
        const QString lowered = PathUtil::foldCase(PathUtil::lastComponent(name));
        for (const QString& suffix : WatchFolder::partialSuffixes) {
            if (lowered.endsWith(suffix)) {
                fp.busy = true;
                break;
            }
        }
    }
    return false;
}

constexpr unsigned attributeMask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | STATX_BTIME;

bool readAttributes(int dirFd, const char* path, struct statx& attributes) {
    return ::statx(dirFd, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, attributeMask, &attributes) == 0;
}

// Walks every entry below the folder, hidden ones included, without entering links to folders. Entries
// that vanish or cannot be read are passed over.
void addTree(Fingerprint& fp, const QByteArray& top, double now) {
    QList<QByteArray> pending{top};
    while (!pending.isEmpty()) {
        const QByteArray folder = pending.takeLast();
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        const int fd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            struct statx attributes;
            if (!readAttributes(fd, name, attributes))
                continue;
            if (addAttributes(fp, QFile::decodeName(name), attributes, now)) {
                QByteArray child = folder;
                if (!child.endsWith('/'))
                    child.append('/');
                child.append(name);
                pending.append(child);
            }
        }
        ::closedir(dir);
    }
}

// Creates the folder and its missing parents. Returns 0 or the errno of the step that failed.
int makeFolders(const QString& path) {
    const QByteArray full = native(path);
    if (full.isEmpty())
        return ENOENT;
    for (qsizetype end = 1; end <= full.size(); ++end) {
        if (end < full.size() && full.at(end) != '/')
            continue;
        const QByteArray prefix = full.left(end);
        if (prefix.endsWith('/'))
            continue;
        if (::mkdir(prefix.constData(), 0777) == 0)
            continue;
        const int code = errno;
        struct stat info;
        if (code == EEXIST || code == EACCES || code == EROFS) {
            // An existing folder is fine, even one we could not have created.
            if (::stat(prefix.constData(), &info) == 0) {
                if (S_ISDIR(info.st_mode))
                    continue;
                return ENOTDIR;
            }
        }
        return code;
    }
    return 0;
}

// The names directly inside the folder, hidden ones included; nothing when it cannot be listed.
std::optional<QStringList> entryNames(const QString& folder) {
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return std::nullopt;
    QStringList names;
    bool failed = false;
    for (;;) {
        // readdir tells the end from a failure only through errno, so it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            failed = errno != 0;
            break;
        }
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        names.append(QFile::decodeName(name));
    }
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return names;
}

// Creates the subfolder `into` of the watch folder `of` when it is not there, and returns its path. Only
// the subfolder itself: when the watch folder is gone (renamed, unplugged), nothing is made in its place.
QString makeSubfolder(const QString& into, const QString& of) {
    const QString folder = of + QLatin1Char('/') + into;
    if (::mkdir(native(folder).constData(), 0777) != 0) {
        const int code = errno;
        struct stat info;
        if (code != EEXIST || ::stat(native(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
            throw FileError::fromErrno(code == EEXIST ? ENOTDIR : code,
                                       QStringLiteral("Couldn't create the folder"), folder);
    }
    return folder;
}

bool isSkippedName(const QString& name) {
    if (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('~')))
        return true;
    const QString lowered = PathUtil::foldCase(name);
    if (lowered == PathUtil::foldCase(WatchFolder::doneFolder) ||
        lowered == PathUtil::foldCase(WatchFolder::attentionFolder))
        return true;
    // Whatever the auto-save setting: these never hold an item of their own.
    return ProjectFinder::skippedFolders.contains(lowered);
}

} // namespace

QString WatchItem::name() const {
    return PathUtil::localName(path);
}

bool WatchItem::isLooseProject() const {
    return PathUtil::foldCase(path).endsWith(QLatin1String(".prproj"));
}

QString WatchItem::displayName() const {
    return isLooseProject() ? withoutExtension(name()) : name();
}

namespace WatchFolder {

int renameNoReplace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS)
        return code;
    // Some file systems cannot refuse atomically; check first and accept the small race.
    struct stat info;
    if (::lstat(to.constData(), &info) == 0)
        return EEXIST;
    if (::lstat(from.constData(), &info) != 0)
        return errno;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

QString defaultPath(const QString& home) {
    return home + QStringLiteral("/Desktop/To archive");
}

void prepare(const QString& path) {
    if (const int code = makeFolders(path))
        throw FileError::fromErrno(code, QStringLiteral("Couldn't create the folder"), path);
}

QList<WatchItem> candidates(const QString& in, const QStringList& excluding) {
    std::optional<QStringList> names = entryNames(in);
    if (!names)
        return {};
    PathUtil::sortLocalizedStandard(*names);

    QSet<QString> excluded;
    for (const QString& path : excluding)
        excluded.insert(PathUtil::standardize(path));

    QList<WatchItem> items;
    for (const QString& name : std::as_const(*names)) {
        if (isSkippedName(name))
            continue;
        const QString path = in + QLatin1Char('/') + name;
        if (excluded.contains(PathUtil::standardize(path)))
            continue;
        bool isDir = false;
        if (!PathUtil::fileExists(path, &isDir))
            continue;
        if (isDir) {
            if (PathUtil::extension(name) == QLatin1String("app"))
                continue;
            // An archive this program made, perhaps written into the watch folder itself.
            if (existsAtAll(path + QLatin1Char('/') + ProjectFinder::archiveMarker))
                continue;
        } else if (!PathUtil::foldCase(name).endsWith(QLatin1String(".prproj"))) {
            continue;
        }
        items.append(WatchItem{path});
    }
    return items;
}

std::optional<Fingerprint> fingerprint(const QString& path) {
    bool isDir = false;
    if (!PathUtil::fileExists(path, &isDir))
        return std::nullopt;
    const double time = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    Fingerprint fp;
    const QByteArray full = native(path);
    struct statx attributes;
    if (readAttributes(AT_FDCWD, full.constData(), attributes))
        addAttributes(fp, path, attributes, time);
    if (isDir)
        addTree(fp, full, time);
    return fp;
}

bool isBusyCreationDate(double seconds) {
    return std::abs(seconds - finderBusyDate) < 86400.0;
}

QString move(const QString& path, const QString& into, const QString& of) {
    const QString folder = makeSubfolder(into, of);
    const QString target = uniqueDestination(PathUtil::localName(path), folder);
    if (const int code = WatchFolder::renameNoReplace(native(path), native(target))) {
        throw FileError(QStringLiteral("Couldn't move “%1” to “%2”: %3")
                            .arg(path, target, QString::fromLocal8Bit(std::strerror(code))),
                        code, path);
    }
    return target;
}

QString uniqueDestination(const QString& name, const QString& in) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    const QString base = extension.isEmpty() ? name : name.left(dot);
    QString candidate = in + QLatin1Char('/') + name;
    for (qint64 n = 2; existsAtAll(candidate); ++n) {
        candidate = in + QLatin1Char('/') + base + QLatin1Char(' ') + QString::number(n);
        if (!extension.isEmpty())
            candidate += QLatin1Char('.') + extension;
    }
    return candidate;
}

} // namespace WatchFolder

SettleTracker::SettleTracker(double settleSeconds)
    : m_settleSeconds(settleSeconds) {}

QList<WatchItem> SettleTracker::update(const QList<Observation>& observations, const QDateTime& now) {
    QList<WatchItem> ready;
    QList<std::pair<WatchItem, QDateTime>> waiting;
    QSet<QString> present;
    for (const auto& [item, fp] : observations) {
        present.insert(item.path);
        if (!fp)
            continue;
        const auto handed = m_handedOut.constFind(item.path);
        if (handed != m_handedOut.constEnd() && *handed == *fp)
            continue;
        m_handedOut.remove(item.path);
        const auto seen = m_seen.find(item.path);
        if (seen != m_seen.end() && seen->fp == *fp) {
            const double waited = double(seen->since.msecsTo(now)) / 1000.0;
            // An item without any file settles too: it is then filed with the report that it holds no
            // project, rather than waiting in the list for ever.
            if (!fp->busy && waited >= m_settleSeconds) {
                ready.append(item);
                m_handedOut.insert(item.path, *fp);
                m_seen.erase(seen);
            } else {
                waiting.append({item, seen->since});
            }
            continue;
        }
        m_seen.insert(item.path, Seen{*fp, now});
        waiting.append({item, now});
    }
    m_seen.removeIf([&](QHash<QString, Seen>::iterator entry) { return !present.contains(entry.key()); });
    m_handedOut.removeIf(
        [&](QHash<QString, Fingerprint>::iterator entry) { return !present.contains(entry.key()); });
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    m_settling.clear();
    for (const auto& entry : waiting)
        m_settling.append(entry.first);
    return ready;
}

bool WatchQueue::enqueue(const WatchItem& item) {
    if (m_current && m_current->path == item.path)
        return false;
    for (const WatchItem& queued : m_items) {
        if (queued.path == item.path)
            return false;
    }
    m_items.append(item);
    return true;
}

std::optional<WatchItem> WatchQueue::next() {
    if (m_current || m_items.isEmpty())
        return std::nullopt;
    m_current = m_items.takeFirst();
    return m_current;
}

void WatchQueue::finishCurrent() {
    m_current.reset();
}

void WatchQueue::remove(const QString& path) {
    m_items.removeIf([&](const WatchItem& item) { return item.path == path; });
}

namespace {

void addLine(const std::shared_ptr<RunLog>& log, const QString& text) {
    if (log)
        log->add(text);
}

bool isCancelled(const std::shared_ptr<CancelFlag>& cancel) {
    return cancel && cancel->isCancelled();
}

// The whole text of a failure, for a user who may have to find out what went wrong on the file system:
// the message with the error's domain and code after it.
QString fullDescription(const std::exception& error) {
    if (const auto* fileError = dynamic_cast<const FileError*>(&error)) {
        return QStringLiteral("%1 (%2 error %3)")
            .arg(fileError->description(), fileError->domain(), QString::number(fileError->code()));
    }
    if (const auto* ownError = dynamic_cast<const Error*>(&error))
        return ownError->description();
    return QString::fromLocal8Bit(error.what());
}

// Writes every byte to a new file of its own; returns 0 or the errno of the step that failed.
int writeFresh(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    int code = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            code = errno;
            break;
        }
        done += written;
    }
    if (code == 0 && ::fsync(fd) != 0)
        code = errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code != 0)
        ::unlink(path.constData());
    return code;
}

// Writes the report for an item that is about to take the place `target`, under the first free name
// beside it, complete or not at all, and never over a file that is there: the text goes into a hidden
// file first, which then takes the free name without replacing anything. Returns the path chosen, or the
// errno of the step that failed.
std::variant<QString, int> writeReportFor(const QString& target, const QString& text) {
    const QString folder = PathUtil::parent(target);
    const QString name = withoutExtension(PathUtil::localName(target)) + WatchProcessor::reportSuffix;
    QString chosen = WatchFolder::uniqueDestination(name, folder);
    const QByteArray temporary = native(folder + QStringLiteral("/.report-") +
                                        QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".tmp"));
    if (const int code = writeFresh(temporary, text.toUtf8()))
        return code;
    // Someone may take the name between the look and the rename; then the next free one is used.
    int code = WatchFolder::renameNoReplace(temporary, native(chosen));
    for (int attempt = 0; code == EEXIST && attempt < 100; ++attempt) {
        chosen = WatchFolder::uniqueDestination(name, folder);
        code = WatchFolder::renameNoReplace(temporary, native(chosen));
    }
    if (code != 0) {
        ::unlink(temporary.constData());
        return code;
    }
    // The report is what tells the user why the item is there: it is on the disk before the item moves.
    const int folderFd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return chosen;
}

} // namespace

namespace WatchProcessor {

WatchOutcome process(const WatchItem& item, const QString& watchDir, const ArchiveRunner& runner,
                     const RunSettings& settings, bool skipAutoSave,
                     const std::shared_ptr<CancelFlag>& cancel, const ProgressHandler& progress) {
    const std::shared_ptr<RunLog> log = runner.log();
    const QString name = item.name();
    // Removed, or the watch folder renamed, while it waited: there is nothing to archive or to file, and
    // a "Needs attention" made now would bring back a folder the user has done away with.
    if (!existsAtAll(item.path)) {
        addLine(log, QStringLiteral("Watch folder: ") + name + vanishedLine);
        WatchOutcome outcome;
        outcome.item = item;
        outcome.vanished = true;
        return outcome;
    }
    addLine(log, QStringLiteral("Watch folder: archiving ") + name);

    QList<ProjectReport> reports;
    const QStringList projects = ProjectFinder::find(item.path, skipAutoSave);
    if (projects.isEmpty()) {
        ProjectReport report(item.displayName(), item.path);
        report.status = ProjectReport::Status::failed;
        report.error = noProjectError;
        report.finished = QDateTime::currentDateTime();
        reports.append(report);
        addLine(log, QStringLiteral("Watch folder: no Premiere project in ") + name);
    } else {
        // The whole item is one source group, so its archives are named as one drop of it would be.
        const SourceGroup group =
            item.isLooseProject()
                ? SourceGroup{PathUtil::standardize(PathUtil::parent(item.path)), QStringList{item.path}}
                : SourceGroup{PathUtil::standardize(item.path), std::nullopt};
        QList<ProjectGroups::Pair> pairs;
        for (const QString& project : projects)
            pairs.append(ProjectGroups::Pair{project, group});
        // Never reuse an older archive of the same project: each watched item gets archives of its own.
        const QList<ArchiveJob> jobs = runner.makeJobs(pairs, settings.outputDir, settings, false, cancel);
        for (int index = 0; index < jobs.size(); ++index) {
            const ArchiveJob& job = jobs[index];
            // Every project the cancel kept from starting is listed as cancelled, so the reports still
            // name all of the item's projects.
            if (isCancelled(cancel)) {
                reports.append(ProjectReport::notStarted(job.archiveName, job.projectPath, settings.upload));
                continue;
            }
            const int count = int(jobs.size());
            const auto step = [&progress, index, count, &job](RunProgress::Step step, double fraction,
                                                              const std::optional<QString>& detail) {
                if (progress)
                    progress(RunProgress{index, count, job.archiveName, step, fraction, detail});
            };
            reports.append(runner.archive(job.projectPath, job.archiveName, settings, cancel, step));
        }
    }
    const WatchOutcome outcome = file(item, watchDir, reports, log, cancel);
    // Only now has the item's run wholly ended. Until it is filed, its archives read unfinished, so that
    // an item left in the watch folder by a stop is completed in the same folders when it is run again.
    if (outcome.movedTo) {
        for (const ProjectReport& report : outcome.reports)
            runner.finishArchive(report);
    }
    return outcome;
}

WatchOutcome file(const WatchItem& item, const QString& watchDir, const QList<ProjectReport>& reports,
                  const std::shared_ptr<RunLog>& log, const std::shared_ptr<CancelFlag>& cancel) {
    const QString name = item.name();
    WatchOutcome outcome;
    outcome.item = item;
    outcome.reports = reports;

    const bool anyCancelled = std::any_of(reports.begin(), reports.end(), [](const ProjectReport& report) {
        return report.status == ProjectReport::Status::cancelled;
    });
    if (isCancelled(cancel) || anyCancelled) {
        addLine(log, QStringLiteral("Watch folder: ") + name + QStringLiteral(" cancelled, left in place"));
        outcome.cancelled = true;
        return outcome;
    }

    outcome.succeeded =
        !reports.isEmpty() && std::all_of(reports.begin(), reports.end(), [](const ProjectReport& report) {
            return report.status == ProjectReport::Status::done;
        });
    const QString subfolder = outcome.succeeded ? WatchFolder::doneFolder : WatchFolder::attentionFolder;

    const auto moveFailed = [&](const std::exception& error) {
        const QString message = QStringLiteral("Could not move ") + name + QStringLiteral(" to ") +
                                subfolder + QStringLiteral(": ") + fullDescription(error);
        addLine(log, QStringLiteral("Watch folder: ") + message);
        outcome.moveError = message;
        return outcome;
    };

    if (outcome.succeeded) {
        try {
            outcome.movedTo = WatchFolder::move(item.path, subfolder, watchDir);
        } catch (const std::exception& error) {
            return moveFailed(error);
        }
        addLine(log, QStringLiteral("Watch folder: moved ") + name + QStringLiteral(" to ") + subfolder);
        return outcome;
    }

    // An item that needs attention never goes there without its report: the report is written first, at
    // the name the item is about to take, and when it cannot be, the item stays where it is.
    QString target;
    try {
        target = WatchFolder::uniqueDestination(name, makeSubfolder(subfolder, watchDir));
    } catch (const std::exception& error) {
        return moveFailed(error);
    }
    const std::variant<QString, int> written = writeReportFor(target, ProjectReport::combinedText(reports));
    if (const int* code = std::get_if<int>(&written)) {
        const QString reason = QString::fromLocal8Bit(std::strerror(*code));
        const QString message = QStringLiteral("Could not write the report of ") + name +
                                QStringLiteral(" into ") + subfolder +
                                QStringLiteral(", so it stays in the watch folder: ") + reason;
        addLine(log, QStringLiteral("Watch folder: ") + message);
        outcome.reportError = message;
        for (ProjectReport& report : outcome.reports)
            report.notes.append(message);
        return outcome;
    }
    const QString reportPath = std::get<QString>(written);
    if (const int code = WatchFolder::renameNoReplace(native(item.path), native(target))) {
        // Without its item the report would only puzzle whoever finds it.
        ::unlink(native(reportPath).constData());
        return moveFailed(FileError(QStringLiteral("Couldn't move “%1” to “%2”: %3")
                                        .arg(item.path, target, QString::fromLocal8Bit(std::strerror(code))),
                                    code, item.path));
    }
    outcome.movedTo = target;
    outcome.reportPath = reportPath;
    addLine(log, QStringLiteral("Watch folder: moved ") + name + QStringLiteral(" to ") + subfolder);
    return outcome;
}

} // namespace WatchProcessor

} // namespace quillfen
