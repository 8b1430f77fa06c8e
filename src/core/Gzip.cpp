#include "Gzip.h"

#include <QLocale>

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace quillfen::Gzip {

namespace {

// 15 window bits plus 16: the gzip wrapper only, so plain zlib or raw deflate data is refused.
constexpr int gzipWindowBits = 15 + 16;

// zlib counts its input in 32 bits; larger buffers are handed over in pieces of at most this size.
constexpr qsizetype largestPiece = std::numeric_limits<uInt>::max();

QString code(int value) {
    return QString::number(value);
}

// Hands zlib the next piece of the input once it has used up the previous one.
template <typename Stream> void refill(Stream& stream, const QByteArray& data, qsizetype& offered) {
    if (stream.avail_in > 0 || offered >= data.size())
        return;
    const qsizetype piece = std::min(largestPiece, data.size() - offered);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + offered));
    stream.avail_in = static_cast<uInt>(piece);
    offered += piece;
}

} // namespace

bool isGzip(const QByteArray& data) {
    return data.size() >= 2 && static_cast<unsigned char>(data.at(0)) == 0x1F &&
           static_cast<unsigned char>(data.at(1)) == 0x8B;
}

QByteArray decompress(const QByteArray& data, qsizetype maxSize) {
    z_stream stream{};
    const int started = inflateInit2(&stream, gzipWindowBits);
    if (started != Z_OK)
        throw GzipError(QStringLiteral("Could not start decompression (") + code(started) +
                        QStringLiteral(")."));
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);

    QByteArray result;
    if (data.isEmpty())
        return result;

    std::unique_ptr<Bytef[]> work(new Bytef[workBufferSize]);
    qsizetype offered = 0;
    refill(stream, data, offered);
    for (;;) {
        stream.next_out = work.get();
        stream.avail_out = static_cast<uInt>(workBufferSize);
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = workBufferSize - static_cast<qsizetype>(stream.avail_out);
        if (maxSize >= 0 && result.size() + produced > maxSize)
            throw GzipError(
                QStringLiteral("The project file is too large (more than %1 when decompressed).")
                    .arg(QLocale::system().formattedDataSize(maxSize, 0, QLocale::DataSizeSIFormat)));
        result.append(reinterpret_cast<const char*>(work.get()), produced);
        const bool pieceUsedUp = stream.avail_in == 0;
        refill(stream, data, offered);
        const bool inputLeft = stream.avail_in > 0;
        if (status == Z_OK)
            continue;
        if (status == Z_STREAM_END) {
            if (!inputLeft)
                return result;
            // Another member follows (several gzip files written one after the other).
            inflateReset(&stream);
            continue;
        }
        if (status == Z_BUF_ERROR && pieceUsedUp) {
            if (!inputLeft)
                return result; // The data ends inside a member: keep what could be decoded.
            continue;          // zlib wanted more than the piece it had; it has the next one now.
        }
        throw GzipError(QStringLiteral("The project file is damaged (zlib ") + code(status) +
                        QStringLiteral(")."));
    }
}

QByteArray compress(const QByteArray& data, int level) {
    z_stream stream{};
    const int started = deflateInit2(&stream, level, Z_DEFLATED, gzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    if (started != Z_OK)
        throw GzipError(QStringLiteral("Could not start compression (") + code(started) +
                        QStringLiteral(")."));
    std::unique_ptr<z_stream, decltype(&deflateEnd)> guard(&stream, &deflateEnd);

    QByteArray result;
    std::unique_ptr<Bytef[]> work(new Bytef[workBufferSize]);
    qsizetype offered = 0;
    refill(stream, data, offered);
    for (;;) {
        const int flush = offered >= data.size() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = work.get();
        stream.avail_out = static_cast<uInt>(workBufferSize);
        const int status = deflate(&stream, flush);
        result.append(reinterpret_cast<const char*>(work.get()),
                      workBufferSize - static_cast<qsizetype>(stream.avail_out));
        refill(stream, data, offered);
        if (status == Z_STREAM_END)
            return result;
        if (status == Z_OK || status == Z_BUF_ERROR)
            continue;
        throw GzipError(QStringLiteral("Compression failed (zlib ") + code(status) + QStringLiteral(")."));
    }
}

} // namespace quillfen::Gzip
