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

// The buffer zlib writes into. A whole work buffer for every call made small inputs slow (each call
// paid for a fresh 1 MiB of memory), so the first buffer is sized from the input; once zlib fills it,
// it grows to the full work buffer.
class WorkBuffer {
public:
    explicit WorkBuffer(qsizetype firstSize)
        : m_size(std::clamp(firstSize, smallest, workBufferSize))
        , m_bytes(new Bytef[size_t(m_size)]) {}

    Bytef* data() const { return m_bytes.get(); }
    qsizetype size() const { return m_size; }
    // Called with what zlib left unused of the last round.
    void grownIfFilled(uInt unused) {
        if (unused == 0 && m_size < workBufferSize) {
            m_size = workBufferSize;
            m_bytes.reset(new Bytef[size_t(m_size)]);
        }
    }

private:
    static constexpr qsizetype smallest = 4096;
    qsizetype m_size;
    std::unique_ptr<Bytef[]> m_bytes;
};

// Project XML shrinks to a tenth or less; four times the input covers most small members at once.
qsizetype guessedSize(qsizetype inputSize) {
    return inputSize > workBufferSize / 4 ? workBufferSize : inputSize * 4;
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

QByteArray decompress(const QByteArray& data, qsizetype maxSize, bool* cutOff) {
    if (cutOff)
        *cutOff = false;
    z_stream stream{};
    const int started = inflateInit2(&stream, gzipWindowBits);
    if (started != Z_OK)
        throw GzipError(QStringLiteral("Could not start decompression (") + code(started) +
                        QStringLiteral(")."));
    std::unique_ptr<z_stream, decltype(&inflateEnd)> guard(&stream, &inflateEnd);

    QByteArray result;
    if (data.isEmpty())
        return result;

    WorkBuffer work(guessedSize(data.size()));
    qsizetype offered = 0;
    refill(stream, data, offered);
    for (;;) {
        stream.next_out = work.data();
        stream.avail_out = static_cast<uInt>(work.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = work.size() - static_cast<qsizetype>(stream.avail_out);
        if (maxSize >= 0 && result.size() + produced > maxSize)
            throw GzipError(
                QStringLiteral("The project file is too large (more than %1 when decompressed).")
                    .arg(QLocale::system().formattedDataSize(maxSize, 0, QLocale::DataSizeSIFormat)));
        if (result.capacity() < result.size() + produced)
            result.reserve(
                std::max(result.size() + produced, 2 * result.capacity())); // doubling, not a copy per chunk
        result.append(reinterpret_cast<const char*>(work.data()), produced);
        work.grownIfFilled(stream.avail_out);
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
            if (!inputLeft) {
                // The data ends inside a member: keep what could be decoded.
                if (cutOff)
                    *cutOff = true;
                return result;
            }
            continue; // zlib wanted more than the piece it had; it has the next one now.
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
    // zlib's bound on the compressed size: one round for everything that fits a work buffer.
    const uLong bound = data.size() < largestPiece ? deflateBound(&stream, uLong(data.size())) : uLong(0);
    WorkBuffer work(bound > 0 ? qsizetype(std::min<uLong>(bound, uLong(workBufferSize))) : workBufferSize);
    qsizetype offered = 0;
    refill(stream, data, offered);
    for (;;) {
        const int flush = offered >= data.size() ? Z_FINISH : Z_NO_FLUSH;
        stream.next_out = work.data();
        stream.avail_out = static_cast<uInt>(work.size());
        const int status = deflate(&stream, flush);
        result.append(reinterpret_cast<const char*>(work.data()),
                      work.size() - static_cast<qsizetype>(stream.avail_out));
        work.grownIfFilled(stream.avail_out);
        refill(stream, data, offered);
        if (status == Z_STREAM_END)
            return result;
        if (status == Z_OK || status == Z_BUF_ERROR)
            continue;
        throw GzipError(QStringLiteral("Compression failed (zlib ") + code(status) + QStringLiteral(")."));
    }
}

} // namespace quillfen::Gzip
