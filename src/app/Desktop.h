#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace quillfen {

// The desktop facilities the application state calls. Every call is made on the main thread. The
// Linux implementation talks to the real desktop; TestDesktop records calls and answers panels with
// prepared paths, so the state can be driven without a window or a person.
class Desktop {
public:
    virtual ~Desktop() = default;

    struct OpenPanel {
        QString message;
        QString prompt;
        bool chooseFiles = false;
        bool chooseFolders = true;
        bool multiple = false;
        bool createFolders = false;
        // Name filters for files, e.g. "*.prproj"; empty for any file.
        QStringList nameFilters;
        // Folder shown first; empty for the folder the last panel ended in, else the home folder.
        QString directory;
    };

    // Shows a modal open panel; returns the chosen items in the order given, or nothing when cancelled.
    virtual QList<QUrl> runOpenPanel(const OpenPanel& panel) = 0;
    // Shows a modal save panel proposing `name`; returns the chosen file, or none when cancelled.
    virtual std::optional<QUrl> runSavePanel(const QString& name, const QStringList& nameFilters) = 0;

    // Replaces the clipboard's contents with plain text.
    virtual void setClipboardText(const QString& text) = 0;
    // Opens a web address or file URL with the user's default application; false when nothing could.
    virtual bool openUrl(const QUrl& url) = 0;
    // Shows the items selected in the file manager; opens their folder when no file manager answers.
    // When neither works, `noFileManager` is called (later, on the main thread), so the user learns
    // that nothing will appear.
    virtual void revealInFileManager(const QStringList& paths, std::function<void()> noFileManager) = 0;

    // Brings the application's windows to the front.
    virtual void activateApplication() = 0;
    // Asks for the user's attention once, without taking focus: a taskbar hint on the open windows, or,
    // with no window open, one desktop notification of what happened (`summary`, `body`).
    virtual void requestAttention(const QString& summary, const QString& body) = 0;
    // Shows one desktop notification.
    virtual void notify(const QString& summary, const QString& body) = 0;

    // Keeps the computer from idle sleep until `endActivity`; returns a token (0 when nothing is held).
    virtual int beginActivity(const QString& reason) = 0;
    virtual void endActivity(int token) = 0;

    // The login item: an autostart entry that opens Quillfen at login.
    virtual bool loginItemEnabled() = 0;
    // Registers or removes the login item; throws quillfen::Error with the system's reason on failure.
    virtual void setLoginItem(bool enabled) = 0;

    // Asks whether to quit while a run goes on; true for "Quit", false for "Keep Running".
    virtual bool confirmQuitWhileRunning() = 0;
};

// The desktop this process runs on (Qt widgets dialogs, the clipboard, D-Bus where present).
Desktop* systemDesktop();

} // namespace quillfen
