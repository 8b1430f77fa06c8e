#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

namespace quillfen {

// Turns a dropped or watched path into the project files it holds.
namespace ProjectFinder {

// Every archive folder this program makes holds an entry of exactly this name; the walk never enters
// such a folder, so archiving a folder of archives does not archive their project copies again.
inline const QString archiveMarker = QStringLiteral(".quillfen");

// Lower-case names of the auto-save, preview and volume bookkeeping folders that are passed over on
// request. The watch folder's listing skips them too.
inline const QSet<QString> skippedFolders = {
    QStringLiteral("auto-save"),
    QStringLiteral("adobe premiere pro auto-save"),
    QStringLiteral("adobe premiere pro video previews"),
    QStringLiteral("adobe premiere pro audio previews"),
    QStringLiteral(".trashes"),
    QStringLiteral(".spotlight-v100"),
    QStringLiteral(".fseventsd"),
};

// Whether the last component ends in ".prproj", ignoring case.
bool isProjectFile(const QString& path);

// The path itself when it is a project file; for a folder, every project file below it in the file
// manager's order (depth first, a subfolder's projects at the place of its name). Never fails: a missing
// path gives an empty list and unreadable folders are passed over.
QStringList find(const QString& in, bool skipAutoSave);

} // namespace ProjectFinder
} // namespace quillfen
