#include "Paths.h"
#include "TestSupport.h"
#include "WatchFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quillfen;
using quillfen::test::TempTree;

namespace {

using Status = ProjectReport::Status;

QString u(const char* text) {
    return QString::fromUtf8(text);
}

// The log's lines without their time stamps.
QStringList logLines(const RunLog& log) {
    QStringList lines;
    for (const QString& line : log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.mid(line.indexOf(QLatin1String("] ")) + 2));
    return lines;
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

} // namespace
