#pragma once

#include "Log.h"

#include <QString>
#include <QStringList>

namespace quillfen {

// Packs a finished archive folder into one zip file with the system's zip command.
namespace Zipper {

inline const QString program = QStringLiteral("/usr/bin/zip");
// Stored without compression, recursive, quiet, no extra attributes, links kept as links. The zip path
// and the folder's own name follow, then the exclusion of the Finder's ".DS_Store" files.
inline const QStringList leadingArguments = {QStringLiteral("-0"), QStringLiteral("-r"), QStringLiteral("-q"),
                                             QStringLiteral("-X"), QStringLiteral("-y")};
inline const QStringList trailingArguments = {QStringLiteral("-x"), QStringLiteral("*.DS_Store")};
inline constexpr int cancelPollMilliseconds = 200;
inline const QString errorDomain = QStringLiteral("Zip");

// The zip command exited with a non-zero status; the description carries what it printed.
class ZipError : public Error {
public:
    ZipError(int code, const QString& toolOutput)
        : Error(QStringLiteral("Zipping failed: ") + toolOutput)
        , m_code(code) {}
    QString domain() const { return errorDomain; }
    int code() const { return m_code; }

private:
    int m_code;
};

// Writes `to` from `folder` (entries start with the folder's name). Throws FileError, ZipError, or
// CancelledError after which no zip file is left.
void zip(const QString& folder, const QString& to, const CancelFlag& cancel);

} // namespace Zipper
} // namespace quillfen
