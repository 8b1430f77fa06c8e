// The Linux desktop behind the state's desktop calls.
#include "Desktop.h"

#include "LoginItem.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QWindow>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcDesktop, "quillfen.desktop", QtInfoMsg)

namespace quillfen {

namespace {

// Qt's own file dialog, taking folders and files at once: no desktop dialog offers that. It shows the
// folders and the files that pass the name filters, lets several be picked, and takes what is selected
// when the accept button is pressed (double-clicking a folder still opens it).
class FoldersAndFilesDialog final : public QFileDialog {
public:
    FoldersAndFilesDialog(bool multiple) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::Directory);
        setOption(QFileDialog::ShowDirsOnly, false);
        // Directory mode picks one item; the views take several when asked.
        const auto views = findChildren<QAbstractItemView*>();
        for (QAbstractItemView* view : views) {
            if (view->objectName() != QLatin1String("listView") &&
                view->objectName() != QLatin1String("treeView"))
                continue;
            view->setSelectionMode(multiple ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
            // Directory mode disables the button while a file is selected; queued, this runs after it.
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &FoldersAndFilesDialog::enableAccept, Qt::QueuedConnection);
        }
        if (auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(edit, &QLineEdit::textChanged, this, &FoldersAndFilesDialog::enableAccept,
                    Qt::QueuedConnection);
    }

    QStringList chosen() const { return m_chosen; }

    void accept() override {
        const QStringList existing = existingSelection();
        if (existing.isEmpty())
            return;
        m_chosen = existing;
        QDialog::accept();
    }

private:
    QStringList existingSelection() const {
        QStringList existing;
        for (const QString& path : selectedFiles()) {
            if (QFileInfo::exists(path))
                existing.append(path);
        }
        return existing;
    }

    void enableAccept() {
        auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (QPushButton* button = box ? box->button(QDialogButtonBox::Open) : nullptr)
            button->setEnabled(!existingSelection().isEmpty());
    }

    QStringList m_chosen;
};

QList<QUrl> localUrls(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Dialogs need the widgets application; a process without one (a Qt Quick test) gets no panel.
bool canShowDialogs() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString logindService = QStringLiteral("org.freedesktop.login1");
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");

class LinuxDesktop final : public Desktop {
public:
    QList<QUrl> runOpenPanel(const OpenPanel& panel) override;
    std::optional<QUrl> runSavePanel(const QString& name, const QStringList& nameFilters) override;
    void setClipboardText(const QString& text) override;
    bool openUrl(const QUrl& url) override;
    void revealInFileManager(const QStringList& paths, std::function<void()> noFileManager) override;
    void activateApplication() override {
        // The window the user worked in last comes first; a window manager may still refuse focus and mark
        // the window as demanding attention instead.
        QWindow* front = QGuiApplication::focusWindow();
        for (QWindow* window : QGuiApplication::topLevelWindows()) {
            if (!window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
                continue;
            if (!front)
                front = window;
            if (window != front)
                window->raise();
        }
        if (front) {
            front->raise();
            front->requestActivate();
        }
    }
    void requestAttention(const QString& summary, const QString& body) override;
    void notify(const QString& summary, const QString& body) override;
    int beginActivity(const QString& reason) override;
    void endActivity(int token) override;
    bool loginItemEnabled() override { return LoginItem::isEnabled(); }
    void setLoginItem(bool enabled) override {
        LoginItem::setEnabled(enabled, QCoreApplication::applicationFilePath());
    }
    bool confirmQuitWhileRunning() override {
        QMessageBox alert;
        alert.setIcon(QMessageBox::Warning);
        alert.setWindowTitle(QGuiApplication::applicationDisplayName());
        alert.setText(QStringLiteral("Archiving is still running"));
        alert.setInformativeText(QStringLiteral(
            "If you quit now, the current project stops. Files already copied stay where they are."));
        QPushButton* keep = alert.addButton(QStringLiteral("Keep Running"), QMessageBox::RejectRole);
        QPushButton* quit = alert.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
        keep->setObjectName(QStringLiteral("keepRunningButton"));
        quit->setObjectName(QStringLiteral("quitButton"));
        alert.setDefaultButton(keep);
        alert.setEscapeButton(keep);
        alert.exec();
        return alert.clickedButton() == quit;
    }

private:
    // Where a panel with no folder of its own starts: the folder the last panel ended in while it still
    // exists, else the home folder (never the working folder, which a launcher leaves anywhere).
    QString startFolder(const QString& requested) const {
        if (!requested.isEmpty())
            return requested;
        if (!m_lastFolder.isEmpty() && QFileInfo(m_lastFolder).isDir())
            return m_lastFolder;
        return QDir::homePath();
    }

    QString m_lastFolder;
    // Inhibitor locks by token: the descriptor once logind has answered, none while the answer is out.
    QHash<int, std::optional<QDBusUnixFileDescriptor>> m_locks;
    int m_lastToken = 0;
};

QList<QUrl> LinuxDesktop::runOpenPanel(const OpenPanel& panel) {
    if (!canShowDialogs())
        return {};
    if (panel.chooseFiles && panel.chooseFolders) {
        FoldersAndFilesDialog dialog(panel.multiple);
        dialog.setWindowTitle(panel.message);
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
        if (!panel.nameFilters.isEmpty())
            dialog.setNameFilter(panel.nameFilters.join(QLatin1Char(' ')));
        dialog.setDirectory(startFolder(panel.directory));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        m_lastFolder = dialog.directory().absolutePath();
        return localUrls(dialog.chosen());
    }

    QFileDialog dialog;
    dialog.setWindowTitle(panel.message);
    dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.chooseFolders) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (!panel.nameFilters.isEmpty())
            dialog.setNameFilter(panel.nameFilters.join(QLatin1Char(' ')));
    }
    dialog.setOption(QFileDialog::ReadOnly, !panel.createFolders);
    dialog.setDirectory(startFolder(panel.directory));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    m_lastFolder = dialog.directory().absolutePath();
    QList<QUrl> urls = dialog.selectedUrls();
    if (!panel.multiple && urls.size() > 1)
        urls = urls.mid(0, 1);
    return urls;
}

std::optional<QUrl> LinuxDesktop::runSavePanel(const QString& name, const QStringList& nameFilters) {
    if (!canShowDialogs())
        return std::nullopt;
    QFileDialog dialog;
    dialog.setDirectory(startFolder(QString()));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!nameFilters.isEmpty())
        dialog.setNameFilters(nameFilters);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        dialog.setDefaultSuffix(name.mid(dot + 1));
    dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
        return std::nullopt;
    m_lastFolder = dialog.directory().absolutePath();
    return dialog.selectedUrls().first();
}

void LinuxDesktop::setClipboardText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->clear();
    clipboard->setText(text);
}

bool LinuxDesktop::openUrl(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

void LinuxDesktop::revealInFileManager(const QStringList& paths, std::function<void()> noFileManager) {
    if (paths.isEmpty())
        return;
    QStringList uris;
    QStringList folders;
    for (const QString& path : paths) {
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    // Without a file manager on the session bus, the items' folders open instead. When nothing takes
    // those either, the user must hear of it: a click that shows nothing looks like a broken button.
    const auto openFolders = [folders, noFileManager] {
        bool opened = false;
        for (const QString& folder : folders)
            opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) || opened;
        if (!opened) {
            qCInfo(lcDesktop) << "Nothing could show" << folders;
            if (noFileManager)
                noFileManager();
        }
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Later, as when the bus answers: the caller is told after its call has returned either way.
        QTimer::singleShot(0, QCoreApplication::instance(), openFolders);
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(fileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                                       fileManagerService, QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asked without waiting: starting a file manager can take a moment, and the window must not freeze.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [openFolders](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             qCDebug(lcDesktop) << "No file manager answered:" << done->error().message();
                             openFolders();
                         }
                         done->deleteLater();
                     });
}

void LinuxDesktop::requestAttention(const QString& summary, const QString& body) {
    bool anyOpen = false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            continue;
        anyOpen = true;
        if (!window->isActive())
            window->alert(0);
    }
    // With no window there is nothing to mark; the desktop's notifications are the way to the user.
    if (!anyOpen)
        notify(summary, body);
}

void LinuxDesktop::notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(notificationsService, QStringLiteral("/org/freedesktop/Notifications"),
                                       notificationsService, QStringLiteral("Notify"));
    const QString desktopEntry = QGuiApplication::desktopFileName();
    // Arguments: application name, id to replace (none), icon, summary, body, actions, hints, expiry
    // (-1: the server's default).
    call << QGuiApplication::applicationDisplayName() << uint(0) << desktopEntry << summary << body
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), desktopEntry}} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher* done) {
        done->deleteLater();
        // No notification server (a bare session): nothing else can tell the user, so it stays in the log.
        if (done->isError())
            qCInfo(lcDesktop) << "No desktop notification:" << done->error().message();
    });
}

int LinuxDesktop::beginActivity(const QString& reason) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a system bus (a container, a minimal session) nothing keeps the computer awake; the run goes
    // on all the same.
    if (!bus.isConnected())
        return 0;
    const int token = ++m_lastToken;
    m_locks.insert(token, std::nullopt);
    QDBusMessage call = QDBusMessage::createMethodCall(
        logindService, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Quillfen") << reason << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [this, token](QDBusPendingCallWatcher* done) {
                         done->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *done;
                         // An activity that ended before logind answered drops its lock here, as the
                         // descriptor closes.
                         if (reply.isError() || !m_locks.contains(token)) {
                             if (reply.isError())
                                 qCDebug(lcDesktop) << "No inhibitor lock:" << reply.error().message();
                             return;
                         }
                         m_locks[token] = reply.value();
                     });
    return token;
}

void LinuxDesktop::endActivity(int token) {
    // The lock is held by the open descriptor; dropping our copy closes it and releases the lock.
    m_locks.remove(token);
}

} // namespace

Desktop* systemDesktop() {
    static LinuxDesktop desktop;
    return &desktop;
}

} // namespace quillfen
