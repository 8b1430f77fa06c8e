/*
 * Fuzzes folder-listing parsing on any UTF-8 text and checks that adjacent folder names never
 * compare as descending under a numeric, case-insensitive collator.
 */
#include "DriveEngine.h"

#include <QCollator>

#include <cstddef>
#include <cstdint>

using namespace quillfen;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<DriveFolder> folders = DriveEngine::parseFolders(text);
    // The result comes sorted in the order the engine uses.
    QLocale locale = QLocale::system();
    // Under the C locale the check collates as English instead.
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English);
    QCollator collator{locale};
    // Numeric mode orders "Day 2" before "Day 10".
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (qsizetype i = 1; i < folders.size(); ++i) {
        if (collator.compare(folders[i - 1].name, folders[i].name) > 0)
            __builtin_trap();
    }
    return 0;
}
