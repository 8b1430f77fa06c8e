#pragma once

#include "Media.h"
#include "XMLScan.h"

#include <QByteArray>
#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

namespace quillfen {

// Writes the archived copy of a project: the source bytes with every moved media path spliced in and a
// relative path added where a media object had none. Nothing else of the document changes, so Premiere
// keeps its formatting, entities and element order.
namespace ProjectRewriter {

struct Result {
    // Gzip at level 6 when the source project was gzip, plain XML otherwise.
    QByteArray data;
    // Media blocks whose media path was in the map.
    int rewrittenMedia = 0;
    // Path elements outside media blocks that were rewritten; the two project-settings paths don't count.
    int rewrittenOther = 0;
    // The rewritten document itself, before compression (the same bytes as `data` for a plain project).
    QByteArray xml;
};

// The two project-settings elements that always take the new project's location.
inline const QString lastKnownProjectPathTag = QStringLiteral("project.settings.lastknowngoodprojectpath");
inline const QString lastKnownParentPathTag =
    QStringLiteral("project.settings.lastknownparentdirectorypathaboveprojectpath");

// One planned change to the source bytes: the bytes of `range` give way to `text` (written as UTF-8); an
// empty range inserts at that offset.
struct Edit {
    ByteRange range;
    QString text;
};

// The splice step of rewrite: applies the edits in order of their start (equal starts keep their order)
// in one copying pass. An edit that starts inside bytes an earlier edit already replaced, or that does
// not fit inside the source, is dropped.
QByteArray applyEdits(const QByteArray& source, QList<Edit> edits);

// `pathMap` maps a source path to its copy's absolute path inside the archive. Reads the file system
// only to test whether paths exist. Throws Gzip::GzipError when the output cannot be compressed.
Result rewrite(const ParsedProject& project, const QHash<QString, QString>& pathMap,
               const QString& newProjectPath);

} // namespace ProjectRewriter

// Reads an archived project back and tells, path by path, whether Premiere will find each file inside
// the archive folder once the folder has been moved to another computer. Changes nothing.
namespace ArchiveVerifier {

struct Problem {
    QString name;
    QString path;
    QString reason;

    bool operator==(const Problem&) const = default;
};

inline size_t qHash(const Problem& problem, size_t seed = 0) {
    return qHashMulti(seed, problem.name, problem.path, problem.reason);
}

struct Result {
    int checked = 0;
    // Paths that would come up offline, in the order found.
    QList<Problem> problems;
    // Findings worth telling that are not problems.
    QList<Problem> notes;

    bool ok() const { return problems.isEmpty(); }
};

inline const QString noRelativePathReason = QStringLiteral("No relative path, would need relinking");
inline const QString outsideArchiveReason = QStringLiteral("Points outside the archive");
inline const QString notInArchiveReason = QStringLiteral("File not in the archive");
inline const QString absolutePathMismatchReason =
    QStringLiteral("Absolute path does not match the archived file");
inline const QString fullPathNote =
    QStringLiteral("Non-media file Premiere keeps by absolute path only; after moving the archive it may "
                   "show as missing (editing is not affected)");

// `expectedOffline` maps a path, or a lowercased file name, to the reason a file is known to be offline
// (missing before archiving, left out by the size limit); that reason then replaces the verifier's own.
// `originalRoot` is accepted for callers that know where the archive was made; the archive root stands
// in for it either way. Throws ParseError when the project cannot be read or is not a Premiere Pro
// project (an empty file among them).
Result verify(const QString& projectPath, const QString& archiveRoot,
              const std::optional<QString>& originalRoot, const QHash<QString, QString>& expectedOffline);

// verify() of a project document already in memory: `xml` is the project's XML (decompressed), as the
// file at `projectPath` holds it; the file itself is not read. Throws ParseError when `xml` is not a
// Premiere Pro project.
Result verifyDocument(const QByteArray& xml, const QString& projectPath, const QString& archiveRoot,
                      const std::optional<QString>& originalRoot,
                      const QHash<QString, QString>& expectedOffline);

} // namespace ArchiveVerifier
} // namespace quillfen
