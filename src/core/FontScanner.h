#pragma once

#include "Media.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quillfen {

// Lists the installed fonts that a project's titles, captions and Motion Graphics templates use, so that
// whoever opens the archive elsewhere knows what to install. Nothing here parses a title or template
// format: words that look like font names are harvested from the raw bytes and each one is asked of the
// system's font catalogue (fontconfig). Fonts themselves are never copied.
namespace FontScanner {

// One installed font that the project uses.
struct Font {
    QString postScriptName;
    std::optional<QString> displayName;
    std::optional<QString> file;

    bool operator==(const Font&) const = default;
};

size_t qHash(const Font& font, size_t seed = 0) noexcept;

// Base64 blocks of this many characters or fewer are too short to hold a title and are not decoded.
inline constexpr qsizetype shortestBase64Block = 81;
inline constexpr unsigned char firstPrintableByte = 32;
inline constexpr unsigned char lastPrintableByte = 126;
inline constexpr qsizetype shortestPrintableRun = 4;
inline constexpr qsizetype shortestToken = 4;
inline constexpr qsizetype longestToken = 63;
// Each candidate costs one catalogue lookup, so one buffer contributes at most this many.
inline constexpr qsizetype mostTokensPerBuffer = 20001;
inline const QString unzipProgram = QStringLiteral("/usr/bin/unzip");
inline constexpr qint64 mostTemplateBytes = 64LL * 1024 * 1024;

// Answers whether a candidate name is an installed font.
using Lookup = std::function<std::optional<Font>(const QString& name)>;

// The installed fonts named in the project's base64 blocks, its elements with "font" in their name and
// the templates (".mogrt") among `extraFiles`, sorted case-insensitively by PostScript name. Looks each
// candidate up with `isKnownFont`, or with systemLookup when it is empty. Never fails.
QList<Font> fonts(const ParsedProject& in, const QStringList& extraFiles, const Lookup& isKnownFont = {});

// The text of "Fonts used.txt".
QString listText(const QList<Font>& fonts, const QString& projectName);

// The words in a byte buffer that could be font names: ASCII and UTF-16LE (both byte alignments) runs of
// printable characters, split into words and filtered by shape.
QSet<QString> tokens(const QByteArray& in);

// The candidate names in a template's unpacked members (`unzip -p`, first mostTemplateBytes). A template
// that cannot be unpacked, or an unzip program that cannot be started, gives an empty set.
QSet<QString> mogrtTokens(const QString& path, const QString& unzip = unzipProgram);

// The installed font whose PostScript name is `name` apart from letter case, spelled as the catalogue
// spells it; nothing for any other name (the catalogue is listed, never asked for a best match, because a
// match always finds some substitute).
std::optional<Font> systemLookup(const QString& name);

} // namespace FontScanner
} // namespace quillfen
