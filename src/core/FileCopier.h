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

// Bytes per step on one volume, where the kernel moves the data: after each the bytes done are reported
// and the cancel flag is tested, so a long file shows its progress and stops soon after a cancel. Larger
// than a chunk between volumes, where every byte passes through this process anyway.
inline constexpr qint64 sameVolumeChunkSize = 64 * 1024 * 1024;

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

// Modification times at the destination. Some file systems keep them coarser than the source's (FAT
// 2 s, exFAT 10 ms, HFS+ and many network shares 1 s, NTFS 100 ns), so there a copy's time never
// equals its source's again, and an earlier copy is compared at the destination's resolution instead.
// Times and resolutions are in nanoseconds; a resolution of 0 means exact.

// The resolution that a file system of this statfs type is known to keep; 0 for exact or unknown.
qint64 knownTimeResolution(qint64 fileSystemType);
// The resolution that a fresh copy's time shows after being given its source's: the finest of the usual
// steps (100 ns, 1 µs, 1 ms, 10 ms, 1 s, 2 s) that the copy's time is a whole multiple of and that
// covers the difference; 0 when the times are equal or no step explains them.
qint64 resolutionShownBy(qint64 sourceTime, qint64 copyTime);
// The resolution of the file system holding `path`: known from its type or learned from the copies made
// onto it by this process, whichever is coarser.
qint64 timeResolution(const QString& path);
// Whether a copy's time stands for its source's: equal, or less than one step of the resolution apart.
bool sameModificationTime(qint64 sourceTime, qint64 copyTime, qint64 resolution);

} // namespace FileCopier
} // namespace quillfen
