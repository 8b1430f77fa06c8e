/*
 * Builds error values whose text what() returns as UTF-8, and file-system errors that carry a
 * code, a path and a domain.
 */
#include "Error.h"

#include <cstring>

namespace quillfen {

// m_utf8 is made from m_description, so it must stay declared after it.
Error::Error(QString description)
    : m_description(std::move(description))
    , m_utf8(m_description.toUtf8()) {}

FileError::FileError(QString description, int code, QString path, QString domain)
    : Error(std::move(description))
    , m_domain(std::move(domain))
    , m_code(code)
    , m_path(std::move(path)) {}

FileError FileError::fromErrno(int code, const QString& what, const QString& path) {
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    // The domain is left at its default, POSIX.
    return FileError(QStringLiteral("%1 “%2”: %3").arg(what, path, reason), code, path);
}

} // namespace quillfen
