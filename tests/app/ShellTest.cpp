// The application shell in this process, offscreen: the real windows from the QML module, the menu
// commands, the quit rule on each road out, the real quit alert, the single-instance socket and SIGTERM.
#include "../state/ShellTestHome.h"
#include "App.h"
#include "AppState.h"
#include "Desktop.h"
#include "TestDesktop.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLocalServer>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

using namespace quillfen;
using quillfen::test::logLines;

namespace {

QByteArray projectXml(const QString& media = {}) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n";
    if (!media.isEmpty())
        out += "<Media ObjectUID=\"m1\" ClassID=\"7a5c103e\" Version=\"27\">\n<ActualMediaFilePath>" +
               media.toUtf8() + "</ActualMediaFilePath>\n</Media>\n";
    return out + "</PremiereData>\n";
}

// A named pipe nobody writes to. Whatever opens it for reading waits there, as a read waits on a network
// volume that stopped answering, and no cancel reaches it. release() lets every such reader go on (it
// reads an empty file) and takes the pipe away, so that no thread is left waiting; so does the end of
// the object.
class StuckPipe {
public:
    explicit StuckPipe(const QString& path)
        : m_path(QFile::encodeName(path))
        , m_made(::mkfifo(m_path.constData(), 0600) == 0) {}
    ~StuckPipe() { release(); }
    StuckPipe(const StuckPipe&) = delete;
    StuckPipe& operator=(const StuckPipe&) = delete;

    bool made() const { return m_made; }
    void release() {
        if (!m_made)
            return;
        m_made = false;
        // Opened for reading and writing it waits for nobody, and is the writer the waiting readers wait
        // for; once it is closed they read the end of the file. Unlinked before that, nobody opens it anew.
        const int fd = ::open(m_path.constData(), O_RDWR | O_CLOEXEC);
        ::unlink(m_path.constData());
        if (fd >= 0)
            ::close(fd);
    }

private:
    QByteArray m_path;
    bool m_made = false;
};

// How each project ended in a combined report, by the project's name.
QMap<QString, QString> statusesIn(const QString& report) {
    QMap<QString, QString> statuses;
    const QStringList lines = report.split('\n');
    static const QRegularExpression underline(QStringLiteral("^-{8,}$"));
    for (qsizetype i = 0; i + 2 < lines.size(); ++i) {
        if (underline.match(lines[i + 1]).hasMatch() && lines[i + 2].startsWith("Status: "))
            statuses.insert(lines[i], lines[i + 2].mid(8));
    }
    return statuses;
}

// The texts of the combined reports in a folder.
QStringList combinedReports(const QString& folder) {
    QStringList texts;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("Quillfen report *.txt")}, QDir::Files))
        texts.append(QString::fromUtf8(test::readAll(folder + "/" + name)));
    return texts;
}

const QString stuckLine =
    QStringLiteral("The run did not stop in time; its unfinished projects are listed as cancelled");

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<QSettings>(env.tree.at("settings.ini"), QSettings::IniFormat);
        state = std::make_unique<AppState>(settings.get(), &desktop);
        state->clock = [this] { return now; };
        app = std::make_unique<App>(state.get());
        quitting = std::make_unique<QSignalSpy>(app.get(), &App::quitting);
        QObject::connect(app.get(), &App::quitting, [this] { phaseAtQuitting.append(state->phase()); });
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return !state->looking() && state->phase() != AppState::Phase::running; }, 30000));
        quitting.reset();
        app.reset();
        state.reset();
    }

    // The watch folder turned on, holding one item, "Shoot", whose project uses `clip`; its first look done.
    void watchAShoot() {
        watch = env.tree.mkdir("watch");
        clip = env.tree.write("footage/a.mov", QByteArray(64 * 1024, 'f'));
        env.tree.write("watch/Shoot/Shoot.prproj", projectXml(clip));
        state->setWatchPath(watch);
        state->setWatchEnabled(true);
        ASSERT_TRUE(QTest::qWaitFor([this] { return !state->looking(); }, 10000));
    }

    // A watch item that stays in its upload step: the engine uploads into a local folder at 2 kB/s, so the
    // run is really going (and quiet) while the test quits.
    void startASlowWatchRun() {
        const QString engine = test::realEngine();
        if (engine.isEmpty())
            GTEST_SKIP() << "rclone is not installed";
        env.set("RCLONE_BWLIMIT", QStringLiteral("2k"));
        const QString drive = env.tree.mkdir("drive");
        const QString config = env.tree.write(
            "engine.conf", "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() + "\n# refresh_token\n");
        QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        state->setEngine(std::make_shared<DriveEngine>(engine, config));
        state->refreshDrive();
        state->setUploadToDrive(true);
        state->setDriveFolder(DriveFolder{"FolderID", "Archives"});

        ASSERT_NO_FATAL_FAILURE(watchAShoot());
        now = now.addSecs(60);
        state->lookAtWatchFolder();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return state->progress() && state->progress()->step == RunProgress::Step::uploading; },
            20000))
            << "the run did not reach its upload";
        QTest::qWait(300);
    }

    // The phase the state was in each time the application announced its end.
    QList<AppState::Phase> phasesAtQuitting() {
        QList<AppState::Phase> phases;
        for (qsizetype i = 0; i < quitting->size(); ++i)
            phases.append(phaseAtQuitting.value(i, AppState::Phase::idle));
        return phases;
    }

    // The combined report the watch run left in its output folder, and no half-copied file anywhere there.
    void expectACancelledCombinedReport() {
        const QString output = state->watchOutput().toLocalFile();
        const QStringList reports =
            QDir(output).entryList({QStringLiteral("Quillfen report *.txt")}, QDir::Files);
        ASSERT_EQ(reports.size(), 1) << output.toStdString();
        const QString text = QString::fromUtf8(test::readAll(output + "/" + reports.first()));
        EXPECT_TRUE(text.contains("Shoot") && text.contains("Cancelled")) << text.toStdString();
        QDirIterator files(output, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            EXPECT_FALSE(file.endsWith(".partial")) << file.toStdString();
        }
    }

    // Lets the stuck task go on and waits until it has ended with `lastLine` and its last steps have
    // reached the state.
    void releaseAndWaitForTheTask(StuckPipe& pipe, const QString& lastLine) {
        pipe.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return logLines(*state->log()).contains(lastLine); }, 20000))
            << "the task did not end once the pipe gave way";
        QTest::qWait(200);
    }

    template <typename T> T* find(QObject* root, const char* name) const {
        return root ? root->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    test::TemporaryHome env;
    std::unique_ptr<QSettings> settings;
    TestDesktop desktop;
    std::unique_ptr<AppState> state;
    std::unique_ptr<App> app;
    std::unique_ptr<QSignalSpy> quitting;
    QList<AppState::Phase> phaseAtQuitting;
    QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);
    // The watch folder and the clip its item's project uses, once watchAShoot() made them.
    QString watch;
    QString clip;
};

TEST_F(Shell, TheMainWindowCarriesTheMenuCommands) {
    ASSERT_TRUE(app->launch({}));
    QQuickWindow* main = app->mainWindow();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->title(), "Quillfen");
    EXPECT_EQ(main->size(), QSize(780, 700));
    EXPECT_NE(find<QQuickItem>(main, "mainView"), nullptr) << "the window hosts the main view";

    struct Command {
        const char* action;
        QString text;
        QVariant shortcut;
    };
    const QList<Command> commands = {
        {"chooseFolderAction", "Choose Folder...", QStringLiteral("Ctrl+O")},
        {"settingsAction", "Settings...", QStringLiteral("Ctrl+,")},
        {"copyLogAction", "Copy Log", QVariant()},
        {"quitAction", "Quit", QStringLiteral("Ctrl+Q")},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.action);
        QObject* action = find<QObject>(main, command.action);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->property("text").toString(), command.text);
        if (command.shortcut.isValid())
            EXPECT_EQ(action->property("shortcut"), command.shortcut);
        else
            EXPECT_TRUE(action->property("shortcut").toString().isEmpty());
    }
    // Each menu item shows its command and, at its end, the shortcut.
    const QList<std::pair<const char*, QString>> items = {{"chooseFolderItem", "Ctrl+O"},
                                                          {"settingsItem", "Ctrl+,"},
                                                          {"quitItem", "Ctrl+Q"},
                                                          {"copyLogItem", ""}};
    for (const auto& [name, shortcut] : items) {
        QObject* item = find<QObject>(main, name);
        ASSERT_NE(item, nullptr) << name;
        auto* shortcutText = find<QObject>(item, "shortcutText");
        ASSERT_NE(shortcutText, nullptr) << name;
        EXPECT_EQ(shortcutText->property("text").toString(), shortcut) << name;
    }

    // The commands reach the state and the windows.
    QMetaObject::invokeMethod(find<QObject>(main, "chooseFolderAction"), "trigger");
    EXPECT_EQ(desktop.openPanels.size(), 1) << "Choose Folder... opens the open panel";
    QMetaObject::invokeMethod(find<QObject>(main, "copyLogAction"), "trigger");
    EXPECT_TRUE(desktop.clipboard.startsWith("Quillfen log\n")) << desktop.clipboard.toStdString();
    QMetaObject::invokeMethod(find<QObject>(main, "settingsAction"), "trigger");
    ASSERT_NE(app->settingsWindow(), nullptr);
    EXPECT_TRUE(app->settingsWindow()->isVisible());
    QMetaObject::invokeMethod(find<QObject>(main, "quitAction"), "trigger");
    EXPECT_EQ(quitting->size(), 1) << "idle: Quit ends at once";
    EXPECT_EQ(desktop.quitQuestions, 0);
}

TEST_F(Shell, EachWindowIsOpenedOnceAndRaisedAfterwards) {
    ASSERT_TRUE(app->launch({}));
    QQuickWindow* main = app->mainWindow();
    const qsizetype roots = app->engine()->rootObjects().size();
    app->openMainWindow();
    EXPECT_EQ(app->mainWindow(), main);

    app->openSettingsWindow();
    QQuickWindow* settingsWindow = app->settingsWindow();
    ASSERT_NE(settingsWindow, nullptr);
    EXPECT_EQ(settingsWindow->title(), "Settings");
    auto* view = find<QQuickItem>(settingsWindow, "settingsView");
    ASSERT_NE(view, nullptr);
    const QSize content(qRound(view->implicitWidth()), qRound(view->implicitHeight()));
    EXPECT_EQ(settingsWindow->size(), content) << "sized to its content";
    EXPECT_EQ(settingsWindow->minimumSize(), content);
    EXPECT_EQ(settingsWindow->maximumSize(), content);
    const QPoint centre = settingsWindow->screen()->availableGeometry().center();
    EXPECT_LE((settingsWindow->geometry().center() - centre).manhattanLength(), 2) << "centred";

    app->openSettingsWindow();
    EXPECT_EQ(app->settingsWindow(), settingsWindow);
    EXPECT_EQ(app->engine()->rootObjects().size(), roots + 1) << "one settings window, made once";
}

// The settings window is made once and only hidden when closed; each opening must still start as a new
// view: nothing left in the secret field and the client group folded.
TEST_F(Shell, TheReopenedSettingsWindowForgetsTheTypedSecret) {
    ASSERT_TRUE(app->launch({}));
    app->openSettingsWindow();
    QQuickWindow* window = app->settingsWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    auto* view = find<QQuickItem>(window, "settingsView");
    auto* disclosure = find<QQuickItem>(window, "clientIDDisclosure");
    ASSERT_TRUE(view && disclosure);

    const auto type = [window](const QString& text) {
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    };
    const auto clickItem = [window](QQuickItem* item) {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    };
    clickItem(disclosure);
    ASSERT_TRUE(view->property("showAdvanced").toBool());
    auto* secretField = find<QQuickItem>(window, "clientSecretField");
    ASSERT_NE(secretField, nullptr);
    ASSERT_TRUE(
        QTest::qWaitFor([secretField] { return secretField->isVisible() && secretField->width() > 0; }));
    QTest::qWait(50);
    clickItem(secretField);
    type(QStringLiteral("typed, never saved"));
    ASSERT_EQ(secretField->property("text").toString(), "typed, never saved");

    // Closed the way the window manager closes it, then opened again from the menu.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([window] { return !window->isVisible(); }, 2000));
    QMetaObject::invokeMethod(find<QObject>(app->mainWindow(), "settingsAction"), "trigger");
    ASSERT_EQ(app->settingsWindow(), window) << "the same window, shown again";
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(secretField->property("text").toString(), "");
    EXPECT_EQ(view->property("secret").toString(), "");
    EXPECT_FALSE(view->property("showAdvanced").toBool());
    auto* group = find<QQuickItem>(window, "clientIDGroup");
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->isVisible()) << "the client group is folded again";

    // Opened once more, the field takes typing as before.
    clickItem(disclosure);
    ASSERT_TRUE(
        QTest::qWaitFor([secretField] { return secretField->isVisible() && secretField->width() > 0; }));
    QTest::qWait(50);
    clickItem(secretField);
    type(QStringLiteral("again"));
    EXPECT_EQ(view->property("secret").toString(), "again");
}

// At its smallest the main window still gives the content under its menu bar and toolbar 680 x 600.
TEST_F(Shell, TheMainWindowKeepsItsContentAtLeast680By600) {
    ASSERT_TRUE(app->launch({}));
    QQuickWindow* main = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    main->resize(main->minimumSize());
    auto* view = find<QQuickItem>(main, "mainView");
    auto* toolbar = find<QQuickItem>(main, "mainToolbar");
    ASSERT_TRUE(view && toolbar);
    ASSERT_TRUE(QTest::qWaitFor([&] { return main->size() == main->minimumSize(); }, 2000));
    QTest::qWait(20);
    const QPointF stackTop = toolbar->mapToScene(QPointF(0, toolbar->height()));
    const QPointF viewBottom = view->mapToScene(QPointF(view->width(), view->height()));
    EXPECT_EQ(qRound(viewBottom.x() - stackTop.x()), 680);
    EXPECT_EQ(qRound(viewBottom.y() - stackTop.y()), 600) << "toolbar " << toolbar->height();
}

// A menu closed with Escape leaves no title of the menu bar highlighted, and the bar is at rest: moving
// over the other titles opens nothing.
TEST_F(Shell, EscapeClosesAMenuAndLeavesTheMenuBarAtRest) {
    // The offscreen platform has no pointer to hover with; a desktop's has, and the title under it is
    // what stayed lit.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    ASSERT_TRUE(app->launch({}));
    QQuickWindow* main = app->mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main));
    auto* bar = find<QQuickItem>(main, "menuBar");
    ASSERT_NE(bar, nullptr);
    QList<QQuickItem*> titles;
    for (QQuickItem* child : bar->findChildren<QQuickItem*>()) {
        if (child->inherits("QQuickMenuBarItem"))
            titles.append(child);
    }
    ASSERT_EQ(titles.size(), 2);
    auto* fileMenu = find<QObject>(main, "fileMenu");
    auto* helpMenu = find<QObject>(main, "helpMenu");
    ASSERT_TRUE(fileMenu && helpMenu);
    const auto centreOf = [](QQuickItem* item) {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    };

    QTest::mouseMove(main, centreOf(titles[0]));
    QTest::mouseClick(main, Qt::LeftButton, Qt::NoModifier, centreOf(titles[0]));
    ASSERT_TRUE(QTest::qWaitFor([fileMenu] { return fileMenu->property("opened").toBool(); }, 2000));
    QTest::keyClick(main, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([fileMenu] { return !fileMenu->property("visible").toBool(); }, 2000));
    QTest::qWait(50);
    EXPECT_FALSE(titles[0]->property("highlighted").toBool()) << "the File title is highlighted after Escape";

    // Away from the bar and back over the next title: nothing opens on its own.
    QTest::mouseMove(main, QPoint(main->width() / 2, main->height() / 2));
    QTest::mouseMove(main, centreOf(titles[1]));
    QTest::qWait(100);
    EXPECT_FALSE(helpMenu->property("visible").toBool()) << "hovering a title after Escape opened its menu";
    EXPECT_FALSE(titles[0]->property("highlighted").toBool());
}

TEST_F(Shell, AReopenWithNoWindowVisibleBringsTheMainWindowBack) {
    // Before the main window ever appeared there is nothing to bring back.
    EXPECT_TRUE(app->delegate().applicationShouldHandleReopen(false));
    EXPECT_EQ(app->mainWindow(), nullptr);

    ASSERT_TRUE(app->launch({}));
    ASSERT_TRUE(state->openMainWindow) << "the shell stored the action";
    app->mainWindow()->hide();
    EXPECT_TRUE(app->delegate().applicationShouldHandleReopen(false));
    EXPECT_TRUE(app->mainWindow()->isVisible());

    // With a window visible, a reopen changes nothing.
    app->openSettingsWindow();
    app->mainWindow()->hide();
    EXPECT_TRUE(app->delegate().applicationShouldHandleReopen(true));
    EXPECT_FALSE(app->mainWindow()->isVisible());
}

TEST_F(Shell, ClosingTheLastWindowQuitsUnlessTheWatchFolderIsOn) {
    ASSERT_TRUE(app->launch({}));
    app->openSettingsWindow();
    app->mainWindow()->close();
    QTest::qWait(20);
    EXPECT_FALSE(app->mainWindow()->isVisible());
    EXPECT_EQ(quitting->size(), 0) << "the settings window is still open";
    app->settingsWindow()->close();
    EXPECT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 2000))
        << "watch off: the last window quits";

    // With the watch folder on the application stays without windows.
    auto other = std::make_unique<AppState>(settings.get(), &desktop);
    other->setWatchPath(env.tree.mkdir("watched"));
    other->setWatchEnabled(true);
    app.reset();
    App watching(other.get());
    QSignalSpy watchingQuits(&watching, &App::quitting);
    ASSERT_TRUE(watching.launch({}));
    watching.mainWindow()->close();
    QTest::qWait(50);
    EXPECT_FALSE(watching.mainWindow()->isVisible());
    EXPECT_EQ(watchingQuits.size(), 0);
    EXPECT_TRUE(watching.delegate().applicationShouldHandleReopen(watching.hasVisibleWindows()));
    EXPECT_TRUE(watching.mainWindow()->isVisible()) << "a later start brings it back";
    other->setWatchEnabled(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !other->looking(); }, 5000));
    app = std::make_unique<App>(state.get());
}

TEST_F(Shell, EveryRoadOutPassesTheQuitRuleDuringARun) {
    ASSERT_TRUE(app->launch({}));
    startASlowWatchRun();
    if (HasFatalFailure() || IsSkipped())
        return;

    // The Quit command: "Keep Running" changes nothing.
    desktop.quitAnswer = false;
    app->quit();
    EXPECT_EQ(desktop.quitQuestions, 1);
    EXPECT_EQ(quitting->size(), 0);
    EXPECT_FALSE(state->cancelFlag()->isCancelled());
    EXPECT_NE(logLines(*state->log()).last(), "Cancel pressed");

    // Closing the last window: "Keep Running" keeps the window.
    state->setWatchEnabled(false);
    ASSERT_EQ(state->phase(), AppState::Phase::running) << "the current item goes on";
    app->mainWindow()->close();
    EXPECT_EQ(desktop.quitQuestions, 2);
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_EQ(quitting->size(), 0);

    // "Quit": the run's flag is set, "Cancel pressed" is the last line, and the application ends.
    desktop.quitAnswer = true;
    const std::shared_ptr<CancelFlag> flag = state->cancelFlag();
    app->mainWindow()->close();
    EXPECT_EQ(desktop.quitQuestions, 3);
    EXPECT_TRUE(flag->isCancelled());
    EXPECT_EQ(logLines(*state->log()).last(), "Cancel pressed");
    // The application ends once the cancelled run has stopped and written its combined report.
    EXPECT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 6000));
    EXPECT_EQ(phasesAtQuitting(), QList<AppState::Phase>{AppState::Phase::finished});
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().status, ProjectReport::Status::cancelled);
    expectACancelledCombinedReport();
}

TEST_F(Shell, SigtermCancelsTheRunAndEnds) {
    app->installSignalHandlers();
    ASSERT_TRUE(app->launch({}));
    startASlowWatchRun();
    if (HasFatalFailure() || IsSkipped())
        return;
    const std::shared_ptr<CancelFlag> flag = state->cancelFlag();
    ::raise(SIGTERM);
    // The cancel reaches the engine: the upload stops long before its half minute is up, and the
    // application ends after it.
    EXPECT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 6000));
    EXPECT_TRUE(flag->isCancelled());
    EXPECT_EQ(desktop.quitQuestions, 0) << "nobody is asked";
    EXPECT_TRUE(logLines(*state->log()).contains("Cancel pressed"));
    EXPECT_EQ(phasesAtQuitting(), QList<AppState::Phase>{AppState::Phase::finished});
    expectACancelledCombinedReport();
}

// The second project's title template is a pipe: the font scan waits on it and the run cannot stop. The
// quit still leaves the combined report, with the first project as it ended and the second cancelled, and
// what the task posts once it comes free changes nothing.
TEST_F(Shell, AQuitWhileTheRunIsStuckStillWritesItsCombinedReport) {
    app->setRunStopPatience(300);
    ASSERT_TRUE(app->launch({}));
    const QString clip = env.tree.write("footage/a.mov", QByteArray(64 * 1024, 'f'));
    StuckPipe title(env.tree.at("footage/Title.mogrt"));
    ASSERT_TRUE(title.made());
    env.tree.write("Shoot/A.prproj", projectXml(clip));
    env.tree.write("Shoot/B.prproj", projectXml(env.tree.at("footage/Title.mogrt")));
    state->addSources({QUrl::fromLocalFile(env.tree.at("Shoot"))});
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return state->projects().size() == 2 && state->projects().last().summary && !state->scanning();
        },
        10000));
    state->start();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] {
            return state->reports().size() == 1 && state->progress() && state->progress()->index == 1 &&
                   state->progress()->step == RunProgress::Step::copying;
        },
        20000))
        << "the second project did not start";

    desktop.quitAnswer = true;
    app->quit();
    ASSERT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 10000));
    EXPECT_EQ(phasesAtQuitting(), QList<AppState::Phase>{AppState::Phase::finished});
    EXPECT_TRUE(logLines(*state->log()).contains(stuckLine)) << "the run was not stuck";
    const QString output = env.tree.at("Shoot Archive");
    const QStringList reports = combinedReports(output);
    ASSERT_EQ(reports.size(), 1) << output.toStdString();
    const QMap<QString, QString> expected{{"A", "Done"}, {"B", "Cancelled"}};
    EXPECT_EQ(statusesIn(reports.first()), expected) << reports.first().toStdString();
    EXPECT_TRUE(state->reportSaved());

    releaseAndWaitForTheTask(title, "Run finished");
    EXPECT_EQ(combinedReports(output).size(), 1) << "a second report";
    EXPECT_EQ(state->phase(), AppState::Phase::finished);
    ASSERT_EQ(state->reports().size(), 2);
    EXPECT_EQ(state->reports().last().status, ProjectReport::Status::cancelled);
}

// Stuck before it has made its jobs (the engine's listing of the Drive folder hangs and does not heed the
// stop), the run lists every selected project as cancelled, each in the report of its own output folder.
TEST_F(Shell, AQuitBeforeTheStuckRunMadeItsJobsListsEverySelectedProject) {
    app->setRunStopPatience(300);
    ASSERT_TRUE(app->launch({}));
    env.tree.mkdir("engine");
    StuckPipe connection(env.tree.at("engine/connection"));
    ASSERT_TRUE(connection.made());
    const QString engine =
        env.tree.write("engine/rclone", "#!/bin/sh\n"
                                        "trap '' TERM\n"
                                        "if [ \"$1\" = lsjson ]; then\n"
                                        "    touch \"$(dirname \"$0\")/listing\"\n"
                                        "    read -r line < \"$(dirname \"$0\")/connection\"\n"
                                        "fi\n");
    ASSERT_EQ(::chmod(QFile::encodeName(engine).constData(), 0755), 0);
    const QString config = env.tree.write("engine.conf", "[quillfen]\ntype = drive\n# refresh_token\n");
    state->setEngine(std::make_shared<DriveEngine>(engine, config));
    state->refreshDrive();
    state->setUploadToDrive(true);
    state->setDriveFolder(DriveFolder{"FolderID", "Archives"});
    const QString clip = env.tree.write("footage/a.mov", QByteArray(1024, 'f'));
    env.tree.write("Day1/Edit.prproj", projectXml(clip));
    env.tree.write("Day2/Cut.prproj", projectXml(clip));
    state->addSources({QUrl::fromLocalFile(env.tree.at("Day1")), QUrl::fromLocalFile(env.tree.at("Day2"))});
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return state->projects().size() == 2 && !state->scanning(); }, 10000));
    ASSERT_TRUE(state->canStart());
    state->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(env.tree.at("engine/listing")); }, 10000));

    desktop.quitAnswer = true;
    app->quit();
    ASSERT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 10000));
    EXPECT_EQ(phasesAtQuitting(), QList<AppState::Phase>{AppState::Phase::finished});
    EXPECT_TRUE(logLines(*state->log()).contains(stuckLine)) << "the run was not stuck";
    const QList<std::pair<QString, QString>> outputs = {{"Day1 Archive", "Edit"}, {"Day2 Archive", "Cut"}};
    for (const auto& [folder, project] : outputs) {
        SCOPED_TRACE(folder.toStdString());
        const QStringList reports = combinedReports(env.tree.at(folder));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(statusesIn(reports.first()), (QMap<QString, QString>{{project, "Cancelled"}}));
    }

    releaseAndWaitForTheTask(connection, "Run finished");
    for (const auto& [folder, project] : outputs)
        EXPECT_EQ(combinedReports(env.tree.at(folder)).size(), 1)
            << "a second report in " << folder.toStdString();
    EXPECT_EQ(state->reports().size(), 2);
}

// A watched item stuck the same way: SIGTERM ends the application, and the item is listed as cancelled in
// the watch output's combined report and stays in the watch folder.
TEST_F(Shell, SigtermWhileAWatchedItemIsStuckListsTheItemAsCancelled) {
    app->setRunStopPatience(300);
    app->installSignalHandlers();
    ASSERT_TRUE(app->launch({}));
    watch = env.tree.mkdir("watch");
    env.tree.mkdir("footage");
    StuckPipe title(env.tree.at("footage/Title.mogrt"));
    ASSERT_TRUE(title.made());
    env.tree.write("watch/Shoot/Shoot.prproj", projectXml(env.tree.at("footage/Title.mogrt")));
    state->setWatchPath(watch);
    state->setWatchEnabled(true);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->looking(); }, 10000));
    now = now.addSecs(60);
    state->lookAtWatchFolder();
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return state->progress() && state->progress()->step == RunProgress::Step::copying; }, 20000))
        << "the item's project did not start";

    ::raise(SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([this] { return quitting->size() == 1; }, 10000));
    EXPECT_EQ(phasesAtQuitting(), QList<AppState::Phase>{AppState::Phase::finished});
    EXPECT_TRUE(logLines(*state->log()).contains(stuckLine)) << "the run was not stuck";
    expectACancelledCombinedReport();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().projectPath, watch + "/Shoot");
    EXPECT_FALSE(state->watchCurrent());

    releaseAndWaitForTheTask(title, "Watch folder: Shoot cancelled, left in place");
    expectACancelledCombinedReport();
    EXPECT_EQ(state->reports().size(), 1);
    EXPECT_TRUE(QFileInfo::exists(watch + "/Shoot/Shoot.prproj")) << "the item stays in the watch folder";
}

TEST_F(Shell, TheQuitQuestionHoldsTheRunsResultsAndTheWatchFolder) {
    ASSERT_TRUE(app->launch({}));
    ASSERT_NO_FATAL_FAILURE(watchAShoot());
    auto* timer = state->findChild<QTimer*>("watchTimer");
    ASSERT_NE(timer, nullptr);
    timer->setInterval(50);

    // The user takes time to answer while the item's run ends in the background and a new item arrives.
    bool heldThrough = false;
    desktop.whileAsking = [&] {
        const bool moved = QTest::qWaitFor([&] { return QFileInfo::exists(watch + "/Done/Shoot"); }, 10000);
        env.tree.write("watch/Second/Second.prproj", projectXml(clip));
        QTest::qWait(500);
        heldThrough = moved && state->phase() == AppState::Phase::running && state->reports().isEmpty() &&
                      state->watchSettling().isEmpty();
        EXPECT_TRUE(moved) << "the run did not end in the background";
        EXPECT_EQ(state->phase(), AppState::Phase::running) << "the run finished under the question";
        EXPECT_TRUE(state->reports().isEmpty());
        EXPECT_TRUE(state->watchSettling().isEmpty()) << "the watch folder was looked at under the question";
    };
    desktop.quitAnswer = false;
    bool asked = false;
    QObject::connect(
        state.get(), &AppState::phaseChanged, app.get(),
        [&] {
            if (state->phase() == AppState::Phase::running && !asked) {
                asked = true;
                app->quit();
            }
        },
        Qt::QueuedConnection);
    now = now.addSecs(60);
    state->lookAtWatchFolder();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked; }, 10000));
    EXPECT_TRUE(heldThrough);
    EXPECT_EQ(quitting->size(), 0) << "Keep Running";

    // Answered, the held results land and the folder is looked at again.
    EXPECT_EQ(state->phase(), AppState::Phase::finished);
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return state->watchSettling().size() == 1 && state->watchSettling().first().name() == "Second";
        },
        5000));
    state->setWatchEnabled(false);
}

TEST_F(Shell, TheSettingsWindowAnswersTheApplicationsShortcuts) {
    ASSERT_TRUE(app->launch({}));
    app->openSettingsWindow();
    QQuickWindow* settingsWindow = app->settingsWindow();
    ASSERT_NE(settingsWindow, nullptr);
    const auto focusSettings = [&] {
        app->openSettingsWindow();
        return QTest::qWaitForWindowActive(settingsWindow) &&
               QGuiApplication::focusWindow() == settingsWindow;
    };
    ASSERT_TRUE(focusSettings());
    QTest::keyClick(settingsWindow, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(desktop.openPanels.size(), 1) << "Ctrl+O chooses a folder";

    // Escape and Ctrl+W close it; the main window stays.
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
        ASSERT_TRUE(focusSettings());
        QTest::keyClick(settingsWindow, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !settingsWindow->isVisible(); }, 2000)) << key;
        EXPECT_TRUE(app->mainWindow()->isVisible());
    }
    EXPECT_EQ(quitting->size(), 0);

    ASSERT_TRUE(focusSettings());
    QTest::keyClick(settingsWindow, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return quitting->size() == 1; }, 2000)) << "Ctrl+Q quits";
}

TEST_F(Shell, WithoutATrayClosingTheWindowNotifiesOnceAndSoDoesAFinishedWatchRun) {
    if (QSystemTrayIcon::isSystemTrayAvailable())
        GTEST_SKIP() << "this desktop has a tray";
    const QString watch = env.tree.mkdir("Desktop/To archive");
    state->setWatchPath(watch);
    state->setWatchEnabled(true);
    ASSERT_TRUE(app->launch({}));
    EXPECT_TRUE(desktop.notifications.isEmpty()) << "nothing to say while the window is open";

    for (int closing = 1; closing <= 2; ++closing) {
        app->mainWindow()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.notifications.size() == closing; }, 2000))
            << desktop.notifications.size() << " notifications after closing " << closing;
        QTest::qWait(100);
        EXPECT_EQ(desktop.notifications.size(), closing) << "one notification for each closing";
        EXPECT_EQ(quitting->size(), 0);
        const QStringList notification = desktop.notifications.last();
        EXPECT_EQ(notification.first(), "Quillfen keeps watching the folder");
        EXPECT_EQ(notification.last(),
                  "Projects dropped into " + watch +
                      " are archived while Quillfen runs. "
                      "Start Quillfen again to open its window; quit it there with File > Quit.");
        app->delegate().applicationShouldHandleReopen(app->hasVisibleWindows());
        ASSERT_TRUE(app->mainWindow()->isVisible());
    }

    // A watch run that finishes asks for attention with its result; without a window, that becomes the
    // notification.
    app->mainWindow()->close();
    const QString clip = env.tree.write("footage/a.mov", QByteArray(1024, 'f'));
    env.tree.write("Desktop/To archive/Shoot/Shoot.prproj", projectXml(clip));
    env.tree.write("Desktop/To archive/Empty/readme.txt", "no project here");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->looking(); }, 10000));
    state->lookAtWatchFolder();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->looking(); }, 10000));
    now = now.addSecs(60);
    state->lookAtWatchFolder();
    ASSERT_TRUE(QTest::qWaitFor([this] { return state->phase() == AppState::Phase::finished; }, 20000));
    ASSERT_EQ(desktop.attentionTexts.size(), 1);
    EXPECT_EQ(desktop.attentionTexts.first().first(), "1 of 2 archived cleanly");
    const QStringList lines = desktop.attentionTexts.first().last().split('\n');
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.contains("Shoot: archived")) << lines.join(" | ").toStdString();
    EXPECT_EQ(lines.filter(": failed").size(), 1) << lines.join(" | ").toStdString();
    state->setWatchEnabled(false);
}

// The real alert, answered by pressing its buttons.
TEST(QuitAlert, AsksWithTwoButtonsKeepRunningFirstAndDefault) {
    struct Answer {
        const char* name;
        std::function<void(QMessageBox*)> press;
        bool quits;
    };
    const QList<Answer> answers = {
        {"Quit", [](QMessageBox* box) { box->findChild<QAbstractButton*>("quitButton")->click(); }, true},
        {"Keep Running",
         [](QMessageBox* box) { box->findChild<QAbstractButton*>("keepRunningButton")->click(); }, false},
        {"Return", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, false},
        {"Escape", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.name);
        QStringList seen;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            poll.stop();
            seen << box->text() << box->informativeText();
            for (QAbstractButton* button : box->buttons())
                seen << button->text();
            seen << (box->defaultButton() ? box->defaultButton()->text() : QString());
            answer.press(box);
        });
        poll.start(10);
        EXPECT_EQ(systemDesktop()->confirmQuitWhileRunning(), answer.quits);
        ASSERT_EQ(seen.size(), 5);
        EXPECT_EQ(seen[0], "Archiving is still running");
        EXPECT_EQ(seen[1],
                  "If you quit now, the current project stops. Files already copied stay where they are.");
        EXPECT_EQ(QSet<QString>(seen.begin() + 2, seen.begin() + 4), (QSet<QString>{"Keep Running", "Quit"}));
        EXPECT_EQ(seen[4], "Keep Running") << "the default button";
    }
}

TEST_F(Shell, ALaterStartHandsItsFilesToTheRunningInstance) {
    const QString socket = env.tree.at("quillfen.socket");
    ASSERT_TRUE(app->listen(socket));
    ASSERT_TRUE(app->launch({}));
    App second(state.get());
    EXPECT_FALSE(second.listen(socket)) << "the first instance answers there";

    const QString folder = env.tree.mkdir("Projects/Shoot");
    env.tree.write("Projects/Shoot/Edit.prproj", projectXml());
    const auto handOver = [&](const QList<QUrl>& files) {
        std::atomic<bool> done{false};
        bool taken = false;
        std::thread start([&] {
            taken = App::handToRunningInstance(files, socket);
            done = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
        start.join();
        QTest::qWait(20);
        return taken;
    };
    EXPECT_TRUE(handOver({QUrl::fromLocalFile(folder)}));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !state->groups().isEmpty(); }, 5000));
    EXPECT_EQ(state->groups().first().path, folder);

    // A start without files is a reopen.
    app->mainWindow()->hide();
    EXPECT_TRUE(handOver({}));
    EXPECT_TRUE(QTest::qWaitFor([this] { return app->mainWindow()->isVisible(); }, 2000));

    // Nobody listening: the start carries on alone.
    EXPECT_FALSE(App::handToRunningInstance({}, env.tree.at("nobody.socket")));
}

TEST_F(Shell, OneStartHoldsTheInstanceLockAndLaterOnesHandOverToIt) {
    const QString socket = env.tree.at("quillfen.socket");
    const QString lock = env.tree.at("quillfen.lock");
    // The lock of a start that died without letting go is taken over.
    const pid_t died = ::fork();
    if (died == 0) {
        QLockFile held(lock);
        ::_exit(held.tryLock(0) ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(died, &status, 0), died);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(QFileInfo::exists(lock));
    App::Claim first = App::claimInstance({}, socket, lock, 1000);
    ASSERT_TRUE(first.lock);
    EXPECT_FALSE(first.handedOver);

    // While the holder is not listening yet, a later start neither runs nor hands over; it gives up after
    // its patience.
    App::Claim early = App::claimInstance({}, socket, lock, 300);
    EXPECT_FALSE(early.lock);
    EXPECT_FALSE(early.handedOver);

    // Listening, the holder takes the files of later starts.
    ASSERT_TRUE(app->listen(socket));
    ASSERT_TRUE(app->launch({}));
    const QString folder = env.tree.mkdir("Projects/Shoot");
    env.tree.write("Projects/Shoot/Edit.prproj", projectXml());
    std::atomic<bool> done{false};
    App::Claim later;
    std::thread start([&] {
        later = App::claimInstance({QUrl::fromLocalFile(folder)}, socket, lock, 5000);
        done = true;
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    start.join();
    EXPECT_FALSE(later.lock);
    EXPECT_TRUE(later.handedOver);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !state->groups().isEmpty(); }, 5000));
}

TEST_F(Shell, AStaleSocketIsTakenOver) {
    const QString path = env.tree.at("stale.socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd); // the file stays, nobody listens
    EXPECT_TRUE(app->listen(path));
}

TEST(StartArguments, BecomeFileURLs) {
    const QList<std::pair<QStringList, QList<QUrl>>> cases = {
        {{"Shoot"}, {QUrl::fromLocalFile("/work/here/Shoot")}},
        {{"../Edit.prproj", "/abs/Cut"},
         {QUrl::fromLocalFile("/work/Edit.prproj"), QUrl::fromLocalFile("/abs/Cut")}},
        {{"file:///abs/My%20Shoot"}, {QUrl::fromLocalFile("/abs/My Shoot")}},
        {{"https://example.com/x", ""}, {}},
        {{"Take: 2"}, {QUrl::fromLocalFile("/work/here/Take: 2")}},
    };
    for (const auto& [arguments, expected] : cases) {
        SCOPED_TRACE(arguments.join(" ").toStdString());
        EXPECT_EQ(App::urlsFromArguments(arguments, "/work/here"), expected);
    }
}

} // namespace
