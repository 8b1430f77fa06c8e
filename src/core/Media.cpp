/*
 * Maps media kinds to and from their stored text names, and guesses a kind from a path's
 * extension. Gives MediaReference and ParsedProject their derived values: display name, hash,
 * project name and folder, and the split into found and missing references. Expands one frame's
 * path into the sorted paths of its image sequence. kindNames is the one table behind both text()
 * and MediaKinds::fromText(), so a kind without an entry is written as "other" and read back as
 * MediaKind::other. frames() takes the prefix, digit count and extension from pattern() and keeps
 * only folder entries of exactly that shape.
 */
#include "Media.h"

#include "Paths.h"

#include <QDir>
#include <QHashFunctions>

#include <algorithm>
#include <array>

namespace quillfen {

namespace {

struct KindName {
    MediaKind kind;
    const char* name;
};

// The element count must match the entries listed; text() falls back to "other" for any kind not
// found here.
constexpr std::array<KindName, 9> kindNames = {{
    {MediaKind::video, "video"},
    {MediaKind::audio, "audio"},
    {MediaKind::image, "image"},
    {MediaKind::imageSequence, "imageSequence"},
    {MediaKind::graphic, "graphic"},
    {MediaKind::afterEffects, "afterEffects"},
    {MediaKind::photoshop, "photoshop"},
    {MediaKind::motionTemplate, "motionTemplate"},
    {MediaKind::other, "other"},
}};

// A file name's extension as a file manager shows it: the text after the last ".", with its case kept.
// A name that begins with its only dot (".mov") is a hidden name, not an extension; "clip." has none.
QString nameExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // "a.b.png" gives "png"; ".mov" has its dot at 0 and gives nothing; "clip." gives an empty
    // text after the dot, which callers treat the same as no extension.
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool isAsciiDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

// Code point order: UTF-16 code unit order puts U+E000..U+FFFF after the surrogate pairs.
bool codePointLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a.at(i).unicode();
        char16_t y = b.at(i).unicode();
        if (x == y)
            continue;
        // Only when both units are at least 0xD800 is the order changed. Surrogates (D800..DFFF)
        // move up to F800..FFFF and E000..FFFF move down to D800..F7FF. For example, U+E000
        // becomes 0xD800 and a high surrogate 0xD83D becomes 0xF83D, so the private-use character
        // sorts first. If either unit is below 0xD800, the raw comparison already agrees with code
        // point order.
        if (x >= 0xD800 && y >= 0xD800) {
            // Lift surrogates above every other unit so they sort after U+E000..U+FFFF.
            x = (x >= 0xE000) ? char16_t(x - 0x800) : char16_t(x + 0x2000);
            y = (y >= 0xE000) ? char16_t(y - 0x800) : char16_t(y + 0x2000);
        }
        return x < y;
    }
    // One name is a prefix of the other, so the shorter one comes first.
    return a.size() < b.size();
}

} // namespace

QString text(MediaKind kind) {
    for (const KindName& entry : kindNames) {
        if (entry.kind == kind)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("other");
}

namespace MediaKinds {

MediaKind from(const QString& path) {
    const QString ext = nameExtension(PathUtil::lastComponent(path)).toLower();
    // The lowercased extension is checked against these named kinds before the extension sets, so
    // "AEP" gives afterEffects whatever the sets hold.
    if (ext == QLatin1String("aep") || ext == QLatin1String("aepx"))
        return MediaKind::afterEffects;
    if (ext == QLatin1String("psd") || ext == QLatin1String("psb"))
        return MediaKind::photoshop;
    if (ext == QLatin1String("mogrt"))
        return MediaKind::motionTemplate;
    if (videoExt.contains(ext))
        return MediaKind::video;
    if (audioExt.contains(ext))
        return MediaKind::audio;
    if (imageExt.contains(ext))
        return MediaKind::image;
    if (graphicExt.contains(ext))
        return MediaKind::graphic;
    return MediaKind::other;
}

std::optional<MediaKind> fromText(const QString& text) {
    for (const KindName& entry : kindNames) {
        if (text == QLatin1String(entry.name))
            return entry.kind;
    }
    return std::nullopt;
}

} // namespace MediaKinds

QString MediaReference::displayName() const {
    return PathUtil::lastComponent(resolvedPath.value_or(storedPath));
}

size_t qHash(const MediaReference& reference, size_t seed) {
    QtPrivate::QHashCombine combine;
    // A present value is hashed with seed 1 and an absent one gives 0, so a missing title and an
    // empty title usually hash differently.
    const auto optional = [](const std::optional<QString>& value) {
        return value ? qHash(*value, 1) : size_t(0);
    };
    seed = combine(seed, optional(reference.title));
    seed = combine(seed, reference.storedPath);
    seed = combine(seed, optional(reference.relativePath));
    seed = combine(seed, optional(reference.resolvedPath));
    seed = combine(seed, reference.isProxy);
    seed = combine(seed, int(reference.kind));
    seed = combine(seed, reference.origin);
    return seed;
}

QString ParsedProject::name() const {
    return PathUtil::withoutExtension(PathUtil::localName(projectPath));
}

QString ParsedProject::projectDir() const {
    return PathUtil::parent(projectPath);
}

// found() and missing() split references by isMissing(), each keeping the stored order, so every
// reference appears in exactly one of them.
QList<MediaReference> ParsedProject::found() const {
    QList<MediaReference> result;
    for (const MediaReference& reference : references) {
        if (!reference.isMissing())
            result.append(reference);
    }
    return result;
}

QList<MediaReference> ParsedProject::missing() const {
    QList<MediaReference> result;
    for (const MediaReference& reference : references) {
        if (reference.isMissing())
            result.append(reference);
    }
    return result;
}

// The kind picks the message prefix; the bare detail is kept as well, for callers that need it
// without the prefix.
ParseError::ParseError(Kind kind, const QString& detail)
    : Error((kind == Kind::unreadable ? QStringLiteral("Could not read the project: ")
                                      : QStringLiteral("This is not a Premiere Pro project: ")) +
            detail)
    , m_kind(kind)
    , m_detail(detail) {}

ParseError ParseError::unreadable(const QString& detail) {
    return ParseError(Kind::unreadable, detail);
}

ParseError ParseError::notPremiere(const QString& detail) {
    return ParseError(Kind::notPremiere, detail);
}

namespace ImageSequence {

// "/shots/frame0042.png" gives prefix "frame", 4 digits and extension "png". "0001.png" gives an
// empty prefix. "frame.png" has no trailing digits and is not a sequence.
std::optional<Pattern> pattern(const QString& forPath) {
    const QString name = PathUtil::lastComponent(forPath);
    const QString ext = nameExtension(name);
    if (ext.isEmpty())
        return std::nullopt;
    const QString base = name.left(name.size() - ext.size() - 1);
    qsizetype start = base.size();
    while (start > 0 && isAsciiDigit(base.at(start - 1)))
        --start;
    const int digits = int(base.size() - start);
    if (digits == 0)
        return std::nullopt;
    return Pattern{PathUtil::parent(forPath), base.left(start), digits, ext};
}

QStringList frames(const QString& forPath) {
    const std::optional<Pattern> found = pattern(forPath);
    // Whenever no sequence can be formed (no pattern, no folder, no matching entries), the list
    // holds only the given path.
    if (!found)
        return {forPath};
    const QDir dir(found->dir);
    if (!dir.exists())
        return {forPath};
    // Hidden and System: names beginning with "." and dangling links are entries of the folder too.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);

    QStringList kept;
    for (const QString& name : names) {
        const QString ext = nameExtension(name);
        if (ext.isEmpty() || !PathUtil::equalsIgnoringCase(ext, found->ext))
            continue;
        const QString base = name.left(name.size() - ext.size() - 1);
        // The prefix must match exactly in case and the digit run must have the same width, so
        // "frame00042.png" is not part of a 4-digit "frame" sequence.
        if (!base.startsWith(found->prefix) || base.size() - found->prefix.size() != found->digits)
            continue;
        const bool allDigits = std::all_of(base.cbegin() + found->prefix.size(), base.cend(), isAsciiDigit);
        if (allDigits)
            kept.append(name);
    }
    if (kept.isEmpty())
        return {forPath};
    // All kept names share the prefix and digit width, so code point order here is also
    // frame-number order.
    std::sort(kept.begin(), kept.end(), codePointLess);

    // A sequence in the root folder must not come out as "//name".
    const QString folder = found->dir.endsWith(QLatin1Char('/')) ? found->dir : found->dir + QLatin1Char('/');
    QStringList result;
    result.reserve(kept.size());
    for (const QString& name : kept)
        result.append(folder + name);
    return result;
}

} // namespace ImageSequence

} // namespace quillfen
