#include "XMLScan.h"

#include <QHash>
#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quillfen {

namespace {

constexpr std::array<bool, 256> makeNameTable() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] = true;
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = true;
    for (int c = '0'; c <= '9'; ++c)
        table[c] = true;
    table['-'] = table['.'] = table[':'] = table['_'] = true;
    return table;
}

constexpr std::array<bool, 256> nameTable = makeNameTable();

inline bool isNameChar(char c) {
    return nameTable[static_cast<unsigned char>(c)];
}

// Offset of the first `c` in [from, to), or `to` when there is none.
inline qsizetype findByte(const char* data, qsizetype from, qsizetype to, char c) {
    if (from >= to)
        return to;
    const void* hit = std::memchr(data + from, c, static_cast<size_t>(to - from));
    return hit ? static_cast<const char*>(hit) - data : to;
}

// Offset of the first occurrence of the pattern in [from, to), or -1.
//
// The scans look for short markers ("<Media", "Proxy", "Encoding=...") through a whole document. Sixteen
// candidate starts are tested at once against the pattern's first and last byte, and only the rare
// positions where both match are compared in full; that runs near the speed of memchr, several times
// faster than the library's general memmem on these buffers.
inline qsizetype findBytes(const char* data, qsizetype from, qsizetype to, const char* pattern,
                           qsizetype length) {
    if (length <= 0 || from < 0 || to - from < length)
        return -1;
    if (length == 1) {
        const void* hit = std::memchr(data + from, pattern[0], static_cast<size_t>(to - from));
        return hit ? static_cast<const char*>(hit) - data : -1;
    }
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(pattern[0]);
    const __m128i last = _mm_set1_epi8(pattern[length - 1]);
    // The last position at which the pattern can start.
    const qsizetype lastStart = to - length;
    qsizetype i = from;
    for (; i + 15 <= lastStart; i += 16) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + length - 1));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first), _mm_cmpeq_epi8(tail, last))));
        while (mask != 0) {
            const qsizetype at = i + __builtin_ctz(mask);
            if (std::memcmp(data + at + 1, pattern + 1, static_cast<size_t>(length - 2)) == 0)
                return at;
            mask &= mask - 1;
        }
    }
    for (; i <= lastStart; ++i) {
        if (data[i] == pattern[0] &&
            std::memcmp(data + i + 1, pattern + 1, static_cast<size_t>(length - 1)) == 0)
            return i;
    }
    return -1;
#else
    const void* hit =
        ::memmem(data + from, static_cast<size_t>(to - from), pattern, static_cast<size_t>(length));
    return hit ? static_cast<const char*>(hit) - data : -1;
#endif
}

// A search for one pattern whose starting points only move forward. The last hit is remembered, so a
// run of short searches over the same long stretch (a tag that never closes) stays linear.
class ForwardSearch {
public:
    ForwardSearch(const QByteArray& bytes, const char* pattern)
        : m_data(bytes.constData())
        , m_size(bytes.size())
        , m_pattern(pattern)
        , m_length(static_cast<qsizetype>(std::strlen(pattern))) {}

    // The first occurrence at or after `from`, or -1.
    qsizetype from(qsizetype from) {
        if (m_searched && from >= m_searchedFrom && (m_hit < 0 || m_hit >= from))
            return m_hit;
        m_searched = true;
        m_searchedFrom = from;
        m_hit = findBytes(m_data, from, m_size, m_pattern, m_length);
        return m_hit;
    }

    qsizetype length() const { return m_length; }

private:
    const char* m_data;
    qsizetype m_size;
    const char* m_pattern;
    qsizetype m_length;
    bool m_searched = false;
    qsizetype m_searchedFrom = 0;
    qsizetype m_hit = -1;
};

inline QString decode(const char* data, qsizetype from, qsizetype to) {
    // fromUtf8 drops a leading byte order mark, which is a character of the value here.
    if (to - from >= 3 && std::memcmp(data + from, "\xEF\xBB\xBF", 3) == 0) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return decoder.decode(QByteArrayView(data + from, to - from));
    }
    return QString::fromUtf8(data + from, to - from);
}

bool isPathLike(const char* value, qsizetype length) {
    if (length <= 0)
        return false;
    const char first = value[0];
    if (first == '/' || first == '\\' || first == '~')
        return true;
    if (length >= 3 && value[1] == ':' && (value[2] == '/' || value[2] == '\\'))
        return true;
    return length >= 8 && std::memcmp(value, "file://", 7) == 0;
}

// Texts that repeat throughout a document (element names, short values such as "true" or "0", a path
// stored both as FilePath and as ActualMediaFilePath) are decoded once and then shared: a QString copy
// only counts a reference, so a scan that returns hundreds of thousands of records allocates and
// touches memory for the distinct texts, not for every record. The table is direct-mapped and bounded,
// so a document of all-different texts costs one hash and one comparison per text and never grows it;
// such texts are simply decoded each time. Its keys point into the scanned buffer, which outlives the
// scan.
template <QString (*Decode)(const char*, qsizetype, qsizetype)> class RecentTexts {
public:
    // A scan of a short range gets a small table, so that many scans of small ranges stay cheap.
    explicit RecentTexts(qsizetype rangeSize) {
        while (m_slotCount < largestTable && m_slotCount * 1024 < rangeSize)
            m_slotCount *= 2;
    }

    QString get(const char* data, qsizetype from, qsizetype to) {
        const qsizetype length = to - from;
        if (length > longestShared)
            return Decode(data, from, to);
        if (m_slots.empty())
            m_slots.resize(static_cast<size_t>(m_slotCount));
        Slot& slot = m_slots[hash(data + from, length) & (m_slotCount - 1)];
        if (slot.length == length && std::memcmp(slot.bytes, data + from, static_cast<size_t>(length)) == 0)
            return slot.text;
        slot.bytes = data + from;
        slot.length = length;
        slot.text = Decode(data, from, to);
        return slot.text;
    }

private:
    static constexpr qsizetype longestShared = 256;
    static constexpr qsizetype largestTable = 1024;

    static quint64 hash(const char* bytes, qsizetype length) {
        quint64 h = static_cast<quint64>(length) * 0x9E3779B97F4A7C15ull;
        qsizetype i = 0;
        for (; i + 8 <= length; i += 8) {
            quint64 word;
            std::memcpy(&word, bytes + i, 8);
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        }
        if (i < length) {
            quint64 word = 0;
            std::memcpy(&word, bytes + i, static_cast<size_t>(length - i));
            h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        }
        return h ^ (h >> 29);
    }

    struct Slot {
        const char* bytes = nullptr;
        qsizetype length = -1;
        QString text;
    };
    qsizetype m_slotCount = 16;
    std::vector<Slot> m_slots;
};

QString decodeName(const char* data, qsizetype from, qsizetype to) {
    // Names are made of ASCII name characters only.
    return QString::fromLatin1(data + from, to - from);
}

QString decodeValue(const char* data, qsizetype from, qsizetype to) {
    return decode(data, from, to);
}

struct TextCaches {
    explicit TextCaches(qsizetype rangeSize)
        : names(rangeSize)
        , values(rangeSize) {}

    RecentTexts<decodeName> names;
    RecentTexts<decodeValue> values;
};

// Whether a value that starts at `v` (before `hi`) may be path-like at all; looks at its first two bytes
// only, so most values are passed over without finding where they end.
inline bool mayBePathLike(const char* d, qsizetype v, qsizetype hi) {
    if (v >= hi)
        return false;
    const char first = d[v];
    if (first == '/' || first == '\\' || first == '~' || first == 'f')
        return true;
    return v + 1 < hi && d[v + 1] == ':';
}

// The "<" bytes before `hi`, in order. An element scan stops at every "<" of a document, a few dozen
// bytes apart, so a call to memchr for each costs as much as the search itself; this finds them 64
// bytes at a time and hands them out from a bit mask.
class OpenBrackets {
public:
    OpenBrackets(const char* data, qsizetype hi)
        : m_data(data)
        , m_hi(hi) {}

    // The first "<" at or after `from`, or `hi` when there is none.
    qsizetype from(qsizetype from) {
#if defined(__SSE2__)
        for (;;) {
            if (from >= m_blockStart && from < m_blockStart + 64) {
                const quint64 mask = m_mask & (~quint64(0) << (from - m_blockStart));
                if (mask != 0)
                    return m_blockStart + __builtin_ctzll(mask);
                from = m_blockStart + 64;
            }
            if (from + 64 > m_hi)
                return findByte(m_data, from, m_hi, '<');
            const __m128i bracket = _mm_set1_epi8('<');
            const char* at = m_data + from;
            quint64 mask = 0;
            for (int part = 0; part < 4; ++part) {
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
                mask |= quint64(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, bracket))))
                        << (16 * part);
            }
            m_blockStart = from;
            m_mask = mask;
        }
#else
        return findByte(m_data, from, m_hi, '<');
#endif
    }

private:
    const char* m_data;
    qsizetype m_hi;
    // The 64 bytes from m_blockStart, one bit for each "<" among them.
    qsizetype m_blockStart = -64;
    quint64 m_mask = 0;
};

// Every leaf element whose start tag opens at or after `lo` and whose end tag closes before `hi`, in
// order. A leaf's value holds no "<", so whether a "<" opens one never depends on what came before:
// each is judged on its own.
void collectElements(const QByteArray& bytes, qsizetype lo, qsizetype hi, TextCaches& texts,
                     QList<SimpleElement>& out) {
    const char* d = bytes.constData();
    OpenBrackets brackets(d, hi);
    qsizetype p = lo;
    while (p < hi) {
        p = brackets.from(p);
        if (p + 1 >= hi)
            return;
        const qsizetype nameStart = p + 1;
        qsizetype n = nameStart;
        while (n < hi && isNameChar(d[n]))
            ++n;
        if (n == nameStart || n >= hi || d[n] != '>') {
            p = p + 1;
            continue;
        }
        const qsizetype nameLength = n - nameStart;
        const qsizetype v = n + 1;
        const qsizetype j = brackets.from(v);
        const qsizetype close = j + 2 + nameLength;
        const bool leaf = j + 1 < hi && d[j + 1] == '/' && close < hi &&
                          std::memcmp(d + j + 2, d + nameStart, static_cast<size_t>(nameLength)) == 0 &&
                          d[close] == '>';
        if (!leaf) {
            // That "<" may open a child element.
            p = j;
            continue;
        }
        out.append(
            SimpleElement{texts.names.get(d, nameStart, n), ByteRange{v, j}, p, texts.values.get(d, v, j)});
        p = close + 1;
    }
}

// The first ">" at or after `from` (before `hi`) that may be followed by a path-like value, or `hi`.
qsizetype nextPathStart(const char* d, qsizetype from, qsizetype hi) {
#if defined(__SSE2__)
    const __m128i gt = _mm_set1_epi8('>');
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i tilde = _mm_set1_epi8('~');
    const __m128i f = _mm_set1_epi8('f');
    const __m128i colon = _mm_set1_epi8(':');
    for (; from + 18 <= hi; from += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + from));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + from + 1));
        const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + from + 2));
        const __m128i starts =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(next, backslash)),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(next, tilde), _mm_cmpeq_epi8(next, f)),
                                      _mm_cmpeq_epi8(second, colon)));
        const unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, gt), starts)));
        if (mask != 0)
            return from + __builtin_ctz(mask);
    }
#endif
    for (; from < hi; ++from) {
        if (d[from] == '>' && mayBePathLike(d, from + 1, hi))
            return from;
    }
    return hi;
}

// The leaf elements with a path-like value, the same as collectElements() keeps of its results. Such a
// value begins right after a ">", so the scan looks for the few places where a ">" is followed by
// what may begin a path, and reads the start tag backwards from there. A backward read stops at the
// first byte that is no name character, at latest the ">" of the previous place, so no byte is read
// twice.
void collectPathLikeElements(const QByteArray& bytes, qsizetype lo, qsizetype hi, TextCaches& texts,
                             QList<SimpleElement>& out) {
    const char* d = bytes.constData();
    qsizetype n = lo;
    for (;;) {
        n = nextPathStart(d, n, hi);
        if (n >= hi)
            return;
        qsizetype p = n - 1;
        while (p >= lo && isNameChar(d[p]))
            --p;
        if (p < lo || d[p] != '<' || p + 1 == n) {
            ++n;
            continue;
        }
        const qsizetype nameStart = p + 1;
        const qsizetype nameLength = n - nameStart;
        const qsizetype v = n + 1;
        const qsizetype j = findByte(d, v, hi, '<');
        const qsizetype close = j + 2 + nameLength;
        const bool leaf = j + 1 < hi && d[j + 1] == '/' && close < hi &&
                          std::memcmp(d + j + 2, d + nameStart, static_cast<size_t>(nameLength)) == 0 &&
                          d[close] == '>';
        if (!leaf) {
            ++n;
            continue;
        }
        if (isPathLike(d + v, j - v))
            out.append(SimpleElement{texts.names.get(d, nameStart, n), ByteRange{v, j}, p,
                                     texts.values.get(d, v, j)});
        n = close + 1;
    }
}

// The text after `marker` (which ends in a double quote) up to the next double quote, searched within
// [from, to); none when the marker or the closing quote is missing.
std::optional<QString> quotedAfter(const char* d, qsizetype from, qsizetype to, const char* marker) {
    const qsizetype length = static_cast<qsizetype>(std::strlen(marker));
    const qsizetype at = findBytes(d, from, to, marker, length);
    if (at < 0)
        return std::nullopt;
    const qsizetype valueStart = at + length;
    const qsizetype quote = findByte(d, valueStart, to, '"');
    if (quote >= to)
        return std::nullopt;
    return decode(d, valueStart, quote);
}

} // namespace

QString SimpleElement::value() const {
    return XMLText::unescape(rawValue);
}

std::optional<SimpleElement> MediaBlock::first(const QString& name) const {
    for (const SimpleElement& element : elements) {
        if (element.name == name)
            return element;
    }
    return std::nullopt;
}

std::optional<QString> MediaBlock::value(const QString& name) const {
    for (const SimpleElement& element : elements) {
        if (element.name == name)
            return element.value();
    }
    return std::nullopt;
}

XMLScanner::XMLScanner(QByteArray bytes)
    : m_bytes(std::move(bytes)) {}

QList<SimpleElement> XMLScanner::simpleElements(std::optional<ByteRange> in, bool pathLikeOnly) const {
    QList<SimpleElement> out;
    qsizetype lo = 0;
    qsizetype hi = m_bytes.size();
    if (in) {
        lo = std::clamp<qsizetype>(in->lower, 0, m_bytes.size());
        hi = std::clamp<qsizetype>(in->upper, lo, m_bytes.size());
    }
    TextCaches texts(hi - lo);
    if (pathLikeOnly)
        collectPathLikeElements(m_bytes, lo, hi, texts, out);
    else
        collectElements(m_bytes, lo, hi, texts, out);
    return out;
}

QList<MediaBlock> XMLScanner::mediaBlocks() const {
    static const char open[] = "<Media";
    static const char close[] = "</Media>";
    constexpr qsizetype openLength = sizeof(open) - 1;
    constexpr qsizetype closeLength = sizeof(close) - 1;

    QList<MediaBlock> blocks;
    TextCaches texts(m_bytes.size());
    // Blocks of one document hold about as many elements each, so the last count is a good first capacity.
    qsizetype lastCount = 0;
    const char* d = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype p = 0;
    for (;;) {
        const qsizetype at = findBytes(d, p, size, open, openLength);
        if (at < 0 || at + openLength >= size)
            break;
        const qsizetype after = at + openLength;
        qsizetype tagEnd;
        if (d[after] == '>') {
            tagEnd = after;
        } else if (d[after] == ' ') {
            tagEnd = findByte(d, after + 1, size, '>');
            if (tagEnd >= size)
                break;
        } else {
            // A longer name such as MediaSource, or a name followed by a tab or line break.
            p = after;
            continue;
        }
        if (d[tagEnd - 1] == '/') {
            // A reference such as <Media ObjectURef="..."/>, not a definition.
            p = tagEnd;
            continue;
        }
        const qsizetype end = findBytes(d, tagEnd, size, close, closeLength);
        if (end < 0)
            break;
        MediaBlock block;
        block.range = ByteRange{at, end + closeLength};
        block.objectUID = quotedAfter(d, at, tagEnd + 1, "ObjectUID=\"");
        if (lastCount > 0)
            block.elements.reserve(lastCount);
        collectElements(m_bytes, tagEnd + 1, end, texts, block.elements);
        lastCount = block.elements.size();
        blocks.append(std::move(block));
        p = end + closeLength;
    }
    return blocks;
}

QSet<QString> XMLScanner::proxyReferencedUIDs() const {
    QSet<QString> uids;
    const char* d = m_bytes.constData();
    ForwardSearch proxy(m_bytes, "Proxy");
    ForwardSearch tagEnd(m_bytes, ">");
    ForwardSearch reference(m_bytes, "ObjectURef=\"");
    ForwardSearch quote(m_bytes, "\"");

    // The previous occurrence and where its backward walk stopped: a walk that reaches it again
    // (nothing but name characters in between) stops at the same byte, so the walks stay linear.
    qsizetype previous = -1;
    qsizetype previousStop = -1;
    qsizetype p = 0;
    for (;;) {
        const qsizetype at = proxy.from(p);
        if (at < 0)
            break;
        p = at + proxy.length();
        qsizetype k = at - 1;
        while (k >= 0 && isNameChar(d[k])) {
            if (k == previous) {
                k = previousStop;
                break;
            }
            --k;
        }
        previous = at;
        previousStop = k;
        if (k < 0 || d[k] != '<')
            continue;
        const qsizetype gt = tagEnd.from(p);
        if (gt < 0)
            break;
        const qsizetype marker = reference.from(k);
        if (marker < 0 || marker + reference.length() > gt + 1)
            continue;
        const qsizetype valueStart = marker + reference.length();
        const qsizetype closing = quote.from(valueStart);
        if (closing < 0 || closing > gt)
            continue;
        uids.insert(decode(d, valueStart, closing));
    }
    return uids;
}

QStringList XMLScanner::base64Blobs() const {
    static const char marker[] = "Encoding=\"base64\"";
    constexpr qsizetype markerLength = sizeof(marker) - 1;

    QStringList blobs;
    const char* d = m_bytes.constData();
    const qsizetype size = m_bytes.size();
    qsizetype p = 0;
    for (;;) {
        const qsizetype at = findBytes(d, p, size, marker, markerLength);
        if (at < 0)
            break;
        const qsizetype gt = findByte(d, at + markerLength, size, '>');
        if (gt + 1 >= size)
            break;
        const qsizetype end = findByte(d, gt + 1, size, '<');
        if (end > gt + 1)
            blobs.append(decode(d, gt + 1, end));
        p = end;
    }
    return blobs;
}

std::optional<qsizetype> XMLScanner::find(const QByteArray& pattern, qsizetype from) const {
    const qsizetype at = findBytes(m_bytes.constData(), std::max<qsizetype>(from, 0), m_bytes.size(),
                                   pattern.constData(), pattern.size());
    if (at < 0)
        return std::nullopt;
    return at;
}

namespace {

inline bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Whether the bytes at `at` begin with the literal.
template <qsizetype N> bool startsAt(const QByteArray& bytes, qsizetype at, const char (&literal)[N]) {
    return at >= 0 && bytes.size() - at >= N - 1 && std::memcmp(bytes.constData() + at, literal, N - 1) == 0;
}

// Whether the bytes before `end` end with the literal.
template <qsizetype N> bool endsAt(const QByteArray& bytes, qsizetype end, const char (&literal)[N]) {
    return startsAt(bytes, end - (N - 1), literal);
}

// The offset just past the prolog (byte-order mark, declaration, comments, processing instructions,
// doctype and the whitespace between them), or -1 when the prolog itself is cut off.
qsizetype afterProlog(const QByteArray& bytes) {
    qsizetype at = startsAt(bytes, 0, "\xEF\xBB\xBF") ? 3 : 0;
    for (;;) {
        while (at < bytes.size() && isXmlSpace(bytes.at(at)))
            ++at;
        qsizetype next = -1;
        if (startsAt(bytes, at, "<?")) {
            next = bytes.indexOf("?>", at + 2);
            next = next < 0 ? -1 : next + 2;
        } else if (startsAt(bytes, at, "<!--")) {
            next = bytes.indexOf("-->", at + 4);
            next = next < 0 ? -1 : next + 3;
        } else if (startsAt(bytes, at, "<!")) {
            // A doctype; its internal subset in brackets may hold ">" of its own.
            qsizetype close = bytes.indexOf('>', at + 2);
            const qsizetype subset = bytes.indexOf('[', at + 2);
            if (subset >= 0 && (close < 0 || subset < close)) {
                const qsizetype subsetEnd = bytes.indexOf(']', subset + 1);
                close = subsetEnd < 0 ? -1 : bytes.indexOf('>', subsetEnd + 1);
            }
            next = close < 0 ? -1 : close + 1;
        } else {
            return at;
        }
        if (next < 0)
            return -1;
        at = next;
    }
}

} // namespace

bool XMLScanner::rootElementClosed() const {
    const QByteArray& bytes = m_bytes;
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();

    const qsizetype open = afterProlog(bytes);
    if (open < 0 || open >= size || data[open] != '<')
        return false;
    const qsizetype nameStart = open + 1;
    qsizetype nameEnd = nameStart;
    while (nameEnd < size && isNameChar(data[nameEnd]))
        ++nameEnd;
    if (nameEnd == nameStart)
        return false;
    // The end of the root's start tag: the first ">" outside a quoted attribute value.
    qsizetype tagEnd = nameEnd;
    char quote = 0;
    for (; tagEnd < size; ++tagEnd) {
        const char c = data[tagEnd];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (tagEnd >= size)
        return false;
    ++tagEnd;
    const bool emptyRoot = data[tagEnd - 2] == '/';

    // The end of the root: the document's end less trailing whitespace, comments and processing
    // instructions.
    qsizetype end = size;
    for (;;) {
        while (end > tagEnd && isXmlSpace(data[end - 1]))
            --end;
        qsizetype start = -1;
        if (endsAt(bytes, end, "-->") && end - tagEnd >= 7)
            start = bytes.lastIndexOf("<!--", end - 7);
        else if (endsAt(bytes, end, "?>") && end - tagEnd >= 4)
            start = bytes.lastIndexOf("<?", end - 4);
        else
            break;
        if (start < tagEnd)
            return false;
        end = start;
    }
    if (emptyRoot)
        return end == tagEnd;

    // "</" name, optional whitespace, ">".
    if (end <= tagEnd || data[end - 1] != '>')
        return false;
    qsizetype nameAt = end - 1;
    while (nameAt > tagEnd && isXmlSpace(data[nameAt - 1]))
        --nameAt;
    const qsizetype nameLength = nameEnd - nameStart;
    nameAt -= nameLength;
    return nameAt - 2 >= tagEnd && data[nameAt - 2] == '<' && data[nameAt - 1] == '/' &&
           std::memcmp(data + nameAt, data + nameStart, size_t(nameLength)) == 0;
}

namespace XMLText {

namespace {

std::optional<char32_t> parseNumber(QStringView digits, int base) {
    if (digits.isEmpty())
        return std::nullopt;
    char32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        else
            return std::nullopt;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        if (value > 0x10FFFF)
            return std::nullopt; // Names are at most nine characters, so this also stops any overflow.
    }
    return value;
}

std::optional<QString> decodeEntity(QStringView name) {
    if (name == u"amp")
        return QStringLiteral("&");
    if (name == u"lt")
        return QStringLiteral("<");
    if (name == u"gt")
        return QStringLiteral(">");
    if (name == u"quot")
        return QStringLiteral("\"");
    if (name == u"apos")
        return QStringLiteral("'");
    std::optional<char32_t> codePoint;
    if (name.startsWith(u"#x") || name.startsWith(u"#X"))
        codePoint = parseNumber(name.mid(2), 16);
    else if (name.startsWith(u'#'))
        codePoint = parseNumber(name.mid(1), 10);
    if (!codePoint || *codePoint > 0x10FFFF || (*codePoint >= 0xD800 && *codePoint <= 0xDFFF))
        return std::nullopt;
    const char32_t scalar = *codePoint;
    return QString::fromUcs4(&scalar, 1);
}

// The entity name may hold at most nine user-perceived characters, so the ";" stands at most ten after "&".
constexpr qsizetype longestEntityReach = 10;

} // namespace

QString escape(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            result += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            result += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            result += QLatin1String("&gt;");
        else
            result += c;
    }
    return result;
}

QString unescape(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;

    // Walk by user-perceived characters: an "&" or ";" that carries a combining mark is a different
    // character and neither opens nor closes an entity.
    QList<qsizetype> bounds{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        bounds.append(at);
    if (bounds.last() != text.size())
        bounds.append(text.size());
    const qsizetype count = bounds.size() - 1;
    const auto isSingle = [&](qsizetype index, QChar c) {
        return bounds[index + 1] - bounds[index] == 1 && text.at(bounds[index]) == c;
    };

    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < count) {
        if (!isSingle(i, QLatin1Char('&'))) {
            result.append(QStringView(text).mid(bounds[i], bounds[i + 1] - bounds[i]));
            ++i;
            continue;
        }
        qsizetype semicolon = -1;
        for (qsizetype k = i + 1; k < count && k - i <= longestEntityReach; ++k) {
            if (isSingle(k, QLatin1Char(';'))) {
                semicolon = k;
                break;
            }
        }
        if (semicolon > 0) {
            const QStringView name = QStringView(text).mid(bounds[i + 1], bounds[semicolon] - bounds[i + 1]);
            if (const auto decoded = decodeEntity(name)) {
                result.append(*decoded);
                i = semicolon + 1;
                continue;
            }
        }
        result.append(QLatin1Char('&'));
        ++i;
    }
    return result;
}

} // namespace XMLText
} // namespace quillfen
