/*
 * Fuzzes lastError over arbitrary UTF-8 text split at newlines, trapping unless the message it
 * returns comes out unchanged from Secrets::mask.
 */
#include "DriveEngine.h"

#include <cstddef>
#include <cstdint>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList lines = text.split(QLatin1Char('\n'));
    const QString result = DriveEngine::lastError(lines);
    // Masking is stable: a masked text masks to itself.
    if (Secrets::mask(result) != result)
        __builtin_trap();
    return 0;
}
