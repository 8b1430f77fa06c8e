#pragma once

#include "Media.h"
#include "XMLScan.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// Reads a project file and works out which media files it uses and where each one is on this computer.
// Every function is free of shared state and may run on any thread.
namespace ProjectParser {

// Element names that hold a media path; with "FullPath" they make an element a media tag.
inline const QStringList mediaPathTags = {
    QStringLiteral("FilePath"),
    QStringLiteral("ActualMediaFilePath"),
    QStringLiteral("RelativePath"),
};

// Element names whose values are never collected outside media blocks: conformed audio, peak files,
// previews and the project's own remembered location.
inline const QStringList ignoredTags = {
    QStringLiteral("ConformedAudioPath"),
    QStringLiteral("PeakFilePath"),
    QStringLiteral("project.settings.lastknowngoodprojectpath"),
    QStringLiteral("project.settings.lastknownparentdirectorypathaboveprojectpath"),
    QStringLiteral("AudioConformedFilePath"),
    QStringLiteral("PreviewFilePath"),
    QStringLiteral("AudioPreviewFilePath"),
    QStringLiteral("VideoPreviewFilePath"),
};

// Lower-case extensions of cache, preview and project-side files, which are never media.
inline const QSet<QString> cacheExt = {
    QStringLiteral("cfa"),    QStringLiteral("pek"),    QStringLiteral("pkf"),  QStringLiteral("ims"),
    QStringLiteral("mcdb"),   QStringLiteral("prmdc"),  QStringLiteral("prmp"), QStringLiteral("prpreset"),
    QStringLiteral("xmpses"), QStringLiteral("prproj"),
};

// Folders of caches, previews and auto-saves; a path that contains one (case-sensitive) is never media.
inline const QStringList cacheFolders = {
    QStringLiteral("/Media Cache Files/"),
    QStringLiteral("/Media Cache/"),
    QStringLiteral("/Peak Files/"),
    QStringLiteral("/Adobe Premiere Pro Video Previews/"),
    QStringLiteral("/Adobe Premiere Pro Audio Previews/"),
    QStringLiteral("/Adobe Premiere Pro Auto-Save/"),
    QStringLiteral("/Auto-Save/"),
    QStringLiteral("/Common/Team Projects Cache/"),
};

// The most a project may hold, as stored and as XML, before it is refused as unreadable instead of
// exhausting memory.
inline constexpr qsizetype largestProject = qsizetype(2) * 1024 * 1024 * 1024;

// Why a project file that stops before its end is unreadable: a copy that was interrupted, or a disk
// that filled up while it was saved. What is left of such a file would archive as a clean project with
// fewer media and a copy that no editor opens.
inline const QString endsEarlyText = QStringLiteral("The project file is damaged: it ends early.");

// A project file's XML and whether the file was gzip-compressed.
struct Loaded {
    QByteArray xml;
    bool gzip = false;
};

// Reads the file and decompresses it when it is gzip. Fails with ParseError::unreadable, also when the
// file is cut off: its gzip data ends inside a member, or a project's root element is never closed.
Loaded load(const QString& path);

// Whether the XML begins like a Premiere Pro project.
bool looksLikeProject(const QByteArray& xml);

// The project's references, from its XML. Fails with ParseError::notPremiere when the XML does not
// begin like a Premiere Pro project; malformed XML only yields fewer references.
ParsedProject parse(const QByteArray& xml, bool isGzip, const QString& projectPath);
// load() followed by the parse above.
ParsedProject parse(const QString& projectAt);

// The reference of one media block, or none when the block names no media file.
std::optional<MediaReference> reference(const MediaBlock& forBlock, const QString& projectDir,
                                        const std::optional<QString>& savedDir,
                                        const QSet<QString>& proxyUIDs);

// The standardised path of the first candidate that exists: the absolute stored paths, the relative
// path next to the project, a bare file path next to the project, and the absolute paths re-rooted from
// the folder the project was last saved in to the one it lies in now.
std::optional<QString> resolve(const std::optional<QString>& filePath,
                               const std::optional<QString>& actualPath,
                               const std::optional<QString>& relativePath, const QString& projectDir,
                               const std::optional<QString>& savedProjectDir);

// The folder the project file was last saved in, when the project remembers an absolute POSIX path.
std::optional<QString> savedProjectDir(const XMLScanner& scanner);

// Whether a stored value names a file rather than a number such as 29.97 or a FourCC code.
bool looksLikeFilePath(const QString& text);

// Whether a path names a cache, preview, auto-save or project file, which are never media.
bool isCachePath(const QString& text);

} // namespace ProjectParser
} // namespace quillfen
