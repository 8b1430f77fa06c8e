#pragma once

#include "Log.h"

#include <QString>

namespace quillfen {

// Packs a finished archive folder into one zip file, in this process, with libarchive's zip writer.
// Debian's zip command never marks UTF-8 names as such, so extractors that follow the format (Windows'
// own, 7-Zip, Python's zipfile) read every name outside ASCII as another code page.
namespace Zipper {

inline const QString errorDomain = QStringLiteral("Zip");
// The Finder's folder settings travel with copied folders; they mean nothing to anyone opening the zip.
inline const QString excludedSuffix = QStringLiteral(".DS_Store");

// Writing the zip failed; the description says what the file system or the zip writer reported.
class ZipError : public Error {
public:
    ZipError(int code, const QString& reason)
        : Error(QStringLiteral("Zipping failed: ") + reason)
        , m_code(code) {}
    QString domain() const { return errorDomain; }
    int code() const { return m_code; }

private:
    int m_code;
};

// Writes `to` from `folder`: every entry starts with the folder's name, files are stored without
// compression, links stay links, ".DS_Store" files are left out, and a name that is valid UTF-8 and not
// plain ASCII carries the format's UTF-8 flag (any other name is kept as its bytes, unflagged). The zip
// is written as "<to>.partial" and takes its name only when complete. An earlier zip at `to` and a
// partial one left by a stopped run are removed first. Throws FileError when they cannot be, ZipError,
// or CancelledError (the cancel flag is read between blocks of 1 MiB); after either of the last two
// nothing is left at `to` or beside it.
void zip(const QString& folder, const QString& to, const CancelFlag& cancel);

} // namespace Zipper
} // namespace quillfen
