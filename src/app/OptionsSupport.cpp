#include "OptionsSupport.h"

#include "AppState.h"
#include "Desktop.h"
#include "DriveEngine.h"
#include "Keychain.h"
#include "Paths.h"

#include <QDir>

namespace quillfen {

QString OptionsSupport::folderID(const QString& link) {
    return DriveEngine::folderID(link).value_or(QString());
}

QString OptionsSupport::folderLink(const QString& id) {
    return DriveEngine::folderLink(id);
}

void OptionsSupport::saveClientSecret(const QString& secret) {
    Keychain::set(secret, clientSecretAccount);
    // Nothing on screen holds the secret, but whatever derives from the sign-in setup is read again.
    emit AppState::shared()->derivedChanged();
}

void OptionsSupport::reveal(const QString& path) {
    if (!path.isEmpty())
        AppState::shared()->desktop()->revealInFileManager({path});
}

void OptionsSupport::openFolder(const QString& path) {
    if (!path.isEmpty())
        AppState::shared()->desktop()->openUrl(QUrl::fromLocalFile(path));
}

QString OptionsSupport::abbreviatingWithTilde(const QString& path) {
    const QString home = PathUtil::standardize(QDir::homePath());
    if (home.isEmpty() || home == QLatin1String("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // Only whole components: "/home/ana2" is not inside "/home/ana".
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

QString OptionsSupport::folderName(const QString& path) {
    QString folder = path;
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return PathUtil::lastComponent(folder);
}

} // namespace quillfen
