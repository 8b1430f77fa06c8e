#pragma once

#include "DriveEngine.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace quillfen {

// The background half of the Drive folder picker: lists one Drive folder at a time through the state's
// engine and tests pasted folder links, off the main thread, and hands the outcomes back on it.
//
// Only the newest listing may fill `folders`: a listing that returns after a newer one started is
// dropped, so the list always belongs to the folder the picker shows. Listings are never cancelled; a
// result arriving after the lister is gone is dropped as well.
class DriveFolderLister : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // The subfolders of the folder listed last, each a map with "id" and "name", in the engine's order.
    Q_PROPERTY(QVariantList folders READ foldersVariant NOTIFY foldersChanged)
    // A listing or a link test is running.
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    // The error shown under the list; empty for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // Lists the folders inside the folder with the given ID (none for the root of My Drive). Called on a
    // background thread; throws like DriveEngine::listFolders.
    using Listing = std::function<QList<DriveFolder>(const std::optional<QString>& in)>;

    explicit DriveFolderLister(QObject* parent = nullptr);
    ~DriveFolderLister() override;

    // Replaces who lists; without it the shared state's engine does. Tests use it to control timing.
    void setListing(Listing listing) { m_listing = std::move(listing); }

    const QList<DriveFolder>& folders() const { return m_folders; }
    QVariantList foldersVariant() const;
    bool loading() const { return m_listPending || m_linkTestsRunning > 0; }
    QString error() const { return m_error; }

    // Lists the folder with `folderID` (empty: the root of My Drive).
    Q_INVOKABLE void load(const QString& folderID);
    // Tests whether the signed-in account can open the folder a pasted link points at, by listing it.
    // Emits linkWorked with the folder's ID, or sets the link error. Does nothing (and returns false)
    // when the text holds no folder ID.
    Q_INVOKABLE bool useLink(const QString& link);

    // The text before the engine's reason when a pasted link cannot be opened.
    static inline const QString linkErrorPrefix =
        QStringLiteral("This folder can't be opened with your Google account. ");

signals:
    void foldersChanged();
    void loadingChanged();
    void errorChanged();
    void linkWorked(const QString& folderID);

private:
    struct Outcome {
        QList<DriveFolder> folders;
        std::optional<QString> error;
    };
    // Shared with the background tasks, so a task can tell whether the lister still exists.
    struct Channel;

    void run(const std::optional<QString>& in, std::function<void(DriveFolderLister*, Outcome)> apply);
    void updateLoading(bool wasLoading);
    void setError(const QString& text);

    Listing m_listing;
    std::shared_ptr<Channel> m_channel;
    QList<DriveFolder> m_folders;
    QString m_error;
    quint64 m_generation = 0;
    // The newest listing has not returned yet.
    bool m_listPending = false;
    int m_linkTestsRunning = 0;
};

} // namespace quillfen
