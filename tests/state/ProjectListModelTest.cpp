// The project list's model over the real state: entries per group (headers only with two or more groups),
// kept in step by inserts and removals as scans add rows and groups go, under QAbstractItemModelTester.
#include "ProjectListModel.h"
#include "StateSupport.h"

#include <QSignalSpy>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// Builds its model over an AppState made by StateTest, so the entries come from real scans of
// files written into the test tree.
class ProjectListModelTest : public StateTest {
protected:
    // Replaces any earlier model and tester. The tester runs in fatal mode, so a wrong index or an
    // unbalanced insert or remove signal aborts the test at the moment the state changes, not at
    // the next check. The returned reference stays valid until the next call or TearDown.
    ProjectListModel& makeModel(AppState& state) {
        m_model = std::make_unique<ProjectListModel>();
        m_model->setState(&state);
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return *m_model;
    }

    // Each entry as "header name count" or "row name".
    static QStringList entries(const ProjectListModel& model) {
        QStringList list;
        for (int i = 0; i < model.count(); ++i) {
            const QVariantMap entry = model.get(i);
            // An entry whose kind is not "header" is read as a row, so a header shows its group's
            // name and project count, and a row shows only its name.
            if (entry.value("kind") == "header")
                list.append("header " + entry.value("groupName").toString() + " " +
                            entry.value("groupCount").toString());
            else
                list.append("row " + entry.value("name").toString());
        }
        return list;
    }

    // The tester is dropped before the model it watches, and both go before the base class tears
    // down the state the model points at.
    void TearDown() override {
        m_tester.reset();
        m_model.reset();
        StateTest::TearDown();
    }

private:
    std::unique_ptr<ProjectListModel> m_model;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// A single group lists bare rows. A second group brings a header for every group, and that
// includes a group with no projects, shown as "Empty 0".
TEST_F(ProjectListModelTest, OneGroupHasNoHeaderAndSeveralHaveOneEachEvenWhenEmpty) {
    writeProject("drop/Shoot A/Edit.prproj", {{"drop/Shoot A/a.mov"}});
    writeProject("drop/Shoot A/Day 2/Cut.prproj", {{"drop/Shoot A/b.mov"}});
    tree.mkdir("drop/Empty");
    AppState& state = makeState();
    ProjectListModel& model = makeModel(state);

    state.handleDrop(urls({tree.at("drop/Shoot A")}));
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(entries(model), (QStringList{"row Cut", "row Edit"}));

    state.handleDrop(urls({tree.at("drop/Empty")}));
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(entries(model), (QStringList{"header Shoot A 2", "row Cut", "row Edit", "header Empty 0"}));
}

TEST_F(ProjectListModelTest, RemovingAGroupTakesItsEntriesAndTheHeadersAway) {
    writeProject("drop/Shoot A/Edit.prproj", {{"drop/Shoot A/a.mov"}});
    writeProject("drop/Shoot A/Second.prproj", {{"drop/Shoot A/b.mov"}});
    writeProject("drop/Loose/Single.prproj", {{"drop/Loose/s.mov"}});
    AppState& state = makeState();
    ProjectListModel& model = makeModel(state);
    state.handleDrop(urls({tree.at("drop/Shoot A"), tree.at("drop/Loose/Single.prproj")}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(entries(model),
              (QStringList{"header Shoot A 2", "row Edit", "row Second", "header Loose 1", "row Single"}));

    // The spies are attached only after the list is built, so they count only what the removal
    // emits. Expecting no reset and at least one rowsRemoved means that entries are taken out
    // rather than rebuilt.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    state.removeGroup(tree.at("drop/Shoot A"));
    // With one group left, the Loose header goes as well. Single, which was the third project, now
    // has rowIndex 0.
    EXPECT_EQ(entries(model), (QStringList{"row Single"}));
    EXPECT_EQ(model.get(0).value("rowIndex").toInt(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_GE(removed.count(), 1);
}

TEST_F(ProjectListModelTest, SummariesAndTicksChangeOnlyTheirEntries) {
    // gone.mov, written with both of its flags set, is what makes Edit's entry warn "1 missing".
    // With one group there is no header, so entry 0 is Edit and entry 1 is Second.
    writeProject("drop/Shoot A/Edit.prproj",
                 {{"drop/Shoot A/a.mov", 1500}, {"drop/Shoot A/gone.mov", 1, false, true}});
    writeProject("drop/Shoot A/Second.prproj", {{"drop/Shoot A/b.mov"}});
    AppState& state = makeState();
    ProjectListModel& model = makeModel(state);
    state.handleDrop(urls({tree.at("drop/Shoot A")}));
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(model.get(0).value("warning").toString(), "1 missing");
    EXPECT_FALSE(model.get(1).value("warning").isValid());
    EXPECT_TRUE(model.get(1).value("summary").toString().startsWith("1 file"));

    // Unticking Second must emit exactly one dataChanged, and it must start at row 1; nothing may
    // be inserted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    state.setChecked(model.get(1).value("rowId").toString(), false);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_FALSE(model.get(1).value("checked").toBool());
    EXPECT_EQ(inserted.count(), 0);
}

TEST_F(ProjectListModelTest, RowsOfASecondScanAreInsertedWhereTheirGroupIs) {
    writeProject("drop/A/One.prproj", {{"drop/A/1.mov"}});
    writeProject("drop/B/Two.prproj", {{"drop/B/2.mov"}});
    AppState& state = makeState();
    ProjectListModel& model = makeModel(state);
    state.handleDrop(urls({tree.at("drop/A")}));
    ASSERT_TRUE(waitForScans(state));
    // The spy is attached after A is listed. Dropping B must bring in A's header and B's entries
    // by insertion, with no reset.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    state.handleDrop(urls({tree.at("drop/B")}));
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(entries(model), (QStringList{"header A 1", "row One", "header B 1", "row Two"}));
    EXPECT_EQ(reset.count(), 0);
    // clearAll must leave the model empty, and the fatal tester checks how the entries were taken
    // out.
    state.clearAll();
    EXPECT_EQ(model.count(), 0);
}

} // namespace
