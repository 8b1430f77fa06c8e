// Runs one Qt Quick test file against the real application state, with settings in a temporary folder
// and the recording desktop, offscreen.
#include "AppState.h"
#include "TestDesktop.h"
#include "ViewTestSupport.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest/quicktest.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

namespace {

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
        // The shared state the views bind to lives on settings in the temporary home and asks the
        // recording desktop for panels, clipboard and file manager, so no dialog can block a test.
        m_settings = new QSettings(m_home.path() + QStringLiteral("/settings/quillfen.ini"),
                                   QSettings::IniFormat, this);
        quillfen::AppState::prepareShared(m_settings, &m_desktop);
        // Screenshots and contrast checks of a dark desktop theme.
        if (qEnvironmentVariable("QUILLFEN_TEST_PALETTE") == QLatin1String("dark"))
            QGuiApplication::setPalette(darkPalette());
    }

    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->rootContext()->setContextProperty(QStringLiteral("testHome"), m_home.path());
        engine->rootContext()->setContextProperty(
            QStringLiteral("testSupport"), new quillfen::ViewTestSupport(&m_desktop, m_home.path(), engine));
        // Where scenes save their pictures (scripts/screenshots sets it).
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotDir"),
                                                  qEnvironmentVariable("QUILLFEN_SCREENSHOT_DIR"));
        engine->rootContext()->setContextProperty(QStringLiteral("screenshotSuffix"),
                                                  qEnvironmentVariable("QUILLFEN_SCREENSHOT_SUFFIX"));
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
    QSettings* m_settings = nullptr;
    quillfen::TestDesktop m_desktop;
};

} // namespace

QUICK_TEST_MAIN_WITH_SETUP(quillfen_qml, Setup)

#include "main.moc"
