#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace quillfen {

// The base of every failure the program throws. description() is the whole text the user sees.
class Error : public std::exception {
public:
    explicit Error(QString description);
    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_description;
    QByteArray m_utf8;
};

// A failure of the file system, with the platform's error domain ("POSIX" for errno values), its code
// and the path it concerns.
class FileError : public Error {
public:
    FileError(QString description, int code, QString path, QString domain = QStringLiteral("POSIX"));

    // "<what> “<path>”: <strerror>" for an errno value, e.g. "Couldn't open “/a/b.mov”: No such file or
    // directory".
    static FileError fromErrno(int code, const QString& what, const QString& path);

    QString domain() const { return m_domain; }
    int code() const { return m_code; }
    QString path() const { return m_path; }

private:
    QString m_domain;
    int m_code;
    QString m_path;
};

} // namespace quillfen
