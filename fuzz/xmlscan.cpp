// Every scan of any bytes returns offsets inside the buffer, in document order, and texts that match them.
#include "XMLScan.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// The bytes as text, a leading byte order mark kept as a character.
QString decoded(const QByteArray& bytes) {
    // Stateless decoding treats each slice on its own, and ConvertInitialBom keeps a byte order
    // mark at the start of a value as U+FEFF instead of dropping it. That keeps rawValue
    // comparable for every slice.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// For "<a>x</a>" at offset 0 the checks expect valueRange {3, 4}, and an end of 4 + 2 + 1 + 1 = 8
// just past the closing ">".
void checkElements(const QByteArray& bytes, const QList<SimpleElement>& elements, ByteRange range,
                   bool pathLikeOnly) {
    qsizetype previousEnd = range.lower;
    for (const SimpleElement& element : elements) {
        check(element.start >= previousEnd);
        check(bytes.at(element.start) == '<');
        // The value starts right after "<", the name and ">", so a start tag must be exactly that,
        // with nothing else inside it.
        check(element.valueRange.lower == element.start + 1 + element.name.size() + 1);
        check(element.valueRange.lower <= element.valueRange.upper);
        // The end tag "</name>" lies inside the range too.
        const qsizetype end = element.valueRange.upper + 2 + element.name.size() + 1;
        check(end <= range.upper);
        check(bytes.mid(element.start + 1, element.name.size()) == element.name.toLatin1());
        check(bytes.at(element.valueRange.upper) == '<' && bytes.at(end - 1) == '>');
        check(element.rawValue == decoded(bytes.mid(element.valueRange.lower, element.valueRange.size())));
        check(!element.rawValue.contains(QLatin1Char('<')));
        if (pathLikeOnly)
            check(!element.rawValue.isEmpty());
        // The decoded value is computed only so that it runs on every element; it only has to
        // return.
        element.value();
        previousEnd = end;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const XMLScanner scanner(bytes);
    const qsizetype n = bytes.size();

    const ByteRange whole{0, n};
    checkElements(bytes, scanner.simpleElements(std::nullopt, false), whole, false);
    checkElements(bytes, scanner.simpleElements(std::nullopt, true), whole, true);
    if (n > 2) {
        // The lower bound always falls inside the buffer, but the upper bound can pass it by up to
        // 255. For n = 10, data[0] = 13 and data[1] = 20, part is {3, 23} and the expected range
        // is {3, 10}.
        const ByteRange part{static_cast<qsizetype>(data[0]) % n,
                             static_cast<qsizetype>(data[0]) % n + data[1]};
        const ByteRange clamped{part.lower, std::min(part.upper, n)};
        checkElements(bytes, scanner.simpleElements(part, false), clamped, false);
    }

    qsizetype previousEnd = 0;
    for (const MediaBlock& block : scanner.mediaBlocks()) {
        check(block.range.lower >= previousEnd && block.range.upper <= n);
        check(bytes.mid(block.range.lower, 6) == "<Media");
        check(bytes.mid(block.range.upper - 8, 8) == "</Media>");
        check(!block.objectUID || !block.objectUID->contains(QLatin1Char('"')));
        // A block's elements must end before its closing "</Media>", which is 8 bytes long.
        checkElements(bytes, block.elements, ByteRange{block.range.lower, block.range.upper - 8}, false);
        previousEnd = block.range.upper;
    }

    for (const QString& uid : scanner.proxyReferencedUIDs())
        check(!uid.contains(QLatin1Char('"')));
    for (const QString& blob : scanner.base64Blobs())
        check(!blob.isEmpty() && !blob.contains(QLatin1Char('<')));

    // Whitespace after the end changes nothing; a closed document less its last byte is not closed.
    const bool closed = scanner.rootElementClosed();
    check(XMLScanner(bytes + " \r\n\t").rootElementClosed() == closed);
    if (closed) {
        qsizetype end = n;
        // Trailing whitespace is stripped first, so the byte dropped is the last real one.
        while (end > 0 && QByteArrayView(" \t\r\n").contains(bytes.at(end - 1)))
            --end;
        check(!XMLScanner(bytes.left(end - 1)).rootElementClosed());
    }

    if (n > 3) {
        const QByteArray pattern = bytes.left(2);
        const qsizetype from = data[2] % n;
        const auto found = scanner.find(pattern, from);
        // find must agree with QByteArray::indexOf in every case, giving nullopt exactly where
        // indexOf gives -1.
        check(found == (bytes.indexOf(pattern, from) < 0 ? std::nullopt
                                                         : std::optional(bytes.indexOf(pattern, from))));
    }
    return 0;
}
