/*
 * Fuzzes token extraction from any UTF-8 text, trapping on an empty token.
 */
#include "DriveEngine.h"

#include <cstddef>
#include <cstdint>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Invalid UTF-8 still decodes, so every input reaches the extractor.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QString> token = DriveEngine::extractToken(text);
    if (token && token->isEmpty())
        __builtin_trap();
    return 0;
}
