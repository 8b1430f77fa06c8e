// The watch folder driven by the state on a real folder: looks, settling on an injected clock, the queue,
// watch runs with the real archive runner and the real engine, notices and log lines.
#include "AppState.h"
#include "ProjectFixtures.h"
#include "ShellTestHome.h"
#include "SmallVolume.h"
#include "TestDesktop.h"
#include "TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

using namespace quillfen;
using quillfen::test::logLines;
using quillfen::test::projectXml;

namespace {

// Names of watch items in their listed order, for comparing queues and settling lists.
QStringList names(const QList<WatchItem>& items) {
    QStringList result;
    for (const WatchItem& item : items)
        result.append(item.name());
    return result;
}

QStringList entries(const QString& folder) {
    // Every entry, hidden ones too, sorted so that comparisons do not depend on the order the file
    // system lists them in.
    QStringList list = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    list.sort();
    return list;
}

QStringList combinedReports(const QString& folder) {
    // Combined reports are found by their name pattern; the rest of each name varies.
    return QDir(folder).entryList({QStringLiteral("Quillfen report *.txt")}, QDir::Files);
}

class WatchDriving : public ::testing::Test {
protected:
    void SetUp() override {
        // Settings live in the temporary home, so each test starts with no watch settings.
        settings = std::make_unique<QSettings>(env.tree.at("settings.ini"), QSettings::IniFormat);
        state = std::make_unique<AppState>(settings.get(), &desktop);
        // The state reads the time from the fixture's clock, so a test moves time by changing now
        // instead of waiting.
        state->clock = [this] { return now; };
        // The default watch folder; it is made only when watching starts.
        watch = env.home() + "/Desktop/To archive";
        footage = env.tree.mkdir("footage");
    }
    void TearDown() override {
        // Nothing may still be running on a background thread when the state goes.
        waitUntil([this] { return !state->looking() && state->phase() != AppState::Phase::running; });
        state.reset();
    }

    // A timeout is reported as a failure, but the test goes on.
    void waitUntil(const std::function<bool()>& condition, int ms = 20000) {
        EXPECT_TRUE(QTest::qWaitFor(condition, ms)) << "timed out";
    }

    // One look, waited for until its result has been applied.
    void look() {
        state->lookAtWatchFolder();
        // lookAtWatchFolder only starts the look; looking() stays true until its result has been
        // applied.
        waitUntil([this] { return !state->looking(); });
    }
    // The time moves on past the settle time and the folder is looked at again.
    void settle() {
        // 46 s passes the 45 s settle time that the log line states.
        now = now.addSecs(46);
        look();
    }
    void waitForResults() {
        // Archive runs are given 60 s, longer than the default wait.
        waitUntil([this] { return state->phase() == AppState::Phase::finished; }, 60000);
    }

    void startWatching(const QString& path) {
        // The path is set before watching is switched on, so the first look is made at that
        // folder.
        state->setWatchPath(path);
        state->setWatchEnabled(true);
        // Switching on starts a look at once; the wait lets its result be applied.
        waitUntil([this] { return !state->looking(); });
    }

    // A project folder with one clip outside the watch folder.
    QString projectFolder(const QString& name) {
        // The clip lives in footage, outside the watch folder, so moving the item does not move
        // its media.
        const QString clip = env.tree.write("footage/" + name + ".mov", "frames of " + name.toUtf8());
        return env.tree.write("home/Desktop/To archive/" + name + "/" + name + ".prproj", projectXml({clip}));
    }
    QString looseProject(const QString& name) {
        const QString clip = env.tree.write("footage/" + name + ".mov", "frames of " + name.toUtf8());
        return env.tree.write("home/Desktop/To archive/" + name + ".prproj", projectXml({clip}));
    }

    // The timer is found by its object name; it exists only while the folder is being watched.
    QTimer* watchTimer() const { return state->findChild<QTimer*>(QStringLiteral("watchTimer")); }

    test::TemporaryHome env;
    std::unique_ptr<QSettings> settings;
    TestDesktop desktop;
    std::unique_ptr<AppState> state;
    // The time the injected clock returns; tests move it on with addSecs.
    QDateTime now = QDateTime(QDate(2024, 5, 6), QTime(9, 30), Qt::UTC);
    QString watch;
    QString footage;
};

TEST_F(WatchDriving, StartingMakesTheFolderAndLooksEveryFiveSeconds) {
    // A folder that does not exist yet.
    const QString deep = watch + "/Incoming";
    startWatching(deep);
    EXPECT_TRUE(QFileInfo(deep).isDir());
    EXPECT_EQ(state->watchNotice(), std::nullopt);
    // The default output is the watch folder's path with " Archive" added.
    EXPECT_EQ(logLines(*state->log()).filter("Watch folder on: "),
              QStringList{"Watch folder on: " + deep + ", output " + deep + " Archive, settle 45 s"});
    EXPECT_EQ(state->watchDefaultOutput(), QUrl::fromLocalFile(deep + " Archive"));
    EXPECT_EQ(state->watchOutput(), state->watchDefaultOutput());

    QTimer* timer = watchTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 5000);

    // A firing of the timer is a look: an item put in afterwards is seen and starts settling.
    projectFolder("Incoming/Shoot");
    // Restarting the timer with 1 ms fires it almost at once instead of after 5 s.
    timer->start(1);
    waitUntil([this] { return !state->watchSettling().isEmpty(); });
    EXPECT_EQ(names(state->watchSettling()), QStringList{"Shoot"});

    state->setWatchEnabled(false);
    // A short wait lets the timer's removal take effect before it is looked up again.
    QTest::qWait(10);
    EXPECT_EQ(watchTimer(), nullptr);
    EXPECT_TRUE(state->watchSettling().isEmpty());
    EXPECT_EQ(logLines(*state->log()).last(), "Watch folder off");
}

TEST_F(WatchDriving, AFolderThatCannotBeMadeIsReportedAndNotLookedAt) {
    // A file where the watch folder's parent should be, so the folder cannot be made.
    env.tree.write("home/Desktop/blocker", "a file where a folder should be");
    const QString path = env.home() + "/Desktop/blocker/To archive";
    startWatching(path);
    ASSERT_TRUE(state->watchNotice().has_value());
    // The notice writes the home folder as ~; the log gives the full path.
    EXPECT_TRUE(state->watchNotice()->startsWith("Could not create ~/Desktop/blocker/To archive: "))
        << state->watchNotice()->toStdString();
    EXPECT_TRUE(state->watchNotice()->contains("Not a directory")) << state->watchNotice()->toStdString();
    const QString line = logLines(*state->log()).last();
    EXPECT_TRUE(line.startsWith("Watch folder: could not create " + path + ": ")) << line.toStdString();
    // The log holds a longer description of the failure than the notice does.
    EXPECT_TRUE(line.contains("POSIX error 20")) << "the log has the whole description";
    EXPECT_EQ(watchTimer(), nullptr);
    EXPECT_TRUE(state->watchEnabled()) << "the setting stays on";
}

TEST_F(WatchDriving, TwoItemsSettlingInOneLookMakeOneWatchRunWithOneCombinedReport) {
    projectFolder("A Shoot");
    looseProject("B Edit");
    startWatching(watch);
    // Both items appear in the first look and settle together, listed by name.
    EXPECT_EQ(names(state->watchSettling()), (QStringList{"A Shoot", "B Edit.prproj"}));
    EXPECT_TRUE(state->watchQueued().isEmpty());

    // 44 s is one second short of the settle time.
    now = now.addSecs(44);
    look();
    EXPECT_EQ(state->phase(), AppState::Phase::idle) << "not settled before 45 s";

    // With 45 s the two items settle in the same look: one starts, the other is queued behind it.
    now = now.addSecs(1);
    look();
    // A watch run starts with a fresh log, like a manual run.
    EXPECT_EQ(logLines(*state->log()).first(),
              QString("Quillfen %1 on %2").arg(QUILLFEN_VERSION, QSysInfo::prettyProductName()));
    EXPECT_EQ(state->phase(), AppState::Phase::running);
    ASSERT_TRUE(state->watchCurrent().has_value());
    EXPECT_EQ(state->watchCurrent()->name(), "A Shoot");
    EXPECT_EQ(names(state->watchQueued()), QStringList{"B Edit.prproj"});
    EXPECT_TRUE(state->watchSettling().isEmpty());
    EXPECT_TRUE(state->isWatchRun());
    // The title counts the items still waiting behind the current one.
    EXPECT_EQ(state->progressTitle(), QString::fromUtf8("Watch folder \u00B7 1 more waiting"));
    EXPECT_EQ(desktop.activities, QStringList{"Archiving Premiere projects from the watch folder"});

    waitForResults();
    EXPECT_EQ(state->progressTitle(), "Watch folder");
    ASSERT_EQ(state->reports().size(), 2);
    EXPECT_EQ(state->reports()[0].projectName, "A Shoot");
    EXPECT_EQ(state->reports()[1].projectName, "B Edit");
    for (const ProjectReport& report : state->reports())
        EXPECT_EQ(report.status, ProjectReport::Status::done) << report.error.value_or("").toStdString();
    // Done items are moved into Done, leaving nothing else in the watch folder.
    EXPECT_EQ(entries(watch), QStringList{"Done"});
    EXPECT_EQ(entries(watch + "/Done"), (QStringList{"A Shoot", "B Edit.prproj"}));
    EXPECT_EQ(desktop.activities.size(), 1) << "one watch run, one activity";
    EXPECT_EQ(desktop.activeActivities, 0);
    // One attention request for the whole run, not one per item.
    EXPECT_EQ(desktop.attentionRequests, 1);

    const QString output = watch + " Archive";
    // The combined report is written once, at the end of the run, into the default output.
    const QStringList written = combinedReports(output);
    ASSERT_EQ(written.size(), 1);
    const QString combined = QString::fromUtf8(test::readAll(output + "/" + written.first()));
    EXPECT_TRUE(combined.contains("A Shoot") && combined.contains("B Edit")) << combined.toStdString();
    const QStringList lines = logLines(*state->log());
    // Each item adds its own version line, while the lines of the first item stay, so later items
    // append to the log instead of clearing it.
    EXPECT_EQ(lines.filter(QRegularExpression("^Quillfen \\S+ on ")).size(), 2)
        << "one version line per item";
    EXPECT_LT(lines.indexOf("Watch folder: archiving A Shoot"),
              lines.indexOf("Watch folder: archiving B Edit.prproj"));
    EXPECT_TRUE(lines.contains("Watch folder: moved A Shoot to Done"));
    EXPECT_TRUE(lines.contains("Watch folder: moved B Edit.prproj to Done"));
    EXPECT_EQ(state->watchCurrent(), std::nullopt);
}

TEST_F(WatchDriving, AnItemFinishingWhileResultsAreShownAddsItsReport) {
    projectFolder("First");
    startWatching(watch);
    // settle moves the time on and looks, so First starts and finishes on its own.
    settle();
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);

    projectFolder("Second");
    // One look sees Second and starts its settle time; the next one, 46 s later, starts it.
    look();
    settle();
    EXPECT_EQ(state->phase(), AppState::Phase::running);
    EXPECT_EQ(state->reports().size(), 1) << "the first item's results stay while the next one runs";
    waitForResults();
    ASSERT_EQ(state->reports().size(), 2);
    EXPECT_EQ(state->reports()[0].projectName, "First");
    EXPECT_EQ(state->reports()[1].projectName, "Second");

    // Each end of the watch run leaves its combined report, the second one holding both items; written
    // within the same minute, the second takes the next free name instead of replacing the first.
    QStringList written = combinedReports(watch + " Archive");
    ASSERT_EQ(written.size(), 2) << written.join(", ").toStdString();
    // The report written first holds one item and is the smaller file, so sorting by size puts the
    // reports in the order they were written.
    std::sort(written.begin(), written.end(), [&](const QString& a, const QString& b) {
        return QFileInfo(watch + " Archive/" + a).size() < QFileInfo(watch + " Archive/" + b).size();
    });
    const QString first = QString::fromUtf8(test::readAll(watch + " Archive/" + written[0]));
    const QString both = QString::fromUtf8(test::readAll(watch + " Archive/" + written[1]));
    EXPECT_TRUE(first.contains("First") && !first.contains("Second")) << first.toStdString();
    EXPECT_TRUE(both.contains("First") && both.contains("Second")) << both.toStdString();
    // Compares the names without ".txt"; when the second name starts with the first one's stem,
    // the two were written in the same minute and the second must carry " (2)".
    if (written[0].left(written[0].size() - 4) == written[1].left(written[0].size() - 4)) {
        EXPECT_TRUE(written[1].endsWith(" (2).txt")) << written[1].toStdString();
    }
    EXPECT_EQ(desktop.activities.size(), 2);
}

TEST_F(WatchDriving, UploadWaitsForSignInAndADriveFolderThenUploadsWithTheRealEngine) {
    const QString engine = test::realEngine();
    // Without the engine installed the test is skipped.
    if (engine.isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    const QString drive = env.tree.mkdir("drive");
    // The remote is an alias of the local drive folder, so uploads can be checked on disk; the
    // check below confirms the state takes this config as signed in.
    const QString config =
        env.tree.write("engine.conf", "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() +
                                          "\n# counts as signed in: refresh_token\n");
    QFile::setPermissions(config, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A config path that does not exist, so the first engine is not signed in.
    const QString missingConfig = env.tree.at("none.conf");

    state->setEngine(std::make_shared<DriveEngine>(engine, missingConfig));
    state->refreshDrive();
    // The upload is switched on while nobody is signed in, which blocks the watch.
    state->setUploadToDrive(true);
    projectFolder("Shoot");
    startWatching(watch);
    EXPECT_EQ(state->watchBlocked(), "Watch folder is waiting: sign in with Google, or turn off the upload.");

    state->setEngine(std::make_shared<DriveEngine>(engine, config));
    state->refreshDrive();
    ASSERT_TRUE(state->signedIn());
    // Once signed in, the block moves on to the missing Drive folder.
    EXPECT_EQ(state->watchBlocked(), "Watch folder is waiting: choose a Google Drive folder.");

    settle();
    EXPECT_EQ(state->phase(), AppState::Phase::idle) << "a settled item waits for the Drive folder";
    EXPECT_EQ(logLines(*state->log()).filter("has stopped changing"),
              QStringList{"Watch folder: Shoot has stopped changing, queued"});
    // A settled item that cannot run yet waits in the queue.
    EXPECT_EQ(names(state->watchQueued()), QStringList{"Shoot"});
    EXPECT_EQ(state->watchCurrent(), std::nullopt);
    look();
    EXPECT_EQ(state->phase(), AppState::Phase::idle);
    // A further look does not queue it a second time.
    EXPECT_EQ(names(state->watchQueued()), QStringList{"Shoot"}) << "queued once, still waiting";

    state->setDriveFolder(DriveFolder{"ParentFolderID", "Archives"});
    // Choosing a Drive folder lifts the block, but nothing starts until the next look.
    EXPECT_EQ(state->watchBlocked(), std::nullopt);
    look();
    EXPECT_EQ(state->phase(), AppState::Phase::running) << "the next look starts it";
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    const ProjectReport& report = state->reports().first();
    EXPECT_EQ(report.status, ProjectReport::Status::done) << report.error.value_or("").toStdString();
    QStringList uploaded;
    QDirIterator it(drive, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        uploaded.append(QDir(drive).relativeFilePath(it.next()));
    EXPECT_TRUE(uploaded.contains("Shoot/Shoot.prproj")) << uploaded.join(", ").toStdString();
    // The clip is uploaded once, under Shoot/Media, with a name ending in Shoot.mov.
    EXPECT_EQ(uploaded.filter(QRegularExpression("^Shoot/Media/.*Shoot\\.mov$")).size(), 1)
        << uploaded.join(", ").toStdString();
    EXPECT_EQ(entries(watch + "/Done"), QStringList{"Shoot"});
}

// An item removed while it waits in the queue, or whose watch folder is renamed meanwhile, is dropped
// with a log line when its turn comes: it is not reported as holding no project, and no "Needs attention"
// is made at its old place.
TEST_F(WatchDriving, QueuedItemsGoneBeforeTheirTurnAreDropped) {
    // Not signed in with the upload on: settled items wait in the queue.
    state->setUploadToDrive(true);
    projectFolder("Gone");
    projectFolder("Stays");
    startWatching(watch);
    // Being signed out with the upload on keeps settled items waiting.
    ASSERT_TRUE(state->watchBlocked().has_value());
    settle();
    ASSERT_EQ(names(state->watchQueued()), (QStringList{"Gone", "Stays"}));

    // Gone is removed while it waits in the queue.
    ASSERT_TRUE(QDir(watch + "/Gone").removeRecursively());
    // Switching the upload off lifts the block; the next look starts the queue.
    state->setUploadToDrive(false);
    look();
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().projectName, "Stays");
    EXPECT_EQ(state->reports().first().status, ProjectReport::Status::done);
    // Stays was moved to Done, and nothing was made for Gone.
    EXPECT_EQ(entries(watch), QStringList{"Done"});
    const QStringList lines = logLines(*state->log());
    EXPECT_TRUE(lines.contains("Watch folder: Gone is no longer in the watch folder, dropped from the queue"))
        << lines.join("\n").toStdString();
    EXPECT_FALSE(lines.contains("Watch folder: archiving Gone"));

    // The watch folder is renamed while an item waits.
    state->setUploadToDrive(true);
    projectFolder("Later");
    look();
    // One look sees Later, the settle queues it behind the block.
    settle();
    ASSERT_EQ(names(state->watchQueued()), QStringList{"Later"});
    // The watch folder is renamed while Later waits in the queue.
    ASSERT_TRUE(QDir().rename(watch, watch + " (renamed)"));
    state->setUploadToDrive(false);
    look();
    // Time for any run that might start.
    QTest::qWait(200);
    // The phase stays finished from the earlier run.
    EXPECT_EQ(state->phase(), AppState::Phase::finished) << "no run starts for it";
    EXPECT_TRUE(state->watchQueued().isEmpty());
    EXPECT_EQ(state->reports().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(watch)) << "nothing is made at the old path";
    EXPECT_TRUE(QFileInfo::exists(watch + " (renamed)/Later"));
    EXPECT_EQ(logLines(*state->log()).filter("Later is no longer in the watch folder").size(), 1);
}

// On a full volume the report of an item that needs attention cannot be written beside it: the item stays
// in the watch folder, and the notice, the log, the item's report in the results and the combined report
// of the run say why.
TEST_F(WatchDriving, AReportThatCannotBeWrittenKeepsTheItemAndIsToldEverywhere) {
    // A 1 MiB volume that can be filled up; mounting it needs rights the test may not have.
    test::SmallVolume volume(env.tree.at("volume"), 1024 * 1024);
    if (!volume.mounted())
        GTEST_SKIP() << "no right to mount a small volume here";
    const QString full = volume.path() + "/To archive";
    const QString output = env.tree.mkdir("Archives");
    // Archives go to a folder outside the small volume, so only writes inside the watch folder
    // meet the full volume.
    state->setCustomOutput(true);
    state->setOutputDir(QUrl::fromLocalFile(output));
    // A project whose clip is missing needs attention.
    env.tree.write("volume/To archive/Shoot/Shoot.prproj", projectXml({footage + "/gone.mov"}));
    // Needs attention is made before the volume fills, so only the report inside it fails to be
    // written.
    ASSERT_TRUE(QDir().mkpath(full + "/Needs attention"));
    startWatching(full);
    {
        QFile filler(volume.path() + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        // Writes 64 KiB blocks until a write or a flush fails, which leaves the volume full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    look();
    settle();
    waitForResults();

    // The message ends with the system's text for a full device.
    const QString message = "Could not write the report of Shoot into Needs attention, so it stays in the "
                            "watch folder: " +
                            QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(state->watchNotice(), message);
    EXPECT_TRUE(logLines(*state->log()).contains("Watch folder: " + message));
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_TRUE(state->reports().first().notes.contains(message));
    EXPECT_TRUE(QFileInfo::exists(full + "/Shoot/Shoot.prproj")) << "the item stays";
    // Nothing was written into Needs attention.
    EXPECT_EQ(entries(full + "/Needs attention"), QStringList{});
    const QStringList written = combinedReports(output);
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(QString::fromUtf8(test::readAll(output + "/" + written.first())).contains(message));
}

// An item whose only project cannot be read writes nothing into the output folder; the run's combined
// report still goes there, the folder made for it.
TEST_F(WatchDriving, AnItemThatWroteNoArchiveStillLeavesACombinedReport) {
    // A project file with unreadable contents.
    const QString project = env.tree.write("home/Desktop/To archive/Broken/Broken.prproj", "not a project");
    const QString output = watch + " Archive";
    startWatching(watch);
    settle();
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().status, ProjectReport::Status::failed);
    // The failed item was moved to Needs attention.
    EXPECT_FALSE(QFileInfo::exists(project));
    EXPECT_TRUE(QFileInfo::exists(watch + "/Needs attention/Broken/Broken.prproj"));
    const QStringList written = combinedReports(output);
    ASSERT_EQ(written.size(), 1) << entries(output).join(", ").toStdString();
    // The output folder was made just for the report and holds nothing else.
    EXPECT_EQ(entries(output), written) << "nothing but the report";
    const QString combined = QString::fromUtf8(test::readAll(output + "/" + written.first()));
    // The combined report ends with this item's own report text.
    EXPECT_TRUE(combined.endsWith(state->reports().first().text())) << combined.toStdString();
    EXPECT_TRUE(state->reportSaved());
}

// An item cancelled as its run starts, before any of its projects began, stays in the watch folder; the
// combined report, in an output folder that did not exist yet, lists its project as cancelled.
TEST_F(WatchDriving, AnItemCancelledBeforeItsFirstProjectLeavesACombinedReport) {
    const QString project = projectFolder("Shoot");
    const QString output = watch + " Archive";
    startWatching(watch);
    // The item's run clears the progress once its cancel flag is in place and before its work starts.
    const auto cancelled = std::make_shared<bool>(false);
    QObject::connect(state.get(), &AppState::progressChanged, state.get(), [this, cancelled] {
        // Fires at the first progress change of a running watch run, before any of its projects
        // has begun.
        if (!*cancelled && state->isWatchRun() && state->phase() == AppState::Phase::running) {
            *cancelled = true;
            state->cancelRun();
        }
    });
    settle();
    waitForResults();
    ASSERT_TRUE(*cancelled);
    // The cancelled item is neither moved to Done nor to Needs attention.
    EXPECT_TRUE(QFileInfo::exists(project)) << "the item is left in place";
    EXPECT_FALSE(QFileInfo::exists(watch + "/Needs attention"));
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().status, ProjectReport::Status::cancelled);
    const QStringList written = combinedReports(output);
    ASSERT_EQ(written.size(), 1) << entries(output).join(", ").toStdString();
    const QString combined = QString::fromUtf8(test::readAll(output + "/" + written.first()));
    // The combined report gives the project's status as cancelled, next to its full path.
    EXPECT_TRUE(combined.contains("Status: Cancelled\nProject: " + project + "\n")) << combined.toStdString();
    EXPECT_TRUE(state->reportSaved());
}

TEST_F(WatchDriving, SwitchingOffMidItemLetsItFinishAndDropsTheQueue) {
    projectFolder("A Shoot");
    projectFolder("B Shoot");
    startWatching(watch);
    // A Shoot starts and B Shoot waits in the queue.
    settle();
    ASSERT_EQ(state->phase(), AppState::Phase::running);
    ASSERT_EQ(names(state->watchQueued()), QStringList{"B Shoot"});

    // Switching off empties the queue at once, but the current item keeps running.
    state->setWatchEnabled(false);
    EXPECT_TRUE(state->watchQueued().isEmpty());
    EXPECT_EQ(state->watchCurrent()->name(), "A Shoot") << "the current item goes on";
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().status, ProjectReport::Status::done);
    EXPECT_EQ(entries(watch + "/Done"), QStringList{"A Shoot"});
    EXPECT_TRUE(QFileInfo::exists(watch + "/B Shoot")) << "a dropped item stays in the folder";
    // The run that was cut short still writes its combined report.
    EXPECT_EQ(combinedReports(watch + " Archive").size(), 1);
    EXPECT_EQ(state->watchCurrent(), std::nullopt);
}

TEST_F(WatchDriving, AFolderThatDisappearsAndComesBack) {
    startWatching(watch);
    // The notice names the folder with ~ and tells how to make it again.
    const QString missing =
        "~/Desktop/To archive is missing. Turn the watch folder off and on to make it again.";
    // The folder is removed while watching is on.
    ASSERT_TRUE(QDir(watch).removeRecursively());
    look();
    EXPECT_EQ(state->watchNotice(), missing);
    look();
    EXPECT_EQ(state->watchNotice(), missing) << "at every look";

    // The folder is made again, and the next look simply sees it and clears the notice.
    QDir().mkpath(watch);
    projectFolder("Back");
    look();
    EXPECT_EQ(state->watchNotice(), std::nullopt);
    EXPECT_EQ(names(state->watchSettling()), QStringList{"Back"}) << "watching simply goes on";
}

TEST_F(WatchDriving, TheWatchFolderMayNotLieInTheCustomOutput) {
    const QString output = env.tree.mkdir("Archives");
    struct Case {
        const char* name;
        bool customOutput;
        QString chosen;
        bool accepted;
    };
    // The check ignores letter case, and a sibling with a longer name that begins the same is not
    // inside; without a custom output, any folder may be chosen.
    const QList<Case> cases = {
        {"the output folder itself", true, output, false},
        {"a folder inside it", true, output + "/Incoming", false},
        {"a folder inside it, other case", true, env.tree.at("ARCHIVES/Incoming"), false},
        {"a sibling", true, env.tree.at("Archives watch"), true},
        {"any folder without a custom output", false, output + "/Incoming", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the default output.
        state->resetOutput();
        if (c.customOutput) {
            state->setCustomOutput(true);
            state->setOutputDir(QUrl::fromLocalFile(output));
        }
        // A known starting path, so a rejected choice can be seen to leave it unchanged.
        state->setWatchPath(watch);
        desktop.openAnswers = {{QUrl::fromLocalFile(c.chosen)}};
        state->chooseWatchFolderPanel();
        if (c.accepted) {
            EXPECT_EQ(state->watchPath(), c.chosen);
            // An accepted folder is also stored in the settings.
            EXPECT_EQ(settings->value("watchPath").toString(), c.chosen);
        } else {
            EXPECT_EQ(state->watchPath(), watch);
            EXPECT_EQ(state->watchNotice(),
                      "The watch folder can't be inside the folder the archives are saved to.");
        }
    }
    ASSERT_FALSE(desktop.openPanels.isEmpty());
    const Desktop::OpenPanel& panel = desktop.openPanels.last();
    EXPECT_EQ(panel.message,
              "Choose the folder to watch. New projects dropped in it are archived automatically.");
    EXPECT_EQ(panel.prompt, "Watch");
    EXPECT_TRUE(panel.chooseFolders);
    EXPECT_FALSE(panel.chooseFiles);
    EXPECT_TRUE(panel.createFolders);
    // The watch folder panel opens on the Desktop in the home folder.
    EXPECT_EQ(panel.directory, env.home() + "/Desktop");

    // The custom output is also where watched items are archived.
    state->setCustomOutput(true);
    state->setOutputDir(QUrl::fromLocalFile(output));
    // The custom output also becomes the watch folder's output.
    EXPECT_EQ(state->watchOutput(), QUrl::fromLocalFile(output));
}

TEST_F(WatchDriving, AManualRunsResultsAreClearedWhenAWatchItemStarts) {
    const QString clip = env.tree.write("footage/manual.mov", "manual frames");
    env.tree.write("Manual/Manual.prproj", projectXml({clip}));
    state->addSources({QUrl::fromLocalFile(env.tree.at("Manual"))});
    // Waits until the scan has ended and a start is allowed.
    waitUntil([this] { return !state->scanning() && state->canStart(); });
    EXPECT_EQ(state->progressTitle(), "Starting...") << "a manual run before its first progress report";
    state->start();
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_FALSE(state->isWatchRun());

    projectFolder("Watched");
    startWatching(watch);
    settle();
    ASSERT_EQ(state->phase(), AppState::Phase::running);
    // The manual run's results are cleared once the watch item's run starts.
    EXPECT_TRUE(state->reports().isEmpty()) << "the manual run's results are gone";
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().projectName, "Watched");
}

// A look that comes back after the watch moved to another folder lists the old folder's items; they must
// not be archived and filed into the new folder.
TEST_F(WatchDriving, ALookAtTheOldFolderIsDroppedWhenTheFolderChanges) {
    projectFolder("Old item");
    const QString other = env.tree.mkdir("Other watch");
    // A project with no media in the other folder.
    env.tree.write("Other watch/New item/New item.prproj", projectXml({}));
    startWatching(watch);

    state->lookAtWatchFolder(); // still out when the folder changes
    // The folder changes while the earlier look is still running.
    state->setWatchPath(other);
    waitUntil([this] { return !state->looking(); });
    // Only the new folder's item settles; the late look at the old folder is dropped.
    EXPECT_EQ(names(state->watchSettling()), QStringList{"New item"});
    settle();
    waitForResults();
    ASSERT_EQ(state->reports().size(), 1);
    EXPECT_EQ(state->reports().first().projectName, "New item");
    EXPECT_TRUE(QFileInfo::exists(watch + "/Old item")) << "the old folder's item is untouched";
    // Nothing from the old folder was filed into the new folder.
    EXPECT_FALSE(QFileInfo::exists(other + "/Done/Old item"));
}

} // namespace
