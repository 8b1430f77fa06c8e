// The Linux desktop layer against real peers: Qt's file dialogs driven as a user would, the clipboard, and
// D-Bus calls answered by stand-ins for the file manager and for logind, which register on real buses (the
// private session bus of private-bus.sh, and a bus of our own standing in for the system bus, as logind
// itself cannot run here).
#include "Desktop.h"
#include "AppState.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

using namespace quillfen;
using quillfen::test::TempTree;

// Stands in for the file manager's D-Bus service: ShowItems is exported as a scriptable slot and
// records each call's URI list, ignoring the startup id.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;

public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString& startupId) {
        Q_UNUSED(startupId);
        shown.append(uris);
    }
};

// Answers Inhibit as logind does: it records the four arguments joined by '|' and returns the
// write end of a new pipe as the lock, keeping the read end so a test can tell when every holder
// has closed it.
class FakeLogind : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QStringList calls;
    // Our ends of the pipes whose other ends were handed out as locks.
    QList<int> readEnds;

    // Only the read ends belong to this object; the write ends were handed to callers.
    ~FakeLogind() override {
        for (int fd : readEnds)
            ::close(fd);
    }

public slots:
    Q_SCRIPTABLE QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                                 const QString& mode) {
        calls.append(QStringList{what, who, why, mode}.join(QLatin1Char('|')));
        int fds[2];
        // If no pipe can be made, an invalid descriptor goes back; the call is still recorded but
        // nothing is added to readEnds.
        if (::pipe(fds) != 0)
            return {};
        readEnds.append(fds[0]);
        // The descriptor object holds its own copy; once it is sent, only the caller holds the lock.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[1]);
        return lock;
    }
};

// The desktop's notification server, recording what it is asked to show.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // Mirrors the arguments of Notify, all but replaces.
    struct Shown {
        QString application, icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Shown> shown;

public slots:
    Q_SCRIPTABLE uint Notify(const QString& application, uint replaces, const QString& icon,
                             const QString& summary, const QString& body, const QStringList& actions,
                             const QVariantMap& hints, int timeout) {
        Q_UNUSED(replaces);
        shown.append({application, icon, summary, body, actions, hints, timeout});
        // The id is the number of notifications so far, so the first gets 1 and the second 2.
        return uint(shown.size());
    }
};

// Opens of URLs that the desktop would otherwise hand to another program.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Registered as a QDesktopServices URL handler, so opening a URL of that scheme lands here and
    // no other program starts.
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

// Whether every write end of the pipe is closed.
bool writerClosed(int readEnd) {
    pollfd p{readEnd, POLLIN, 0};
    // Polls without waiting: no event yet means a writer is still open. Otherwise a hang-up, or a
    // read that returns 0 at end of file, means every write end is closed.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char byte;
    return (p.revents & POLLHUP) || ::read(readEnd, &byte, 1) == 0;
}

// Runs `drive` on the dialog once it is shown, while `show` blocks in its modal loop.
template <typename Show> auto whileDialogShown(const std::function<void(QFileDialog&)>& drive, Show show) {
    // The timer is captured by its own slot and fires every 20 ms until a QFileDialog is the
    // active modal widget. show() blocks in the dialog's event loop, and the timer and drive run
    // inside that loop.
    auto poll = std::make_shared<QTimer>();
    poll->setInterval(20);
    QObject::connect(poll.get(), &QTimer::timeout, [poll, drive] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll->stop();
        // A dialog the steps below leave open (a failed check) is closed, so the test ends.
        QTimer::singleShot(5000, dialog, &QDialog::reject);
        // An ASSERT inside drive only returns from drive; the delayed reject above is then what
        // ends show().
        drive(*dialog);
    });
    poll->start();
    return show();
}

// Selects the named entries of the dialog's current folder once the folder is listed.
bool selectEntries(QFileDialog& dialog, const QStringList& names) {
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (!view)
        return false;
    QAbstractItemModel* model = view->model();
    // The dialog lists the folder asynchronously, so this waits (five seconds by qWaitFor's
    // default) until every name is among the rows. found counts rows, so a name given twice could
    // never be matched.
    const bool listed = QTest::qWaitFor([&] {
        int found = 0;
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row)
            found += names.contains(model->index(row, 0, view->rootIndex()).data().toString()) ? 1 : 0;
        return found == names.size();
    });
    if (!listed)
        return false;
    // Adds each matching row to the selection without clearing the others, so several entries end
    // up selected together.
    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        const QModelIndex index = model->index(row, 0, view->rootIndex());
        if (names.contains(index.data().toString()))
            view->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    return true;
}

QStringList listedNames(QFileDialog& dialog) {
    auto* view = dialog.findChild<QAbstractItemView*>(QStringLiteral("listView"));
    QStringList names;
    for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
        names.append(view->model()->index(row, 0, view->rootIndex()).data().toString());
    // Sorted so the comparison doesn't depend on the order in which the dialog lists entries.
    names.sort();
    return names;
}

QPushButton* acceptButton(QFileDialog& dialog) {
    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Open panels carry an Open button and save panels a Save button; whichever exists is
    // returned, or null when there is no button box.
    return box ? box->button(QDialogButtonBox::Open) ? box->button(QDialogButtonBox::Open)
                                                     : box->button(QDialogButtonBox::Save)
               : nullptr;
}

// The panel offers folders and *.prproj files together and returns the picked entries as URLs; its
// message becomes the window title and its prompt the accept button's text.
TEST(LinuxDesktop, TheOpenPanelTakesFoldersAndProjectsTogether) {
    TempTree tree;
    tree.mkdir("Pick/Shoot A");
    tree.mkdir("Pick/Shoot B");
    tree.write("Pick/Edit.prproj", "x");
    tree.write("Pick/notes.txt", "x");
    Desktop::OpenPanel panel;
    panel.message = QStringLiteral(
        "Choose one or more project folders (or Premiere projects). Hold Ctrl to pick several.");
    panel.prompt = QStringLiteral("Add");
    panel.chooseFiles = true;
    panel.chooseFolders = true;
    panel.multiple = true;
    panel.nameFilters = {QStringLiteral("*.prproj")};
    panel.directory = tree.at("Pick");

    QString title, prompt;
    QStringList listed;
    const QList<QUrl> chosen = whileDialogShown(
        [&](QFileDialog& dialog) {
            title = dialog.windowTitle();
            prompt = acceptButton(dialog) ? acceptButton(dialog)->text() : QString();
            ASSERT_TRUE(selectEntries(dialog, {"Shoot A", "Edit.prproj"}));
            listed = listedNames(dialog);
            // Enabled again once the dialog has taken the selection in.
            ASSERT_TRUE(QTest::qWaitFor([&] { return acceptButton(dialog)->isEnabled(); }, 2000));
            acceptButton(dialog)->click();
        },
        [&] { return systemDesktop()->runOpenPanel(panel); });
    EXPECT_EQ(title, panel.message);
    EXPECT_EQ(prompt, "Add");
    // Folders and projects are offered; other files are not.
    EXPECT_EQ(listed, (QStringList{"Edit.prproj", "Shoot A", "Shoot B"}));
    QStringList paths;
    for (const QUrl& url : chosen)
        paths.append(url.toLocalFile());
    // Sorted because only which entries come back is being checked, not their order.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{tree.at("Pick/Edit.prproj"), tree.at("Pick/Shoot A")}));

    // Cancelled: nothing.
    const QList<QUrl> none = whileDialogShown([](QFileDialog& dialog) { dialog.reject(); },
                                              [&] { return systemDesktop()->runOpenPanel(panel); });
    // A rejected dialog gives an empty list, not an error.
    EXPECT_TRUE(none.isEmpty());
}

TEST(LinuxDesktop, TheSavePanelProposesTheName) {
    TempTree tree;
    tree.mkdir("Out");
    QString proposed;
    // The proposed name is read before the dialog is moved to Out, so it is the name in whatever
    // folder the panel started in; then a full path is selected and accepted.
    const std::optional<QUrl> chosen = whileDialogShown(
        [&](QFileDialog& dialog) {
            dialog.setDirectory(tree.at("Out"));
            proposed = dialog.selectedFiles().value(0);
            dialog.selectFile(tree.at("Out/Quillfen report.txt"));
            acceptButton(dialog)->click();
        },
        [&] { return systemDesktop()->runSavePanel("Quillfen report.txt", {"Plain text (*.txt)"}); });
    EXPECT_TRUE(proposed.endsWith("/Quillfen report.txt")) << proposed.toStdString();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->toLocalFile(), tree.at("Out/Quillfen report.txt"));
}

TEST(LinuxDesktop, TheClipboardTakesPlainTextAndWebAddressesOpen) {
    systemDesktop()->setClipboardText(QStringLiteral("Quillfen log\nline two ✓"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Quillfen log\nline two ✓");
    systemDesktop()->setClipboardText(QStringLiteral("replaced"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "replaced");

    UrlRecorder browser;
    // With a handler for https registered, QDesktopServices calls UrlRecorder::open instead of a
    // browser; it is removed before the checks so later tests open URLs normally.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    EXPECT_TRUE(systemDesktop()->openUrl(QUrl("https://drive.google.com/drive/folders/abc")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://drive.google.com/drive/folders/abc")});
}

TEST(LinuxDesktop, RevealAsksTheFileManagerAndOpensTheFolderWithoutOne) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run through tests/state/private-bus.sh";
    TempTree tree;
    const QString clip = tree.write("Shoot A Archive/Alpha/Alpha.prproj", "x");
    const QString zip = tree.write("Shoot A Archive/Alpha 2.zip", "x");
    UrlRecorder folders;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &folders, "open");

    FakeFileManager fileManager;
    // A second, named connection to the session bus plays the file manager, so the desktop's call
    // really travels over the bus. Paths go as fully encoded file URIs, spaces as %20.
    QDBusConnection peer =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("file-manager"));
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                    QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    int nothingShown = 0;
    const auto noFileManager = [&nothingShown] { ++nothingShown; };
    systemDesktop()->revealInFileManager({zip}, noFileManager);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fileManager.shown.isEmpty(); }, 5000));
    // Spaces and all, as URIs.
    EXPECT_EQ(fileManager.shown.first(), QStringList{QUrl::fromLocalFile(zip).toString(QUrl::FullyEncoded)});
    EXPECT_TRUE(fileManager.shown.first().first().contains("Shoot%20A%20Archive"));

    peer.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    // With the service gone, the folder holding each item is opened through the file URL handler
    // instead, in the order given: Alpha for the clip, then the archive folder for the zip.
    systemDesktop()->revealInFileManager({clip, zip}, noFileManager);
    ASSERT_TRUE(QTest::qWaitFor([&] { return folders.opened.size() >= 2; }, 5000));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(folders.opened, (QList<QUrl>{QUrl::fromLocalFile(tree.at("Shoot A Archive/Alpha")),
                                           QUrl::fromLocalFile(tree.at("Shoot A Archive"))}));
    EXPECT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(nothingShown, 0) << "a file manager or a folder handler answered each time";

    // Nothing to open folders with either: the caller hears of it, after its call has returned.
    systemDesktop()->revealInFileManager({zip}, noFileManager);
    // Still zero straight after the call, which shows the failure callback is not run during it.
    EXPECT_EQ(nothingShown, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return nothingShown == 1; }, 15000));
}

TEST(LinuxDesktop, ShowingWithNothingToShowItSaysSoInTheWindowAndCopiesThePath) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run through tests/state/private-bus.sh";
    TempTree tree;
    const QString archive = tree.mkdir("Shoot Archive/Edit");
    QSettings settings(tree.at("settings.ini"), QSettings::IniFormat);
    // A state over a temporary settings file and the real desktop layer, with no file manager
    // registered on the bus.
    AppState state(&settings, systemDesktop());
    state.revealInFileManager(archive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.message().has_value(); }, 15000));
    EXPECT_EQ(*state.message(), "No file manager to show it in: " + archive);
    // The path also goes to the clipboard, so the user can still reach it by hand.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), archive);
}

TEST(LinuxDesktop, PanelsStartWhereTheLastOneEndedElseAtHome) {
    TempTree tree;
    tree.mkdir("Work");
    tree.mkdir("Shows/Day 1");
    tree.mkdir("Shows/Day 2");
    // Started from a launcher or a terminal somewhere else: the working folder is not where panels open.
    const QString before = QDir::currentPath();
    // With the working folder moved elsewhere, the first panel starting at home shows it ignores
    // the working folder. The panel is accepted from Shows, which then becomes where later panels
    // start.
    ASSERT_TRUE(QDir::setCurrent(tree.at("Work")));
    const QString home = QDir::homePath();

    Desktop::OpenPanel folders;
    folders.prompt = QStringLiteral("Choose");
    QString shownFirst;
    const QList<QUrl> chosen = whileDialogShown(
        [&](QFileDialog& dialog) {
            shownFirst = dialog.directory().absolutePath();
            dialog.setDirectory(tree.at("Shows"));
            ASSERT_TRUE(selectEntries(dialog, {"Day 1"}));
            ASSERT_TRUE(QTest::qWaitFor([&] { return acceptButton(dialog)->isEnabled(); }, 2000));
            acceptButton(dialog)->click();
        },
        [&] { return systemDesktop()->runOpenPanel(folders); });
    EXPECT_EQ(shownFirst, home);
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().toLocalFile(), tree.at("Shows/Day 1"));

    // What a panel shows first, before the user cancels it: its folder, or the save panel's file.
    const auto shownFirstBy = [](const std::function<void()>& show, bool file = false) {
        QString shown;
        whileDialogShown(
            [&](QFileDialog& dialog) {
                shown = file ? dialog.selectedFiles().value(0) : dialog.directory().absolutePath();
                dialog.reject();
            },
            show);
        return shown;
    };
    // Every later panel without a folder of its own starts where that one ended: open panels of either
    // kind, and the save panel.
    Desktop::OpenPanel projects = folders;
    projects.chooseFiles = true;
    projects.multiple = true;
    // Both the folders-only panel and the panel for several files and folders start in Shows.
    for (const Desktop::OpenPanel& panel : {folders, projects})
        EXPECT_EQ(shownFirstBy([&] { systemDesktop()->runOpenPanel(panel); }), tree.at("Shows"));
    // The save panel proposes its file name inside Shows.
    EXPECT_EQ(shownFirstBy(
                  [] { systemDesktop()->runSavePanel("Quillfen report.txt", {"Plain text (*.txt)"}); }, true),
              tree.at("Shows/Quillfen report.txt"));

    // A panel given a folder still starts there.
    Desktop::OpenPanel given = folders;
    given.directory = tree.at("Work");
    EXPECT_EQ(shownFirstBy([&] { systemDesktop()->runOpenPanel(given); }), tree.at("Work"));
    // Restores the working folder so later tests see the one they started with.
    QDir::setCurrent(before);
}

TEST(LinuxDesktop, AttentionWithNoWindowOpenIsADesktopNotification) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus: run through tests/state/private-bus.sh";
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillfen.Quillfen"));
    FakeNotifications notifications;
    QDBusConnection peer =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notifications"));
    // Registered as the notification service on its own connection, so requestAttention's call
    // travels over the bus to it.
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notifications,
                                    QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.Notifications")));

    systemDesktop()->requestAttention("All 2 archived", "Shoot: archived\nParty: archived");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.shown.isEmpty(); }, 5000));
    const FakeNotifications::Shown& shown = notifications.shown.first();
    EXPECT_EQ(shown.application, QGuiApplication::applicationDisplayName());
    EXPECT_EQ(shown.summary, "All 2 archived");
    EXPECT_EQ(shown.body, "Shoot: archived\nParty: archived");
    // With no window shown, the notification carries the desktop file name as its icon and
    // desktop-entry hint, no actions, and timeout -1.
    EXPECT_EQ(shown.icon, "org.quillfen.Quillfen");
    EXPECT_EQ(shown.hints.value("desktop-entry").toString(), "org.quillfen.Quillfen");
    EXPECT_TRUE(shown.actions.isEmpty());
    EXPECT_EQ(shown.timeout, -1);

    // With a window open, the window is marked instead: nothing pops up.
    QWindow window;
    window.resize(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    systemDesktop()->requestAttention("All 1 archived", "Shoot: archived");
    systemDesktop()->notify("Quillfen keeps watching the folder", "Start Quillfen again.");
    // With a window exposed, requestAttention sends nothing but notify still does: two in total,
    // and the further 200 ms checks that no third arrives and that the last one is notify's.
    ASSERT_TRUE(QTest::qWaitFor([&] { return notifications.shown.size() == 2; }, 5000));
    QTest::qWait(200);
    ASSERT_EQ(notifications.shown.size(), 2);
    EXPECT_EQ(notifications.shown.last().summary, "Quillfen keeps watching the folder");
    window.hide();

    // Without a notification server the request goes nowhere, quietly.
    peer.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifications"));
    systemDesktop()->requestAttention("All 1 archived", "Shoot: archived");
    // Nothing is checked here; the test only expects the call neither to block nor to crash.
    QTest::qWait(200);
}

TEST(LinuxDesktop, WithoutASystemBusNoActivityIsHeld) {
    // Before anything in this process has reached the system bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quillfen-system-bus");
    if (QDBusConnection::systemBus().isConnected())
        GTEST_SKIP() << "this process reached a system bus earlier";
    // A token of 0 means nothing is held, and ending token 0 must be harmless.
    EXPECT_EQ(systemDesktop()->beginActivity(QStringLiteral("Archiving Premiere projects")), 0);
    systemDesktop()->endActivity(0);
}

TEST(LinuxDesktop, AnActivityHoldsALogindLockUntilItEnds) {
    // A bus of our own in place of the system bus, with logind played by the test.
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
    if (!daemon.waitForStarted(5000))
        GTEST_SKIP() << "dbus-daemon does not run here";
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon.canReadLine(); }, 5000));
    // dbus-daemon prints its address on its first line of output; that address becomes the system
    // bus for this process.
    const QByteArray address = daemon.readLine().trimmed();
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    if (!QDBusConnection::systemBus().isConnected()) {
        daemon.kill();
        daemon.waitForFinished();
        GTEST_SKIP() << "this process is tied to another system bus";
    }

    {
        // A system bus without logind: nothing held, nothing said.
        const int token = systemDesktop()->beginActivity(QStringLiteral("nobody answers"));
        QTest::qWait(200);
        systemDesktop()->endActivity(token);
    }

    FakeLogind logind;
    QDBusConnection peer =
        QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("logind"));
    ASSERT_TRUE(peer.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                    QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(peer.registerService(QStringLiteral("org.freedesktop.login1")));

    // A positive token, one Inhibit call with what, who, why and mode joined by '|', and a lock
    // that stays open while the activity runs; ending it closes the caller's copy, so the read end
    // sees the writer close.
    const int token = systemDesktop()->beginActivity(QStringLiteral("Archiving Premiere projects"));
    EXPECT_GT(token, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.readEnds.size() == 1; }, 5000));
    EXPECT_EQ(logind.calls, QStringList{"idle:sleep|Quillfen|Archiving Premiere projects|block"});
    QTest::qWait(300);
    EXPECT_FALSE(writerClosed(logind.readEnds.first()));
    systemDesktop()->endActivity(token);
    EXPECT_TRUE(QTest::qWaitFor([&] { return writerClosed(logind.readEnds.first()); }, 5000));

    // Ended before logind answered: the lock is dropped as soon as it arrives.
    const int quick = systemDesktop()->beginActivity(QStringLiteral("short"));
    // Ended before the reply can arrive, yet the second read end still sees its writer close once
    // the lock is received.
    systemDesktop()->endActivity(quick);
    ASSERT_TRUE(QTest::qWaitFor([&] { return logind.readEnds.size() == 2; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return writerClosed(logind.readEnds.last()); }, 5000));

    // The logind connection is dropped before the daemon is killed, and the wait reaps the
    // process.
    QDBusConnection::disconnectFromBus(QStringLiteral("logind"));
    daemon.kill();
    daemon.waitForFinished();
}

} // namespace

#include "DesktopTest.moc"
