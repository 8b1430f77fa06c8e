/*
 * Fuzzes folder-ID extraction from any UTF-8 text: each returned ID is checked for length, origin
 * and character set, then passed to folderLink, which must not crash.
 */
#include "DriveEngine.h"

#include <cstddef>
#include <cstdint>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> id = DriveEngine::folderID(text);
    if (id) {
        // An ID is at least ten ID characters taken from the text.
        if (id->size() < 10 || !text.contains(*id))
            __builtin_trap();
        for (const QChar c : *id) {
            const char16_t u = c.unicode();
            // Compares UTF-16 units, so any non-ASCII unit, such as é (0xE9), traps.
            const bool allowed = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                                 u == '_' || u == '-';
            if (!allowed)
                __builtin_trap();
        }
        (void)DriveEngine::folderLink(*id);
    }
    return 0;
}
