#include "ArchiveRunner.h"
#include "Paths.h"
#include "ProjectFixtures.h"
#include "ProjectGroups.h"
#include "SmallVolume.h"
#include "TestSupport.h"
#include "WatchFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <mutex>

#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quillfen;
using quillfen::test::logLines;
using quillfen::test::projectXml;
using quillfen::test::TempTree;

namespace {

using Status = ProjectReport::Status;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QStringList watchLines(const RunLog& log) {
    return logLines(log).filter(QRegularExpression(QStringLiteral("^Watch folder: ")));
}

// Every entry of a folder, hidden ones included, sorted.
QStringList entries(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// The bytes of the copy of a media file of this name inside an archive folder, wherever the layout put it.
QByteArray copiedMedia(const QString& archive, const QString& name) {
    QDirIterator it(archive + QStringLiteral("/Media"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == name)
            return test::readAll(path);
    }
    return QByteArrayLiteral("(no copy)");
}

ProjectReport reportWith(const QString& name, Status status) {
    ProjectReport report(name, QStringLiteral("/projects/") + name + QStringLiteral(".prproj"));
    report.status = status;
    if (status == Status::failed)
        report.error = QStringLiteral("The project could not be read.");
    if (status == Status::doneWithWarnings)
        report.missing = QStringList{QStringLiteral("/Volumes/Footage/a.mov")};
    report.finished = QDateTime::currentDateTime();
    return report;
}

// The combined report text after its dated header, which the tests cannot pin to the minute.
QString withoutHeader(const QString& combined) {
    return combined.mid(combined.indexOf(QLatin1String("\n\n")) + 2);
}

class WatchFilingTest : public ::testing::Test {
protected:
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();

    WatchItem folderItem(const QString& name) const {
        tree.write("watch/" + name + "/Media/a.mov", "clip");
        return WatchItem{watch + "/" + name};
    }
    WatchItem looseItem(const QString& name, const QByteArray& bytes = "project") const {
        tree.write("watch/" + name, bytes);
        return WatchItem{watch + "/" + name};
    }
    WatchOutcome file(const WatchItem& item, const QList<ProjectReport>& reports) const {
        return WatchProcessor::file(item, watch, reports, log, cancel);
    }
};

TEST_F(WatchFilingTest, OnlyAllDoneGoesToDone) {
    struct Case {
        const char* label;
        QList<Status> statuses;
        bool succeeded;
    };
    const Case cases[] = {
        {"one done", {Status::done}, true},
        {"all done", {Status::done, Status::done}, true},
        {"one with warnings", {Status::done, Status::doneWithWarnings}, false},
        {"one failed", {Status::failed, Status::done}, false},
        {"no report at all", {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString name = QStringLiteral("Item %1").arg(++n);
        const WatchItem item = folderItem(name);
        QList<ProjectReport> reports;
        for (Status status : c.statuses)
            reports.append(reportWith(QStringLiteral("Edit %1").arg(reports.size() + 1), status));

        const WatchOutcome outcome = file(item, reports);
        const QString subfolder = c.succeeded ? WatchFolder::doneFolder : WatchFolder::attentionFolder;
        EXPECT_EQ(outcome.item, item);
        EXPECT_EQ(outcome.reports.size(), reports.size());
        EXPECT_EQ(outcome.succeeded, c.succeeded);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(outcome.movedTo, watch + "/" + subfolder + "/" + name);
        EXPECT_EQ(outcome.moveError, std::nullopt);
        EXPECT_FALSE(QFileInfo::exists(item.path));
        EXPECT_EQ(test::readAll(watch + "/" + subfolder + "/" + name + "/Media/a.mov"), "clip");
        EXPECT_EQ(watchLines(*log).last(), "Watch folder: moved " + name + " to " + subfolder);

        const QString reportFile = watch + "/" + subfolder + "/" + name + WatchProcessor::reportSuffix;
        if (c.succeeded) {
            EXPECT_EQ(outcome.reportPath, std::nullopt);
            EXPECT_FALSE(QFileInfo::exists(reportFile));
        } else {
            EXPECT_EQ(outcome.reportPath, reportFile);
            const QString text = QString::fromUtf8(test::readAll(reportFile));
            EXPECT_TRUE(text.startsWith(QLatin1String("Quillfen report, "))) << text.toStdString();
            EXPECT_EQ(withoutHeader(text), withoutHeader(ProjectReport::combinedText(reports)));
        }
    }
    // Nothing but the items and their reports: no temporary file left behind.
    EXPECT_EQ(entries(watch + "/Done"), (QStringList{"Item 1", "Item 2"}));
    EXPECT_EQ(entries(watch + "/Needs attention"),
              (QStringList{"Item 3", "Item 3 - Archive report.txt", "Item 4", "Item 4 - Archive report.txt",
                           "Item 5", "Item 5 - Archive report.txt"}));
}

TEST_F(WatchFilingTest, ReportHoldsEveryProjectsText) {
    const WatchItem item = folderItem("Shoot");
    const QList<ProjectReport> reports = {reportWith("Edit A", Status::done),
                                          reportWith("Edit B", Status::doneWithWarnings)};
    const WatchOutcome outcome = file(item, reports);
    ASSERT_TRUE(outcome.reportPath);
    const QString text = QString::fromUtf8(test::readAll(*outcome.reportPath));
    EXPECT_EQ(withoutHeader(text), reports[0].text() + "\n" + reports[1].text());
    EXPECT_TRUE(text.contains(u("/Volumes/Footage/a.mov")));
}

TEST_F(WatchFilingTest, TakenNamesGetTheNextFreeOneAndReportsAreNeverReplaced) {
    // A folder whose name is taken: the report follows the new name; the log keeps the old one.
    tree.write("watch/Needs attention/Shoot/old.txt", "earlier item");
    const WatchOutcome shoot = file(folderItem("Shoot"), {reportWith("Edit", Status::failed)});
    EXPECT_EQ(shoot.movedTo, watch + "/Needs attention/Shoot 2");
    EXPECT_EQ(shoot.reportPath, watch + "/Needs attention/Shoot 2 - Archive report.txt");
    EXPECT_EQ(watchLines(*log).last(), "Watch folder: moved Shoot to Needs attention");

    // A loose project, then a second one of the same name: the first item and its report stay untouched.
    const WatchOutcome first = file(looseItem("Edit.prproj", "first"), {reportWith("Edit", Status::failed)});
    EXPECT_EQ(first.movedTo, watch + "/Needs attention/Edit.prproj");
    EXPECT_EQ(first.reportPath, watch + "/Needs attention/Edit - Archive report.txt");
    const QByteArray firstReport = test::readAll(*first.reportPath);
    const WatchOutcome second = file(looseItem("Edit.prproj", "second"), {});
    EXPECT_EQ(second.movedTo, watch + "/Needs attention/Edit 2.prproj");
    EXPECT_EQ(second.reportPath, watch + "/Needs attention/Edit 2 - Archive report.txt");
    EXPECT_EQ(test::readAll(watch + "/Needs attention/Edit.prproj"), "first");
    EXPECT_EQ(test::readAll(watch + "/Needs attention/Edit 2.prproj"), "second");
    EXPECT_EQ(test::readAll(*first.reportPath), firstReport);

    // A report left from earlier under the name the new one would take.
    tree.write("watch/Needs attention/Take - Archive report.txt", "left from earlier");
    const WatchOutcome take = file(folderItem("Take"), {reportWith("Edit", Status::failed)});
    EXPECT_EQ(take.movedTo, watch + "/Needs attention/Take");
    EXPECT_EQ(take.reportPath, watch + "/Needs attention/Take - Archive report 2.txt");
    EXPECT_EQ(test::readAll(watch + "/Needs attention/Take - Archive report.txt"), "left from earlier");
    EXPECT_FALSE(test::readAll(*take.reportPath).isEmpty());

    // The last extension is dropped from folder names too.
    const WatchOutcome final = file(folderItem("Shoot.final"), {reportWith("Edit", Status::failed)});
    EXPECT_EQ(final.reportPath, watch + "/Needs attention/Shoot - Archive report.txt");

    // In "Done" a taken name is passed over the same way, and nothing is written beside the item.
    tree.write("watch/Done/Day 1/old.txt", "earlier item");
    const WatchOutcome day = file(folderItem("Day 1"), {reportWith("Edit", Status::done)});
    EXPECT_EQ(day.movedTo, watch + "/Done/Day 1 2");
    EXPECT_EQ(entries(watch + "/Done"), (QStringList{"Day 1", "Day 1 2"}));
    EXPECT_EQ(test::readAll(watch + "/Done/Day 1/old.txt"), "earlier item");
}

TEST_F(WatchFilingTest, CancelledItemsStayWhereTheyAre) {
    struct Case {
        const char* label;
        bool flag;
        QList<Status> statuses;
    };
    const Case cases[] = {
        {"flag set, nothing archived", true, {}},
        {"flag set after every project was done", true, {Status::done, Status::done}},
        {"a project was cancelled", false, {Status::done, Status::cancelled}},
        {"flag set after a failure", true, {Status::failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempTree tree;
        const QString watch = tree.mkdir("watch");
        tree.write("watch/Shoot/a.mov", "clip");
        const auto log = std::make_shared<RunLog>();
        const auto cancel = std::make_shared<CancelFlag>();
        if (c.flag)
            cancel->cancel();
        QList<ProjectReport> reports;
        for (Status status : c.statuses)
            reports.append(reportWith(QStringLiteral("Edit %1").arg(reports.size() + 1), status));

        const WatchOutcome outcome =
            WatchProcessor::file(WatchItem{watch + "/Shoot"}, watch, reports, log, cancel);
        EXPECT_TRUE(outcome.cancelled);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.reports.size(), reports.size());
        EXPECT_EQ(outcome.movedTo, std::nullopt);
        EXPECT_EQ(outcome.moveError, std::nullopt);
        EXPECT_EQ(outcome.reportPath, std::nullopt);
        EXPECT_EQ(entries(watch), QStringList{"Shoot"}) << "no subfolder and no report file";
        EXPECT_EQ(test::readAll(watch + "/Shoot/a.mov"), "clip");
        EXPECT_EQ(logLines(*log), QStringList{"Watch folder: Shoot cancelled, left in place"});
    }
}

TEST_F(WatchFilingTest, FailedMovesLeaveTheItemAndCarryTheError) {
    // The item vanished before it could be filed.
    const WatchOutcome gone = file(WatchItem{watch + "/Gone"}, {reportWith("Gone", Status::failed)});
    ASSERT_TRUE(gone.moveError);
    EXPECT_TRUE(gone.moveError->startsWith(u("Could not move Gone to Needs attention: Couldn't move “") +
                                           watch + u("/Gone”")))
        << gone.moveError->toStdString();
    EXPECT_TRUE(gone.moveError->endsWith(QStringLiteral("(POSIX error %1)").arg(ENOENT)))
        << gone.moveError->toStdString();
    EXPECT_EQ(gone.movedTo, std::nullopt);
    EXPECT_EQ(gone.reportPath, std::nullopt);
    EXPECT_FALSE(gone.cancelled);
    EXPECT_FALSE(gone.succeeded);
    EXPECT_EQ(gone.reports.size(), 1);
    EXPECT_EQ(entries(watch + "/Needs attention"), QStringList{}) << "no report file without the item";
    EXPECT_EQ(watchLines(*log).last(), "Watch folder: " + *gone.moveError);

    // A file stands where "Done" should be: the item stays, and still counts as succeeded.
    tree.write("watch/Done", "in the way");
    const WatchItem shoot = folderItem("Shoot");
    const WatchOutcome blocked = file(shoot, {reportWith("Edit", Status::done)});
    ASSERT_TRUE(blocked.moveError);
    EXPECT_TRUE(blocked.moveError->startsWith(u("Could not move Shoot to Done: ")));
    EXPECT_TRUE(blocked.moveError->endsWith(QStringLiteral("(POSIX error %1)").arg(ENOTDIR)));
    EXPECT_TRUE(blocked.succeeded);
    EXPECT_EQ(blocked.movedTo, std::nullopt);
    EXPECT_EQ(test::readAll(shoot.path + "/Media/a.mov"), "clip");
    EXPECT_EQ(test::readAll(watch + "/Done"), "in the way");
}

// On a full volume the report beside an item that needs attention cannot be written. The report is
// written first, so the item then stays where it is; the log and the item's reports (and so the results
// and the combined report of the run) say why.
TEST_F(WatchFilingTest, AnItemWhoseReportCannotBeWrittenStaysWithTheReason) {
    test::SmallVolume volume(tree.at("volume"), 1024 * 1024);
    if (!volume.mounted())
        GTEST_SKIP() << "no right to mount a small volume here";
    const QString full = volume.path() + "/watch";
    ASSERT_TRUE(QDir().mkpath(full + "/Shoot"));
    ASSERT_TRUE(QDir().mkpath(full + "/Needs attention"));
    tree.write("volume/watch/Shoot/a.mov", "clip");
    {
        QFile filler(volume.path() + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    ASSERT_LT(volume.available(), 4096);

    const QList<ProjectReport> reports = {reportWith("Edit A", Status::done),
                                          reportWith("Edit B", Status::doneWithWarnings)};
    const WatchOutcome outcome = WatchProcessor::file(WatchItem{full + "/Shoot"}, full, reports, log, cancel);
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(outcome.cancelled);
    EXPECT_EQ(outcome.movedTo, std::nullopt);
    EXPECT_EQ(outcome.reportPath, std::nullopt);
    EXPECT_EQ(outcome.moveError, std::nullopt);
    const QString message = u("Could not write the report of Shoot into Needs attention, so it stays in the "
                              "watch folder: ") +
                            QString::fromLocal8Bit(std::strerror(ENOSPC));
    EXPECT_EQ(outcome.reportError, message);
    EXPECT_EQ(test::readAll(full + "/Shoot/a.mov"), "clip") << "the item stays where it is";
    EXPECT_EQ(entries(full + "/Needs attention"), QStringList{}) << "nothing half written is left";
    EXPECT_EQ(watchLines(*log).last(), "Watch folder: " + message);
    ASSERT_EQ(outcome.reports.size(), 2);
    for (const ProjectReport& report : outcome.reports) {
        EXPECT_TRUE(report.notes.contains(message));
        EXPECT_TRUE(ProjectReport::combinedText({report}).contains(message));
    }
}

// ---------------------------------------------------------------------------------------------------------
// Processing items with the real archive runner

// Every progress report of a run; the runner may report from its own threads.
struct ProgressLog {
    std::mutex lock;
    QList<RunProgress> reports;

    WatchProcessor::ProgressHandler handler() {
        return [this](const RunProgress& progress) {
            std::lock_guard guard(lock);
            reports.append(progress);
        };
    }
};

class WatchProcessorTest : public ::testing::Test {
protected:
    TempTree tree;
    const QString watch = tree.mkdir("watch");
    const QString output = tree.mkdir("out");
    const QString footage = tree.mkdir("footage");
    std::shared_ptr<RunLog> log = std::make_shared<RunLog>();
    std::shared_ptr<CancelFlag> cancel = std::make_shared<CancelFlag>();
    ProgressLog progress;

    // A clip outside the watch folder.
    QString clip(const QString& name, const QByteArray& bytes = "frames") const {
        return tree.write("footage/" + name, bytes);
    }
    // A project at `relative` inside the watch folder whose media are these paths.
    QString project(const QString& relative, const QStringList& media) const {
        return tree.write("watch/" + relative, projectXml(media));
    }

    WatchOutcome process(const QString& name, bool skipAutoSave = false) {
        const ArchiveRunner runner(log);
        const RunSettings settings(output, ArchiveOptions{}, false, std::nullopt);
        return WatchProcessor::process(WatchItem{watch + "/" + name}, watch, runner, settings, skipAutoSave,
                                       cancel, progress.handler());
    }
};

TEST_F(WatchProcessorTest, ItemsWithoutProjectsNeedAttention) {
    tree.write("watch/Notes/notes.txt", "no project here");
    tree.write("watch/Cut/Auto-Save/Cut-1.prproj", projectXml({}));
    for (const auto& [name, skipAutoSave] : {std::pair{"Notes", false}, std::pair{"Cut", true}}) {
        SCOPED_TRACE(name);
        const QString item = watch + "/" + name;
        const WatchOutcome outcome = process(name, skipAutoSave);
        ASSERT_EQ(outcome.reports.size(), 1);
        const ProjectReport& report = outcome.reports.first();
        EXPECT_EQ(report.projectName, name);
        EXPECT_EQ(report.projectPath, item);
        EXPECT_EQ(report.status, Status::failed);
        EXPECT_EQ(report.error, WatchProcessor::noProjectError);
        EXPECT_TRUE(report.finished.has_value());
        EXPECT_EQ(report.archivePath, std::nullopt);
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.cancelled);
        EXPECT_EQ(outcome.movedTo, watch + "/Needs attention/" + name);
        EXPECT_EQ(outcome.reportPath, watch + "/Needs attention/" + name + " - Archive report.txt");
        EXPECT_TRUE(
            QString::fromUtf8(test::readAll(*outcome.reportPath)).contains(WatchProcessor::noProjectError));
        EXPECT_EQ(logLines(*log).mid(logLines(*log).size() - 3),
                  (QStringList{"Watch folder: archiving " + QString::fromUtf8(name),
                               "Watch folder: no Premiere project in " + QString::fromUtf8(name),
                               "Watch folder: moved " + QString::fromUtf8(name) + " to Needs attention"}));
    }
    EXPECT_EQ(entries(output), QStringList{});
    EXPECT_TRUE(progress.reports.isEmpty());
}

// An item removed while it waited in the queue, or whose watch folder was renamed meanwhile, is dropped:
// it is not reported as holding no project, and nothing is made at its old place.
TEST_F(WatchProcessorTest, AnItemGoneWhenItsTurnComesIsDropped) {
    const WatchOutcome gone = process("Gone");
    EXPECT_TRUE(gone.vanished);
    EXPECT_TRUE(gone.reports.isEmpty());
    EXPECT_FALSE(gone.succeeded);
    EXPECT_FALSE(gone.cancelled);
    EXPECT_EQ(gone.movedTo, std::nullopt);
    EXPECT_EQ(gone.moveError, std::nullopt);
    EXPECT_EQ(gone.reportPath, std::nullopt);
    EXPECT_EQ(entries(watch), QStringList{});
    EXPECT_EQ(logLines(*log),
              QStringList{"Watch folder: Gone is no longer in the watch folder, dropped from the queue"});

    // The watch folder renamed while its item waited.
    project("Shoot/Edit.prproj", {clip("a.mov")});
    ASSERT_TRUE(QDir().rename(watch, watch + " (old)"));
    const WatchOutcome renamed = process("Shoot");
    EXPECT_TRUE(renamed.vanished);
    EXPECT_TRUE(renamed.reports.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(watch)) << "nothing is made at the old path";
    EXPECT_EQ(entries(output), QStringList{});
    EXPECT_EQ(entries(watch + " (old)"), QStringList{"Shoot"});
}

TEST_F(WatchProcessorTest, ACancelLeavesTheItemInPlace) {
    // Set before the first job (a quit while the Drive folder is listed, say): nothing is archived, and
    // every project of the item is reported cancelled, so the combined report still names it.
    project("Shoot/Edit.prproj", {clip("a.mov")});
    project("Shoot/Cut.prproj", {clip("b.mov")});
    cancel->cancel();
    const WatchOutcome shoot = process("Shoot");
    EXPECT_TRUE(shoot.cancelled);
    EXPECT_FALSE(shoot.succeeded);
    ASSERT_EQ(shoot.reports.size(), 2);
    QStringList cancelled;
    for (const ProjectReport& report : shoot.reports) {
        EXPECT_EQ(report.status, Status::cancelled);
        EXPECT_EQ(report.archivePath, std::nullopt);
        cancelled.append(report.projectName + ": " + report.projectPath);
    }
    cancelled.sort();
    EXPECT_EQ(cancelled,
              (QStringList{"Cut: " + watch + "/Shoot/Cut.prproj", "Edit: " + watch + "/Shoot/Edit.prproj"}));
    EXPECT_EQ(shoot.movedTo, std::nullopt);
    EXPECT_EQ(shoot.reportPath, std::nullopt);
    EXPECT_EQ(entries(output), QStringList{});
    EXPECT_TRUE(progress.reports.isEmpty());
    EXPECT_EQ(logLines(*log),
              (QStringList{"Watch folder: archiving Shoot", "Watch folder: Shoot cancelled, left in place"}));

    // Set while an item without projects is looked at: it stays too, with its failure report.
    tree.write("watch/Notes/notes.txt", "no project here");
    const WatchOutcome notes = process("Notes");
    EXPECT_TRUE(notes.cancelled);
    ASSERT_EQ(notes.reports.size(), 1);
    EXPECT_EQ(notes.reports.first().error, WatchProcessor::noProjectError);
    EXPECT_EQ(entries(watch), (QStringList{"Notes", "Shoot"}));
    EXPECT_EQ(logLines(*log).last(), "Watch folder: Notes cancelled, left in place");
}

TEST_F(WatchProcessorTest, ACancelDuringAProjectStopsTheItemBeforeItsNextProject) {
    project("Shoot/A.prproj", {clip("a.mov")});
    project("Shoot/B.prproj", {clip("b.mov")});
    const ArchiveRunner runner(log);
    const RunSettings settings(output, ArchiveOptions{}, false, std::nullopt);
    QList<RunProgress> seen;
    // The user presses cancel as soon as the first project reports.
    const WatchOutcome outcome = WatchProcessor::process(WatchItem{watch + "/Shoot"}, watch, runner, settings,
                                                         false, cancel, [&](const RunProgress& progress) {
                                                             seen.append(progress);
                                                             cancel->cancel();
                                                         });
    EXPECT_TRUE(outcome.cancelled);
    ASSERT_EQ(outcome.reports.size(), 2);
    EXPECT_EQ(outcome.reports.at(0).projectName, "A");
    EXPECT_EQ(outcome.reports.at(0).status, Status::cancelled);
    EXPECT_TRUE(logLines(*log).contains("[A] Cancelled"));
    // The second project is never started: it is listed as cancelled, without a line of its own.
    EXPECT_EQ(outcome.reports.at(1).projectName, "B");
    EXPECT_EQ(outcome.reports.at(1).status, Status::cancelled);
    EXPECT_EQ(outcome.reports.at(1).archivePath, std::nullopt);
    EXPECT_TRUE(logLines(*log).filter("[B]").isEmpty());
    EXPECT_EQ(outcome.movedTo, std::nullopt);
    EXPECT_EQ(entries(watch), QStringList{"Shoot"});
    EXPECT_FALSE(QFileInfo::exists(output + "/B"));
    for (const RunProgress& progress : seen)
        EXPECT_EQ(progress.projectName, "A");
    EXPECT_EQ(logLines(*log).last(), "Watch folder: Shoot cancelled, left in place");
}

TEST_F(WatchProcessorTest, EveryProjectOfAFolderIsArchivedAndTheItemFiledByTheWorstOfThem) {
    const QString present = clip("a.mov", "first day");
    const QString absent = footage + "/gone.mov";
    project("Shoot/Day 1/Edit.prproj", {present});
    project("Shoot/Day 2/Edit.prproj", {absent});

    const WatchOutcome outcome = process("Shoot");
    ASSERT_EQ(outcome.reports.size(), 2);
    const ProjectReport& day1 = outcome.reports[0];
    const ProjectReport& day2 = outcome.reports[1];
    EXPECT_EQ(day1.projectName, "Day 1 - Edit");
    EXPECT_EQ(day1.projectPath, watch + "/Shoot/Day 1/Edit.prproj");
    EXPECT_EQ(day1.status, Status::done) << day1.text().toStdString();
    EXPECT_EQ(day1.archivePath, output + "/Day 1 - Edit");
    EXPECT_EQ(day2.projectName, "Day 2 - Edit");
    EXPECT_EQ(day2.status, Status::doneWithWarnings) << day2.text().toStdString();
    EXPECT_EQ(day2.missing, QStringList{absent});
    EXPECT_FALSE(test::readAll(output + "/Day 1 - Edit/Edit.prproj").isEmpty());
    EXPECT_EQ(copiedMedia(output + "/Day 1 - Edit", "a.mov"), "first day");

    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.movedTo, watch + "/Needs attention/Shoot");
    ASSERT_EQ(outcome.reportPath, watch + "/Needs attention/Shoot - Archive report.txt");
    const QString text = QString::fromUtf8(test::readAll(*outcome.reportPath));
    EXPECT_EQ(withoutHeader(text), day1.text() + "\n" + day2.text());

    // The runner's own lines sit between the item's first and last line.
    const QStringList lines = logLines(*log);
    EXPECT_EQ(lines.first(), "Watch folder: archiving Shoot");
    EXPECT_EQ(lines.last(), "Watch folder: moved Shoot to Needs attention");
    EXPECT_TRUE(lines.contains("[Day 1 - Edit] " + day1.projectPath));
    EXPECT_TRUE(lines.contains("[Day 2 - Edit] Missing: " + absent));

    // Each project's progress carries its place among the item's jobs and its archive name.
    ASSERT_FALSE(progress.reports.isEmpty());
    int lastIndex = 0;
    for (const RunProgress& report : progress.reports) {
        EXPECT_EQ(report.count, 2);
        EXPECT_GE(report.index, lastIndex);
        lastIndex = report.index;
        EXPECT_EQ(report.projectName, report.index == 0 ? "Day 1 - Edit" : "Day 2 - Edit");
    }
    EXPECT_EQ(progress.reports.first().step, RunProgress::Step::reading);
    EXPECT_EQ(progress.reports.last().index, 1);
    const auto copying =
        std::find_if(progress.reports.begin(), progress.reports.end(),
                     [](const RunProgress& r) { return r.step == RunProgress::Step::copying; });
    ASSERT_NE(copying, progress.reports.end());
    EXPECT_EQ(copying->detail, u("a.mov"));
}

TEST_F(WatchProcessorTest, CleanProjectsGoToDoneWithoutAReport) {
    project("Edit.prproj", {clip("b.mov", "loose")});
    const WatchOutcome loose = process("Edit.prproj");
    ASSERT_EQ(loose.reports.size(), 1);
    EXPECT_EQ(loose.reports.first().status, Status::done) << loose.reports.first().text().toStdString();
    EXPECT_EQ(loose.reports.first().projectName, "Edit");
    EXPECT_TRUE(loose.succeeded);
    EXPECT_EQ(loose.movedTo, watch + "/Done/Edit.prproj");
    EXPECT_EQ(loose.reportPath, std::nullopt);
    EXPECT_EQ(copiedMedia(output + "/Edit", "b.mov"), "loose");

    project("Shoot/One.prproj", {clip("c.mov")});
    project("Shoot/Two.prproj", {clip("c.mov")});
    const WatchOutcome shoot = process("Shoot");
    ASSERT_EQ(shoot.reports.size(), 2);
    EXPECT_TRUE(shoot.succeeded);
    EXPECT_EQ(shoot.movedTo, watch + "/Done/Shoot");
    EXPECT_EQ(entries(watch + "/Done"), (QStringList{"Edit.prproj", "Shoot"}));
    EXPECT_EQ(entries(output), (QStringList{"Edit", "One", "Two"}));
}

TEST_F(WatchProcessorTest, UnreadableProjectsFailTheItem) {
    tree.write("watch/Broken.prproj", "this is not a project");
    const WatchOutcome outcome = process("Broken.prproj");
    ASSERT_EQ(outcome.reports.size(), 1);
    EXPECT_EQ(outcome.reports.first().status, Status::failed);
    EXPECT_TRUE(outcome.reports.first().error.has_value());
    EXPECT_EQ(outcome.movedTo, watch + "/Needs attention/Broken.prproj");
    EXPECT_EQ(outcome.reportPath, watch + "/Needs attention/Broken - Archive report.txt");
}

TEST_F(WatchProcessorTest, AnItemThatCouldNotBeFiledIsCompletedInItsOwnArchiveWhenRunAgain) {
    // The item cannot be filed, so it stays in the watch folder and is archived a second time from the
    // same place. Its run never ended, so its archive still reads unfinished and the second run completes
    // it rather than making "Edit (2)".
    const QString source = project("Edit.prproj", {clip("b.mov", "loose")});
    tree.write("watch/Done", "in the way");
    const WatchOutcome first = process("Edit.prproj");
    ASSERT_TRUE(first.moveError);
    ASSERT_EQ(first.reports.size(), 1);
    EXPECT_EQ(first.reports.first().archivePath, output + "/Edit");
    EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(source, output + "/Edit"));

    ASSERT_TRUE(QFile::remove(watch + "/Done"));
    const WatchOutcome second = process("Edit.prproj");
    ASSERT_EQ(second.reports.size(), 1);
    EXPECT_EQ(second.reports.first().projectName, "Edit");
    EXPECT_EQ(second.movedTo, watch + "/Done/Edit.prproj");
    EXPECT_EQ(entries(output), QStringList{"Edit"});
    EXPECT_FALSE(ProjectGroups::isUnfinishedArchive(source, output + "/Edit"));
    EXPECT_EQ(test::readAll(output + "/Edit/.quillfen"), ProjectGroups::markerText(source).toUtf8());

    // Filed, the archive is finished: a later item at the same place gets an archive of its own.
    project("Edit.prproj", {clip("b.mov", "loose")});
    const WatchOutcome later = process("Edit.prproj");
    ASSERT_EQ(later.reports.size(), 1);
    EXPECT_EQ(later.reports.first().projectName, "Edit (2)");
    EXPECT_EQ(copiedMedia(output + "/Edit (2)", "b.mov"), "loose");
}

// ---------------------------------------------------------------------------------------------------------
// An item whose archiving was stopped half way (a crash, a kill, a quit) stays in the watch folder and is
// archived again at the next start: into the folder it had begun, never into a second one beside it.

class InterruptedItemTest : public WatchProcessorTest {
protected:
    void SetUp() override {
        // The output on another volume than the footage, so that copies go chunk by chunk through their
        // ".partial" file, as they do onto an external disk.
        volume = std::make_unique<test::SmallVolume>(tree.at("volume"), 160 * 1024 * 1024);
        archives = volume->mounted() ? volume->path() : tree.mkdir("archives");
        project("Feature/Feature.prproj",
                {clip("a.mov", QByteArray(3'000'000, 'a')), clip("b.mov", QByteArray(20'000'000, 'b'))});
    }

    RunSettings settings(bool zip) const {
        ArchiveOptions options;
        options.zip = zip;
        return RunSettings(archives, options, false, std::nullopt);
    }

    WatchOutcome processFeature(bool zip, const std::shared_ptr<CancelFlag>& flag,
                                const WatchProcessor::ProgressHandler& handler) const {
        const ArchiveRunner runner(log);
        return WatchProcessor::process(WatchItem{watch + "/Feature"}, watch, runner, settings(zip), false,
                                       flag, handler);
    }

    // Runs `archive` in a child process and kills it outright, as a crash or kill -9 would: the moment the
    // child calls the `stopHere` it is given or, with `appearing`, the moment an entry of that name is
    // moved into place in the archives folder. Fails the test when neither comes within a minute.
    void killWhile(const std::function<void(const std::function<void()>& stopHere)>& archive,
                   const char* appearing = nullptr) const {
        const int watcher = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watcher, 0);
        ASSERT_GE(::inotify_add_watch(watcher, QFile::encodeName(archives).constData(), IN_MOVED_TO), 0);
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeEnds[0]);
            archive([&] {
                [[maybe_unused]] const ssize_t sent = ::write(pipeEnds[1], "k", 1);
                for (;;)
                    ::pause();
            });
            ::_exit(1);
        }
        ::close(pipeEnds[1]);
        bool stopped = false;
        QElapsedTimer waited;
        waited.start();
        while (!stopped && waited.elapsed() < 60'000) {
            pollfd waits[] = {{pipeEnds[0], POLLIN, 0}, {watcher, POLLIN, 0}};
            if (::poll(waits, 2, 100) <= 0)
                continue;
            if (waits[0].revents != 0) {
                char signal = 0;
                stopped = ::read(pipeEnds[0], &signal, 1) == 1;
                if (!stopped)
                    break; // The child ended on its own.
            }
            if (appearing && waits[1].revents != 0) {
                alignas(inotify_event) char events[4096];
                const ssize_t got = ::read(watcher, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    if (event->len > 0 && std::strcmp(event->name, appearing) == 0)
                        stopped = true;
                    at += ssize_t(sizeof(inotify_event) + event->len);
                }
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeEnds[0]);
        ::close(watcher);
        ASSERT_TRUE(stopped) << "the run never reached the moment it was to be killed at";
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }

    static QStringList partialsIn(const QString& folder) {
        QStringList found;
        QDirIterator it(folder, {"*.partial"}, QDir::AllEntries | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found.append(it.next());
        return found;
    }

    std::unique_ptr<test::SmallVolume> volume;
    QString archives;
};

TEST_F(InterruptedItemTest, AnItemKilledWhileCopyingIsCompletedInItsOwnArchiveFolder) {
    // The program is killed outright while the second clip is half copied.
    ASSERT_NO_FATAL_FAILURE(killWhile([&](const std::function<void()>& stopHere) {
        int reportsOfB = 0;
        processFeature(false, std::make_shared<CancelFlag>(), [&](const RunProgress& progress) {
            // The first report of a file comes before its copy starts, the next ones from inside it.
            if (progress.step == RunProgress::Step::copying && progress.detail == u("b.mov") &&
                ++reportsOfB == 2)
                stopHere();
        });
    }));

    const QString folder = archives + "/Feature";
    const QString source = watch + "/Feature/Feature.prproj";
    EXPECT_EQ(test::readAll(folder + "/.quillfen"), ProjectGroups::unfinishedMarkerText(source).toUtf8());
    EXPECT_FALSE(QFileInfo::exists(folder + "/Archive report.txt"));
    // The half-made copy, under its ".partial" name (copies onto another volume go through one).
    if (volume->mounted()) {
        EXPECT_EQ(partialsIn(folder).size(), 1);
    }
    EXPECT_EQ(entries(watch), QStringList{"Feature"});

    // The next start archives the item again, into the same folder.
    const WatchOutcome again = processFeature(false, cancel, progress.handler());
    ASSERT_EQ(again.reports.size(), 1);
    const ProjectReport& report = again.reports.first();
    EXPECT_EQ(report.status, Status::done) << report.text().toStdString();
    EXPECT_EQ(report.projectName, "Feature");
    EXPECT_EQ(report.archivePath, folder);
    EXPECT_EQ(entries(archives).filter(QRegularExpression("^Feature")), QStringList{"Feature"});
    EXPECT_EQ(copiedMedia(folder, "a.mov"), QByteArray(3'000'000, 'a'));
    EXPECT_EQ(copiedMedia(folder, "b.mov"), QByteArray(20'000'000, 'b'));
    EXPECT_EQ(partialsIn(folder), QStringList{});
    // Finished, the marker reads as every finished archive's always has.
    EXPECT_EQ(test::readAll(folder + "/.quillfen"), ProjectGroups::markerText(source).toUtf8());
    EXPECT_TRUE(logLines(*log).contains("[Feature] Completing the unfinished archive of an earlier run"));
    EXPECT_EQ(again.movedTo, watch + "/Done/Feature");
}

TEST_F(InterruptedItemTest, AnItemQuitWhileZippingIsCompletedInItsOwnArchiveFolder) {
    // Quit while the zip is being made: the item is cancelled and left in place.
    const WatchOutcome quit = processFeature(true, cancel, [&](const RunProgress& progress) {
        if (progress.step == RunProgress::Step::zipping)
            cancel->cancel();
    });
    ASSERT_TRUE(quit.cancelled);
    ASSERT_EQ(quit.reports.size(), 1);
    EXPECT_EQ(quit.reports.first().status, Status::cancelled);
    const QString folder = archives + "/Feature";
    EXPECT_FALSE(QFileInfo::exists(archives + "/Feature.zip"));
    EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(watch + "/Feature/Feature.prproj", folder));

    const WatchOutcome again = processFeature(true, std::make_shared<CancelFlag>(), progress.handler());
    ASSERT_EQ(again.reports.size(), 1);
    EXPECT_EQ(again.reports.first().status, Status::done) << again.reports.first().text().toStdString();
    EXPECT_EQ(again.reports.first().zipPath, archives + "/Feature.zip");
    EXPECT_EQ(entries(archives).filter(QRegularExpression("^Feature")),
              (QStringList{"Feature", "Feature.zip"}));
    EXPECT_EQ(again.movedTo, watch + "/Done/Feature");

    // The archive of a later item at the same place is an archive of its own, as ever.
    project("Feature/Feature.prproj", {clip("c.mov", "new cut")});
    const WatchOutcome later = processFeature(false, std::make_shared<CancelFlag>(), progress.handler());
    ASSERT_EQ(later.reports.size(), 1);
    EXPECT_EQ(later.reports.first().projectName, "Feature (2)");
}

// The output disk is full to the last page: the project's media are all missing, so the free-space test
// (nothing to copy) passes, and the run fails on the marker, the first thing it writes. That leaves no empty
// folder behind; once there is room again the item, put back, is archived under its own name.
TEST_F(InterruptedItemTest, AnItemThatFailedOnAFullDiskLeavesNoFolderAndKeepsItsName) {
    if (!volume->mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    project("Tiny/Tiny.prproj", {footage + "/not there.mov"});
    const QString filler = archives + "/filler";
    {
        QFile file(filler);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1024 * 1024, 'f');
        while (file.write(block) == block.size() && file.flush()) {
        }
    }
    const QString output = archives + "/out";
    const auto processTiny = [&] {
        const ArchiveRunner runner(log);
        return WatchProcessor::process(WatchItem{watch + "/Tiny"}, watch, runner,
                                       RunSettings(output, ArchiveOptions{}, false, std::nullopt), false,
                                       std::make_shared<CancelFlag>(), progress.handler());
    };
    const WatchOutcome full = processTiny();
    ASSERT_EQ(full.reports.size(), 1);
    const ProjectReport& failed = full.reports.first();
    EXPECT_EQ(failed.status, Status::failed);
    EXPECT_TRUE(failed.error.value_or("").startsWith("Couldn't write “" + output + "/Tiny/.quillfen”: "))
        << failed.error.value_or("").toStdString();
    EXPECT_FALSE(QFileInfo::exists(output)) << "the folders made for the archive are taken back";
    EXPECT_EQ(full.movedTo, watch + "/Needs attention/Tiny");

    // Room again, the item put back into the watch folder.
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(QDir().rename(*full.movedTo, watch + "/Tiny"));
    const WatchOutcome again = processTiny();
    ASSERT_EQ(again.reports.size(), 1);
    EXPECT_EQ(again.reports.first().projectName, "Tiny");
    EXPECT_EQ(again.reports.first().status, Status::doneWithWarnings)
        << again.reports.first().text().toStdString();
    EXPECT_EQ(entries(output), QStringList{"Tiny"});
}

// Zipping and uploading: a stop at any moment after the zip took its name, until the item is filed, leaves
// the archive unfinished, so the next run completes the same folder and uploads into the same Drive folder.
class InterruptedUploadTest : public InterruptedItemTest {
protected:
    void SetUp() override {
        InterruptedItemTest::SetUp();
        const QString program = test::realEngine();
        if (program.isEmpty())
            GTEST_SKIP() << "rclone is not installed";
        drive = tree.mkdir("drive");
        const QString config =
            tree.write("conf/engine.conf",
                       "[quillfen]\ntype = alias\nremote = " + drive.toUtf8() + "\n# refresh_token\n");
        engine = std::make_shared<DriveEngine>(program, config, log);
    }

    WatchOutcome processUploading(const WatchProcessor::ProgressHandler& handler) const {
        const ArchiveRunner runner(log, engine);
        ArchiveOptions options;
        options.zip = true;
        return WatchProcessor::process(WatchItem{watch + "/Feature"}, watch, runner,
                                       RunSettings(archives, options, true, QStringLiteral("DriveParent")),
                                       false, std::make_shared<CancelFlag>(), handler);
    }

    // Archives the item in a child process whose uploads crawl, and kills it outright: when `atProgress`
    // holds for one of the child's progress reports or, without it, the moment the zip takes its final name.
    void killWhileArchiving(const std::function<bool(const RunProgress&)>& atProgress) const {
        killWhile(
            [&](const std::function<void()>& stopHere) {
                qputenv("RCLONE_BWLIMIT", "1M");
                processUploading([&](const RunProgress& progress) {
                    if (atProgress && atProgress(progress))
                        stopHere();
                });
            },
            atProgress ? nullptr : "Feature.zip");
    }

    // What the kill left, then the item run again: one archive folder, complete and finished, one zip, one
    // Drive folder holding that zip, the item filed.
    void expectCompletedWhenRunAgain() {
        const QString folder = archives + "/Feature";
        const QString source = watch + "/Feature/Feature.prproj";
        EXPECT_EQ(entries(watch), QStringList{"Feature"}) << "the item stays in the watch folder";
        EXPECT_TRUE(QFileInfo::exists(archives + "/Feature.zip"));
        EXPECT_TRUE(ProjectGroups::isUnfinishedArchive(source, folder));

        log->clear();
        const WatchOutcome again = processUploading(progress.handler());
        ASSERT_EQ(again.reports.size(), 1);
        const ProjectReport& report = again.reports.first();
        EXPECT_EQ(report.status, Status::done) << report.text().toStdString();
        EXPECT_EQ(report.archivePath, folder);
        EXPECT_TRUE(report.uploadVerified);
        EXPECT_TRUE(logLines(*log).contains("[Feature] Completing the unfinished archive of an earlier run"));
        EXPECT_EQ(again.movedTo, watch + "/Done/Feature");
        EXPECT_EQ(entries(archives).filter(QRegularExpression("Feature")),
                  (QStringList{"Feature", "Feature.zip"}));
        EXPECT_FALSE(ProjectGroups::isUnfinishedArchive(source, folder));
        EXPECT_EQ(test::readAll(folder + "/.quillfen"), ProjectGroups::markerText(source).toUtf8());
        EXPECT_EQ(copiedMedia(folder, "b.mov"), QByteArray(20'000'000, 'b'));
        EXPECT_EQ(entries(drive), QStringList{"Feature"});
        EXPECT_EQ(entries(drive + "/Feature"), QStringList{"Feature.zip"});
        EXPECT_EQ(test::readAll(drive + "/Feature/Feature.zip"), test::readAll(archives + "/Feature.zip"));
    }

    QString drive;
    std::shared_ptr<DriveEngine> engine;
};

TEST_F(InterruptedUploadTest, AnItemKilledAsItsZipTakesItsNameIsCompletedInItsOwnFolders) {
    ASSERT_NO_FATAL_FAILURE(killWhileArchiving(nullptr));
    expectCompletedWhenRunAgain();
}

TEST_F(InterruptedUploadTest, AnItemKilledWhileUploadingIsCompletedInItsOwnFolders) {
    ASSERT_NO_FATAL_FAILURE(killWhileArchiving([](const RunProgress& progress) {
        return progress.step == RunProgress::Step::uploading && progress.stepFraction > 0;
    }));
    // Part of the upload had reached Drive under the archive's name.
    EXPECT_EQ(entries(drive), QStringList{"Feature"});
    expectCompletedWhenRunAgain();
}

// ---------------------------------------------------------------------------------------------------------
// End to end: looks at a real watch folder, the tracker with stepped times, the queue and the processor

class WatchEndToEndTest : public WatchProcessorTest {
protected:
    const QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    SettleTracker tracker{WatchFolder::defaultSettleSeconds};
    WatchQueue queue;
    QList<WatchOutcome> outcomes;

    // One look at `seconds` after t0, as the application makes it every few seconds: the items that are
    // neither queued nor current are fingerprinted and handed to the tracker. Returns the names queued.
    QStringList look(double seconds) {
        QList<SettleTracker::Observation> observations;
        for (const WatchItem& item : WatchFolder::candidates(watch, {output})) {
            if (queue.items().contains(item) || queue.current() == item)
                continue;
            observations.append({item, WatchFolder::fingerprint(item.path)});
        }
        QStringList queued;
        for (const WatchItem& item : tracker.update(observations, t0.addMSecs(qint64(seconds * 1000)))) {
            if (queue.enqueue(item))
                queued.append(item.name());
        }
        return queued;
    }

    // Archives the queued items one at a time, each with a runner and a cancel flag of its own.
    QStringList processQueue() {
        QStringList names;
        while (const std::optional<WatchItem> item = queue.next()) {
            const ArchiveRunner runner(log);
            const RunSettings settings(output, ArchiveOptions{}, false, std::nullopt);
            outcomes.append(WatchProcessor::process(*item, watch, runner, settings, true,
                                                    std::make_shared<CancelFlag>(), progress.handler()));
            names.append(item->name());
            queue.finishCurrent();
        }
        return names;
    }

    const WatchOutcome& outcomeOf(const QString& name) const {
        for (const WatchOutcome& outcome : outcomes) {
            if (outcome.item.name() == name)
                return outcome;
        }
        ADD_FAILURE() << "no outcome for " << name.toStdString();
        return outcomes.first();
    }

    QStringList settlingNames() const {
        QStringList names;
        for (const WatchItem& item : tracker.settling())
            names.append(item.name());
        return names;
    }
};

TEST_F(WatchEndToEndTest, ItemsAreArchivedOnceSettledAndFiledAway) {
    const QString clipA = clip("a.mov", "loose project's clip");
    // A folder whose copy is still arriving: its media first, the rest over the next looks.
    tree.write("watch/Shoot/Media/s1.mov", QByteArray(1000, 's'));
    // A folder with a download still in progress.
    project("Download/Download.prproj", {watch + "/Download/clip.mov"});
    tree.write("watch/Download/clip.mov.crdownload", QByteArray(10, 'c'));
    // Items that all arrive at once; written in reverse so that the listing order is not the order of
    // arrival.
    project("Warn/Warn.prproj", {footage + "/gone.mov"});
    project("Taken/Taken.prproj", {clipA});
    tree.write("watch/Notes/notes.txt", "nothing to archive");
    project("Edit.prproj", {clipA});
    // An earlier item of the same name already in "Done".
    tree.write("watch/Done/Taken/earlier.txt", "earlier item");
    tree.write("watch/readme.txt", "not an item");

    EXPECT_EQ(look(0), QStringList{});
    EXPECT_EQ(settlingNames(), (QStringList{"Download", "Edit.prproj", "Notes", "Shoot", "Taken", "Warn"}));

    tree.write("watch/Shoot/Media/s2.mov", QByteArray(500, 't'));
    EXPECT_EQ(look(5), QStringList{});
    project("Shoot/Shoot.prproj", {watch + "/Shoot/Media/s1.mov", watch + "/Shoot/Media/s2.mov"});
    EXPECT_EQ(look(10), QStringList{});
    EXPECT_EQ(look(40), QStringList{});
    // The items that arrived together settle in one look, queued in listing order; the folder still
    // being copied and the download wait.
    EXPECT_EQ(look(45), (QStringList{"Edit.prproj", "Notes", "Taken", "Warn"}));
    EXPECT_EQ(settlingNames(), (QStringList{"Download", "Shoot"}));
    EXPECT_EQ(processQueue(), (QStringList{"Edit.prproj", "Notes", "Taken", "Warn"}));

    EXPECT_EQ(look(50), QStringList{});
    EXPECT_EQ(look(54.9), QStringList{});
    EXPECT_EQ(look(55), QStringList{"Shoot"});
    EXPECT_EQ(processQueue(), QStringList{"Shoot"});

    // The download finishes; only then does its item start to settle.
    EXPECT_EQ(look(60), QStringList{});
    EXPECT_EQ(settlingNames(), QStringList{"Download"});
    ASSERT_TRUE(QFile::rename(watch + "/Download/clip.mov.crdownload", watch + "/Download/clip.mov"));
    EXPECT_EQ(look(65), QStringList{});
    EXPECT_EQ(look(105), QStringList{});
    EXPECT_EQ(look(110), QStringList{"Download"});
    EXPECT_EQ(processQueue(), QStringList{"Download"});

    // Where everything ended up.
    const WatchOutcome& edit = outcomeOf("Edit.prproj");
    EXPECT_TRUE(edit.succeeded);
    EXPECT_EQ(edit.movedTo, watch + "/Done/Edit.prproj");
    const WatchOutcome& notes = outcomeOf("Notes");
    EXPECT_EQ(notes.reports.first().error, WatchProcessor::noProjectError);
    EXPECT_EQ(notes.reportPath, watch + "/Needs attention/Notes - Archive report.txt");
    const WatchOutcome& taken = outcomeOf("Taken");
    EXPECT_TRUE(taken.succeeded);
    EXPECT_EQ(taken.movedTo, watch + "/Done/Taken 2");
    const WatchOutcome& warn = outcomeOf("Warn");
    ASSERT_EQ(warn.reports.size(), 1);
    EXPECT_EQ(warn.reports.first().status, Status::doneWithWarnings);
    EXPECT_EQ(warn.reportPath, watch + "/Needs attention/Warn - Archive report.txt");
    EXPECT_TRUE(QString::fromUtf8(test::readAll(*warn.reportPath)).contains(footage + "/gone.mov"));
    const WatchOutcome& shoot = outcomeOf("Shoot");
    EXPECT_TRUE(shoot.succeeded) << shoot.reports.first().text().toStdString();
    EXPECT_EQ(shoot.movedTo, watch + "/Done/Shoot");
    const WatchOutcome& download = outcomeOf("Download");
    EXPECT_TRUE(download.succeeded) << download.reports.first().text().toStdString();

    EXPECT_EQ(entries(watch), (QStringList{"Done", "Needs attention", "readme.txt"}));
    EXPECT_EQ(entries(watch + "/Done"),
              (QStringList{"Download", "Edit.prproj", "Shoot", "Taken", "Taken 2"}));
    EXPECT_EQ(test::readAll(watch + "/Done/Taken/earlier.txt"), "earlier item");
    EXPECT_EQ(entries(watch + "/Needs attention"),
              (QStringList{"Notes", "Notes - Archive report.txt", "Warn", "Warn - Archive report.txt"}));

    // The archives, complete with the whole folder's media, are in the output folder; each carries the
    // marker that keeps it from ever being taken for an item, even in a watch folder.
    EXPECT_EQ(entries(output), (QStringList{"Download", "Edit", "Shoot", "Taken", "Warn"}));
    EXPECT_EQ(copiedMedia(output + "/Shoot", "s2.mov"), QByteArray(500, 't'));
    EXPECT_EQ(copiedMedia(output + "/Download", "clip.mov"), QByteArray(10, 'c'));
    EXPECT_EQ(WatchFolder::candidates(output, {}), QList<WatchItem>{});
    EXPECT_EQ(WatchFolder::candidates(watch, {output}), QList<WatchItem>{});
    EXPECT_EQ(look(200), QStringList{});
    EXPECT_EQ(settlingNames(), QStringList{});

    const QStringList lines = watchLines(*log);
    EXPECT_EQ(lines.filter("Watch folder: archiving "),
              (QStringList{"Watch folder: archiving Edit.prproj", "Watch folder: archiving Notes",
                           "Watch folder: archiving Taken", "Watch folder: archiving Warn",
                           "Watch folder: archiving Shoot", "Watch folder: archiving Download"}));
    EXPECT_TRUE(lines.contains("Watch folder: moved Taken to Done"));
}

// An item with no file in it, or with only a download given up long ago, is filed once it has settled
// instead of waiting in the watch folder for ever.
TEST_F(WatchEndToEndTest, ItemsThatWouldWaitForEverAreFiled) {
    tree.mkdir("watch/Empty/Cards");
    project("Stalled/Stalled.prproj", {clip("a.mov")});
    TempTree::setModified(tree.write("watch/Stalled/b.mov.crdownload", "half a clip"),
                          QDateTime::currentDateTime().addDays(-1));

    EXPECT_EQ(look(0), QStringList{});
    EXPECT_EQ(look(45), (QStringList{"Empty", "Stalled"}));
    EXPECT_EQ(processQueue(), (QStringList{"Empty", "Stalled"}));

    const WatchOutcome& empty = outcomeOf("Empty");
    ASSERT_EQ(empty.reports.size(), 1);
    EXPECT_EQ(empty.reports.first().error, WatchProcessor::noProjectError);
    EXPECT_EQ(empty.movedTo, watch + "/Needs attention/Empty");
    ASSERT_EQ(empty.reportPath, watch + "/Needs attention/Empty - Archive report.txt");
    EXPECT_TRUE(QString::fromUtf8(test::readAll(*empty.reportPath)).contains(WatchProcessor::noProjectError));
    EXPECT_EQ(outcomeOf("Stalled").movedTo, watch + "/Done/Stalled");
    EXPECT_EQ(entries(watch), (QStringList{"Done", "Needs attention"}));
}

} // namespace
