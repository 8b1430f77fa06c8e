#include "App.h"

#include "AppState.h"
#include "Desktop.h"
#include "Style.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMenu>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace quillfen {

namespace {

App* s_instance = nullptr;
int s_signalPipe[2] = {-1, -1};

void onTerminateSignal(int) {
    const char byte = 1;
    // Only async-signal-safe calls here; the main thread does the rest.
    [[maybe_unused]] const ssize_t written = ::write(s_signalPipe[1], &byte, 1);
}

// A later start's message: its files as a JSON array of URL strings, ended by a line break.
QByteArray encodeFiles(const QList<QUrl>& files) {
    QJsonArray array;
    for (const QUrl& url : files)
        array.append(url.toString(QUrl::FullyEncoded));
    return QJsonDocument(array).toJson(QJsonDocument::Compact) + '\n';
}

const QByteArray acceptedReply = "ok\n";

} // namespace

App::App(AppState* state, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_delegate(state)
    , m_engine(new QQmlApplicationEngine(this)) {
    s_instance = this;
    useStyle();
    m_engine->addImportPath(QStringLiteral("qrc:/"));
    // The quit rule decides about the last window, not Qt.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    connect(qApp, &QGuiApplication::commitDataRequest, this, &App::commitData, Qt::DirectConnection);
    connect(m_state, &AppState::watchEnabledChanged, this, &App::updateTrayIcon);
}

App::~App() {
    if (m_state->openMainWindow)
        m_state->openMainWindow = nullptr;
    delete m_engine;
    m_engine = nullptr;
    if (s_instance == this)
        s_instance = nullptr;
}

App* App::instance() {
    return s_instance;
}

App* App::create(QQmlEngine*, QJSEngine*) {
    if (s_instance)
        QJSEngine::setObjectOwnership(s_instance, QJSEngine::CppOwnership);
    return s_instance;
}

QList<QUrl> App::urlsFromArguments(const QStringList& arguments, const QString& workingFolder) {
    QList<QUrl> urls;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A URL of another kind (a web address, say) names nothing on this computer.
        static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
        if (argument.startsWith(QLatin1String("file:")) || scheme.match(argument).hasMatch()) {
            const QUrl url(argument);
            if (url.isValid() && url.isLocalFile())
                urls.append(url);
            continue;
        }
        urls.append(QUrl::fromLocalFile(QDir::cleanPath(QDir(workingFolder).absoluteFilePath(argument))));
    }
    return urls;
}

QString App::socketPath() {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/quillfen.socket");
}

bool App::handToRunningInstance(const QList<QUrl>& files, const QString& path) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(encodeFiles(files));
    if (!socket.waitForBytesWritten(2000))
        return false;
    // The running instance answers once it has the files; a dying one does not.
    QByteArray reply;
    while (!reply.endsWith('\n') && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    return reply == acceptedReply;
}

QString App::lockPath() {
    return QFileInfo(socketPath()).absolutePath() + QStringLiteral("/quillfen.lock");
}

App::Claim App::claimInstance(const QList<QUrl>& files, const QString& socket, const QString& lock,
                              int patience) {
    Claim claim;
    auto file = std::make_unique<QLockFile>(lock);
    // The lock of an instance that died is taken over at once (its process is gone); a live holder keeps
    // it for as long as it runs, however long that is.
    file->setStaleLockTime(0);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Only one of several starts at the same instant gets the lock; the others hand over to it once
        // it listens. (Listening alone decides nothing: two starts can both find nobody there yet.)
        if (file->tryLock(0)) {
            claim.lock = std::move(file);
            return claim;
        }
        if (handToRunningInstance(files, socket)) {
            claim.handedOver = true;
            return claim;
        }
        // The holder is starting and not listening yet, or ending and no longer listening.
        if (waited.elapsed() > patience)
            return claim;
        QThread::msleep(50);
    }
}

bool App::listen(const QString& path) {
    if (m_server)
        return true;
    // Someone answering there is a running instance; a socket file nobody answers on was left behind by
    // one that did not end cleanly. (Listening itself would replace the file, stealing the name.)
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(500))
        return false;
    QLocalServer::removeServer(path);
    auto* server = new QLocalServer(this);
    // The runtime folder is the user's alone already; the socket says so as well.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning("Quillfen: cannot listen at %s: %s", qPrintable(path), qPrintable(server->errorString()));
        delete server;
        return false;
    }
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection())
            receive(socket);
    });
    return true;
}

void App::receive(QLocalSocket* socket) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Only this user's own starts may hand us files.
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid()) {
        socket->abort();
        return;
    }
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
        *buffer += socket->readAll();
        if (buffer->size() > 1024 * 1024) {
            socket->abort();
            return;
        }
        if (!buffer->endsWith('\n'))
            return;
        const QJsonDocument document = QJsonDocument::fromJson(*buffer);
        if (!document.isArray()) {
            socket->abort();
            return;
        }
        QList<QUrl> files;
        for (const QJsonValue& value : document.array()) {
            const QUrl url(value.toString(), QUrl::StrictMode);
            if (url.isValid() && url.isLocalFile())
                files.append(url);
        }
        socket->write(acceptedReply);
        socket->flush();
        socket->disconnectFromServer();
        handOver(files);
    });
}

void App::handOver(const QList<QUrl>& files) {
    if (files.isEmpty()) {
        m_delegate.applicationShouldHandleReopen(hasVisibleWindows());
        return;
    }
    m_delegate.openFiles(files);
    // The files land in the main window's list; the user should see them arrive.
    openMainWindow();
}

void App::installSignalHandlers() {
    if (s_signalPipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_signalPipe) != 0)
        return;
    m_signalNotifier = new QSocketNotifier(s_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &App::terminateSignalArrived);
    struct sigaction action {};
    action.sa_handler = onTerminateSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

void App::terminateSignalArrived() {
    char byte = 0;
    [[maybe_unused]] const ssize_t read = ::read(s_signalPipe[0], &byte, 1);
    // Nobody is there to answer a question: the run is cancelled and the process ends.
    if (m_state->phase() == AppState::Phase::running)
        m_delegate.cancelRunForQuit();
    terminate();
}

void App::commitData(QSessionManager& manager) {
    if (m_state->phase() != AppState::Phase::running)
        return;
    const AppState::ResultHold hold(m_state);
    if (manager.allowsInteraction()) {
        const bool quit = m_state->desktop()->confirmQuitWhileRunning();
        manager.release();
        if (!quit) {
            manager.cancel();
            return;
        }
    }
    m_delegate.cancelRunForQuit();
}

bool App::launch(const QList<QUrl>& files) {
    openMainWindow();
    if (!m_main)
        return false;
    m_delegate.applicationDidFinishLaunching();
    if (!files.isEmpty())
        m_delegate.openFiles(files);
    return true;
}

QQuickWindow* App::loadWindow(const QString& file) {
    const int before = int(m_engine->rootObjects().size());
    m_engine->load(QUrl(QStringLiteral("qrc:/Quillfen/qml/") + file));
    const QList<QObject*> roots = m_engine->rootObjects();
    if (roots.size() <= before)
        return nullptr;
    auto* window = qobject_cast<QQuickWindow*>(roots.last());
    if (window)
        connect(window, &QWindow::visibleChanged, this, &App::updateTrayIcon, Qt::QueuedConnection);
    return window;
}

void App::openMainWindow() {
    if (!m_main) {
        m_main = loadWindow(QStringLiteral("Main.qml"));
        if (!m_main)
            return;
        // A reopen with no window visible brings this window back.
        m_state->openMainWindow = [this] { openMainWindow(); };
    }
    // The window is back: a later closing tells anew that Quillfen keeps running.
    m_toldNoTray = false;
    m_main->show();
    m_main->raise();
    m_main->requestActivate();
}

void App::openSettingsWindow() {
    if (!m_settings) {
        m_settings = loadWindow(QStringLiteral("SettingsWindow.qml"));
        if (!m_settings)
            return;
    }
    if (!m_settings->isVisible()) {
        QScreen* screen = m_main && m_main->screen() ? m_main->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            m_settings->setPosition(area.center() -
                                    QPoint(m_settings->width() / 2, m_settings->height() / 2));
        }
    }
    m_toldNoTray = false;
    m_settings->show();
    m_settings->raise();
    m_settings->requestActivate();
}

bool App::hasVisibleWindows() const {
    return (m_main && m_main->isVisible()) || (m_settings && m_settings->isVisible());
}

void App::putMenuBarAtRest(QQuickItem* menuBar) {
    if (!menuBar)
        return;
    bool lit = false;
    for (QQuickItem* title : menuBar->findChildren<QQuickItem*>()) {
        if (!title->inherits("QQuickMenuBarItem"))
            continue;
        // The pointer moved on to another title and opened its menu: the bar is in use.
        const auto* menu = title->property("menu").value<QObject*>();
        if (menu && menu->property("visible").toBool())
            return;
        lit = lit || title->property("highlighted").toBool();
    }
    if (!lit)
        return;
    // The bar's own keys are the only way back to rest it offers: Up leaves the open-on-hover mode,
    // Escape puts out the title and gives the focus back.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QCoreApplication::sendEvent(menuBar, &up);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(menuBar, &escape);
}

void App::quit() {
    if (m_delegate.applicationShouldTerminate())
        terminate();
}

bool App::windowMayClose(QObject* object) {
    if (m_terminating)
        return true;
    auto* window = qobject_cast<QQuickWindow*>(object);
    const bool othersVisible = (m_main && m_main != window && m_main->isVisible()) ||
                               (m_settings && m_settings != window && m_settings->isVisible());
    if (othersVisible)
        return true;
    if (!m_delegate.applicationShouldTerminateAfterLastWindowClosed())
        return true;
    // The last window closing quits, so it passes the quit rule first; "Keep Running" keeps the window,
    // or the application would go on with no way back to it.
    if (!m_delegate.applicationShouldTerminate())
        return false;
    QTimer::singleShot(0, this, &App::terminate);
    return true;
}

void App::terminate() {
    if (m_terminating)
        return;
    m_terminating = true;
    // Later starts wait for the next instance instead of handing their files to one that is ending.
    if (m_server)
        m_server->close();
    // A sign-in waiting for the browser would leave the engine holding its local port.
    if (m_state->signingIn())
        m_state->cancelSignIn();
    m_state->prepareToEnd();
    if (m_state->phase() != AppState::Phase::running) {
        exitNow();
        return;
    }
    // Every road here cancelled the run already. It stops at its next check (between two chunks of a
    // copy; an engine within a tenth of a second), removes its half-copied file and finishes, which writes
    // the combined report with the project as cancelled. It gets a few seconds for that, while the event
    // loop goes on serving the windows and the run's results.
    if (!m_state->cancelFlag()->isCancelled())
        m_delegate.cancelRunForQuit();
    qInfo("Quillfen: waiting for the cancelled run to stop");
    m_runStopped = connect(m_state, &AppState::phaseChanged, this, [this] {
        if (m_state->phase() != AppState::Phase::running) {
            qInfo("Quillfen: the run stopped; ending");
            exitNow();
        }
    });
    // A run inside work that never looks at its flag (a read hanging on a network volume that stopped
    // answering, a long parse or flush) is not waited for longer: the state ends it from what it knows,
    // so the combined report is still written, with every project the run did not finish as cancelled.
    QTimer::singleShot(m_runStopPatience, this, [this] {
        if (m_exiting)
            return;
        qWarning("Quillfen: the run did not stop within %s s; ending with its unfinished projects "
                 "reported as cancelled",
                 qPrintable(QString::number(m_runStopPatience / 1000.0)));
        disconnect(m_runStopped);
        m_state->abandonRun();
        exitNow();
    });
}

void App::exitNow() {
    if (m_exiting)
        return;
    m_exiting = true;
    emit quitting();
    QCoreApplication::exit(0);
}

void App::updateTrayIcon() {
    const bool wanted = m_state->watchEnabled() && !hasVisibleWindows() && !m_terminating;
    if (!wanted) {
        if (m_tray)
            m_tray->hide();
        m_toldNoTray = false;
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray (stock GNOME) nothing would show that Quillfen still runs: say so once per
        // closing, and how to come back or end it.
        if (!m_toldNoTray && m_main) {
            m_toldNoTray = true;
            m_state->desktop()->notify(
                QStringLiteral("Quillfen keeps watching the folder"),
                QStringLiteral("Projects dropped into ") +
                    AppState::abbreviatingWithTilde(m_state->watchPath()) +
                    QStringLiteral(" are archived while Quillfen runs. Start Quillfen again to open its "
                                   "window; quit it there with File > Quit."));
        }
        return;
    }
    if (!m_tray) {
        m_tray = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        m_tray->setToolTip(QStringLiteral("Quillfen is watching the folder"));
        auto* menu = new QMenu();
        connect(m_tray, &QObject::destroyed, menu, &QObject::deleteLater);
        menu->addAction(QStringLiteral("Open Quillfen"), this, &App::openMainWindow);
        menu->addSeparator();
        menu->addAction(QStringLiteral("Quit"), this, &App::quit);
        m_tray->setContextMenu(menu);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                openMainWindow();
        });
    }
    m_tray->show();
}

} // namespace quillfen
