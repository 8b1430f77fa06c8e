// Any bytes give a bounded set of words shaped like PostScript names, and never a crash.
#include "FontScanner.h"

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

namespace {

// True for '-', 0–9, a–f and A–F; a word made only of these, such as "dead-beef", must not come
// back.
bool isHexOrHyphen(QChar c) {
    return c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Requires ASCII first, so isLetterOrNumber cannot admit non-ASCII letters such as 'é'.
bool isWordCharacter(QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'));
}

// Aborts rather than asserting, so the check holds even in builds with NDEBUG.
void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QSet<QString> found = FontScanner::tokens(bytes);

    check(found.size() <= FontScanner::mostTokensPerBuffer);
    for (const QString& word : found) {
        check(word.size() >= FontScanner::shortestToken && word.size() <= FontScanner::longestToken);
        const QChar first = word.front();
        // Words start with an ASCII letter, never a digit, hyphen or underscore.
        check(first.unicode() < 128 && first.isLetter());
        bool onlyHex = true;
        for (const QChar c : word) {
            check(isWordCharacter(c));
            onlyHex = onlyHex && isHexOrHyphen(c);
        }
        check(!onlyHex);
        // Every word is in the buffer, as bytes or as UTF-16LE.
        const QByteArray latin1 = word.toLatin1();
        // Builds the UTF-16LE form by following each byte with a zero, so "Arial" becomes
        // A\0r\0i\0a\0l\0.
        QByteArray wide;
        for (const char c : latin1)
            wide.append(c).append('\0');
        check(bytes.contains(latin1) || bytes.contains(wide));
    }
    return 0;
}
