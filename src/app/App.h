#pragma once

#include "AppDelegate.h"
#include "AppState.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QLocalServer;
class QLocalSocket;
class QLockFile;
class QQmlApplicationEngine;
class QQmlEngine;
class QSessionManager;
class QSocketNotifier;
class QSystemTrayIcon;

namespace quillfen {

// The application around the state: its two single-instance windows ("main" and "settings"), the menu
// commands, the one running instance that later starts hand their files to, the tray icon while
// watching without a window, and the quit rule on every road out (Quit, the last window closing, the
// session ending, SIGTERM).
class App : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The application tint, sRGB (13, 68, 232).
    Q_PROPERTY(QColor brandBlue READ brandBlue CONSTANT)
    // The state the menu commands act on (the shared one in the application).
    Q_PROPERTY(quillfen::AppState* state READ state CONSTANT)

public:
    explicit App(AppState* state, QObject* parent = nullptr);
    ~App() override;

    // The one App of this process, or null before it is made.
    static App* instance();
    // QML singleton factory: hands out the instance, owned by C++.
    static App* create(QQmlEngine*, QJSEngine*);

    static QColor brandBlue() { return QColor::fromRgb(13, 68, 232); }

    // The arguments of a start as file URLs: paths are taken relative to `workingFolder`, "file:" URLs
    // as they are; anything else is not a file and is left out.
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& workingFolder);
    // The socket the running instance listens on, in the user's runtime folder.
    static QString socketPath();
    // Hands the files (none: a reopen) to an instance already running at `path`; true when it took them.
    static bool handToRunningInstance(const QList<QUrl>& files, const QString& path = socketPath());
    // The lock that makes one start the running instance of the user's session.
    static QString lockPath();
    // Decides, once and atomically among starts at the same instant, whether this start becomes the
    // running instance. It does when it takes the lock (then it should listen); otherwise it hands the
    // files to the instance holding the lock, waiting up to `patience` ms for that one to listen.
    struct Claim {
        std::unique_ptr<QLockFile> lock; // held: this start is the running instance
        bool handedOver = false;         // the running instance took the files
    };
    static Claim claimInstance(const QList<QUrl>& files, const QString& socket = socketPath(),
                               const QString& lock = lockPath(), int patience = 10000);

    // Listens for later starts; false when another instance answers there already.
    bool listen(const QString& path = socketPath());
    // SIGTERM cancels a run, logs "Cancel pressed" and ends the process.
    void installSignalHandlers();
    // Opens the main window, lets the delegate finish launching and adds the files given at start.
    // False when the window could not be made.
    bool launch(const QList<QUrl>& files);

    AppState* state() const { return m_state; }
    AppDelegate& delegate() { return m_delegate; }
    // How long an ending application waits for its cancelled run to stop, in ms (runStopPatience unless
    // set).
    void setRunStopPatience(int milliseconds) { m_runStopPatience = milliseconds; }
    QQmlApplicationEngine* engine() const { return m_engine; }
    QQuickWindow* mainWindow() const { return m_main; }
    QQuickWindow* settingsWindow() const { return m_settings; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    bool hasVisibleWindows() const;

    // Shows the window, making it the first time; a window already open is raised instead.
    Q_INVOKABLE void openMainWindow();
    Q_INVOKABLE void openSettingsWindow();
    // The Quit command: ends the application when the quit rule allows.
    Q_INVOKABLE void quit();
    // Asked by a window about to close; false keeps it open (the user chose to keep a run going).
    Q_INVOKABLE bool windowMayClose(QObject* window);
    // After one of its menus closed: the menu bar lights no title any more and opens nothing on hover
    // until a title is clicked again. (Closed with Escape under the pointer, Qt Quick's bar keeps the
    // title lit and goes on opening menus on hover.)
    Q_INVOKABLE void putMenuBarAtRest(QQuickItem* menuBar);

signals:
    // The application is about to end (after a cancelled run has stopped).
    void quitting();

private:
    void terminate();
    void exitNow();
    QQuickWindow* loadWindow(const QString& file);
    void updateTrayIcon();
    void receive(QLocalSocket* socket);
    void handOver(const QList<QUrl>& files);
    void commitData(QSessionManager& manager);
    void terminateSignalArrived();

    AppState* m_state;
    AppDelegate m_delegate;
    QQmlApplicationEngine* m_engine;
    QPointer<QQuickWindow> m_main;
    QPointer<QQuickWindow> m_settings;
    QLocalServer* m_server = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_terminating = false;
    bool m_exiting = false;
    // The notification that stands in for a missing tray icon went out for this closing.
    bool m_toldNoTray = false;
    static constexpr int runStopPatience = 5000;
    int m_runStopPatience = runStopPatience;
    // Ends the application once the cancelled run has stopped.
    QMetaObject::Connection m_runStopped;
};

} // namespace quillfen
