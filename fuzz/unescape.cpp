// Unescaping never grows a text, leaves texts without "&" alone, and undoes escaping.
#include "XMLScan.h"

#include <QTextBoundaryFinder>

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

namespace {

// Whether every "&" and ";" of the text is a character of its own. A combining mark right after an
// escaped "&" joins the entity's ";" into one user-perceived character, and a prepended mark (such as
// U+070F) right before it joins the "&"; unescaping walks by user-perceived characters, so such an
// entity is kept as written.
bool entityMarksStandAlone(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        if (end - start > 1 && (character.contains(QLatin1Char(';')) || character.contains(QLatin1Char('&'))))
            return false;
        start = end;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString unescaped = XMLText::unescape(text);
    if (unescaped.size() > text.size())
        std::abort();
    if (!text.contains(QLatin1Char('&')) && unescaped != text)
        std::abort();
    const QString escaped = XMLText::escape(text);
    if (entityMarksStandAlone(escaped) && XMLText::unescape(escaped) != text)
        std::abort();
    return 0;
}
