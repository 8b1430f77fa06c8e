#include "Paths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

namespace quillfen::PathUtil {

namespace {

QStringList splitComponents(const QString& path) {
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

QString withSlashes(const QString& path) {
    QString converted = path;
    converted.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return converted;
}

// Unicode space separators, the line and paragraph separators, tab, U+000A to U+000D and U+0085.
bool isTrimmedSpace(QChar c, bool includeNewlines) {
    if (c == QLatin1Char('\t') || c.category() == QChar::Separator_Space)
        return true;
    if (!includeNewlines)
        return false;
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QString trimmed(const QString& text, bool includeNewlines) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrimmedSpace(text.at(start), includeNewlines))
        ++start;
    while (end > start && isTrimmedSpace(text.at(end - 1), includeNewlines))
        --end;
    return text.mid(start, end - start);
}

int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Percent-decodes as UTF-8; nullopt when a "%" lacks two hex digits or the bytes are not valid UTF-8.
std::optional<QString> percentDecoded(const QString& text) {
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes.append(c);
            continue;
        }
        if (i + 2 >= utf8.size())
            return std::nullopt;
        const int high = hexValue(QLatin1Char(utf8.at(i + 1)));
        const int low = hexValue(QLatin1Char(utf8.at(i + 2)));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 2;
    }
    // A byte order mark at the start is a character of the path, not a marker to drop.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return decoded;
}

QByteArray native(const QString& path) {
    return QFile::encodeName(path);
}

// A NUL character would end the name that the system call sees, so such a path would stand for the item
// named by the text before it.
bool nameable(const QString& path) {
    return !path.isEmpty() && !path.contains(QChar(0));
}

// Only names with a character beyond ASCII have another canonical form worth looking for.
bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// The entry of the folder whose name equals `name` in composed form. A folder may hold several such
// entries on a disk that keeps names byte for byte; the least in code unit order is taken, so the answer
// does not depend on the order of the listing.
std::optional<QString> entryEqualTo(const QString& folder, const QString& name) {
    DIR* dir = ::opendir(native(folder).constData());
    if (!dir)
        return std::nullopt;
    const QString composed = name.normalized(QString::NormalizationForm_C);
    std::optional<QString> best;
    while (const dirent* entry = ::readdir(dir)) {
        const QString candidate = QFile::decodeName(entry->d_name);
        if (candidate.normalized(QString::NormalizationForm_C) == composed && (!best || candidate < *best))
            best = candidate;
    }
    ::closedir(dir);
    return best;
}

qint64 addFilesBelow(const QByteArray& folder) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return 0;
    qint64 total = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        QByteArray child = folder;
        if (!child.endsWith('/'))
            child.append('/');
        child.append(name);
        struct stat own;
        if (::lstat(child.constData(), &own) != 0)
            continue;
        if (S_ISDIR(own.st_mode)) {
            total += addFilesBelow(child);
            continue;
        }
        // Links are not entered, but the existence and folder tests follow them: a link to a folder adds
        // nothing, a link to a file adds the size of the link item itself.
        if (S_ISLNK(own.st_mode)) {
            struct stat target;
            if (::stat(child.constData(), &target) != 0 || S_ISDIR(target.st_mode))
                continue;
        }
        total += own.st_size;
    }
    ::closedir(dir);
    return total;
}

} // namespace

namespace {

// Whether an absolute path already reads as splitting and joining its components would write it: no
// empty component (no doubled or trailing slash) and, unless `dotsAllowed`, no "." or ".." component.
// Most paths are, and then the functions below return them without taking them apart.
bool isPlainAbsolute(const QString& path, bool dotsAllowed) {
    const qsizetype size = path.size();
    if (size == 0 || path.at(0) != QLatin1Char('/'))
        return false;
    if (size == 1)
        return true;
    const QChar* text = path.constData();
    qsizetype start = 1;
    for (qsizetype i = 1; i <= size; ++i) {
        if (i < size && text[i] != QLatin1Char('/'))
            continue;
        const qsizetype length = i - start;
        if (length == 0)
            return false;
        if (!dotsAllowed && text[start] == QLatin1Char('.') &&
            (length == 1 || (length == 2 && text[start + 1] == QLatin1Char('.'))))
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

QString standardize(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return path;
    if (isPlainAbsolute(path, false))
        return path;
    QStringList parts;
    for (const QString& component : splitComponents(path)) {
        if (component == QLatin1String("."))
            continue;
        if (component == QLatin1String("..")) {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(component);
    }
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString parent(const QString& path) {
    if (isPlainAbsolute(path, true)) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash <= 0 ? QStringLiteral("/") : path.left(slash);
    }
    QStringList parts = splitComponents(path);
    if (parts.size() < 2)
        return QStringLiteral("/");
    parts.removeLast();
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

QString lastComponent(const QString& path) {
    const auto isSeparator = [](QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); };
    qsizetype end = path.size();
    while (end > 0 && isSeparator(path.at(end - 1)))
        --end;
    if (end > 0) {
        qsizetype start = end;
        while (start > 0 && !isSeparator(path.at(start - 1)))
            --start;
        return start == 0 && end == path.size() ? path : path.mid(start, end - start);
    }
    const QString converted = withSlashes(path);
    const QStringList parts = splitComponents(converted);
    return parts.isEmpty() ? converted : parts.last();
}

QStringList components(const QString& path) {
    return splitComponents(path);
}

QString localName(const QString& path) {
    const QStringList parts = splitComponents(path);
    return parts.isEmpty() ? path : parts.last();
}

QString withoutExtension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return name;
    return name.left(dot);
}

bool isAbsolutePOSIX(const QString& path) {
    return path.startsWith(QLatin1Char('/'));
}

QString join(const QString& folder, const QString& path) {
    const QString converted = withSlashes(path);
    if (converted.startsWith(QLatin1Char('/')))
        return standardize(converted);
    return standardize(folder + QLatin1Char('/') + converted);
}

bool isWindowsPath(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    if (bytes.startsWith("\\\\"))
        return true;
    return bytes.size() > 2 && bytes.at(1) == ':' && (bytes.at(2) == '/' || bytes.at(2) == '\\');
}

QString clean(const QString& text) {
    QString result = trimmed(text, true);
    if (result.startsWith(QLatin1String("file://"))) {
        result = result.mid(7);
        if (result.startsWith(QLatin1String("localhost/")))
            result = result.mid(9);
        if (const auto decoded = percentDecoded(result))
            result = *decoded;
    }
    if (result.startsWith(QLatin1String("~/")))
        result = QDir::homePath() + result.mid(1);
    return result;
}

bool isInside(const QString& path, const QString& folder) {
    const QString inner = foldCase(standardize(path));
    QString outer = foldCase(standardize(folder));
    if (inner == outer)
        return true;
    if (!outer.endsWith(QLatin1Char('/')))
        outer.append(QLatin1Char('/'));
    return inner.startsWith(outer);
}

QString relative(const QString& from, const QString& to) {
    const QStringList fromParts = splitComponents(standardize(from));
    const QStringList toParts = splitComponents(standardize(to));
    qsizetype shared = 0;
    while (shared < fromParts.size() && shared < toParts.size() &&
           textEqual(fromParts.at(shared), toParts.at(shared)))
        ++shared;
    QStringList parts;
    for (qsizetype i = shared; i < fromParts.size(); ++i)
        parts.append(QStringLiteral(".."));
    const bool climbs = !parts.isEmpty();
    parts.append(toParts.mid(shared));
    if (climbs)
        return parts.join(QLatin1Char('/'));
    return QStringLiteral("./") + parts.join(QLatin1Char('/'));
}

QString commonAncestor(const QStringList& paths) {
    if (paths.isEmpty())
        return QStringLiteral("/");
    QStringList shared = splitComponents(parent(paths.first()));
    for (qsizetype i = 1; i < paths.size() && !shared.isEmpty(); ++i) {
        const QStringList other = splitComponents(parent(paths.at(i)));
        qsizetype keep = 0;
        while (keep < shared.size() && keep < other.size() && textEqual(shared.at(keep), other.at(keep)))
            ++keep;
        shared = shared.mid(0, keep);
    }
    return QLatin1Char('/') + shared.join(QLatin1Char('/'));
}

QString safeName(const QString& name) {
    QString result = name;
    for (QChar& c : result) {
        if (c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('\\') || c.unicode() == 0)
            c = QLatin1Char('-');
    }
    result = trimmed(result, false);
    // "." and ".." name the folder itself and its parent: as an archive name they would put the archive
    // into the output folder or above it.
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String(".."))
        return QStringLiteral("Project");
    return result;
}

bool fileExists(const QString& path, bool* isDir) {
    struct stat info;
    const bool exists = nameable(path) && ::stat(native(path).constData(), &info) == 0;
    if (isDir)
        *isDir = exists && S_ISDIR(info.st_mode);
    return exists;
}

std::optional<QString> spellingOnDisk(const QString& path) {
    if (fileExists(path))
        return path;
    if (!nameable(path) || !path.startsWith(QLatin1Char('/')) || isAscii(path))
        return std::nullopt;
    for (const auto form : {QString::NormalizationForm_C, QString::NormalizationForm_D}) {
        const QString other = path.normalized(form);
        if (other != path && fileExists(other))
            return other;
    }
    // Names spelled in a mix of forms: each name is looked for among its folder's entries.
    QString found;
    for (const QString& name : splitComponents(path)) {
        const QString written = found + QLatin1Char('/') + name;
        struct stat info;
        if (::lstat(native(written).constData(), &info) == 0) {
            found = written;
            continue;
        }
        if (isAscii(name))
            return std::nullopt;
        const std::optional<QString> entry =
            entryEqualTo(found.isEmpty() ? QStringLiteral("/") : found, name);
        if (!entry)
            return std::nullopt;
        found += QLatin1Char('/') + *entry;
    }
    if (found.isEmpty() || !fileExists(found))
        return std::nullopt;
    return found;
}

qint64 fileSize(const QString& path) {
    struct stat info;
    if (!nameable(path) || ::lstat(native(path).constData(), &info) != 0)
        return 0;
    return info.st_size;
}

qint64 totalSize(const QString& path) {
    bool isDir = false;
    if (!fileExists(path, &isDir))
        return 0;
    if (!isDir)
        return fileSize(path);
    return addFilesBelow(native(path));
}

bool textEqual(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

QString foldCase(const QString& text) {
    return text.toLower().normalized(QString::NormalizationForm_C);
}

bool equalsIgnoringCase(const QString& a, const QString& b) {
    return a == b || foldCase(a) == foldCase(b);
}

QCollator localizedStandardCollator() {
    // The C locale compares code points and ignores numeric mode, so Ep10 would come before Ep2; the root
    // collation (which English uses unchanged) keeps the order users expect there.
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void sortLocalizedStandard(QStringList& names) {
    const QCollator collator = localizedStandardCollator();
    std::stable_sort(names.begin(), names.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
}

QString extension(const QString& path) {
    const QString name = lastComponent(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

} // namespace quillfen::PathUtil
