/*
 * Gives the option views static helpers for Drive folder links, the keyring's client secret,
 * opening folders and naming them. It also carries a locale name that reports changes. The
 * constructor installs an event filter on the application object, so each desktop locale change
 * re-emits localeChanged and QML bindings on localeName update.
 */
#include "OptionsSupport.h"

#include "AppState.h"
#include "Desktop.h"
#include "DriveEngine.h"
#include "Keychain.h"
#include "Paths.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

namespace quillfen {

OptionsSupport::OptionsSupport(QObject* parent)
    : QObject(parent) {
    // The desktop announces a new locale to the application object.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

QString OptionsSupport::localeName() const {
    return QLocale().name();
}

bool OptionsSupport::eventFilter(QObject* watched, QEvent* event) {
    // The filter only watches for the change and returns the base result, so the event still
    // reaches the application.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        emit localeChanged();
    return QObject::eventFilter(watched, event);
}

QString OptionsSupport::folderID(const QString& link) {
    // A text holding no folder ID yields an empty string instead of an optional, which QML can
    // test directly.
    return DriveEngine::folderID(link).value_or(QString());
}

QString OptionsSupport::folderLink(const QString& id) {
    return DriveEngine::folderLink(id);
}

void OptionsSupport::saveClientSecret(const QString& secret) {
    // An empty secret leaves no item behind, because Keychain::set deletes before it writes.
    Keychain::set(secret, clientSecretAccount);
    // Nothing on screen holds the secret, but whatever derives from the sign-in setup is read again.
    emit AppState::shared()->derivedChanged();
}

void OptionsSupport::openFolder(const QString& path) {
    if (!path.isEmpty())
        AppState::shared()->desktop()->openUrl(QUrl::fromLocalFile(path));
}

QString OptionsSupport::localPath(const QUrl& url) {
    // An empty URL is caught first, so it gives an empty path.
    return url.isEmpty() ? QString() : url.toLocalFile();
}

QString OptionsSupport::folderName(const QString& path) {
    QString folder = path;
    // The size check keeps a lone "/" intact; "/a/b//" becomes "/a/b", whose last component is
    // "b".
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return PathUtil::lastComponent(folder);
}

} // namespace quillfen
