/*
 * Reads a project file and lists the media it refers to. load() reads a regular file within a size
 * limit, unpacks it when it is gzip, and rejects a project whose root element is not closed.
 * parse() takes those bytes and collects references in two passes: media blocks go through
 * reference() and resolve(), and simple elements in the stretches between blocks are checked
 * directly. Both passes feed one ReferenceList, which merges references to the same path.
 * parse(QString) runs load() and then parse(), and turns running out of memory into an
 * unreadable-file error.
 */
#include "ProjectParser.h"

#include "Gzip.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <new>

namespace quillfen::ProjectParser {

namespace {

// An element with this name counts as a media path, as do the names in mediaPathTags, so a missing
// file is still reported when it has an extension.
const QString fullPathTag = QStringLiteral("FullPath");
const QByteArray premiereMarker = QByteArrayLiteral("<PremiereData");
// The value that follows this tag is the path the project was last saved at; resolve() uses its
// folder to find media after the project has moved.
const QByteArray savedPathTag = QByteArrayLiteral("<project.settings.lastknowngoodprojectpath>");

// How far after the remembered-path tag its value is looked for.
constexpr qsizetype savedPathWindow = 4096;
// Only the start of a file is read to tell a project from other XML.
constexpr qsizetype markerWindow = 400;

// The extension as the file manager shows it: after the last "." of the last component, where a name
// that begins with its only dot has none.
QString platformExtension(const QString& path) {
    const QString name = PathUtil::lastComponent(path);
    // Examples: "clip.MOV" gives "MOV", "a.b.c" gives "c", and ".hidden" (dot at 0) gives "".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

bool isNonEmpty(const std::optional<QString>& value) {
    return value && !value->isEmpty();
}

// Relative paths may be stored with backslashes; they are joined to the project folder only after
// conversion.
QString withSlashes(QString text) {
    return text.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

bool exists(const QString& path, bool* isDir = nullptr) {
    return PathUtil::fileExists(path, isDir);
}

// An existing folder whose name has no extension is a folder of media, not media; a folder with an
// extension is a bundle that stands for one file.
bool isPlainFolder(const QString& path) {
    bool isDir = false;
    return exists(path, &isDir) && isDir && platformExtension(path).isEmpty();
}

// Only spaces and tabs count as blank here; reference() uses this to pass over a stored value that
// holds nothing else.
QString trimmedSpacesAndTabs(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool containsIgnoringCase(const QString& text, const QString& part) {
    return PathUtil::foldCase(text).contains(PathUtil::foldCase(part));
}

// References in order of first appearance, one per lowercased path.
class ReferenceList {
public:
    void add(MediaReference reference) {
        // The resolved path is preferred as the key, so two differently stored paths that reach
        // the same file merge into one reference; the stored path is the key when nothing was
        // found on disk.
        const QString key = PathUtil::foldCase(reference.resolvedPath.value_or(reference.storedPath));
        const auto found = m_index.constFind(key);
        if (found == m_index.constEnd()) {
            m_index.insert(key, m_references.size());
            m_references.append(std::move(reference));
            return;
        }
        MediaReference& earlier = m_references[found.value()];
        // When the same path is met again, the first reference is kept in its place and only its
        // kind and proxy flag change. For example, a proxy followed by a non-proxy use gives
        // isProxy false.
        if (earlier.kind == MediaKind::image && reference.kind == MediaKind::imageSequence)
            earlier.kind = MediaKind::imageSequence;
        // Something that is used as itself somewhere is not only a proxy.
        earlier.isProxy = earlier.isProxy && reference.isProxy;
    }

    // Moves the list out, so it is meant to be called once, after every add.
    QList<MediaReference> take() { return std::move(m_references); }

private:
    QList<MediaReference> m_references;
    QHash<QString, qsizetype> m_index;
};

} // namespace

Loaded load(const QString& path) {
    try {
        QFile file(path);
        const QFileInfo info(path);
        // Only a regular file: a folder fails to read, and a pipe or device would block or never end.
        if (!info.isFile() || !file.open(QIODevice::ReadOnly))
            throw ParseError::unreadable(path);
        // The size is checked before readAll so that a huge file is never read into memory.
        if (file.size() > largestProject)
            throw ParseError::unreadable(path);
        QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw ParseError::unreadable(path);
        Loaded loaded{std::move(bytes), false};
        if (Gzip::isGzip(loaded.xml)) {
            bool cutOff = false;
            try {
                // Unpacking is capped at the same limit; a reported cut-off is rejected as a file
                // that ends early, not parsed as a shorter project.
                loaded = Loaded{Gzip::decompress(loaded.xml, largestProject, &cutOff), true};
            } catch (const Gzip::GzipError& error) {
                throw ParseError::unreadable(error.description());
            }
            if (cutOff)
                throw ParseError::unreadable(endsEarlyText);
        }
        // Other files are left to parse(), which tells them apart as not being projects.
        if (looksLikeProject(loaded.xml) && !XMLScanner(loaded.xml).rootElementClosed())
            throw ParseError::unreadable(endsEarlyText);
        return loaded;
    } catch (const std::bad_alloc&) {
        throw ParseError::unreadable(path);
    }
}

bool looksLikeProject(const QByteArray& xml) {
    // Only the first markerWindow bytes are searched; the marker is ASCII, so a multibyte
    // character cut at the window's edge cannot hide it.
    return QString::fromUtf8(xml.left(markerWindow)).contains(QLatin1String(premiereMarker));
}

ParsedProject parse(const QByteArray& xml, bool isGzip, const QString& projectPath) {
    if (!looksLikeProject(xml))
        throw ParseError::notPremiere(PathUtil::localName(projectPath));

    const QString projectDir = PathUtil::parent(projectPath);
    const XMLScanner scanner(xml);
    // Proxy UIDs are gathered before the blocks are walked, so that reference() can flag a block
    // that some other element names as a proxy.
    const QSet<QString> proxyUIDs = scanner.proxyReferencedUIDs();
    const std::optional<QString> savedDir = savedProjectDir(scanner);

    ReferenceList references;
    const QList<MediaBlock> blocks = scanner.mediaBlocks();
    for (const MediaBlock& block : blocks) {
        if (auto found = reference(block, projectDir, savedDir, proxyUIDs))
            references.add(std::move(*found));
    }

    // Elements inside media blocks belong to their blocks, so only the stretches between blocks are
    // scanned; that spares decoding every path of every block a second time. No leaf element straddles
    // a block's edge (its value ends at the first "<"), so this finds exactly the elements outside blocks.
    const auto outsideBlocks = [&](const SimpleElement& element) {
        const QString& name = element.name;
        if (ignoredTags.contains(name) || name.startsWith(QLatin1String("project.settings.")) ||
            name.startsWith(QLatin1String("MZ.")))
            return;
        // Only absolute POSIX or Windows paths are considered; relative text outside blocks is
        // ignored.
        const QString p = PathUtil::clean(element.value());
        if (!p.startsWith(QLatin1Char('/')) && !PathUtil::isWindowsPath(p))
            return;
        if (isCachePath(p))
            return;
        const bool mediaTag = name == fullPathTag || mediaPathTags.contains(name);
        // A missing POSIX path is retried in the disk's spelling, and then, for media tags,
        // through resolve() using the saved project folder.
        QString candidate = p.startsWith(QLatin1Char('/')) ? PathUtil::standardize(p) : p;
        if (candidate.startsWith(QLatin1Char('/')) && !exists(candidate)) {
            if (const auto onDisk = PathUtil::spellingOnDisk(candidate))
                candidate = *onDisk;
        }
        if (mediaTag && !exists(candidate)) {
            if (const auto resolved = resolve(p, std::nullopt, std::nullopt, projectDir, savedDir))
                candidate = *resolved;
        }
        bool isDir = false;
        if (candidate.startsWith(QLatin1Char('/')) && exists(candidate, &isDir)) {
            // A plain folder is skipped, while a folder with an extension is kept as a bundle.
            if (isDir && platformExtension(candidate).isEmpty())
                return;
            references.add(MediaReference{std::nullopt, p, std::nullopt, candidate, false,
                                          MediaKinds::from(candidate), name});
        } else if (mediaTag && !platformExtension(p).isEmpty()) {
            references.add(MediaReference{std::nullopt, p, std::nullopt, std::nullopt, false,
                                          MediaKinds::from(p), name});
        }
    };
    qsizetype gapStart = 0;
    // The loop runs one step past the last block to cover the tail. With blocks [10,50) and
    // [70,90) in a file of 100 bytes, the gaps are [0,10), [50,70) and [90,100). Blocks must come
    // in ascending, non-overlapping order.
    for (qsizetype i = 0; i <= blocks.size(); ++i) {
        const qsizetype gapEnd = i < blocks.size() ? blocks[i].range.lower : xml.size();
        if (gapEnd > gapStart) {
            for (const SimpleElement& element : scanner.simpleElements(ByteRange{gapStart, gapEnd}, true))
                outsideBlocks(element);
        }
        if (i < blocks.size())
            gapStart = blocks[i].range.upper;
    }

    // Because of the merging, the references from blocks come first and those from between blocks
    // follow, not in document order.
    return ParsedProject{projectPath, isGzip, xml, references.take()};
}

ParsedProject parse(const QString& projectAt) {
    Loaded loaded = load(projectAt);
    try {
        // Memory failures during parsing are reported as an unreadable project.
        return parse(loaded.xml, loaded.gzip, projectAt);
    } catch (const std::bad_alloc&) {
        throw ParseError::unreadable(projectAt);
    }
}

std::optional<MediaReference> reference(const MediaBlock& forBlock, const QString& projectDir,
                                        const std::optional<QString>& savedDir,
                                        const QSet<QString>& proxyUIDs) {
    const std::optional<QString> filePath = forBlock.value(QStringLiteral("FilePath"));
    const std::optional<QString> actualPath = forBlock.value(QStringLiteral("ActualMediaFilePath"));
    const std::optional<QString> relativePath = forBlock.value(QStringLiteral("RelativePath"));

    std::optional<QString> storedText;
    // The stored path comes from ActualMediaFilePath, then FilePath, then RelativePath; the first
    // that is not blank wins, and it is kept untrimmed before cleaning.
    for (const auto* value : {&actualPath, &filePath, &relativePath}) {
        if (*value && !trimmedSpacesAndTabs(**value).isEmpty()) {
            storedText = **value;
            break;
        }
    }
    if (!storedText)
        return std::nullopt;
    const QString storedPath = PathUtil::clean(*storedText);
    // Cache files and values that are not paths, such as plain numbers, yield no reference.
    if (isCachePath(storedPath) || !looksLikeFilePath(storedPath))
        return std::nullopt;

    const std::optional<QString> resolvedPath =
        resolve(filePath, actualPath, relativePath, projectDir, savedDir);
    if (resolvedPath && isPlainFolder(*resolvedPath))
        return std::nullopt;

    const QString kindPath = resolvedPath.value_or(storedPath);
    MediaKind kind = MediaKinds::from(kindPath);
    // An image whose name matches a sequence pattern becomes a sequence, unless the block marks it
    // Infinite.
    if (kind == MediaKind::image && forBlock.value(QStringLiteral("Infinite")) != QStringLiteral("true") &&
        ImageSequence::pattern(kindPath))
        kind = MediaKind::imageSequence;

    // Any one of the four signs makes the reference a proxy: an IsProxy flag, a UID named by a
    // proxy element, a "/Proxies/" folder, or a "_Proxy." file name. Case is ignored for the last
    // two.
    const bool isProxy = forBlock.value(QStringLiteral("IsProxy")) == QStringLiteral("true") ||
                         (forBlock.objectUID && proxyUIDs.contains(*forBlock.objectUID)) ||
                         containsIgnoringCase(kindPath, QStringLiteral("/Proxies/")) ||
                         containsIgnoringCase(PathUtil::lastComponent(kindPath), QStringLiteral("_Proxy."));

    return MediaReference{forBlock.value(QStringLiteral("Title")),
                          storedPath,
                          relativePath,
                          resolvedPath,
                          isProxy,
                          kind,
                          QStringLiteral("Media")};
}

std::optional<QString> resolve(const std::optional<QString>& filePath,
                               const std::optional<QString>& actualPath,
                               const std::optional<QString>& relativePath, const QString& projectDir,
                               const std::optional<QString>& savedProjectDir) {
    // A name may be stored in another Unicode form than the disk holds it; the reference then takes the
    // disk's spelling, which is what gets copied, rewritten and checked.
    const auto existing = [](const QString& candidate) {
        // Returns the path as spelled on disk, or nothing; every attempt below relies on this as
        // its existence check.
        return PathUtil::spellingOnDisk(PathUtil::standardize(candidate));
    };
    const auto nextToProject = [&](const QString& path) {
        return path.startsWith(QLatin1Char('/')) ? path : projectDir + QLatin1Char('/') + path;
    };

    // The order of attempts is: absolute actual path, absolute file path, relative path beside the
    // project, a relative file path, and then the move relocation; the first hit wins.
    for (const auto* stored : {&actualPath, &filePath}) {
        if (!isNonEmpty(*stored))
            continue;
        const QString cleaned = PathUtil::clean(**stored);
        if (cleaned.startsWith(QLatin1Char('/'))) {
            if (auto found = existing(cleaned))
                return found;
        }
    }
    if (isNonEmpty(relativePath)) {
        if (auto found = existing(nextToProject(withSlashes(PathUtil::clean(*relativePath)))))
            return found;
    }
    if (isNonEmpty(filePath)) {
        const QString cleaned = PathUtil::clean(*filePath);
        // A Windows path cannot be joined to a POSIX folder, so it is left to the relocation step.
        if (!cleaned.startsWith(QLatin1Char('/')) && !PathUtil::isWindowsPath(cleaned)) {
            if (auto found = existing(nextToProject(withSlashes(cleaned))))
                return found;
        }
    }
    // A project that moved together with its media: the media's place relative to the folder the project
    // was saved in holds relative to the folder it lies in now.
    if (savedProjectDir && !PathUtil::equalsIgnoringCase(*savedProjectDir, projectDir)) {
        for (const auto* stored : {&actualPath, &filePath}) {
            if (!isNonEmpty(*stored))
                continue;
            const QString cleaned = PathUtil::clean(**stored);
            if (!cleaned.startsWith(QLatin1Char('/')))
                continue;
            const QString relative = PathUtil::relative(*savedProjectDir, PathUtil::standardize(cleaned));
            if (auto found = existing(projectDir + QLatin1Char('/') + relative))
                return found;
        }
    }
    return std::nullopt;
}

std::optional<QString> savedProjectDir(const XMLScanner& scanner) {
    const std::optional<qsizetype> at = scanner.find(savedPathTag, 0);
    if (!at)
        return std::nullopt;
    // The value is looked for only within savedPathWindow bytes after the tag; the first simple
    // element found there supplies it.
    const qsizetype end = std::min(*at + savedPathWindow, scanner.bytes().size());
    const QList<SimpleElement> elements = scanner.simpleElements(ByteRange{*at, end}, false);
    if (elements.isEmpty())
        return std::nullopt;
    const QString saved = PathUtil::clean(elements.first().value());
    if (!saved.startsWith(QLatin1Char('/')))
        return std::nullopt;
    // The saved value names the project file, so its parent is the folder.
    return PathUtil::parent(PathUtil::standardize(saved));
}

bool looksLikeFilePath(const QString& text) {
    // Any slash makes the text a path. Otherwise it needs an extension and at least one character
    // that is neither a digit nor a dot: "clip.mov" passes, while "29.97" does not.
    if (text.contains(QLatin1Char('/')) || text.contains(QLatin1Char('\\')))
        return true;
    if (platformExtension(text).isEmpty())
        return false;
    for (const char32_t c : text.toUcs4()) {
        if (c != U'.' && !QChar::isNumber(c))
            return true;
    }
    return false;
}

bool isCachePath(const QString& text) {
    const QString path = withSlashes(text);
    // The extension is matched in lower case, but the folder markers are matched case-sensitively
    // against the slash-converted text.
    if (cacheExt.contains(platformExtension(path).toLower()))
        return true;
    for (const QString& marker : cacheFolders) {
        if (path.contains(marker))
            return true;
    }
    return false;
}

} // namespace quillfen::ProjectParser
