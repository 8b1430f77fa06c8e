/*
 * Splices moved media paths into a project's XML, and checks an archived project's paths against
 * the archive folder. rewrite resolves each media block's stored paths the same way the parser
 * does and looks the result up in the caller's path map. It queues byte-range edits for the
 * block's path, relative-path and history elements, then handles the path elements outside blocks.
 * applyEdits applies every edit in one copying pass, so untouched bytes stay exactly as they were.
 * verifyDocument walks the same blocks and outside elements and treats the relative path as the
 * only route that survives moving the archive; a Verification records the problems, swapping in
 * any reason the caller already knew.
 */
#include "ProjectRewriter.h"

#include "Gzip.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "XMLScan.h"

#include <algorithm>
#include <utility>

namespace quillfen {

namespace {

// Media-block element names read and rewritten below; any element whose name begins with the
// history prefix and has a value also gets the new absolute path.
const QString filePathTag = QStringLiteral("FilePath");
const QString actualPathTag = QStringLiteral("ActualMediaFilePath");
const QString relativePathTag = QStringLiteral("RelativePath");
const QString historyTagPrefix = QStringLiteral("MediaFileHistory");

// The path-like leaf elements that lie outside every media block. Both lists are in document order, so
// one forward pass over the blocks is enough.
QList<SimpleElement> elementsOutsideBlocks(const XMLScanner& scanner, const QList<MediaBlock>& blocks) {
    QList<SimpleElement> result;
    qsizetype block = 0;
    for (const SimpleElement& element : scanner.simpleElements(std::nullopt, true)) {
        // Skips blocks that end at or before this element; since elements only move forward, a
        // passed block is never needed again. Example: with blocks spanning 10–50 and 80–120, an
        // element at 60 passes the first block, is not contained in the second, and is kept.
        while (block < blocks.size() && blocks[block].range.upper <= element.start)
            ++block;
        if (block < blocks.size() && blocks[block].range.contains(element.start))
            continue;
        result.append(element);
    }
    return result;
}

} // namespace

namespace ProjectRewriter {

namespace {

// Looks a path up exactly and then by its lowercased form. When several keys differ only in case, the
// first one met wins: the map cannot tell which of them the project meant.
class PathLookup {
public:
    explicit PathLookup(const QHash<QString, QString>& pathMap)
        : m_exact(pathMap) {
        for (auto it = pathMap.cbegin(); it != pathMap.cend(); ++it) {
            // When several keys fold to the same key, only the first met in the hash's iteration
            // order is kept.
            const QString key = PathUtil::foldCase(it.key());
            if (!m_folded.contains(key))
                m_folded.insert(key, it.value());
        }
    }

    // Exact match comes first, so a key that differs from another only in case still finds its own
    // value; the folded table is the fallback.
    std::optional<QString> find(const QString& path) const {
        if (const auto it = m_exact.constFind(path); it != m_exact.cend())
            return *it;
        if (const auto it = m_folded.constFind(PathUtil::foldCase(path)); it != m_folded.cend())
            return *it;
        return std::nullopt;
    }

private:
    // Borrowed by reference, so the map passed in must outlive this lookup.
    const QHash<QString, QString>& m_exact;
    QHash<QString, QString> m_folded;
};

// The spaces and tabs right before `offset`, so an inserted line lines up with the element it precedes.
QString indentationBefore(const QByteArray& bytes, qsizetype offset) {
    qsizetype begin = offset;
    // Walks back over spaces and tabs only, so it stops at the newline; e.g. the bytes "\n
    // <FilePath>" with offset at '<' give four spaces.
    while (begin > 0 && (bytes[begin - 1] == ' ' || bytes[begin - 1] == '\t'))
        --begin;
    return QString::fromLatin1(bytes.mid(begin, offset - begin));
}

} // namespace

QByteArray applyEdits(const QByteArray& source, QList<Edit> edits) {
    // A stable sort by start, so an insertion and a replacement at the same offset keep the order
    // in which they were queued.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.range.lower < b.range.lower; });

    QByteArray output;
    output.reserve(source.size() + 64 * edits.size());
    qsizetype cursor = 0;
    for (const Edit& edit : edits) {
        // An edit that starts inside bytes already replaced would splice into text that is gone.
        if (edit.range.lower < cursor || edit.range.upper < edit.range.lower ||
            edit.range.upper > source.size())
            continue;
        // Copies the untouched bytes from the last edit's end up to this edit's start, then the
        // new text. Example: source "abcdef" with edits [1,3)→"X" and [2,4)→"Y" writes "a" and "X"
        // and moves the cursor to 3; the second edit starts at 2 < 3 and is dropped, and the tail
        // gives "aXdef".
        output.append(source.constData() + cursor, edit.range.lower - cursor);
        output.append(edit.text.toUtf8());
        cursor = edit.range.upper;
    }
    // The bytes after the last applied edit, or the whole source when no edit was applied.
    output.append(source.constData() + cursor, source.size() - cursor);
    return output;
}

Result rewrite(const ParsedProject& project, const QHash<QString, QString>& pathMap,
               const QString& newProjectPath) {
    const QByteArray& source = project.xml;
    const XMLScanner scanner(source);
    const QString newFolder = PathUtil::parent(newProjectPath);
    // Stored paths are resolved against the folder the project lies in now, and the saved folder
    // allows re-rooting; the new folder only shapes the relative paths that are written out.
    const QString oldFolder = PathUtil::parent(project.projectPath);
    const std::optional<QString> savedFolder = ProjectParser::savedProjectDir(scanner);
    const PathLookup lookup(pathMap);

    Result result;
    QList<Edit> edits;
    const QList<MediaBlock> blocks = scanner.mediaBlocks();

    for (const MediaBlock& block : blocks) {
        // Uses the parser's own resolution, so a block that resolves to nothing, or to a path
        // missing from the map, is left untouched.
        const std::optional<QString> resolved =
            ProjectParser::resolve(block.value(filePathTag), block.value(actualPathTag),
                                   block.value(relativePathTag), oldFolder, savedFolder);
        if (!resolved)
            continue;
        const std::optional<QString> newPath = lookup.find(*resolved);
        if (!newPath)
            continue;
        // Counts blocks, not elements.
        ++result.rewrittenMedia;

        const QString absoluteText = XMLText::escape(*newPath);
        // Relative to the new project folder, so it stays valid when the archive folder moves as a
        // whole.
        const QString relativeText = XMLText::escape(PathUtil::relative(newFolder, *newPath));
        const SimpleElement* anchor = nullptr;
        const SimpleElement* firstActual = nullptr;
        bool hasRelative = false;
        // Every FilePath and ActualMediaFilePath gets the same absolute text and RelativePath gets
        // the relative text; the first FilePath, or failing that the first ActualMediaFilePath,
        // becomes the place to insert a missing RelativePath.
        for (const SimpleElement& element : block.elements) {
            if (element.name == filePathTag || element.name == actualPathTag) {
                edits.append({element.valueRange, absoluteText});
                if (element.name == filePathTag && !anchor)
                    anchor = &element;
                if (element.name == actualPathTag && !firstActual)
                    firstActual = &element;
            } else if (element.name == relativePathTag) {
                edits.append({element.valueRange, relativeText});
                hasRelative = true;
            } else if (element.name.startsWith(historyTagPrefix) && !element.rawValue.isEmpty()) {
                edits.append({element.valueRange, absoluteText});
            }
        }
        if (!anchor)
            anchor = firstActual;
        // The inserted text ends in a newline plus the anchor's indentation, so "    <FilePath>"
        // becomes "    <RelativePath>…</RelativePath>\n    <FilePath>". The empty range at the
        // anchor's start sorts before the anchor's own value edit. A block with neither absolute
        // path element gets no insertion.
        if (!hasRelative && anchor) {
            const QString indentation = indentationBefore(source, anchor->start);
            edits.append({ByteRange{anchor->start, anchor->start},
                          QStringLiteral("<RelativePath>") + relativeText +
                              QStringLiteral("</RelativePath>\n") + indentation});
        }
    }

    // Outside blocks, the two remembered project locations always move to the new project, the
    // other ignored tags stay as they are, and any other absolute path is rewritten only when it
    // leads to a mapped file.
    for (const SimpleElement& element : elementsOutsideBlocks(scanner, blocks)) {
        if (element.name == lastKnownProjectPathTag) {
            edits.append({element.valueRange, XMLText::escape(newProjectPath)});
            continue;
        }
        if (element.name == lastKnownParentPathTag) {
            // The parent of the new project folder, one level above it.
            edits.append({element.valueRange, XMLText::escape(PathUtil::parent(newFolder))});
            continue;
        }
        if (ProjectParser::ignoredTags.contains(element.name))
            continue;
        const QString path = PathUtil::clean(element.value());
        // Only values starting with '/' go on; relative and Windows-style values outside blocks
        // are left alone.
        if (!path.startsWith(QLatin1Char('/')))
            continue;
        std::optional<QString> newPath = lookup.find(PathUtil::standardize(path));
        if (!newPath) {
            // A file that is still where the project says was simply not archived; only a path that no
            // longer exists may have moved along with the project.
            if (PathUtil::fileExists(path))
                continue;
            // Re-roots the vanished path from the saved folder to the current one, then tries the
            // map again.
            const std::optional<QString> resolved =
                ProjectParser::resolve(path, std::nullopt, std::nullopt, oldFolder, savedFolder);
            if (resolved)
                newPath = lookup.find(*resolved);
            if (!newPath)
                continue;
        }
        edits.append({element.valueRange, XMLText::escape(*newPath)});
        ++result.rewrittenOther;
    }

    result.xml = applyEdits(source, std::move(edits));
    // Edits work on plain XML; compression at level 6 comes last, and only when the source was
    // gzip.
    result.data = project.isGzip ? Gzip::compress(result.xml, 6) : result.xml;
    return result;
}

} // namespace ProjectRewriter

namespace ArchiveVerifier {

namespace {

// Collects the verifier's result and swaps in the caller's known reason for any problem path the
// caller listed.
class Verification {
public:
    explicit Verification(const QHash<QString, QString>& expectedOffline)
        : m_expectedOffline(expectedOffline) {
        // The caller's lowercased names may be composed or decomposed; both spell the same name.
        for (auto it = expectedOffline.cbegin(); it != expectedOffline.cend(); ++it)
            m_byName.insert(it.key().normalized(QString::NormalizationForm_C), it.value());
    }

    // A file the caller already knows to be offline keeps the caller's reason, which says why.
    void problem(const QString& name, const QString& path, const QString& reason) {
        QString finalReason = reason;
        // Tries the path as given, then its standardized form, then its file name against the
        // caller's normalized names; the first hit wins, and otherwise the verifier's own reason
        // stands.
        if (const auto it = m_expectedOffline.constFind(path); it != m_expectedOffline.cend())
            finalReason = *it;
        else if (const auto standard = m_expectedOffline.constFind(PathUtil::standardize(path));
                 standard != m_expectedOffline.cend())
            finalReason = *standard;
        else if (const auto byName = m_byName.constFind(PathUtil::foldCase(PathUtil::lastComponent(path)));
                 byName != m_byName.cend())
            finalReason = *byName;
        result.problems.append({name, path, finalReason});
    }

    // Public, so verifyDocument fills counts and notes directly; problems go through problem().
    Result result;

private:
    // Borrowed: the caller's map must outlive the Verification.
    const QHash<QString, QString>& m_expectedOffline;
    QHash<QString, QString> m_byName;
};

// An empty string when the tag is absent, so the checks below treat absent and empty the same.
QString cleanedValue(const MediaBlock& block, const QString& tag) {
    const std::optional<QString> value = block.value(tag);
    return value ? PathUtil::clean(*value) : QString();
}

// Turns backslash separators into slashes, so a relative path written with backslashes joins and
// standardizes like a slash-separated one.
QString backslashesToSlashes(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

} // namespace

Result verify(const QString& projectPath, const QString& archiveRoot,
              const std::optional<QString>& originalRoot, const QHash<QString, QString>& expectedOffline) {
    // load throws ParseError for an unreadable or cut-off file before anything is checked; the
    // gzip flag is not needed because only the XML is checked.
    const auto [xml, isGzip] = ProjectParser::load(projectPath);
    Q_UNUSED(isGzip);
    return verifyDocument(xml, projectPath, archiveRoot, originalRoot, expectedOffline);
}

Result verifyDocument(const QByteArray& xml, const QString& projectPath, const QString& archiveRoot,
                      const std::optional<QString>& originalRoot,
                      const QHash<QString, QString>& expectedOffline) {
    // Every path is judged against the archive itself, wherever it was made.
    Q_UNUSED(originalRoot);
    // An empty or foreign file has no media blocks, so it would pass every test below. A project copy
    // that came out like that (a full disk, say) must not read as an archive that resolves.
    if (!ProjectParser::looksLikeProject(xml))
        throw ParseError::notPremiere(PathUtil::lastComponent(projectPath));
    const XMLScanner scanner(xml);
    const QString projectFolder = PathUtil::parent(projectPath);
    // Standardized once, so each isInside test compares like with like.
    const QString root = PathUtil::standardize(archiveRoot);
    Verification verification(expectedOffline);
    Result& result = verification.result;

    const QList<MediaBlock> blocks = scanner.mediaBlocks();
    for (const MediaBlock& block : blocks) {
        const QString filePath = cleanedValue(block, filePathTag);
        const QString actualPath = cleanedValue(block, actualPathTag);
        const QString relativePath = cleanedValue(block, relativePathTag);
        // The path named in messages: ActualMediaFilePath first, then FilePath, then RelativePath.
        const QString primary =
            !actualPath.isEmpty() ? actualPath : (!filePath.isEmpty() ? filePath : relativePath);
        if (primary.isEmpty())
            continue;
        // Cache files and values that are not file paths are neither checked nor counted.
        if (ProjectParser::isCachePath(primary) || !ProjectParser::looksLikeFilePath(primary))
            continue;
        const auto optional = [](const QString& text) {
            return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
        };
        // Resolved without the saved folder, so only the paths as they stand now count. A block
        // that resolves to an existing folder without an extension is skipped and not counted.
        const std::optional<QString> resolved = ProjectParser::resolve(
            optional(filePath), optional(actualPath), optional(relativePath), projectFolder, std::nullopt);
        if (resolved) {
            bool isDir = false;
            if (PathUtil::fileExists(*resolved, &isDir) && isDir && PathUtil::extension(*resolved).isEmpty())
                continue;
        }

        // From here on the block counts as checked, whatever the outcome.
        ++result.checked;
        const std::optional<QString> title = block.value(QStringLiteral("Title"));
        const QString name = title ? *title : PathUtil::lastComponent(primary);

        // Without a relative path nothing leads into the moved archive, so the block is a problem.
        if (relativePath.isEmpty()) {
            verification.problem(name, primary, noRelativePathReason);
            continue;
        }
        // Resolved against the archived project's folder unless it is already absolute; e.g.
        // "Media/a.mov" next to /A/p.prproj gives /A/Media/a.mov.
        QString target = backslashesToSlashes(relativePath);
        if (!target.startsWith(QLatin1Char('/')))
            target = projectFolder + QLatin1Char('/') + target;
        target = PathUtil::standardize(target);
        // Tested in order: outside the root, then missing, then a mismatched absolute path; the
        // first failure ends the block's checks.
        if (!PathUtil::isInside(target, root)) {
            verification.problem(name, primary, outsideArchiveReason);
            continue;
        }
        if (!PathUtil::fileExists(target)) {
            verification.problem(name, target, notInArchiveReason);
            continue;
        }
        // Absolute paths must match the relative target, ignoring case; only the first mismatch is
        // reported, so each block adds at most one problem.
        for (const QString& absolute : {filePath, actualPath}) {
            if (absolute.isEmpty())
                continue;
            const QString standard = PathUtil::standardize(absolute);
            if (!PathUtil::equalsIgnoringCase(standard, target)) {
                verification.problem(name, standard, absolutePathMismatchReason);
                break;
            }
        }
    }

    // Project settings, MZ. entries and ignored tags are skipped; only absolute or Windows-style
    // paths that are not cache paths go on.
    for (const SimpleElement& element : elementsOutsideBlocks(scanner, blocks)) {
        if (ProjectParser::ignoredTags.contains(element.name) ||
            element.name.startsWith(QStringLiteral("project.settings.")) ||
            element.name.startsWith(QStringLiteral("MZ.")))
            continue;
        const QString path = PathUtil::clean(element.value());
        const bool absolute = path.startsWith(QLatin1Char('/'));
        if (!absolute && !PathUtil::isWindowsPath(path))
            continue;
        if (ProjectParser::isCachePath(path))
            continue;
        const bool isFullPath = element.name == QStringLiteral("FullPath");
        // FullPath elements, and absolute paths already inside the archive, are checked against
        // it: a path outside it or missing is a problem, and an existing FullPath still gets a
        // note.
        if (isFullPath || (absolute && PathUtil::isInside(path, root))) {
            ++result.checked;
            const QString standard = PathUtil::standardize(path);
            if (!PathUtil::isInside(standard, root))
                verification.problem(PathUtil::lastComponent(path), path, outsideArchiveReason);
            else if (!PathUtil::fileExists(standard))
                verification.problem(PathUtil::lastComponent(path), path, notInArchiveReason);
            else if (isFullPath)
                result.notes.append({PathUtil::lastComponent(path), path, fullPathNote});
            continue;
        }
        // Any other absolute path to an existing file with an extension points outside the
        // archive; the remaining values, Windows-style ones among them, are not counted.
        if (absolute && PathUtil::fileExists(path) && !PathUtil::extension(path).isEmpty()) {
            ++result.checked;
            verification.problem(PathUtil::lastComponent(path), path, outsideArchiveReason);
        }
    }
    return result;
}

} // namespace ArchiveVerifier
} // namespace quillfen
