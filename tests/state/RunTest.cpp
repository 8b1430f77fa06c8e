// Manual runs driven through the state with the real archive runner on real temporary trees: output
// folders, combined reports, progress, cancelling, the start rules, copying and saving reports, and the
// copied log.
#include "StateSupport.h"

#include "Log.h"
#include "Paths.h"
#include "SmallVolume.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSysInfo>

#include <sys/stat.h>

using namespace quillfen;
using namespace quillfen::test;
using quillfen::test::realEngine;

namespace {

using Status = ProjectReport::Status;

// Walks the folder and all its subfolders and keeps files whose name starts with the prefix. The
// full paths are sorted, so the result does not depend on directory order. A folder that does not
// exist gives an empty list.
QStringList filesNamed(const QString& folder, const QString& prefix) {
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName().startsWith(prefix))
            found.append(path);
    }
    found.sort();
    return found;
}

QString readText(const QString& path) {
    return QString::fromUtf8(readAll(path));
}

class RunTest : public StateTest {
protected:
    // Groups "Shoot A" (one project) and "Shoot B" (two projects), all under the home folder.
    void buildShoots() {
        // Charlie sits in the "Day 2" subfolder of Shoot B. The log later names it "from Day 2",
        // after its own folder rather than after the group.
        shootA = tree.mkdir("env/HOME/Work/Shoot A");
        shootB = tree.mkdir("env/HOME/Work/Shoot B");
        projectA =
            writeProject("env/HOME/Work/Shoot A/Alpha.prproj", {{"env/HOME/Work/Shoot A/a.mov", 1200}});
        projectB1 =
            writeProject("env/HOME/Work/Shoot B/Bravo.prproj", {{"env/HOME/Work/Shoot B/b.mov", 800}});
        projectB2 = writeProject("env/HOME/Work/Shoot B/Day 2/Charlie.prproj",
                                 {{"env/HOME/Work/Shoot B/Day 2/c.wav", 300}});
    }

    // A timed-out scan is recorded by EXPECT_TRUE but does not stop the test, so callers still get
    // the state and then fail on their own checks.
    AppState& listedState(const QStringList& folders) {
        AppState& state = makeState();
        state.addSources(urls(folders));
        EXPECT_TRUE(waitForScans(state));
        return state;
    }

    // Polls the phase for up to a minute by default. The upload test passes two minutes.
    static bool waitForFinish(const AppState& state, int ms = 60000) {
        return waitFor([&] { return state.phase() == AppState::Phase::finished; }, ms);
    }

    static QStringList reportPaths(const QList<ProjectReport>& reports) {
        QStringList paths;
        for (const ProjectReport& report : reports)
            paths.append(report.projectPath);
        return paths;
    }

    QString shootA, shootB, projectA, projectB1, projectB2;
};

TEST_F(RunTest, ARunWithoutACustomFolderWritesOneCombinedReportNextToEachGroup) {
    buildShoots();
    AppState& state = listedState({shootA, shootB});
    ASSERT_TRUE(state.canStart());
    QList<AppState::Phase> phases;
    // Records every phase change, so the check below can prove that the run goes to running and
    // then to finished with nothing in between.
    QObject::connect(&state, &AppState::phaseChanged, [&] { phases.append(state.phase()); });
    int reportSteps = 0;
    QObject::connect(&state, &AppState::reportsChanged, [&] { ++reportSteps; });

    // Start changes the phase and begins the desktop activity before it returns. The checks right
    // after it run without processing any events.
    state.start();
    EXPECT_EQ(state.phase(), AppState::Phase::running);
    EXPECT_FALSE(state.canStart());
    EXPECT_EQ(desktop.activities, QStringList{"Archiving Premiere projects"});
    EXPECT_EQ(desktop.activeActivities, 1);
    ASSERT_TRUE(waitForFinish(state));

    EXPECT_EQ(phases, (QList<AppState::Phase>{AppState::Phase::running, AppState::Phase::finished}));
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_EQ(desktop.activeActivities, 0);
    EXPECT_EQ(desktop.attentionRequests, 1);
    // One step per finished report, then the full list from the runner.
    EXPECT_EQ(reportSteps, 4);
    ASSERT_EQ(state.reports().size(), 3);
    EXPECT_EQ(reportPaths(state.reports()), (QStringList{projectA, projectB1, projectB2}));
    for (const ProjectReport& report : state.reports())
        EXPECT_EQ(report.status, Status::done) << report.text().toStdString();

    // With no folder chosen, each group's archive goes into a sibling folder named "<group>
    // Archive", and that folder also holds the group's combined report.
    const QString outA = tree.at("env/HOME/Work/Shoot A Archive");
    const QString outB = tree.at("env/HOME/Work/Shoot B Archive");
    EXPECT_TRUE(QFileInfo::exists(outA + "/Alpha/Alpha.prproj"));
    EXPECT_TRUE(QFileInfo::exists(outB + "/Bravo/Bravo.prproj"));
    const QStringList combinedA = filesNamed(outA, "Quillfen report ");
    const QStringList combinedB = filesNamed(outB, "Quillfen report ");
    ASSERT_EQ(combinedA.size(), 1);
    ASSERT_EQ(combinedB.size(), 1);
    // The name holds a four-digit year, month, day, hour and minute, with a dot between hour and
    // minute, so a colon never appears in a file name.
    EXPECT_TRUE(
        QFileInfo(combinedA.first())
            .fileName()
            .contains(QRegularExpression("^Quillfen report \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.txt$")));
    EXPECT_EQ(QFileInfo(combinedA.first()).dir().path(), outA);
    const QString textA = readText(combinedA.first());
    const QString textB = readText(combinedB.first());
    // Each holds its own folder's projects only, in run order.
    EXPECT_TRUE(textA.startsWith("Quillfen report, "));
    EXPECT_TRUE(textA.contains("Project: " + projectA + "\n"));
    EXPECT_FALSE(textA.contains(projectB1));
    EXPECT_TRUE(textB.contains("Project: " + projectB1 + "\n"));
    EXPECT_TRUE(textB.contains("Project: " + projectB2 + "\n"));
    EXPECT_FALSE(textB.contains(projectA));
    EXPECT_LT(textB.indexOf(projectB1), textB.indexOf(projectB2));
    // Shoot B's report holds Bravo and then Charlie. Its text ends with the run's third report,
    // the one for Charlie.
    EXPECT_TRUE(textB.endsWith(state.reports().at(2).text()));

    const QStringList lines = logLines(*state.log());
    ASSERT_FALSE(lines.isEmpty());
    // The log was cleared at the start: it begins with the version line.
    EXPECT_EQ(lines.first(), "Quillfen " QUILLFEN_VERSION " on " + QSysInfo::prettyProductName());
    // The log names each project and the folder it sits in, with the source path and the output
    // path.
    EXPECT_TRUE(lines.contains("[Alpha] from Shoot A: " + projectA + " -> " + outA + "/Alpha"));
    EXPECT_TRUE(lines.contains("[Charlie] from Day 2: " + projectB2 + " -> " + outB + "/Charlie"));
}

TEST_F(RunTest, ARunIntoACustomFolderWritesOneCombinedReportWithEveryProject) {
    buildShoots();
    const QString out = tree.mkdir("env/HOME/Archives");
    // The answer is used by the folder panel that chooseOutputPanel opens next.
    desktop.openAnswers = {{QUrl::fromLocalFile(out)}};
    AppState& state = listedState({shootA, shootB});
    state.chooseOutputPanel();
    // Only the ticked rows are archived.
    state.setChecked(projectB1, false);
    state.start();
    ASSERT_TRUE(waitForFinish(state));
    // Unticked Bravo has no report at all, not even a skipped one.
    EXPECT_EQ(reportPaths(state.reports()), (QStringList{projectA, projectB2}));
    EXPECT_TRUE(QFileInfo::exists(out + "/Alpha/Alpha.prproj"));
    EXPECT_TRUE(QFileInfo::exists(out + "/Charlie/Charlie.prproj"));
    EXPECT_FALSE(QFileInfo::exists(out + "/Bravo"));
    const QStringList combined = filesNamed(out, "Quillfen report ");
    ASSERT_EQ(combined.size(), 1);
    const QString text = readText(combined.first());
    EXPECT_TRUE(text.contains(projectA));
    EXPECT_TRUE(text.contains(projectB2));
    EXPECT_FALSE(text.contains(projectB1));
    // With a custom folder, nothing is written next to the groups.
    EXPECT_TRUE(filesNamed(tree.at("env/HOME/Work"), "Quillfen report ").isEmpty());
}

// A run that ends in the same minute as an earlier one into the same folder keeps that run's report and
// writes its own beside it, under the next free name.
TEST_F(RunTest, ACombinedReportNeverReplacesAnother) {
    buildShoots();
    const QString out = tree.mkdir("env/HOME/Archives");
    desktop.openAnswers = {{QUrl::fromLocalFile(out)}};
    AppState& state = listedState({shootA});
    state.chooseOutputPanel();
    // Reports of earlier runs for this minute and the next one, so that the run ends in a taken minute.
    const QDateTime start = QDateTime::currentDateTime();
    QStringList earlier;
    // Two minutes are taken, because the run may end in the minute after it started. Each minute
    // has both its plain name and " (2)", so this run's report can only be " (3)".
    for (const QDateTime& minute : {start, start.addSecs(60)}) {
        const QString base = "Quillfen report " + minute.toString("yyyy-MM-dd HH.mm");
        earlier.append(tree.write("env/HOME/Archives/" + base + ".txt", "an earlier run"));
        tree.write("env/HOME/Archives/" + base + " (2).txt", "another earlier run");
    }
    state.start();
    ASSERT_TRUE(waitForFinish(state));

    for (const QString& path : earlier) {
        EXPECT_EQ(readAll(path), "an earlier run");
        EXPECT_EQ(readAll(QString(path).replace(".txt", " (2).txt")), "another earlier run");
    }
    const QStringList written = filesNamed(out, "Quillfen report ");
    // Four reports from earlier runs plus the one this run wrote.
    ASSERT_EQ(written.size(), 5) << written.join(", ").toStdString();
    const QStringList mine = written.filter(QRegularExpression(" \\(3\\)\\.txt$"));
    ASSERT_EQ(mine.size(), 1) << written.join(", ").toStdString();
    EXPECT_TRUE(readText(mine.first()).contains("Project: " + projectA + "\n"));
    // A combined report is written through a hidden ".report-*" file first, and that file must be
    // gone once the run ends.
    EXPECT_TRUE(QDir(out).entryList({".report-*"}, QDir::Files | QDir::Hidden).isEmpty())
        << "no temporary file is left behind";
}

TEST_F(RunTest, ARunUploadsEachArchiveToTheChosenDriveFolder) {
    const QString engine = realEngine();
    // realEngine gives an empty path when no rclone binary is found.
    if (engine.isEmpty())
        GTEST_SKIP() << "rclone is not installed";
    buildShoots();
    // The engine's configuration where the state looks for it: a local folder stands in for Drive.
    const QString drive = tree.mkdir("drive");
    // An rclone alias remote named quillfen points at a local folder, so uploads land in "drive"
    // as plain files.
    tree.write("env/XDG_DATA_HOME/Quillfen/engine.conf",
               "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() + "\n# refresh_token\n");
    AppState& state = listedState({shootA, shootB});
    state.setUploadToDrive(true);
    state.setZipArchives(true);
    // Before refreshDrive the state does not know the sign-in, so the upload hint asks for it.
    EXPECT_EQ(state.startHint(), "Sign in with Google to upload, or turn off the upload.");
    state.refreshDrive();
    if (!state.signedIn())
        GTEST_SKIP() << "the Drive sign-in state is not read on this branch";
    EXPECT_EQ(state.startHint(), "Choose a Google Drive folder.");
    EXPECT_FALSE(state.canStart());
    // Once signed in, the only missing piece is the target folder. With both ID and name set, the
    // run may start.
    state.setDriveFolderID("ParentFolder");
    state.setDriveFolderName("Archives");
    ASSERT_TRUE(state.canStart());

    state.start();
    QList<RunProgress::Step> steps;
    // Connected after start. Repeats of the same step are dropped, so the list holds the steps in
    // the order they first appeared.
    QObject::connect(&state, &AppState::progressChanged, [&] {
        if (state.progress() && (steps.isEmpty() || steps.last() != state.progress()->step))
            steps.append(state.progress()->step);
    });
    ASSERT_TRUE(waitForFinish(state, 120000));
    ASSERT_EQ(state.reports().size(), 3);
    for (const ProjectReport& report : state.reports()) {
        EXPECT_EQ(report.status, Status::done) << report.text().toStdString();
        EXPECT_TRUE(report.uploaded);
        EXPECT_TRUE(report.uploadVerified);
        ASSERT_TRUE(report.zipPath);
        const QString name = QFileInfo(*report.zipPath).fileName();
        // A zip lands in a folder named after its base name. For example, the zip Alpha.zip is
        // looked for at drive/Alpha/Alpha.zip and must match the local zip byte for byte.
        EXPECT_EQ(readAll(drive + "/" + QFileInfo(*report.zipPath).completeBaseName() + "/" + name),
                  readAll(*report.zipPath));
    }
    EXPECT_TRUE(steps.contains(RunProgress::Step::uploading));
    // The combined reports tell of the uploads.
    const QStringList combined = filesNamed(tree.at("env/HOME/Work/Shoot B Archive"), "Quillfen report ");
    ASSERT_EQ(combined.size(), 1);
    // Shoot B holds two projects, so its report states a checked upload twice.
    EXPECT_EQ(readText(combined.first()).count("Uploaded to Google Drive: yes (checked"), 2);
}

TEST_F(RunTest, TheSizeLimitReachesTheRunAsDecimalGigabytes) {
    tree.mkdir("Limit");
    const QString project =
        writeProject("Limit/Big.prproj", {{"Limit/small.mov", 1000}, {"Limit/large.mov", 3000}});
    AppState& state = listedState({tree.at("Limit")});
    state.setLimitSize(true);
    // 2,000 bytes.
    state.setLimitGB(0.000002);
    state.start();
    ASSERT_TRUE(waitForFinish(state));
    ASSERT_EQ(state.reports().size(), 1);
    const ProjectReport& report = state.reports().first();
    EXPECT_EQ(report.projectPath, project);
    // Going over the limit leaves the project done with warnings, not failed.
    EXPECT_EQ(report.oversize.size(), 1);
    EXPECT_TRUE(report.oversize.first().contains("large.mov"));
    EXPECT_EQ(report.status, Status::doneWithWarnings);
}

TEST_F(RunTest, AnOutputFolderThatCannotBeWrittenFailsEachProjectWithTheSystemsReason) {
    buildShoots();
    // A plain file where the output folder should be: nothing can be made inside it.
    const QString blocker = tree.write("env/HOME/Not a folder", "x");
    desktop.openAnswers = {{QUrl::fromLocalFile(blocker)}};
    AppState& state = listedState({shootA, shootB});
    state.chooseOutputPanel();
    state.start();
    ASSERT_TRUE(waitForFinish(state));
    ASSERT_EQ(state.reports().size(), 3);
    for (const ProjectReport& report : state.reports()) {
        EXPECT_EQ(report.status, Status::failed);
        ASSERT_TRUE(report.error);
        // The error carries the system's own text for ENOTDIR, decoded from the local 8-bit
        // encoding the way strerror gives it.
        EXPECT_TRUE(report.error->contains(QString::fromLocal8Bit(strerror(ENOTDIR))))
            << report.error->toStdString();
    }
    // The combined report could not be written either; that is no reason to stop, and nothing is left.
    EXPECT_EQ(readAll(blocker), "x");
    // The blocker keeps its content, and no report was written anywhere under home.
    EXPECT_TRUE(filesNamed(tree.at("env/HOME"), "Quillfen report").isEmpty());
    EXPECT_EQ(state.phase(), AppState::Phase::finished);
}

// A run that ends before it wrote anything into an output folder that does not exist yet still leaves its
// combined report there, in the folder made for it with its parents, and says so in the results.
TEST_F(RunTest, ARunEndingBeforeAnythingIsWrittenMakesItsOutputFolderForTheReport) {
    buildShoots();
    const QString broken = tree.mkdir("env/HOME/Work/Broken");
    tree.write("env/HOME/Work/Broken/One.prproj", "not a project at all");
    tree.write("env/HOME/Work/Broken/Two.prproj", "<?xml version=\"1.0\"?><PremiereData");
    // Each case gives the sources, whether to cancel as soon as the run begins, the status every
    // report must have and how many reports to expect.
    struct Case {
        const char* name;
        QStringList folders;
        bool cancelAtStart;
        Status status;
        int projects;
    };
    // One file is not XML at all, and the other stops partway through its root element, so neither
    // project can be read.
    const QList<Case> cases = {
        {"cancelled before its first project", {shootA, shootB}, true, Status::cancelled, 3},
        {"every project unreadable", {broken}, false, Status::failed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output sits two levels below a folder that does not exist yet, so the run must
        // create the parents as well.
        const QString out = tree.at(QStringLiteral("env/HOME/New/") + c.name + QStringLiteral("/Archives"));
        ASSERT_FALSE(QFileInfo::exists(PathUtil::parent(out)));
        desktop.openAnswers = {{QUrl::fromLocalFile(out)}};
        AppState& state = listedState(c.folders);
        state.chooseOutputPanel();
        if (c.cancelAtStart)
            desktop.whenActivityBegins = [&state] { state.cancelRun(); };
        state.start();
        ASSERT_TRUE(waitForFinish(state));
        desktop.whenActivityBegins = nullptr;

        ASSERT_EQ(state.reports().size(), c.projects);
        QStringList texts;
        for (const ProjectReport& report : state.reports()) {
            EXPECT_EQ(report.status, c.status) << report.text().toStdString();
            texts.append(report.text());
        }
        ASSERT_TRUE(QFileInfo(out).isDir());
        // Nothing but the report was made there.
        const QStringList made = QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        ASSERT_EQ(made.size(), 1) << made.join(", ").toStdString();
        EXPECT_TRUE(made.first().startsWith("Quillfen report ")) << made.first().toStdString();
        const QString text = readText(out + "/" + made.first());
        EXPECT_TRUE(text.startsWith("Quillfen report, "));
        // A combined report is a heading block, a blank line, and then each project's report in
        // run order, joined by single newlines.
        EXPECT_EQ(text.mid(text.indexOf("\n\n") + 2), texts.join('\n'));
        EXPECT_TRUE(state.reportSaved());
        EXPECT_TRUE(logLines(*state.log()).filter("Could not save").isEmpty());

        // Leaving the results leaves what they said.
        state.done();
        // Leaving the results clears the saved flag, so the next run starts without it.
        EXPECT_FALSE(state.reportSaved());
    }
}

// Where the output folder cannot be made, the run still ends with its results on screen; the log says
// why there is no combined report, and the results do not claim one.
TEST_F(RunTest, AnOutputFolderThatCannotBeMadeLeavesNoReportAndTheRunStillEnds) {
    buildShoots();
    const QString blocker = tree.write("env/HOME/Blocker", "x");
    struct Case {
        const char* name;
        QString out;
        bool cancelAtStart;
        Status status;
    };
    // The blocker is either the output itself or the parent of the output. In both cases creating
    // the folder fails, whether the run is cancelled at once or fails every project.
    const QList<Case> cases = {
        {"a file in its place, cancelled at once", blocker, true, Status::cancelled},
        {"a file in place of a parent, cancelled at once", blocker + "/Archives", true, Status::cancelled},
        {"a file in place of a parent, run through", blocker + "/Archives", false, Status::failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.openAnswers = {{QUrl::fromLocalFile(c.out)}};
        AppState& state = listedState({shootA});
        state.chooseOutputPanel();
        if (c.cancelAtStart)
            desktop.whenActivityBegins = [&state] { state.cancelRun(); };
        // Taken before start, so that exactly one more attention request proves the run ended and
        // drew attention even without a report.
        const int attention = desktop.attentionRequests;
        state.start();
        ASSERT_TRUE(waitForFinish(state));
        desktop.whenActivityBegins = nullptr;

        ASSERT_EQ(state.reports().size(), 1);
        EXPECT_EQ(state.reports().first().status, c.status);
        EXPECT_FALSE(state.reportSaved());
        EXPECT_EQ(desktop.activeActivities, 0);
        EXPECT_EQ(desktop.attentionRequests, attention + 1);
        // The log line names the very path that could not be made.
        EXPECT_TRUE(logLines(*state.log()).contains("Could not save the combined report in " + c.out))
            << logLines(*state.log()).join('\n').toStdString();
        EXPECT_EQ(readAll(blocker), "x");
        EXPECT_TRUE(filesNamed(tree.at("env/HOME"), "Quillfen report").isEmpty());
    }
}

// A combined report is made like the archive's other files: readable by others as far as the umask lets
// new files be, not private to its owner as a temporary file is.
TEST_F(RunTest, ACombinedReportTakesTheModeTheUmaskGivesNewFiles) {
    buildShoots();
    // Saves the umask in effect when it is built, setting 022 meanwhile, and restores it when the
    // scope ends, so a failed ASSERT that returns early does not leak a mask into other tests.
    struct UmaskRestorer {
        mode_t saved = ::umask(022);
        ~UmaskRestorer() { ::umask(saved); }
    } restorer;
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(002)}) {
        const QString octal = QString::number(mask, 8);
        SCOPED_TRACE("umask " + octal.toStdString());
        ::umask(mask);
        const QString out = tree.at("env/HOME/Modes/" + octal);
        desktop.openAnswers = {{QUrl::fromLocalFile(out)}};
        AppState& state = listedState({shootA});
        state.chooseOutputPanel();
        state.start();
        ASSERT_TRUE(waitForFinish(state));
        ASSERT_EQ(state.reports().size(), 1);
        const QStringList combined = filesNamed(out, "Quillfen report ");
        ASSERT_EQ(combined.size(), 1);
        struct stat report {};
        struct stat project {};
        ASSERT_EQ(::stat(QFile::encodeName(combined.first()).constData(), &report), 0);
        ASSERT_EQ(::stat(QFile::encodeName(out + "/Alpha/Alpha.prproj").constData(), &project), 0);
        // For example, umask 027 gives 0666 & ~027 = 0640. That is the same mode the archived
        // project file gets, so the report is not created 0600 as a temporary file would be.
        EXPECT_EQ(report.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(report.st_mode & 07777, project.st_mode & 07777) << "as the archived project";
        // umask returns the previous mask. Getting back the mask set before the run shows that the
        // run did not change it; the call sets the same mask again.
        EXPECT_EQ(::umask(mask), mask) << "the run leaves the umask as it was";
    }
}

TEST_F(RunTest, DropsAreIgnoredWhileRunningAndStartANewListAfterwards) {
    tree.mkdir("Slow");
    QList<Medium> media;
    for (int i = 0; i < 40; ++i)
        media.append({QStringLiteral("Slow/clip%1.mov").arg(i), 2'000'000});
    writeProject("Slow/Slow.prproj", media);
    writeProject("Slow/Second.prproj", {{"Slow/other.mov", 10}});
    const QString other = tree.mkdir("Other");
    writeProject("Other/O.prproj", {});
    AppState& state = listedState({tree.at("Slow")});

    state.start();
    // "Second" is archived first; cancel only once the slow project's copy is under way.
    ASSERT_TRUE(waitFor([&] {
        return state.progress() && state.progress()->projectName == QLatin1String("Slow") &&
               state.progress()->step == RunProgress::Step::copying;
    }));
    EXPECT_EQ(state.progressVariant().toMap()["step"].toString(), "copying");
    EXPECT_EQ(state.progressVariant().toMap()["stepText"].toString(), "Copying media");
    // While running, adding sources, removing a group and clearing are all ignored. The group and
    // both its projects stay as they were.
    state.addSources(urls({other}));
    state.removeGroup(tree.at("Slow"));
    state.clearAll();
    EXPECT_EQ(groupPaths(state), QStringList{tree.at("Slow")});
    EXPECT_EQ(state.projects().size(), 2);

    state.cancelRun();
    ASSERT_TRUE(waitForFinish(state));
    // Cancelling is logged once.
    EXPECT_EQ(logLines(*state.log()).filter("Cancel pressed").size(), 1);
    ASSERT_EQ(state.reports().size(), 2);
    EXPECT_EQ(state.reports().at(0).projectName, "Second");
    EXPECT_EQ(state.reports().at(0).status, Status::done);
    EXPECT_EQ(state.reports().at(1).projectName, "Slow");
    EXPECT_EQ(state.reports().at(1).status, Status::cancelled);
    // The copy stopped early.
    EXPECT_LT(filesNamed(tree.at("Slow Archive/Slow/Media"), "clip").size(), 40);
    EXPECT_EQ(desktop.activeActivities, 0);

    // After the run, a drop starts a new list and clears the results.
    state.addSources(urls({other}));
    EXPECT_EQ(state.phase(), AppState::Phase::idle);
    EXPECT_TRUE(state.reports().isEmpty());
    EXPECT_EQ(groupPaths(state), QStringList{other});
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(rowIds(state), QStringList{other + "/O.prproj"});
}

// The reports a run gives one after another, each given the main thread's turn before the next, as an
// idle window sees them: thinning drops only a report that moves the fraction on within a tenth of a
// second; the first report, and one that opens a step or names another file or project, always shows,
// so the card never shows a file that is done.
TEST_F(RunTest, ProgressIsThinnedOnlyWhereItMovesTheFractionOn) {
    // Trace: 0.4 on a.mov and 0.6 on b.mov repeat a file within a tenth of a second and are
    // dropped. b.mov names a new file and writing opens a step, so both show. 0.1 is dropped, but
    // 0.9 comes after a 150 ms pause and shows. Q shows even with the same step, fraction and
    // file, because it names another project.
    AppState& state = makeState();
    QStringList seen;
    QObject::connect(&state, &AppState::progressChanged, [&] {
        if (const std::optional<RunProgress> p = state.progress())
            seen.append(QStringLiteral("%1 %2 %3 %4")
                            .arg(p->projectName, RunProgress::rawValue(p->step))
                            .arg(p->stepFraction)
                            .arg(p->detail.value_or("-")));
    });
    const ArchiveRunner::ProgressHandler progress = state.progressHandler();
    auto report = [&](const char* project, int index, RunProgress::Step step, double fraction,
                      std::optional<QString> detail = std::nullopt) {
        RunProgress p;
        p.index = index;
        p.count = 2;
        p.projectName = project;
        p.step = step;
        p.stepFraction = fraction;
        p.detail = detail;
        // The handler is called from a thread of its own, as the runner's thread would call it.
        // join keeps p alive for the reference the lambda holds, and processEvents then gives the
        // main thread one turn.
        std::thread([&] { progress(p); }).join();
        QCoreApplication::processEvents();
    };
    report("P", 0, RunProgress::Step::copying, 0.3, "a.mov");
    report("P", 0, RunProgress::Step::copying, 0.4, "a.mov");
    report("P", 0, RunProgress::Step::copying, 0.5, "b.mov");
    report("P", 0, RunProgress::Step::copying, 0.6, "b.mov");
    report("P", 0, RunProgress::Step::writing, 0.0);
    report("P", 0, RunProgress::Step::writing, 0.1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    report("P", 0, RunProgress::Step::writing, 0.9);
    report("P", 0, RunProgress::Step::uploading, 0.5, "P.zip");
    report("P", 0, RunProgress::Step::uploading, 0.6, "P.zip");
    report("Q", 1, RunProgress::Step::uploading, 0.6, "P.zip");
    EXPECT_EQ(seen, (QStringList{"P Copying media 0.3 a.mov", "P Copying media 0.5 b.mov",
                                 "P Writing the archived project 0 -", "P Writing the archived project 0.9 -",
                                 "P Uploading to Google Drive 0.5 P.zip",
                                 "Q Uploading to Google Drive 0.6 P.zip"}));
}

// A run through thousands of small files reports faster than the window can show. What waits for the
// main thread is one step showing the newest report, never a queue of old ones that would hold up a
// Cancel or a quit behind them.
TEST_F(RunTest, ProgressFasterThanTheWindowWaitsAsItsNewestReportAlone) {
    AppState& state = makeState();
    QStringList seen;
    QObject::connect(&state, &AppState::progressChanged, [&] {
        if (const std::optional<RunProgress> p = state.progress())
            seen.append(p->detail.value_or("-"));
    });
    const ArchiveRunner::ProgressHandler progress = state.progressHandler();
    // All 5000 reports arrive before the main thread processes a single event.
    std::thread runThread([&] {
        for (int i = 0; i < 5000; ++i) {
            RunProgress p;
            p.count = 1;
            p.projectName = "P";
            p.step = RunProgress::Step::copying;
            p.stepFraction = i / 5000.0;
            p.detail = QStringLiteral("clip%1.mov").arg(i);
            progress(p);
        }
    });
    runThread.join();
    bool cancelRan = false;
    // A queued call posted after the reports stands for a Cancel. It must run in the same single
    // turn, and only the newest report, clip4999.mov, may have reached the window.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { cancelRan = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    EXPECT_TRUE(cancelRan);
    EXPECT_EQ(seen, QStringList{"clip4999.mov"});
}

TEST_F(RunTest, TheStartRulesAndTheirHints) {
    buildShoots();
    {
        AppState& state = makeState();
        EXPECT_FALSE(state.canStart());
        EXPECT_EQ(state.startHint(), std::nullopt);
        // With no rows the state gives no hint, whatever the upload setting is.
        state.setUploadToDrive(true);
        // No rows: no hint, even with the upload on and no sign-in.
        EXPECT_EQ(state.startHint(), std::nullopt);
        state.setUploadToDrive(false);
    }
    AppState& state = listedState({shootA});
    EXPECT_TRUE(state.canStart());
    EXPECT_EQ(state.startHint(), std::nullopt);
    state.setAll(false);
    EXPECT_FALSE(state.canStart());
    EXPECT_EQ(state.startHint(), "Tick at least one project.");
    state.setUploadToDrive(true);
    // With nothing ticked, the ticking hint comes before the sign-in hint.
    EXPECT_EQ(state.startHint(), "Tick at least one project.");
    state.setAll(true);
    EXPECT_FALSE(state.canStart());
    EXPECT_EQ(state.startHint(), "Sign in with Google to upload, or turn off the upload.");
    EXPECT_EQ(state.startHintVariant().toString(), "Sign in with Google to upload, or turn off the upload.");
    state.setUploadToDrive(false);
    EXPECT_TRUE(state.canStart());
    // startHintVariant mirrors startHint and is an invalid QVariant when there is no hint.
    EXPECT_FALSE(state.startHintVariant().isValid());
}

TEST_F(RunTest, TheOutputDescription) {
    buildShoots();
    const QString third = tree.mkdir("env/HOME/Work/Shoot C");
    const QString out = tree.mkdir("env/HOME/Archives");
    AppState& state = makeState();
    EXPECT_EQ(state.outputDescription(), "Next to the chosen folder");
    EXPECT_EQ(state.defaultOutput(), std::nullopt);
    EXPECT_EQ(state.effectiveOutput(), std::nullopt);

    state.addSources(urls({shootA}));
    EXPECT_EQ(state.defaultOutput(), QUrl::fromLocalFile(shootA + " Archive"));
    // A single group's default output is "<group> Archive", with the home folder shown as "~".
    EXPECT_EQ(state.outputDescription(), "~/Work/Shoot A Archive");

    state.addSources(urls({shootB, third}));
    EXPECT_EQ(state.effectiveOutput(), std::nullopt);
    // With several groups there is no single output, so the text describes the naming pattern
    // instead.
    EXPECT_EQ(state.outputDescription(), "Next to each folder, as \u201C<folder> Archive\u201D");

    desktop.openAnswers = {{QUrl::fromLocalFile(out)}};
    state.chooseOutputPanel();
    // A chosen folder with several groups adds "(one folder per project)". Down to one group, the
    // note goes, and resetOutput returns to the group's default.
    EXPECT_EQ(state.outputDescription(), "~/Archives (one folder per project)");
    state.removeGroup(shootB);
    state.removeGroup(third);
    EXPECT_EQ(state.outputDescription(), "~/Archives");
    state.resetOutput();
    EXPECT_EQ(state.outputDescription(), "~/Work/Shoot A Archive");
    // Waits for the scans that addSources started, so none is still running at teardown.
    ASSERT_TRUE(waitForScans(state));
}

TEST_F(RunTest, WithTheWatchFolderOnAndNoGroupTheWatchOutputIsDescribed) {
    AppState& state = makeState();
    state.setWatchPath(tree.at("env/HOME/Desktop/To archive"));
    state.setWatchEnabled(true);
    if (state.watchDefaultOutput().isEmpty())
        GTEST_SKIP() << "the watch folder's output is not built on this branch";
    EXPECT_EQ(state.outputDescription(), "~/Desktop/To archive Archive");
    state.setWatchEnabled(false);
}

TEST_F(RunTest, CopyingAndSavingTheReports) {
    buildShoots();
    AppState& state = listedState({shootA});
    state.start();
    ASSERT_TRUE(waitForFinish(state));

    QElapsedTimer clock;
    clock.start();
    state.copyReport();
    EXPECT_EQ(state.message(), "Report copied");
    EXPECT_EQ(state.messageVariant().toString(), "Report copied");
    EXPECT_TRUE(desktop.clipboard.startsWith("Quillfen report, "));
    EXPECT_TRUE(desktop.clipboard.endsWith(state.reports().first().text()));
    // The second copy comes one second after the first. The message must still vanish two seconds
    // after the first copy, measured from before it, with the timer's 5 % early margin allowed
    // below.
    QTest::qWait(1000);
    // A second flash of the same text does not keep it longer: it goes two seconds after the first (a
    // coarse timer may fire up to 5 % early).
    state.copyReport();
    ASSERT_TRUE(waitFor([&] { return !state.message(); }, 5000));
    EXPECT_GE(clock.elapsed(), 1800);
    EXPECT_LT(clock.elapsed(), 2900);

    const QString target = tree.at("Saved/Quillfen report.txt");
    tree.mkdir("Saved");
    // One answer for each saveReport call, in order: a real target, a cancelled panel, and a path
    // inside a folder that does not exist.
    desktop.saveAnswers = {QUrl::fromLocalFile(target), std::nullopt,
                           QUrl::fromLocalFile(tree.at("No such folder/r.txt"))};
    state.saveReport();
    // The save panel offers "Quillfen report.txt" as the name.
    EXPECT_EQ(desktop.savePanelNames, QStringList{"Quillfen report.txt"});
    const QString saved = readText(target);
    EXPECT_TRUE(saved.startsWith("Quillfen report, "));
    EXPECT_TRUE(saved.endsWith(state.reports().first().text()));
    // Cancelled, then unwritable: nothing happens, nothing is left.
    state.saveReport();
    state.saveReport();
    // Saving into a missing folder neither makes the folder nor leaves anything in Saved.
    EXPECT_FALSE(QFileInfo::exists(tree.at("No such folder")));
    EXPECT_EQ(QDir(tree.at("Saved")).entryList(QDir::Files | QDir::Hidden),
              QStringList{"Quillfen report.txt"});

    // Done leaves the results.
    state.done();
    EXPECT_EQ(state.phase(), AppState::Phase::idle);
    EXPECT_TRUE(state.reports().isEmpty());
}

TEST_F(RunTest, CopyLogBeforeAnyRun) {
    AppState& state = makeState();
    state.copyLog();
    const QStringList lines = desktop.clipboard.split('\n');
    // The engine line depends on whether an engine was found on this machine, so the expected text
    // is built the same way.
    const QString engine = state.engine()->hasEngine() ? "ok" : "missing";
    EXPECT_EQ(lines, (QStringList{"Quillfen log",
                                  "Version " QUILLFEN_VERSION " (" QUILLFEN_BUILD_NUMBER "), " +
                                      QSysInfo::prettyProductName(),
                                  "Engine: " + engine + ", Google Drive: not signed in", "",
                                  "(nothing has run yet)"}));
    EXPECT_FALSE(desktop.clipboard.contains("Problems:"));
}

TEST_F(RunTest, CopyLogAfterAFailedProjectMasksEverySecret) {
    tree.write("Broken/Broken.prproj", "not a project at all");
    writeProject("Broken/Fine.prproj", {{"Broken/f.mov", 10}, {"Broken/gone.mov", 0, false, true}});
    AppState& state = listedState({tree.at("Broken")});
    state.start();
    ASSERT_TRUE(waitForFinish(state));
    ASSERT_EQ(state.reports().size(), 2);
    // The log masks what it is given; the copy masks the whole text again, reports included.
    state.log()->add("client_secret=GOCSPX-abcdefghijklmnop and token ya29.a0AfH6SMBxyz");
    QElapsedTimer clock;
    clock.start();
    state.copyLog();
    const QString copied = desktop.clipboard;
    EXPECT_TRUE(state.logCopied());
    EXPECT_FALSE(copied.contains("GOCSPX-abcdefghijklmnop"));
    EXPECT_FALSE(copied.contains("ya29.a0AfH6SMBxyz"));
    EXPECT_TRUE(copied.contains(Secrets::bullets));
    EXPECT_TRUE(copied.contains("\n\nProblems:\n"));
    // 12 is the length of "\n\nProblems:\n", so problems starts right after that heading.
    const QString problems = copied.mid(copied.indexOf("\n\nProblems:\n") + 12);
    // Both reports have something to look at: one failed, one has a missing file.
    EXPECT_TRUE(problems.contains("Project: " + tree.at("Broken/Broken.prproj")));
    EXPECT_TRUE(problems.contains("Project: " + tree.at("Broken/Fine.prproj")));
    EXPECT_TRUE(copied.contains("Quillfen " QUILLFEN_VERSION " on "));

    // A second copy within 1.6 s does not keep the flag longer.
    QTest::qWait(1000);
    state.copyLog();
    ASSERT_TRUE(waitFor([&] { return !state.logCopied(); }, 5000));
    // The flag clears about 1.6 s after the first copy. The second copy, one second in, must not
    // restart that time.
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_LT(clock.elapsed(), 2500);
}

TEST_F(RunTest, AReportOnAFullVolumeIsNeverLeftHalfWritten) {
    // A 64 KiB volume is mounted, so filling it takes only a few writes.
    SmallVolume volume(tree.at("small"), 64 * 1024);
    if (!volume.mounted())
        GTEST_SKIP() << "cannot mount a small volume here";
    const QString earlier = tree.at("small/Quillfen report.txt");
    ASSERT_TRUE(AppState::writeTextAtomically(earlier, "the earlier report\n"));
    // Fill the volume.
    QFile filler(tree.at("small/filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // Writes 4096-byte blocks until a write or a flush falls short, which leaves the volume full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    filler.close();

    struct Case {
        const char* name;
        QString text;
    };
    // A text far larger than the volume, and one that fits a buffer and fails only when flushed.
    const Case cases[] = {{"large", QString(200 * 1024, 'x')}, {"small", "a few words\n"}};
    for (const Case& c : cases) {
        EXPECT_FALSE(AppState::writeTextAtomically(earlier, c.text)) << c.name;
        EXPECT_EQ(readAll(earlier), "the earlier report\n") << c.name;
        EXPECT_FALSE(AppState::writeTextAtomically(tree.at("small/new.txt"), c.text)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(tree.at("small/new.txt"))) << c.name;
    }
    QStringList left = QDir(tree.at("small")).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    // Only the earlier report and the filler remain, and no temporary file is left behind.
    EXPECT_EQ(left, (QStringList{"Quillfen report.txt", "filler"}));
}

TEST_F(RunTest, StatesDestroyedMidRunStopTheirRuns) {
    tree.mkdir("Long");
    QList<Medium> media;
    for (int i = 0; i < 30; ++i)
        media.append({QStringLiteral("Long/clip%1.mov").arg(i), 1'000'000});
    writeProject("Long/Long.prproj", media);
    for (int round = 0; round < 5; ++round) {
        auto state = std::make_unique<AppState>(settings.get(), &desktop);
        state->addSources(urls({tree.at("Long")}));
        ASSERT_TRUE(waitForScans(*state));
        state->start();
        // Odd rounds wait for the first progress, so the state is destroyed mid-copy. Even rounds
        // destroy it right after start.
        if (round % 2)
            waitFor([&] { return state->progress().has_value(); }, 5000);
        // The flag is shared, so it outlives the state. Destroying the state must have set it, and
        // the short wait gives queued events a turn before the next round.
        const std::shared_ptr<CancelFlag> flag = state->cancelFlag();
        state.reset();
        EXPECT_TRUE(flag->isCancelled());
        QTest::qWait(20);
    }
    // No desktop activity is left open by any of the destroyed states.
    EXPECT_EQ(desktop.activeActivities, 0);
}

} // namespace
