#include "LoginItem.h"

#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace quillfen::LoginItem {

namespace {

QString autostartFolder() {
    // An XDG_CONFIG_HOME that is not absolute is invalid and must be ignored.
    QString config = QFile::decodeName(qgetenv("XDG_CONFIG_HOME"));
    if (!config.startsWith(QLatin1Char('/')))
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

// One argument of an Exec line: quoted when it holds anything the launcher would split or expand, with
// the characters that stay special inside quotes escaped. The desktop file format then escapes every
// backslash once more.
QString execArgument(const QString& argument) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (const QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString text = argument;
    if (needsQuotes) {
        QString quoted;
        for (const QChar c : argument) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        text = QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    // "%" introduces field codes; a literal one is written twice.
    text.replace(QLatin1Char('%'), QStringLiteral("%%"));
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return text;
}

// Whether the entry's own group says Hidden=true.
bool isHidden(const QByteArray& text) {
    bool inEntry = false;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == "Hidden" && line.mid(equals + 1).trimmed() == "true")
            return true;
    }
    return false;
}

// Creates the folder and its missing parents; returns 0 or the errno of the part that failed.
int makeFolders(const QString& folder) {
    QString prefix;
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(prefix);
        struct stat info {};
        if (::stat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return ENOTDIR;
            continue;
        }
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

} // namespace

QString entryPath() {
    return autostartFolder() + QLatin1Char('/') + entryName;
}

bool isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return !isHidden(file.readAll());
}

QString entryText(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillfen\n"
                          "Comment=Archive Premiere Pro projects dropped into the watch folder\n"
                          "Exec=") +
           execArgument(executable) + QStringLiteral("\nIcon=") + iconName +
           QStringLiteral("\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n");
}

void setEnabled(bool enabled, const QString& executable) {
    const QString path = entryPath();
    if (!enabled) {
        const QByteArray native = QFile::encodeName(path);
        if (::unlink(native.constData()) != 0 && errno != ENOENT)
            throw FileError::fromErrno(errno, QStringLiteral("Couldn't remove"), path);
        return;
    }
    const QString folder = autostartFolder();
    if (const int code = makeFolders(folder))
        throw FileError::fromErrno(code, QStringLiteral("Couldn't create the folder"), folder);
    QSaveFile file(path);
    const QByteArray text = entryText(executable).toUtf8();
    errno = 0;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        const int code = errno != 0 ? errno : EIO;
        throw FileError(QStringLiteral("Couldn't write “%1”: %2").arg(path, file.errorString()), code, path);
    }
}

} // namespace quillfen::LoginItem
