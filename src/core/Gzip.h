#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>

namespace quillfen {

// Project files are gzip-compressed XML more often than not; these functions drive zlib over whole
// buffers in memory.
namespace Gzip {

// A decompression or compression failure. description() is the message itself.
class GzipError : public Error {
public:
    enum class Kind { failed };

    explicit GzipError(const QString& message)
        : Error(message) {}

    Kind kind() const { return Kind::failed; }
    QString message() const { return description(); }
};

// zlib writes into a buffer of this size and the produced part is appended to the result. The first
// buffer of a call is sized from its input (at most this size), so that small inputs stay cheap.
inline constexpr qsizetype workBufferSize = 1024 * 1024;

// True when the data begins with the gzip magic bytes 0x1F 0x8B.
bool isGzip(const QByteArray& data);
// The decompressed bytes of every member, joined. Data cut off inside a member gives what could be
// decoded, and sets `*cutOff` (when given) so that a caller who needs the whole document can tell;
// anything else that zlib rejects fails. A result that would grow beyond `maxSize` bytes (when not
// negative) fails instead of exhausting memory.
QByteArray decompress(const QByteArray& data, qsizetype maxSize = -1, bool* cutOff = nullptr);
// One gzip member holding the data. `level` is 0 to 9, or -1 for zlib's default. Inputs of at least
// parallelFrom bytes are compressed on every core (see compressInBlocks); smaller ones on the calling
// thread.
QByteArray compress(const QByteArray& data, int level);

// Compressing a large project at level 6 is slow on one core, and the deflate format lets independent
// pieces be joined: each block of this many input bytes is deflated on its own, primed with the 32 KiB
// before it as its dictionary, so it compresses about as well as in one stream.
inline constexpr qsizetype parallelBlockSize = 128 * 1024;
inline constexpr qsizetype parallelFrom = 4 * parallelBlockSize;

// One gzip member holding the data, made of blocks of `blockSize` bytes deflated on up to `threads`
// threads (the calling one among them) and joined in order, with the check value combined from theirs.
// Any gzip reader reads it as one member; the bytes differ from compress()'s on one thread. Fails like
// compress().
QByteArray compressInBlocks(const QByteArray& data, int level, qsizetype blockSize, int threads);

} // namespace Gzip
} // namespace quillfen
