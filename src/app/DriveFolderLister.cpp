#include "DriveFolderLister.h"

#include "AppState.h"

#include <mutex>

namespace quillfen {

// A background task posts its outcome to the lister only while holding this lock and only while the
// lister is still there; the lister's destructor clears `owner` under the same lock. An outcome posted
// just before the destructor runs is discarded by Qt together with the lister's other pending events.
struct DriveFolderLister::Channel {
    std::mutex lock;
    DriveFolderLister* owner = nullptr;
};

DriveFolderLister::DriveFolderLister(QObject* parent)
    : QObject(parent)
    , m_channel(std::make_shared<Channel>()) {
    m_channel->owner = this;
}

DriveFolderLister::~DriveFolderLister() {
    std::lock_guard guard(m_channel->lock);
    m_channel->owner = nullptr;
}

QVariantList DriveFolderLister::foldersVariant() const {
    QVariantList list;
    list.reserve(m_folders.size());
    for (const DriveFolder& folder : m_folders)
        list.append(QVariantMap{{QStringLiteral("id"), folder.id}, {QStringLiteral("name"), folder.name}});
    return list;
}

void DriveFolderLister::load(const QString& folderID) {
    const bool wasLoading = loading();
    const quint64 generation = ++m_generation;
    m_listPending = true;
    setError(QString());
    updateLoading(wasLoading);
    run(folderID.isEmpty() ? std::nullopt : std::optional<QString>(folderID),
        [generation](DriveFolderLister* self, Outcome outcome) {
            // A newer listing has started since: its folder is the one shown, so this list is not.
            if (generation != self->m_generation)
                return;
            const bool wasLoading = self->loading();
            self->m_listPending = false;
            self->m_folders = outcome.error ? QList<DriveFolder>() : outcome.folders;
            emit self->foldersChanged();
            if (outcome.error)
                self->setError(*outcome.error);
            self->updateLoading(wasLoading);
        });
}

bool DriveFolderLister::useLink(const QString& link) {
    const std::optional<QString> id = DriveEngine::folderID(link);
    if (!id)
        return false;
    const bool wasLoading = loading();
    ++m_linkTestsRunning;
    setError(QString());
    updateLoading(wasLoading);
    // The listing only proves that the account can open the folder; what it holds is not used.
    run(id, [id = *id](DriveFolderLister* self, Outcome outcome) {
        const bool wasLoading = self->loading();
        --self->m_linkTestsRunning;
        if (outcome.error)
            self->setError(linkErrorPrefix + *outcome.error);
        self->updateLoading(wasLoading);
        if (!outcome.error)
            emit self->linkWorked(id);
    });
    return true;
}

void DriveFolderLister::run(const std::optional<QString>& in,
                            std::function<void(DriveFolderLister*, Outcome)> apply) {
    Listing listing = m_listing;
    if (!listing) {
        // The engine is taken now, on the main thread; the task keeps it alive while it lists.
        std::shared_ptr<DriveEngine> engine = AppState::shared()->engine();
        listing = [engine](const std::optional<QString>& folder) {
            // A fresh flag that nothing sets: a listing runs to its end even when no one waits for it.
            return engine->listFolders(folder, std::make_shared<CancelFlag>());
        };
    }
    std::shared_ptr<Channel> channel = m_channel;
    AppState::runLongTask([channel, listing = std::move(listing), in, apply = std::move(apply)] {
        Outcome outcome;
        try {
            outcome.folders = listing(in);
        } catch (const Error& error) {
            outcome.error = error.description();
        } catch (const std::exception& error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        std::lock_guard guard(channel->lock);
        if (DriveFolderLister* owner = channel->owner) {
            QMetaObject::invokeMethod(
                owner, [owner, apply, outcome] { apply(owner, outcome); }, Qt::QueuedConnection);
        }
    });
}

void DriveFolderLister::updateLoading(bool wasLoading) {
    if (loading() != wasLoading)
        emit loadingChanged();
}

void DriveFolderLister::setError(const QString& text) {
    if (m_error == text)
        return;
    m_error = text;
    emit errorChanged();
}

} // namespace quillfen
