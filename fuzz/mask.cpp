// Masking any text never fails, and a token placed anywhere in it never survives.
#include "Log.h"

#include <cstdint>
#include <cstdlib>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Secrets::mask(text);

    // The cut may fall inside a character on purpose: text split at any place must still be masked.
    const qsizetype cut = size > 0 ? data[0] % (text.size() + 1) : 0;
    const QString secret = QStringLiteral("Qz7SECRETx9Tk4");
    for (const QString& prefix :
         {Secrets::accessTokenPrefix, Secrets::refreshTokenPrefix, Secrets::clientSecretPrefix}) {
        const QString planted =
            text.left(cut) + QLatin1Char(' ') + prefix + secret + QLatin1Char(' ') + text.mid(cut);
        if (Secrets::mask(planted).contains(secret))
            std::abort();
    }
    return 0;
}
