#pragma once

#include "Error.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace quillfen {

// What kind of file a media path names.
enum class MediaKind {
    video,
    audio,
    image,
    imageSequence,
    graphic,
    afterEffects,
    photoshop,
    motionTemplate,
    other,
};

// The kind's text form: exactly its case name ("imageSequence").
QString text(MediaKind kind);

// An enum class cannot carry functions or tables, so the kind's companions live here.
namespace MediaKinds {

// Lower-case extensions without the dot. gif and dng are video here: editors treat them as clips.
inline const QSet<QString> videoExt = {
    QStringLiteral("mov"),  QStringLiteral("mp4"),  QStringLiteral("m4v"),  QStringLiteral("mxf"),
    QStringLiteral("avi"),  QStringLiteral("mts"),  QStringLiteral("m2ts"), QStringLiteral("mpg"),
    QStringLiteral("mpeg"), QStringLiteral("mkv"),  QStringLiteral("webm"), QStringLiteral("r3d"),
    QStringLiteral("braw"), QStringLiteral("ari"),  QStringLiteral("arx"),  QStringLiteral("crm"),
    QStringLiteral("dng"),  QStringLiteral("3gp"),  QStringLiteral("wmv"),  QStringLiteral("flv"),
    QStringLiteral("vob"),  QStringLiteral("insv"), QStringLiteral("lrv"),  QStringLiteral("hevc"),
    QStringLiteral("264"),  QStringLiteral("h264"), QStringLiteral("dv"),   QStringLiteral("gif"),
};
inline const QSet<QString> audioExt = {
    QStringLiteral("wav"), QStringLiteral("aif"), QStringLiteral("aiff"), QStringLiteral("mp3"),
    QStringLiteral("m4a"), QStringLiteral("aac"), QStringLiteral("flac"), QStringLiteral("ogg"),
    QStringLiteral("bwf"), QStringLiteral("caf"), QStringLiteral("wma"),  QStringLiteral("opus"),
    QStringLiteral("ac3"),
};
inline const QSet<QString> imageExt = {
    QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("tif"),
    QStringLiteral("tiff"), QStringLiteral("exr"),  QStringLiteral("dpx"),  QStringLiteral("bmp"),
    QStringLiteral("tga"),  QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
    QStringLiteral("cin"),  QStringLiteral("ico"),  QStringLiteral("jp2"),  QStringLiteral("avif"),
    QStringLiteral("pict"), QStringLiteral("pct"),
};
inline const QSet<QString> graphicExt = {
    QStringLiteral("ai"),  QStringLiteral("eps"),       QStringLiteral("svg"),
    QStringLiteral("pdf"), QStringLiteral("aegraphic"), QStringLiteral("prtl"),
};

// The kind a path names by its extension; works on Windows paths too. Never gives imageSequence:
// only the project's own data can tell a numbered still from a sequence.
MediaKind from(const QString& path);

// The kind whose text form is exactly `text`.
std::optional<MediaKind> fromText(const QString& text);

} // namespace MediaKinds

// One file that a project uses.
struct MediaReference {
    std::optional<QString> title;
    QString storedPath;
    std::optional<QString> relativePath;
    std::optional<QString> resolvedPath;
    bool isProxy = false;
    MediaKind kind = MediaKind::other;
    QString origin;

    bool isMissing() const { return !resolvedPath.has_value(); }
    // The file name, from where the file is when it was found, else from the stored path.
    QString displayName() const;

    friend bool operator==(const MediaReference&, const MediaReference&) = default;
};

size_t qHash(const MediaReference& reference, size_t seed = 0);

// A loaded project file.
struct ParsedProject {
    QString projectPath;
    bool isGzip = false;
    QByteArray xml;
    QList<MediaReference> references;

    // The file name without its extension.
    QString name() const;
    QString projectDir() const;
    QList<MediaReference> found() const;
    QList<MediaReference> missing() const;
};

// A project file that cannot be read, or that is not a Premiere Pro project.
class ParseError : public Error {
public:
    enum class Kind { unreadable, notPremiere };

    static ParseError unreadable(const QString& detail);
    static ParseError notPremiere(const QString& detail);

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }

private:
    ParseError(Kind kind, const QString& detail);

    Kind m_kind;
    QString m_detail;
};

// Numbered still images and the frames of their sequence.
namespace ImageSequence {

// How the frames of a numbered image are named: <dir>/<prefix><digits digits>.<ext>
struct Pattern {
    QString dir;
    QString prefix;
    int digits = 0;
    QString ext;

    friend bool operator==(const Pattern&, const Pattern&) = default;
};

// The pattern of a numbered image ("A001_0001.exr"); none for names without trailing digits or without
// an extension.
std::optional<Pattern> pattern(const QString& forPath);

// Every frame of the sequence that the image belongs to, in frame order; the path alone when it is not
// numbered, its folder cannot be listed or no frame is found. Never empty.
QStringList frames(const QString& forPath);

} // namespace ImageSequence

} // namespace quillfen
