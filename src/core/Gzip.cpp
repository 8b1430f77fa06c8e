#include "Gzip.h"

#include "Parallel.h"

#include <QLocale>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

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

namespace {

QByteArray compressOnOneThread(const QByteArray& data, int level) {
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

// The dictionary a block is primed with: as much as deflate's window can reach back.
constexpr qsizetype dictionarySize = 32 * 1024;

QString startFailure(int status) {
    return QStringLiteral("Could not start compression (") + code(status) + QStringLiteral(").");
}

// One raw deflate stream, reset for every block one thread takes.
class BlockDeflater {
public:
    explicit BlockDeflater(int level) {
        // Raw deflate (negative window bits): the blocks are joined under one gzip header and trailer.
        m_status = deflateInit2(&m_stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;
    ~BlockDeflater() {
        if (m_status == Z_OK)
            deflateEnd(&m_stream);
    }

    int startStatus() const { return m_status; }

    // Deflates bytes [begin, end) of the data, primed with the bytes before them. All but the last block
    // end on a byte boundary without closing the stream (a sync flush), so the next block's bytes can
    // simply follow; the last one closes it. Returns zlib's failing code, or Z_OK.
    int deflateBlock(const QByteArray& data, qsizetype begin, qsizetype end, QByteArray& out) {
        deflateReset(&m_stream);
        const qsizetype primed = std::min(begin, dictionarySize);
        if (primed > 0) {
            const int set = deflateSetDictionary(
                &m_stream, reinterpret_cast<const Bytef*>(data.constData() + begin - primed), uInt(primed));
            if (set != Z_OK)
                return set;
        }
        const bool last = end == data.size();
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData() + begin));
        m_stream.avail_in = uInt(end - begin);
        // The bound covers the block; a sync flush adds a few bytes more.
        out.resize(qsizetype(deflateBound(&m_stream, uLong(end - begin))) + 16);
        qsizetype produced = 0;
        for (;;) {
            if (produced == out.size())
                out.resize(out.size() * 2);
            m_stream.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
            m_stream.avail_out = uInt(out.size() - produced);
            const int status = deflate(&m_stream, last ? Z_FINISH : Z_SYNC_FLUSH);
            produced = out.size() - qsizetype(m_stream.avail_out);
            const bool flushed = !last && m_stream.avail_in == 0 && m_stream.avail_out > 0 &&
                                 (status == Z_OK || status == Z_BUF_ERROR);
            if (status == Z_STREAM_END || flushed) {
                out.truncate(produced);
                return Z_OK;
            }
            if (status != Z_OK && status != Z_BUF_ERROR)
                return status;
        }
    }

private:
    z_stream m_stream{};
    int m_status = Z_OK;
};

void appendLittleEndian32(QByteArray& out, quint32 value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.append(char((value >> shift) & 0xFF));
}

} // namespace

QByteArray compressInBlocks(const QByteArray& data, int level, qsizetype blockSize, int threads) {
    // Fails to start on a bad level exactly like the one-stream road.
    BlockDeflater first(level);
    if (first.startStatus() != Z_OK)
        throw GzipError(startFailure(first.startStatus()));
    if (data.isEmpty() || blockSize <= 0)
        return compressOnOneThread(data, level);

    const qsizetype blocks = (data.size() + blockSize - 1) / blockSize;
    std::vector<QByteArray> outputs(static_cast<size_t>(blocks));
    std::vector<uLong> checks(size_t(blocks), 0);
    std::atomic<qsizetype> next{0};
    std::atomic<int> failure{Z_OK};
    const int workers = int(std::min<qsizetype>(std::max(threads, 1), blocks));
    Parallel::run(workers, [&](int worker) {
        std::optional<BlockDeflater> own;
        if (worker > 0)
            own.emplace(level);
        BlockDeflater& deflater = worker > 0 ? *own : first;
        if (deflater.startStatus() != Z_OK) {
            failure = deflater.startStatus();
            return;
        }
        for (qsizetype block = next++; block < blocks && failure == Z_OK; block = next++) {
            const qsizetype begin = block * blockSize;
            const qsizetype end = std::min(data.size(), begin + blockSize);
            checks[size_t(block)] =
                crc32(0, reinterpret_cast<const Bytef*>(data.constData() + begin), uInt(end - begin));
            const int status = deflater.deflateBlock(data, begin, end, outputs[size_t(block)]);
            if (status != Z_OK)
                failure = status;
        }
    });
    if (failure != Z_OK)
        throw GzipError(QStringLiteral("Compression failed (zlib ") + code(failure) + QStringLiteral(")."));

    // The header zlib itself writes: no name, no time stamp, the level hint, Unix.
    const int effectiveLevel = level == Z_DEFAULT_COMPRESSION ? 6 : level;
    const char levelHint = effectiveLevel == 9 ? 2 : (effectiveLevel < 2 ? 4 : 0);
    qsizetype total = 10 + 8;
    for (const QByteArray& part : outputs)
        total += part.size();
    QByteArray result;
    result.reserve(total);
    result.append("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8);
    result.append(levelHint);
    result.append(char(3));
    uLong check = crc32(0, nullptr, 0);
    for (size_t block = 0; block < outputs.size(); ++block) {
        result.append(outputs[block]);
        QByteArray().swap(outputs[block]);
        const qsizetype begin = qsizetype(block) * blockSize;
        const qsizetype length = std::min(data.size(), begin + blockSize) - begin;
        check = crc32_combine(check, checks[block], z_off_t(length));
    }
    appendLittleEndian32(result, quint32(check));
    appendLittleEndian32(result, quint32(quint64(data.size()) & 0xFFFFFFFFu));
    return result;
}

QByteArray compress(const QByteArray& data, int level) {
    const int cores = Parallel::cores();
    if (data.size() < parallelFrom || cores < 2)
        return compressOnOneThread(data, level);
    return compressInBlocks(data, level, parallelBlockSize, cores);
}

} // namespace quillfen::Gzip
