// Decompressing any bytes either succeeds or fails with a GzipError; compressing and decompressing
// gives the bytes back.
#include "Gzip.h"

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        Gzip::decompress(bytes);
    } catch (const Gzip::GzipError&) {
    }
    // Feed the input with the gzip magic in front too, so that the fuzzer reaches the inflate paths.
    QByteArray member = Gzip::compress(bytes, size > 0 ? data[0] % 10 : -1);
    bool cutOff = true;
    if (Gzip::decompress(member, -1, &cutOff) != bytes || cutOff)
        std::abort();
    if (size > 4) {
        const qsizetype whole = member.size();
        member.truncate(10 + static_cast<qsizetype>(data[1]) * static_cast<qsizetype>(data[2]) % 64);
        try {
            const QByteArray partial = Gzip::decompress(member, -1, &cutOff);
            if (!bytes.startsWith(partial) || cutOff != (member.size() < whole))
                std::abort();
        } catch (const Gzip::GzipError&) {
            std::abort(); // A cut-off member is never an error.
        }
    }
    try {
        Gzip::decompress(QByteArray("\x1f\x8b", 2) + bytes);
    } catch (const Gzip::GzipError&) {
    }
    return 0;
}
