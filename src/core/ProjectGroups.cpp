#include "ProjectGroups.h"

#include "Paths.h"
#include "ProjectFinder.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen {

namespace {

// Written by the archive run into every archive folder; older archives carry no source line in their
// marker, so the project path is read back from this report instead.
const QString reportFileName = QStringLiteral("Archive report.txt");
const QString reportProjectPrefix = QStringLiteral("Project: ");
const QString markerSourcePrefix = QStringLiteral("Source: ");

QString childPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Anything at all, a dangling link included: an archive folder cannot be made where a link lies.
bool somethingNamed(const QString& folder, const QString& name) {
    struct stat info;
    return ::lstat(QFile::encodeName(childPath(folder, name)).constData(), &info) == 0;
}

// A real folder (not a link to one) that holds nothing of an archive: nothing at all, hidden files
// included, or only the marker's temporary file, which is the first thing a run writes into the folder it
// made (a run stopped while writing it leaves that behind).
bool holdsNothing(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info;
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    DIR* listing = ::opendir(native.constData());
    if (!listing)
        return false;
    const QByteArray markerInTheMaking = QFile::encodeName(ProjectFinder::archiveMarker) + ".partial";
    bool empty = true;
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && markerInTheMaking != name) {
            empty = false;
            break;
        }
    }
    ::closedir(listing);
    return empty;
}

// Room for what the marker and the report hold before the line looked for: the report's name line and
// its rule (each at most a file name long) and its status line, with plenty to spare.
constexpr qsizetype headRoom = 4096;

// The start of a regular file as text, at most `limit` bytes; when the file is longer, only the whole
// lines within them, so that a cut line never passes for a shorter one. Output folders are shared places:
// a pipe planted under the marker's name would block the run and a device or a huge file would fill the
// memory, so anything but a regular file reads as unreadable.
std::optional<QString> readHead(const QString& path, qsizetype limit) {
    int fd;
    do
        fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    const std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* open) { ::close(*open); });
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;

    QByteArray bytes(limit + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += got;
    }
    bytes.truncate(filled);
    if (filled > limit)
        bytes.truncate(bytes.lastIndexOf('\n', limit - 1) + 1);
    return QString::fromUtf8(bytes);
}

// How much of a file can need reading to find the line: what precedes it, then the line itself.
qsizetype headFor(const QString& line) {
    return headRoom + line.toUtf8().size() + 1;
}

bool hasLine(const QString& text, const QString& line) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return std::any_of(lines.begin(), lines.end(),
                       [&line](const QString& candidate) { return PathUtil::textEqual(candidate, line); });
}

// What follows the group folder in the project's folder, split into its names. Group paths are
// standardised, so the characters of the group path are exactly the leading part to drop.
QStringList partsBelow(const QString& folder, const QString& groupPath) {
    return folder.mid(groupPath.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

QString SourceGroup::name() const {
    return PathUtil::localName(path);
}

QString SourceGroup::defaultOutput() const {
    return childPath(PathUtil::parent(path), PathUtil::safeName(name()) + QStringLiteral(" Archive"));
}

size_t qHash(const SourceGroup& group, size_t seed) {
    return qHashMulti(seed, group.path, group.looseProjects.has_value(),
                      group.looseProjects.value_or(QStringList()));
}

QString ArchiveJob::projectName() const {
    return PathUtil::withoutExtension(PathUtil::localName(projectPath));
}

namespace ProjectGroups {

QList<SourceGroup> groups(const QStringList& for_, const QList<SourceGroup>& adding) {
    QList<SourceGroup> result = adding;
    for (const QString& dropped : for_) {
        const QString path = PathUtil::standardize(dropped);
        bool isFolder = false;
        if (!PathUtil::fileExists(path, &isFolder))
            continue;
        if (isFolder) {
            const bool covered = std::any_of(result.begin(), result.end(), [&path](const SourceGroup& group) {
                return group.path == path && !group.looseProjects;
            });
            if (covered)
                continue;
            // The folder now covers the projects that were dropped from it one by one.
            result.removeIf([&path](const SourceGroup& group) { return group.path == path; });
            result.append(SourceGroup{path, std::nullopt});
            continue;
        }
        if (!ProjectFinder::isProjectFile(path))
            continue;
        const QString folder = PathUtil::parent(path);
        const auto group =
            std::find_if(result.begin(), result.end(),
                         [&folder](const SourceGroup& candidate) { return candidate.path == folder; });
        if (group == result.end())
            result.append(SourceGroup{folder, QStringList{path}});
        else if (group->looseProjects && !group->looseProjects->contains(path))
            group->looseProjects->append(path);
    }
    return result;
}

QStringList projects(const SourceGroup& in, bool skipAutoSave) {
    if (!in.looseProjects)
        return ProjectFinder::find(in.path, skipAutoSave);
    QStringList present;
    for (const QString& project : *in.looseProjects) {
        if (PathUtil::fileExists(project))
            present.append(project);
    }
    return present;
}

std::optional<QString> topFolder(const QString& of, const QString& in) {
    const QString folder = PathUtil::parent(of);
    if (!PathUtil::isInside(folder, in))
        return std::nullopt;
    if (PathUtil::foldCase(folder) == PathUtil::foldCase(in))
        return std::nullopt;
    const QStringList parts = partsBelow(folder, in);
    if (parts.isEmpty())
        return std::nullopt;
    return parts.first();
}

QString sourceFolder(const QString& of, const QString& in, const QStringList& siblings) {
    QSet<QString> tops;
    for (const QString& sibling : siblings)
        tops.insert(topFolder(sibling, in).value_or(QString()));
    const std::optional<QString> own = topFolder(of, in);
    tops.insert(own.value_or(QString()));
    // Only when the projects are spread over several subfolders does the subfolder tell them apart.
    if (tops.size() >= 2 && own)
        return *own;
    return PathUtil::localName(in);
}

QString subfolder(const QString& of, const QString& in) {
    const QString folder = PathUtil::parent(of);
    if (!PathUtil::isInside(folder, in))
        return QString();
    return partsBelow(folder, in).join(QLatin1Char('/'));
}

bool isArchive(const QString& of, const QString& at) {
    const QString sourceLine = markerSourcePrefix + of;
    const std::optional<QString> marker =
        readHead(childPath(at, ProjectFinder::archiveMarker), headFor(sourceLine));
    if (!marker)
        return false;
    if (marker->contains(markerSourcePrefix))
        return hasLine(*marker, sourceLine);
    const QString projectLine = reportProjectPrefix + of;
    const QString report = readHead(childPath(at, reportFileName), headFor(projectLine)).value_or(QString());
    return hasLine(report, projectLine);
}

bool isUnfinishedArchive(const QString& of, const QString& at) {
    const QString sourceLine = markerSourcePrefix + of;
    const std::optional<QString> marker =
        readHead(childPath(at, ProjectFinder::archiveMarker), headFor(sourceLine) + headFor(unfinishedLine));
    if (!marker || !hasLine(*marker, sourceLine))
        return false;
    if (hasLine(*marker, unfinishedLine))
        return true;
    struct stat info;
    return ::lstat(QFile::encodeName(runPlaceholder(at)).constData(), &info) == 0 ||
           ::lstat(QFile::encodeName(zipPlaceholder(at)).constData(), &info) == 0;
}

QString markerText(const QString& source) {
    return QStringLiteral("Made by Quillfen\n") + markerSourcePrefix + source + QLatin1Char('\n');
}

QString unfinishedMarkerText(const QString& source) {
    return markerText(source) + unfinishedLine + QLatin1Char('\n');
}

QString zipPlaceholder(const QString& archiveFolder) {
    QString folder = archiveFolder;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder + zipPlaceholderSuffix;
}

QString runPlaceholder(const QString& archiveFolder) {
    return childPath(PathUtil::parent(archiveFolder),
                     QLatin1Char('.') + PathUtil::localName(archiveFolder) + runPlaceholderSuffix);
}

QList<ArchiveJob> jobs(const QList<Pair>& for_, const std::optional<QString>& customOutput,
                       bool reuseSameSource, const QSet<QString>& takenOnDrive) {
    QHash<QString, QStringList> siblings;
    for (const Pair& pair : for_)
        siblings[pair.group.path].append(pair.project);

    QList<ArchiveJob> result;
    result.reserve(for_.size());
    for (const Pair& pair : for_) {
        ArchiveJob job;
        job.projectPath = pair.project;
        job.groupPath = pair.group.path;
        job.sourceFolder = sourceFolder(pair.project, pair.group.path, siblings.value(pair.group.path));
        job.outputDir = PathUtil::standardize(customOutput ? *customOutput : pair.group.defaultOutput());
        result.append(job);
    }

    QStringList bases;
    QHash<QString, int> baseCounts;
    for (const ArchiveJob& job : result) {
        bases.append(PathUtil::safeName(job.projectName()));
        ++baseCounts[PathUtil::foldCase(bases.last())];
    }

    QSet<QString> drive;
    for (const QString& name : takenOnDrive)
        drive.insert(PathUtil::foldCase(name));

    // One set for the whole call: two jobs never share a name, even when their output folders differ.
    QSet<QString> givenOut;
    for (qsizetype i = 0; i < result.size(); ++i) {
        ArchiveJob& job = result[i];
        const QString& base = bases.at(i);
        QString name = base;
        if (baseCounts.value(PathUtil::foldCase(base)) >= 2 &&
            !PathUtil::equalsIgnoringCase(job.sourceFolder, base))
            name = PathUtil::safeName(job.sourceFolder) + QStringLiteral(" - ") + base;

        QString candidate = name;
        for (int n = 2;; ++n) {
            const QString key = PathUtil::foldCase(candidate);
            bool taken = false;
            const QString folder = childPath(job.outputDir, candidate);
            if (givenOut.contains(key))
                taken = true;
            else if (reuseSameSource && isArchive(job.projectPath, folder))
                taken = false;
            // A run of this project that was stopped (a crash, a kill, a quit) left this folder half made:
            // it is completed rather than left beside a second, full archive. Only the same project's.
            else if (isUnfinishedArchive(job.projectPath, folder))
                taken = false;
            // A folder that holds nothing has nothing to lose: a run that stopped before its archive held
            // anything (or an older version of this program) left it, and taking it beats a second name
            // beside it.
            else if ((somethingNamed(job.outputDir, candidate) && !holdsNothing(folder)) ||
                     somethingNamed(job.outputDir, candidate + QStringLiteral(".zip")))
                taken = true;
            else
                taken = drive.contains(key);
            if (!taken)
                break;
            // The number replaces the previous one: Edit (2), then Edit (3), never Edit (2) (3).
            candidate = name + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
        }
        job.archiveName = candidate;
        givenOut.insert(PathUtil::foldCase(candidate));
    }
    return result;
}

} // namespace ProjectGroups
} // namespace quillfen
