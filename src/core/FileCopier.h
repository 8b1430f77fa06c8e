#pragma once

#include "Log.h"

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

// Copies `source` to `to`, creating the missing folders above it. Throws FileError, or CancelledError
// when the flag is seen between two chunks.
void copy(const QString& source, const QString& to, const CancelFlag& cancel, const Progress& progress);

// The cross-volume road: through "<destination>.partial", chunk by chunk, dates carried over.
void chunkedCopy(const QString& source, const QString& destination, const CancelFlag& cancel,
                 const Progress& progress);

// Whether both paths lie on the same volume (false when either cannot be read).
bool sameVolume(const QString& a, const QString& b);

} // namespace FileCopier
} // namespace quillfen
