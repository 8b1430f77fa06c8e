// Rewriting any bytes never crashes. With an empty map the output equals the input everywhere but in the
// values of the two project-settings elements.
#include "Gzip.h"
#include "ProjectRewriter.h"
#include "XMLScan.h"

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

QByteArray withoutSettingsValues(const QByteArray& xml) {
    QList<ProjectRewriter::Edit> edits;
    for (const SimpleElement& element : XMLScanner(xml).simpleElements()) {
        if (element.name == ProjectRewriter::lastKnownProjectPathTag ||
            element.name == ProjectRewriter::lastKnownParentPathTag)
            edits.append({element.valueRange, QString()});
    }
    return ProjectRewriter::applyEdits(xml, edits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks the options, the rest is the document. Compression is slow next to the rest,
    // so only one input in four goes through it.
    if (size == 0)
        return 0;
    const uint8_t options = data[0];
    const QByteArray xml(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    ParsedProject project;
    project.projectPath = QStringLiteral("/fuzz/Project/Cut.prproj");
    project.isGzip = (options & 0x11) == 0x11;
    project.xml = xml;
    const QString newProjectPath = QStringLiteral("/fuzz-archive/Cut & <Co>/Cut.prproj");

    const ProjectRewriter::Result unchanged = ProjectRewriter::rewrite(project, {}, newProjectPath);
    const QByteArray out = project.isGzip ? Gzip::decompress(unchanged.data) : unchanged.data;
    check(unchanged.rewrittenMedia == 0 && unchanged.rewrittenOther == 0);
    check(withoutSettingsValues(out) == withoutSettingsValues(xml));

    // Every path-like value as a map key, so that edits and insertions happen too.
    if (options & 2) {
        QHash<QString, QString> map;
        for (const SimpleElement& element : XMLScanner(xml).simpleElements(std::nullopt, true))
            map.insert(element.value(),
                       QStringLiteral("/fuzz-archive/Media/") + element.name + QStringLiteral("&.mov"));
        const ProjectRewriter::Result rewritten = ProjectRewriter::rewrite(project, map, newProjectPath);
        // Nothing but values between tags changes, and those never hold a "<" of their own, so a rewrite
        // that moved nothing leaves the input's own "<" bytes exactly as many.
        if (rewritten.rewrittenMedia == 0) {
            const QByteArray plain = project.isGzip ? Gzip::decompress(rewritten.data) : rewritten.data;
            check(plain.count('<') == xml.count('<'));
        }
    }
    return 0;
}
