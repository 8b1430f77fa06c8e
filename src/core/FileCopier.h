#pragma once

#include "Log.h"

#include <QSet>
#include <QString>

#include <functional>

namespace quillfen {

// Copies one planned file or folder into an archive. An earlier copy that still matches the source is
// left alone, so an archive made again only copies what changed. Files between volumes go in chunks so
// the run can be cancelled between them. A partly written item only ever carries the name of its
// ".partial" companion, never the final name.
namespace FileCopier {

// Appended to the whole destination path: clip.mov is written as clip.mov.partial beside it.
inline const QString partialSuffix = QStringLiteral(".partial");
// Bytes per read on the chunked road; also about all the memory a copy holds.
inline constexpr qint64 chunkSize = 8'388'608;

// Called on the copying thread with the bytes of the item done so far.
using Progress = std::function<void(qint64 bytesDone)>;

// How a copy that did not fail ended.
enum class Outcome {
    // The destination holds the source as it was while it was read (or an earlier copy still matching).
    copied,
    // The source was written to while it was read, on the second try too. The copy is in place but may
    // mix old and new bytes; it carries the dates the source had when it was opened, so the next copy
    // does not take it for unchanged.
    sourceChanged,
};

// Copies `source` to `to`, creating the missing folders above it. A source that changes while it is read
// is read once more before its copy takes the final name. Below `within` (the archive folder, given as a
// folder of `to`), folders are created and entered without following links and a link at `within`, at a
// folder below it or at `to` fails the copy with linkError(); above it the path is taken as it is.
// Without `within` a link at `to` is replaced, never followed. Throws FileError, or CancelledError when the
// flag is seen before or between two chunks, on every road; then nothing is left under the final name.
Outcome copy(const QString& source, const QString& to, const CancelFlag& cancel, const Progress& progress,
             const QString& within = QString());

// The cross-volume road: through "<destination>.partial", chunk by chunk, dates carried over. One try:
// a source that changed meanwhile is copied as it was read, and the outcome says so.
Outcome chunkedCopy(const QString& source, const QString& destination, const CancelFlag& cancel,
                    const Progress& progress);

// Whether both paths lie on the same volume (false when either cannot be read).
bool sameVolume(const QString& a, const QString& b);

// Removes every item whose name ends in ".partial" from `folder` and the folders below it, except the
// items named in `keep` (paths relative to the folder), which are kept whole with everything in them.
// Links are removed themselves, never followed, and `folder` itself must not be one. Throws FileError.
void removePartials(const QString& folder, const QSet<QString>& keep);

// The failure for a symbolic link found where an archive writes.
FileError linkError(const QString& path);

} // namespace FileCopier
} // namespace quillfen
