#pragma once

// A generated project document shaped like the ones editors save: media blocks with their paths, path
// elements elsewhere, base64 blocks, proxy references and deeply nested leaf elements.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstring>

namespace quillfen::bench {

struct SyntheticProject {
    QByteArray xml;
    // The media file of each block, in order.
    QStringList mediaPaths;
};

inline QByteArray uid(int n) {
    return QByteArray::number(0x10000000 + n, 16) + "-4a35-4fe4-8d01-" +
           QByteArray::number(0x100000000000LL + n, 16);
}

// The media file of block n below `mediaRoot`: 100 files to a folder.
inline QString mediaPath(const QString& mediaRoot, int n) {
    return mediaRoot + QStringLiteral("/Shoot %1/clip_%2.mov").arg(n / 100, 3, 10, QLatin1Char('0')).arg(n);
}

inline QByteArray base64Text(int lines, int seed) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    QByteArray text;
    unsigned state = static_cast<unsigned>(seed) * 2654435761u + 1;
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < 60; ++i) {
            state = state * 1664525u + 1013904223u;
            text.append(alphabet[(state >> 24) & 63]);
        }
        text.append('\n');
    }
    return text;
}

// Everything between two media blocks that is not media: a clip with deep nesting, a base64 block,
// path elements that are not media paths and references to media objects.
inline QByteArray filler(int n, const QString& mediaRoot) {
    QByteArray out;
    out +=
        "\t<VideoClipTrackItem ObjectID=\"" + QByteArray::number(n) + "\" ClassID=\"368b0406-29e8-4ba8\">\n";
    QByteArray close;
    for (int depth = 0; depth < 24; ++depth) {
        const QByteArray name = "Level" + QByteArray::number(depth);
        out += QByteArray(depth + 2, '\t') + "<" + name + ">\n";
        out += QByteArray(depth + 3, '\t') + "<Value>" + QByteArray::number(n * 31 + depth) + "</Value>\n";
        out += QByteArray(depth + 3, '\t') + "<Flag.Enabled>true</Flag.Enabled>\n";
        close.prepend(QByteArray(depth + 2, '\t') + "</" + name + ">\n");
    }
    out += close;
    out += "\t\t<ImporterPrefs Encoding=\"base64\" BinaryHash=\"" + uid(n) + "\">" + base64Text(30, n) +
           "\t\t</ImporterPrefs>\n";
    out += "\t\t<FullPath>" + mediaPath(mediaRoot, n).toUtf8() + "</FullPath>\n";
    out += "\t\t<PeakFilePath>/Users/editor/Library/Peak Files/clip_" + QByteArray::number(n) +
           ".pek</PeakFilePath>\n";
    out += "\t\t<MediaSource><Media ObjectURef=\"" + uid(n) + "\"/></MediaSource>\n";
    if (n % 50 == 0)
        out += "\t\t<VideoProxy ObjectURef=\"" + uid(n) + "\"/>\n";
    out += "\t</VideoClipTrackItem>\n";
    return out;
}

inline QByteArray mediaBlock(int n, const QString& path) {
    const QByteArray utf8 = path.toUtf8();
    QByteArray out;
    out += "\t<Media ObjectUID=\"" + uid(n) +
           "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"27\">\n";
    out += "\t\t<AudioStream ObjectRef=\"" + QByteArray::number(2 * n) + "\"/>\n";
    out += "\t\t<ModificationState Encoding=\"base64\" BinaryHash=\"" + uid(n) + "\">" + base64Text(2, n) +
           "\t\t</ModificationState>\n";
    out += "\t\t<RelativePath>../Media/clip_" + QByteArray::number(n) + ".mov</RelativePath>\n";
    out += "\t\t<FilePath>" + utf8 + "</FilePath>\n";
    out += "\t\t<ImplementationID>1fa18bfa-255c-44b1-ad73-56bcd99fceaf</ImplementationID>\n";
    out += "\t\t<Title>clip_" + QByteArray::number(n) + ".mov</Title>\n";
    out += "\t\t<IsProxy>false</IsProxy>\n";
    out += "\t\t<ActualMediaFilePath>" + utf8 + "</ActualMediaFilePath>\n";
    out += "\t</Media>\n";
    return out;
}

// About `targetBytes` of XML with `mediaCount` media blocks whose files lie below `mediaRoot`.
inline SyntheticProject
makeSyntheticProject(qsizetype targetBytes, int mediaCount, const QString& mediaRoot,
                     const QString& savedProjectPath = QStringLiteral("/Old/Project/a.prproj")) {
    SyntheticProject project;
    QByteArray& xml = project.xml;
    xml.reserve(targetBytes + targetBytes / 10);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n\t<Project "
           "ObjectRef=\"1\"/>\n";
    xml += "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd\" Version=\"42\">\n\t\t<Node "
           "Version=\"1\">\n\t\t\t<Properties Version=\"1\">\n";
    xml += "\t\t\t\t<project.settings.lastknowngoodprojectpath>" + savedProjectPath.toUtf8() +
           "</project.settings.lastknowngoodprojectpath>\n";
    xml += "\t\t\t</Properties>\n\t\t</Node>\n\t</Project>\n";
    // A running budget, so that the size lands near the target whatever one block and its filler weigh.
    const qsizetype header = xml.size();
    const qsizetype perMedia = targetBytes / std::max(mediaCount, 1);
    int fill = 0;
    for (int n = 0; n < mediaCount; ++n) {
        const QString path = mediaPath(mediaRoot, n);
        project.mediaPaths.append(path);
        xml += mediaBlock(n, path);
        while (xml.size() < header + (n + 1) * perMedia)
            xml += filler(fill++ % std::max(mediaCount, 1), mediaRoot);
    }
    xml += "</PremiereData>\n";
    return project;
}

// The floor every scan is measured against: one memchr pass over the buffer counting "<".
inline qsizetype countOpenBrackets(const QByteArray& bytes) {
    qsizetype count = 0;
    const char* p = bytes.constData();
    const char* end = p + bytes.size();
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p))))) {
        ++count;
        ++p;
    }
    return count;
}

// Seconds of the fastest of a few memchr passes, to express each scan as a multiple of it.
inline double floorSeconds(const QByteArray& bytes) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        volatile qsizetype count = countOpenBrackets(bytes);
        (void)count;
        best =
            std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace quillfen::bench
