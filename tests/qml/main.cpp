// Runs one Qt Quick test file against the real application state, with settings in a temporary folder
// and the recording desktop, offscreen.
#include "AppState.h"
#include "Keychain.h"
#include "Style.h"
#include "TestDesktop.h"

#include "ViewTestSupport.h"
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

namespace {

// Real files for the tests to set up: folders, project files, the Drive engine's configuration.
class TestFiles : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Creates the folder and its parents; returns its path.
    Q_INVOKABLE QString mkdir(const QString& path) const {
        QDir().mkpath(path);
        return path;
    }
    // Writes UTF-8 text (creating the folders above it); returns the path.
    Q_INVOKABLE QString write(const QString& path, const QString& text) const {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text.toUtf8());
        return path;
    }
    Q_INVOKABLE bool exists(const QString& path) const { return QFileInfo::exists(path); }
    // Removes a file or a whole folder.
    Q_INVOKABLE void remove(const QString& path) const {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    // The stored secret of the keyring; undefined when none or when no keyring answers.
    Q_INVOKABLE QVariant keychainValue(const QString& account) const {
        const std::optional<QString> value = quillfen::Keychain::get(account);
        return value ? QVariant(*value) : QVariant();
    }
    Q_INVOKABLE void setKeychainValue(const QString& value, const QString& account) const {
        quillfen::Keychain::set(value, account);
    }
};

// The recording desktop the shared state uses, for tests to prepare panel answers and read what the
// state asked of the desktop.
class TestDesktopControl : public QObject {
    Q_OBJECT

public:
    explicit TestDesktopControl(quillfen::TestDesktop* desktop, QObject* parent = nullptr)
        : QObject(parent)
        , m_desktop(desktop) {}

    // The next open panel answers with these paths (none: the user cancels).
    Q_INVOKABLE void answerOpenPanel(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        m_desktop->openAnswers.append(urls);
    }
    Q_INVOKABLE QStringList openedUrls() const {
        QStringList urls;
        for (const QUrl& url : m_desktop->openedUrls)
            urls.append(url.toString());
        return urls;
    }
    // Every path shown in the file manager, in order.
    Q_INVOKABLE QStringList revealed() const {
        QStringList paths;
        for (const QStringList& call : m_desktop->revealed)
            paths += call;
        return paths;
    }
    Q_INVOKABLE int openPanelCount() const { return int(m_desktop->openPanels.size()); }
    Q_INVOKABLE QString clipboard() const { return m_desktop->clipboard; }
    // No browser opens an address; no file manager or folder handler shows an item.
    Q_INVOKABLE void setOpenUrlFails(bool fails) { m_desktop->openUrlFails = fails; }
    Q_INVOKABLE void setNoFileManager(bool none) { m_desktop->noFileManager = none; }
    Q_INVOKABLE void setLoginEnabled(bool enabled) { m_desktop->loginEnabled = enabled; }
    // The next login-item change fails with this text (empty: it succeeds again).
    Q_INVOKABLE void setLoginFailure(const QString& text) {
        m_desktop->loginFailure = text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    // Forgets every recorded call and prepared answer.
    Q_INVOKABLE void reset() {
        m_desktop->openAnswers.clear();
        m_desktop->openPanels.clear();
        m_desktop->openedUrls.clear();
        m_desktop->revealed.clear();
        m_desktop->loginFailure.reset();
        m_desktop->openUrlFails = false;
        m_desktop->noFileManager = false;
    }

private:
    quillfen::TestDesktop* m_desktop;
};

// What tests change of the shared state's surroundings: its clock, and the engine's sign-in port.
class TestStateControl : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Moves the state's clock on, so items in the watch folder settle without waiting for real.
    Q_INVOKABLE void advanceClock(double seconds) {
        m_offsetMs += qint64(seconds * 1000);
        const qint64 offset = m_offsetMs;
        quillfen::AppState::shared()->clock = [offset] {
            return QDateTime::currentDateTimeUtc().addMSecs(offset);
        };
    }
    // Holds the local port the engine's sign-in listens on, so a sign-in fails at once (false: frees
    // it). The tests that sign in hold a lock on that port, so nothing else is using it.
    Q_INVOKABLE bool holdSignInPort(bool hold) {
        if (!hold) {
            m_port.close();
            return true;
        }
        return m_port.isListening() || m_port.listen(QHostAddress::LocalHost, 53682);
    }

    // The user's locale changes while the application runs, as the desktop announces it.
    Q_INVOKABLE void changeLocale(const QString& name) {
        QLocale::setDefault(QLocale(name));
        QCoreApplication::postEvent(QCoreApplication::instance(), new QEvent(QEvent::LocaleChange));
    }

    // A local server that takes connections and never answers: an engine remote pointed at it keeps
    // its transfer waiting until it is cancelled. Returns the port.
    Q_INVOKABLE int silentServerPort() {
        if (!m_silent.isListening()) {
            m_silent.listen(QHostAddress::LocalHost, 0);
            connect(&m_silent, &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* socket = m_silent.nextPendingConnection())
                    socket->setParent(this);
            });
        }
        return m_silent.serverPort();
    }

private:
    qint64 m_offsetMs = 0;
    QTcpServer m_port;
    QTcpServer m_silent;
};

// Switches the application between the desktop's light palette and a dark theme's, so one test reads the
// theme's colours in both.
class TestPaletteControl : public QObject {
    Q_OBJECT

public:
    TestPaletteControl(const QPalette& light, const QPalette& dark, QObject* parent = nullptr)
        : QObject(parent)
        , m_light(light)
        , m_dark(dark) {}

    Q_INVOKABLE void use(const QString& name) {
        QGuiApplication::setPalette(name == QLatin1String("dark") ? m_dark : m_light);
    }
    Q_INVOKABLE QString current() const {
        return QGuiApplication::palette() == m_dark ? QStringLiteral("dark") : QStringLiteral("light");
    }

private:
    QPalette m_light;
    QPalette m_dark;
};

class Setup : public QObject {
    Q_OBJECT

public slots:
    void applicationAvailable() {
        // The shared state reads its settings on first use; point every user folder into a fresh
        // temporary home first, so a test never sees or changes the developer's own settings.
        qputenv("HOME", m_home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (m_home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (m_home.path() + "/.local/share").toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Quillfen"));
        QCoreApplication::setApplicationName(QStringLiteral("QuillfenQmlTest"));
        quillfen::useStyle();
        m_lightPalette = QGuiApplication::palette();
        // Screenshots and contrast checks of a dark desktop theme.
        if (qEnvironmentVariable("QUILLFEN_TEST_PALETTE") == QLatin1String("dark"))
            QGuiApplication::setPalette(darkPalette());
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        // The shared state asks the recording desktop, never the real one: no dialog, browser or file
        // manager opens during a test. The state outlives every test, so the desktop does too.
        static quillfen::TestDesktop* desktop = new quillfen::TestDesktop;
        quillfen::AppState::shared()->setDesktop(desktop);
        engine->rootContext()->setContextProperty(QStringLiteral("testDesktop"),
                                                  new TestDesktopControl(desktop, engine));
        engine->rootContext()->setContextProperty(QStringLiteral("testFiles"), new TestFiles(engine));
        engine->rootContext()->setContextProperty(QStringLiteral("testState"), new TestStateControl(engine));
        engine->rootContext()->setContextProperty(
            QStringLiteral("testPalette"), new TestPaletteControl(m_lightPalette, darkPalette(), engine));
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("testHome"), m_home.path());
        // Where scenes save their pictures (scripts/screenshots sets it).
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"),
                                                  qEnvironmentVariable("QUILLFEN_SCREENSHOT_DIR"));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotSuffix"),
                                                  qEnvironmentVariable("QUILLFEN_SCREENSHOT_SUFFIX"));
        // Project folders, media files and the run log for the main window's tests and scenes.
        engine->rootContext()->setContextProperty(QStringLiteral("testSupport"),
                                                  new quillfen::ViewTestSupport(engine));
    }

private:
    // A palette like a dark desktop theme's (the Breeze Dark and Adwaita-dark roles).
    static QPalette darkPalette() {
        QPalette p;
        p.setColor(QPalette::Window, QColor(0x2b, 0x2b, 0x2b));
        p.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
        p.setColor(QPalette::AlternateBase, QColor(0x33, 0x33, 0x33));
        p.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
        p.setColor(QPalette::Mid, QColor(0x55, 0x55, 0x55));
        p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
        p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
        p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x3a, 0x3a));
        p.setColor(QPalette::ToolTipText, QColor(0xee, 0xee, 0xee));
        p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x77, 0x77, 0x77));
        p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x77, 0x77, 0x77));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x77, 0x77, 0x77));
        return p;
    }

    QTemporaryDir m_home;
    QPalette m_lightPalette;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillfen_qml, Setup)

#include "main.moc"
