#include "ArchivePlanner.h"

#include "Paths.h"

#include <QHashFunctions>

namespace quillfen {

namespace {

const QString mediaFolder = QStringLiteral("Media/");
const QString volumes = QStringLiteral("Volumes");
const QString startupDisk = QStringLiteral("Macintosh HD");

// The text after the last "/" (backslashes are ordinary characters in local file names).
QString fileName(const QString& path) {
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// The extension of a path's last component as a file manager reads it: none for a name whose only dot
// leads it (".hidden") or ends it ("clip.").
QString pathExtension(const QString& path) {
    const QString name = fileName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

// The destinations taken within one plan, keyed case-insensitively: archives are opened on file systems
// that ignore case, where Media/A.mov and media/a.MOV are one file.
class TakenDestinations {
public:
    // The first free variant of `candidate` for `source`: the candidate itself when it is free or already
    // belongs to the same source, else the candidate with " (2)", " (3)", ... added before its extension.
    // The suffixes accumulate on purpose, so a destination once given out never changes its meaning.
    QString claim(QString candidate, const QString& source) {
        int n = 2;
        for (;;) {
            const QString key = PathUtil::foldCase(candidate);
            const auto owner = m_owners.constFind(key);
            if (owner == m_owners.cend()) {
                m_owners.insert(key, source);
                return candidate;
            }
            if (owner.value() == source)
                return candidate;
            const QString ext = pathExtension(candidate);
            const QString stem =
                ext.isEmpty() ? candidate : candidate.left(candidate.size() - ext.size() - 1);
            candidate = stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')');
            if (!ext.isEmpty())
                candidate += QLatin1Char('.') + ext;
            ++n;
        }
    }

private:
    QHash<QString, QString> m_owners;
};

bool isOversize(qint64 size, const ArchiveOptions& options) {
    return options.maxFileBytes.has_value() && size > *options.maxFileBytes;
}

} // namespace

QString text(PlannedFile::Role role) {
    switch (role) {
    case PlannedFile::Role::media:
        return QStringLiteral("media");
    case PlannedFile::Role::proxy:
        return QStringLiteral("proxy");
    case PlannedFile::Role::frame:
        return QStringLiteral("frame");
    }
    return QStringLiteral("media");
}

size_t qHash(const PlannedFile& file, size_t seed) {
    QtPrivate::QHashCombine combine;
    seed = combine(seed, file.source);
    seed = combine(seed, file.destination);
    seed = combine(seed, file.size);
    seed = combine(seed, int(file.role));
    seed = combine(seed, int(file.kind));
    seed = combine(seed, file.oversize);
    return seed;
}

QList<PlannedFile> ArchivePlan::copyFiles() const {
    QList<PlannedFile> result;
    for (const PlannedFile& file : files) {
        if (!file.oversize)
            result.append(file);
    }
    return result;
}

QList<PlannedFile> ArchivePlan::oversize() const {
    QList<PlannedFile> result;
    for (const PlannedFile& file : files) {
        if (file.oversize)
            result.append(file);
    }
    return result;
}

qint64 ArchivePlan::totalBytes() const {
    qint64 total = 0;
    for (const PlannedFile& file : files) {
        if (!file.oversize)
            total += file.size;
    }
    return total;
}

namespace ArchivePlanner {

std::optional<QString> layoutBase(const QStringList& forPaths) {
    if (forPaths.isEmpty())
        return std::nullopt;
    const QString ancestor = PathUtil::commonAncestor(forPaths);
    const QStringList parts = ancestor.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return std::nullopt;
    // Files spread over several drives share only /Volumes; the drive names then lead the layout.
    if (parts.size() == 1 && parts.first() == volumes)
        return std::nullopt;
    return PathUtil::parent(ancestor);
}

QString relativeLayout(const QString& path, const std::optional<QString>& base) {
    QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!base) {
        // Without a shared folder every file keeps its full path, led by the name of the disk it is on.
        if (parts.size() >= 3 && parts.first() == volumes)
            return mediaFolder + parts.mid(1).join(QLatin1Char('/'));
        return mediaFolder + startupDisk + QLatin1Char('/') + parts.join(QLatin1Char('/'));
    }
    if (*base == QLatin1String("/")) {
        if (!parts.isEmpty() && parts.first() == volumes)
            parts.removeFirst();
        return mediaFolder + parts.join(QLatin1Char('/'));
    }
    return mediaFolder + PathUtil::relative(*base, path).mid(2);
}

ArchivePlan plan(const ParsedProject& project, const QString& outputDir,
                 const std::optional<QString>& archiveName, const ArchiveOptions& options) {
    ArchivePlan result;
    result.project = project;

    QString folderName = PathUtil::safeName(archiveName.value_or(project.name()));
    // "." or ".." as a folder name would put the archive into the output folder itself or above it.
    if (folderName == QLatin1String(".") || folderName == QLatin1String(".."))
        folderName = QStringLiteral("Project");
    result.archiveRoot = PathUtil::standardize(outputDir) + QLatin1Char('/') + folderName;
    result.archivedProjectPath = result.archiveRoot + QLatin1Char('/') + fileName(project.projectPath);

    QList<const MediaReference*> toPlan;
    QStringList sources;
    toPlan.reserve(project.references.size());
    sources.reserve(project.references.size());
    for (const MediaReference& reference : project.references) {
        if (reference.isMissing() || (reference.isProxy && !options.includeProxies))
            continue;
        toPlan.append(&reference);
        sources.append(*reference.resolvedPath);
    }
    const std::optional<QString> base = layoutBase(sources);

    TakenDestinations taken;
    result.files.reserve(toPlan.size());
    result.pathMap.reserve(toPlan.size());
    for (const MediaReference* planned : toPlan) {
        const MediaReference& reference = *planned;
        const QString& source = *reference.resolvedPath;
        const QString destination = taken.claim(relativeLayout(source, base), source);
        const qint64 size = PathUtil::totalSize(source);
        result.files.append(
            PlannedFile{source, destination, size,
                        reference.isProxy ? PlannedFile::Role::proxy : PlannedFile::Role::media,
                        reference.kind, isOversize(size, options)});
        result.pathMap.insert(source, result.archiveRoot + QLatin1Char('/') + destination);

        if (reference.kind != MediaKind::imageSequence)
            continue;
        // The frames sit beside the main file under their own names, so the copy is still recognised as a
        // sequence. Only a frame whose place another file already has is renamed, because two files at
        // one destination would overwrite each other.
        const QString framesFolder = destination.left(destination.lastIndexOf(QLatin1Char('/')));
        for (const QString& frame : ImageSequence::frames(source)) {
            if (frame == source)
                continue;
            const QString frameDestination =
                taken.claim(framesFolder + QLatin1Char('/') + fileName(frame), frame);
            const qint64 frameSize = PathUtil::fileSize(frame);
            result.files.append(PlannedFile{frame, frameDestination, frameSize, PlannedFile::Role::frame,
                                            MediaKind::imageSequence, isOversize(frameSize, options)});
        }
    }

    result.missing = project.missing();
    return result;
}

} // namespace ArchivePlanner

} // namespace quillfen
