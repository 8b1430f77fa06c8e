#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// One dropped folder, or the project files dropped one by one from one folder.
struct SourceGroup {
    // The dropped folder, or the folder holding the loose projects; standardised when the group is made.
    QString path;
    // None: the group is the whole folder. A list: the projects dropped one by one, in the order added.
    std::optional<QStringList> looseProjects;

    QString name() const;
    // The sibling folder "<name> Archive" used when the user has not chosen an output folder.
    QString defaultOutput() const;

    bool operator==(const SourceGroup&) const = default;
};

size_t qHash(const SourceGroup& group, size_t seed = 0);

// One project to archive, with the archive folder it goes to.
struct ArchiveJob {
    QString projectPath;
    QString groupPath;
    // The folder name that tells the project apart from same-named projects of other folders.
    QString sourceFolder;
    QString archiveName;
    QString outputDir;

    // The project file's name without its extension.
    QString projectName() const;

    bool operator==(const ArchiveJob&) const = default;
};

// Merges dropped paths into source groups and turns chosen projects into archive jobs with unique names.
// Paths that identify groups are compared exactly; archive names ignore case.
namespace ProjectGroups {

// A project chosen for archiving and the group it was found in.
struct Pair {
    QString project;
    SourceGroup group;

    bool operator==(const Pair&) const = default;
};

QList<SourceGroup> groups(const QStringList& for_, const QList<SourceGroup>& adding);
QStringList projects(const SourceGroup& in, bool skipAutoSave);
QList<ArchiveJob> jobs(const QList<Pair>& for_, const std::optional<QString>& customOutput,
                       bool reuseSameSource, const QSet<QString>& takenOnDrive);

QString sourceFolder(const QString& of, const QString& in, const QStringList& siblings);
// The first folder below the group folder on the way to the project; none for a project directly in the
// group folder or outside it.
std::optional<QString> topFolder(const QString& of, const QString& in);
// The project's folder relative to the group folder ("Day 1/Cards"), or "".
QString subfolder(const QString& of, const QString& in);

// Whether the folder is an archive made from this project: its marker names the project, or, for an older
// marker without a source line, its report does. An unfinished archive of the project counts too.
bool isArchive(const QString& of, const QString& at);
// Whether the folder is an archive of this project whose run did not end: its marker names the project
// and still carries `unfinishedLine`, or `runPlaceholder` (or an older version's `zipPlaceholder`) lies
// beside it.
bool isUnfinishedArchive(const QString& of, const QString& at);
// The text of the marker file of an archive made from the project at `source`.
QString markerText(const QString& source);
// The marker's text while the archive is being made: the finished text and `unfinishedLine`. A reader that
// knows nothing of that line still takes the folder for an archive of the project, which is what it is.
QString unfinishedMarkerText(const QString& source);

// The marker's line that tells an archive still being made (or whose run was stopped) from a finished one.
inline const QString unfinishedLine =
    QStringLiteral("Unfinished: the run that made this archive has not ended; the next run of the project "
                   "completes it");
// Beside an archive folder from the moment its marker reads finished (the zip and the upload carry the
// folder as it is then) until the project's run has wholly ended: ".<archive folder name>.unfinished". The
// folder's own unfinished state lies outside it while the folder itself reads finished.
inline const QString runPlaceholderSuffix = QStringLiteral(".unfinished");
QString runPlaceholder(const QString& archiveFolder);
// What an older version left beside an archive folder while zipping it, and what a zip stopped outright
// leaves: "<archive folder>.zip.partial". Still read as unfinished.
inline const QString zipPlaceholderSuffix = QStringLiteral(".zip.partial");
QString zipPlaceholder(const QString& archiveFolder);

} // namespace ProjectGroups
} // namespace quillfen
