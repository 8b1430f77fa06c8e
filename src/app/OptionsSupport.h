#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

namespace quillfen {

// The few calls the option views need beyond the state: Drive folder links, the client secret in the
// keyring, the file manager, and the folder names the rows show.
class OptionsSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The name of the locale numbers are written in (the user's, "de_DE"); it changes when the desktop
    // tells the application that the locale changed while it runs.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)

public:
    explicit OptionsSupport(QObject* parent = nullptr);

    QString localeName() const;

    // The folder ID found in a pasted link or bare ID; empty when there is none.
    Q_INVOKABLE static QString folderID(const QString& link);
    // The folder's web address in Drive.
    Q_INVOKABLE static QString folderLink(const QString& id);

    // Stores the user's own Google client secret in the keyring (an empty value removes it) and tells
    // every view of the state to refresh.
    Q_INVOKABLE static void saveClientSecret(const QString& secret);
    static inline const QString clientSecretAccount = QStringLiteral("googleClientSecret");

    // Opens the folder itself in the file manager.
    Q_INVOKABLE static void openFolder(const QString& path);

    // The local path of a file URL; empty for an empty URL.
    Q_INVOKABLE static QString localPath(const QUrl& url);

    // The last component of a folder path ("/a/To archive/" -> "To archive").
    Q_INVOKABLE static QString folderName(const QString& path);

signals:
    void localeChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace quillfen
