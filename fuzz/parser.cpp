// Parsing any bytes, plain or gzip, either gives references or fails with a ParseError.
#include "Gzip.h"
#include "ProjectParser.h"

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

namespace {

void parseBytes(const QByteArray& bytes) {
    try {
        QByteArray xml = bytes;
        const bool gzip = Gzip::isGzip(bytes);
        if (gzip)
            xml = Gzip::decompress(bytes, 64 * 1024 * 1024);
        const ParsedProject parsed =
            ProjectParser::parse(xml, gzip, QStringLiteral("/nonexistent/fuzz/p.prproj"));
        for (const MediaReference& reference : parsed.references) {
            if (reference.storedPath.isEmpty() || reference.origin.isEmpty())
                std::abort();
        }
    } catch (const ParseError&) {
    } catch (const Gzip::GzipError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    parseBytes(bytes);
    // The same bytes behind a project's opening, so that the fuzzer does not stop at the first check.
    parseBytes("<?xml version=\"1.0\"?><PremiereData Version=\"3\">" + bytes);
    return 0;
}
