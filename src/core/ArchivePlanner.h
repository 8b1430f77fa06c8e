#pragma once

#include "Media.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// Per-run archive options.
struct ArchiveOptions {
    // Files larger than this are planned but not copied; none means no limit.
    std::optional<qint64> maxFileBytes;
    bool zip = false;
    bool includeProxies = true;

    friend bool operator==(const ArchiveOptions&, const ArchiveOptions&) = default;
};

// One file to place in an archive.
struct PlannedFile {
    enum class Role { media, proxy, frame };

    // Absolute path of the file on this computer.
    QString source;
    // Path of the copy relative to the archive root; always begins "Media/".
    QString destination;
    qint64 size = 0;
    Role role = Role::media;
    MediaKind kind = MediaKind::other;
    // A size limit is set and the file is larger than it.
    bool oversize = false;

    friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// "media", "proxy" or "frame".
QString text(PlannedFile::Role role);

size_t qHash(const PlannedFile& file, size_t seed = 0);

// The plan of one project's archive folder.
struct ArchivePlan {
    ParsedProject project;
    QString archiveRoot;
    QString archivedProjectPath;
    QList<PlannedFile> files;
    // Source path of every planned media and proxy file (over the limit or not) to the absolute path of
    // its copy. Frames are not in it: projects refer to a sequence by its first file only.
    QHash<QString, QString> pathMap;
    QList<MediaReference> missing;

    // The files the runner copies, in plan order.
    QList<PlannedFile> copyFiles() const;
    // The files left out for being over the size limit, in plan order.
    QList<PlannedFile> oversize() const;
    qint64 totalBytes() const;
};

// Decides where every file of a project lands inside its archive folder. Reads sizes and lists image
// sequence folders; changes nothing on disk.
namespace ArchivePlanner {

// Never fails: unreadable sizes count 0 bytes.
ArchivePlan plan(const ParsedProject& project, const QString& outputDir,
                 const std::optional<QString>& archiveName, const ArchiveOptions& options);

// The folder that destinations are made relative to: one level above the deepest folder that all the
// files share, so that the shared folder's own name stays in the archive. None when the files share
// nothing but the root or a bare /Volumes.
std::optional<QString> layoutBase(const QStringList& forPaths);

// Where a file lands in the archive before collisions are settled; always begins "Media/".
QString relativeLayout(const QString& path, const std::optional<QString>& base);

} // namespace ArchivePlanner

} // namespace quillfen
