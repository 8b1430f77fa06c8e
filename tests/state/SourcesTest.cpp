// Dropped sources becoming groups and rows, the rows' summaries read from real project files, and the
// list operations, on real temporary trees. Every state's row model runs under QAbstractItemModelTester.
#include "StateSupport.h"

#include "ProjectParser.h"

#include <QDir>
#include <QSignalSpy>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// Separator between the parts of a row's summary; the expected summaries below join count, size
// and proxies with it.
const QString dot = QStringLiteral(" \u00B7 ");

class SourcesTest : public StateTest {
protected:
    // Reads this state's log through the shared helper, so each test can search the lines by their
    // text.
    QStringList logLines(const AppState& state) const { return test::logLines(*state.log()); }
};

TEST_F(SourcesTest, DroppedFoldersBecomeGroupsInDropOrderAndNonFilesAreSkipped) {
    // Three folders are dropped; C never gets a project, so it is the group that stays empty.
    const QString a = tree.mkdir("drop/Shoot A");
    const QString b = tree.mkdir("drop/Shoot B");
    const QString c = tree.mkdir("drop/Shoot C");
    writeProject("drop/Shoot A/Edit.prproj", {{"drop/Shoot A/a.mov"}});
    // B holds its projects only in two subfolders, so each row's source folder is the subfolder
    // and not B.
    writeProject("drop/Shoot B/Day 1/Cut.prproj", {{"drop/Shoot B/Day 1/b.mov"}});
    writeProject("drop/Shoot B/Day 2/Cut.prproj", {{"drop/Shoot B/Day 2/b.mov"}});
    // C has none: it is still listed, with no rows.

    AppState& state = makeState();
    // The spy is attached before the drop so that it counts both the immediate listing of the
    // groups and the later arrival of their rows; at least two emissions are expected.
    QSignalSpy grouped(&state, &AppState::groupedRowsChanged);
    // The drop mixes local folders with a web address, an empty URL and a path that does not
    // exist, to show that only existing local items become groups, in drop order C, A, B.
    state.handleDrop({QUrl::fromLocalFile(c), QUrl("https://example.com/x.prproj"), QUrl::fromLocalFile(a),
                      QUrl(), QUrl::fromLocalFile(b), QUrl::fromLocalFile(tree.at("drop/not there"))});
    // Groups are listed at once, while their scans are still running.
    EXPECT_EQ(groupPaths(state), (QStringList{c, a, b}));
    EXPECT_TRUE(state.scanning());
    // Spins the event loop until no scan runs and every listed row has its summary.
    ASSERT_TRUE(waitForScans(state));
    EXPECT_FALSE(state.scanning());
    EXPECT_GE(grouped.count(), 2);

    // Rows follow the order of their groups, so the empty group C adds nothing and A's single row
    // comes before B's two.
    EXPECT_EQ(rowIds(state),
              (QStringList{a + "/Edit.prproj", b + "/Day 1/Cut.prproj", b + "/Day 2/Cut.prproj"}));
    // Index 1 is B's first row, the project in Day 1.
    const ProjectRow& day1 = state.projects().at(1);
    EXPECT_EQ(day1.name, "Cut");
    EXPECT_EQ(day1.groupPath, b);
    // For a project one level below the group, the source folder, the subfolder and the location
    // are all that one folder name.
    EXPECT_EQ(day1.sourceFolder, "Day 1");
    EXPECT_EQ(day1.subfolder, "Day 1");
    EXPECT_EQ(day1.location(), "Day 1");
    EXPECT_TRUE(day1.checked);

    // Four items reached the state (the empty URL and the web address did not); three became groups.
    EXPECT_EQ(logLines(state).value(0), "Added 4 item(s): " + c + ", " + a + ", " + b);
    // A group with nothing in it still gets its own found line, with a count of 0.
    EXPECT_TRUE(logLines(state).contains("Found 0 project(s) in " + c));
    EXPECT_TRUE(logLines(state).contains("Found 1 project(s) in " + a));
    EXPECT_TRUE(logLines(state).contains("Found 2 project(s) in " + b));

    // Every group is listed with the positions of its rows, the empty one too.
    const auto entries = state.groupedRows();
    // Each entry pairs a group with the indexes of its rows in projects(): C gets none, A gets 0,
    // and B gets 1 and 2.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].first.path, c);
    EXPECT_EQ(entries[0].second, QList<int>());
    EXPECT_EQ(entries[1].second, QList<int>({0}));
    EXPECT_EQ(entries[2].second, QList<int>({1, 2}));
    // The variant form carries the same entries as maps with group, count and rows keys.
    const QVariantList variant = state.groupedRowsVariant();
    ASSERT_EQ(variant.size(), 3);
    EXPECT_EQ(variant[0].toMap()["group"].toMap()["name"].toString(), "Shoot C");
    EXPECT_EQ(variant[0].toMap()["count"].toInt(), 0);
    EXPECT_EQ(variant[2].toMap()["rows"].toList(), (QVariantList{1, 2}));
    // The folder URL here is that of C, the first folder dropped.
    EXPECT_EQ(state.folder(), QUrl::fromLocalFile(c));
}

TEST_F(SourcesTest, AFolderAlreadyListedChangesNothingAndScansNothing) {
    const QString shoot = tree.mkdir("Shoot");
    writeProject("Shoot/Edit.prproj", {{"Shoot/a.mov"}});
    AppState& state = makeState();
    state.addSources(urls({shoot}));
    ASSERT_TRUE(waitForScans(state));
    // The spy starts after the first scan, so it sees only what the second add does.
    QSignalSpy groups(&state, &AppState::groupsChanged);

    // The trailing slash names the same folder, so it is already listed: no group changes and no
    // scan starts.
    state.addSources(urls({shoot + "/"}));
    EXPECT_EQ(groups.count(), 0);
    EXPECT_FALSE(state.scanning());
    // The add is still logged, with no new item named after the colon.
    EXPECT_EQ(logLines(state).last(), "Added 1 item(s): ");
    EXPECT_EQ(state.projects().size(), 1);
}

TEST_F(SourcesTest, OneMoreLooseProjectRescansItsGroupWithoutDoublingRows) {
    const QString first = writeProject("Loose/One.prproj", {{"Loose/1.mov"}});
    const QString second = writeProject("Loose/Two.prproj", {{"Loose/2.mov"}});
    const QString folder = tree.at("Loose");
    AppState& state = makeState();
    // A single project file becomes a group at its parent folder, holding the file as a loose
    // project.
    state.addSources(urls({first}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(state.groups().size(), 1);
    EXPECT_EQ(state.groups().first().looseProjects, QStringList{first});

    // A second loose project in the same folder joins the existing group instead of making a new
    // one.
    state.addSources(urls({second}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(state.groups().size(), 1);
    EXPECT_EQ(state.groups().first().looseProjects, (QStringList{first, second}));
    // The rescan lists the first project once, not twice.
    EXPECT_EQ(rowIds(state), (QStringList{first, second}));
    // A loose project's source folder is the name of the folder that holds it.
    EXPECT_EQ(state.projects().at(1).sourceFolder, "Loose");
    EXPECT_EQ(state.projects().at(1).location(), "Loose");
    // The whole group was scanned again; the row already listed was not counted again.
    EXPECT_EQ(logLines(state).filter("Added").last(), "Added 1 item(s): " + folder);
    EXPECT_EQ(logLines(state).last(), "Found 1 project(s) in " + folder);
}

TEST_F(SourcesTest, AProjectReachableFromTwoGroupsGetsOneRowInTheFirst) {
    const QString show = tree.mkdir("Show");
    const QString nested = writeProject("Show/Day 1/Cut.prproj", {{"Show/Day 1/a.mov"}});
    writeProject("Show/Master.prproj", {{"Show/b.mov"}});
    AppState& state = makeState();
    // Show is scanned first and so claims Day 1/Cut.prproj before that file is added by itself.
    state.addSources(urls({show}));
    ASSERT_TRUE(waitForScans(state));
    state.addSources(urls({nested}));
    ASSERT_TRUE(waitForScans(state));
    // Adding the file makes a second group at the file's own folder, although Show already holds
    // it.
    EXPECT_EQ(groupPaths(state), (QStringList{show, show + "/Day 1"}));
    EXPECT_EQ(rowIds(state).count(nested), 1);
    // The row stays in the group that found it first.
    EXPECT_EQ(state.projects().at(state.projectModel()->indexOf(nested)).groupPath, show);
    // The second group's scan counts nothing, since its one project already has a row.
    EXPECT_EQ(logLines(state).last(), "Found 0 project(s) in " + show + "/Day 1");
    const auto entries = state.groupedRows();
    EXPECT_EQ(entries[1].second, QList<int>());
}

TEST_F(SourcesTest, SummariesAndWarningsAreExact) {
    struct Case {
        const char* name;
        QList<Medium> media;
        QString summary;
        std::optional<QString> warning;
    };
    // The expected size is built with the same formatter, so each case matches it exactly; the
    // checks at the end pin down the format itself.
    const QString mb = ProjectReport::sizeText(1'500'000);
    // Sizes add up to 1,500,000 in the first three cases, e.g. 1,000,000 + 250,000 + 250,000;
    // missing media are not counted as files but show up as a warning, and proxies count as files
    // and are also named apart.
    const Case cases[] = {
        {"one file, two missing",
         {{"m1/clip.mov", 1'500'000}, {"m1/gone1.mov", 0, false, true}, {"m1/gone2.mov", 0, false, true}},
         "1 file" + dot + mb,
         "2 missing"},
        {"one proxy",
         {{"m2/clip.mov", 1'000'000}, {"m2/clip_proxy.mov", 500'000, true}},
         "2 files" + dot + mb + dot + "1 proxy",
         std::nullopt},
        {"two proxies",
         {{"m3/a.mov", 1'000'000}, {"m3/Proxies/a.mov", 250'000, true}, {"m3/Proxies/b.mov", 250'000, true}},
         "3 files" + dot + mb + dot + "2 proxies",
         std::nullopt},
        {"nothing", {}, "0 files" + dot + ProjectReport::sizeText(0), std::nullopt},
    };
    QStringList projects;
    // Each case becomes its own gzip project in Summaries, named by the case.
    for (const Case& c : cases)
        projects.append(writeProject(QStringLiteral("Summaries/%1.prproj").arg(c.name), c.media));

    AppState& state = makeState();
    state.addSources(urls({tree.at("Summaries")}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(state.projects().size(), int(std::size(cases)));
    for (const Case& c : cases) {
        // Rows are found by path, so the check does not depend on the order of the rows.
        const int at =
            state.projectModel()->indexOf(tree.at(QStringLiteral("Summaries/%1.prproj").arg(c.name)));
        ASSERT_GE(at, 0) << c.name;
        const ProjectRow& row = state.projects().at(at);
        EXPECT_EQ(row.summary, c.summary) << c.name;
        // A project with nothing missing must have no warning at all, not an empty one.
        EXPECT_EQ(row.warning, c.warning) << c.name;
    }
    // Decimal units: a million and a half bytes read as 1.5 megabytes.
    EXPECT_TRUE(mb.startsWith("1.5")) << mb.toStdString();
    EXPECT_TRUE(mb.endsWith("MB")) << mb.toStdString();
}

TEST_F(SourcesTest, AProjectThatCannotBeReadShowsTheFailureAndStaysTickable) {
    // Well-formed XML that is not a project.
    tree.write("Bad/Not a project.prproj", "<?xml version=\"1.0\"?><Something/>");
    // The size is given explicitly because the literal holds a zero byte, which would end it early
    // if it were read as a C string.
    tree.write("Bad/Broken gzip.prproj", QByteArray("\x1f\x8b\x08\x00garbage", 12));
    // Copies that stopped part way (`head -c`), gzip and plain: never "0 files" without a word.
    for (const bool gzip : {true, false}) {
        const QString path = writeProject(gzip ? "Bad/Cut off.prproj" : "Bad/Cut off plain.prproj",
                                          {{gzip ? "Bad/a.mov" : "Bad/b.mov", 5000}}, gzip);
        // The whole file is read back and then rewritten shortened to two thirds, e.g. 3000 bytes
        // become 2000.
        const QByteArray whole = readAll(path);
        tree.write(gzip ? "Bad/Cut off.prproj" : "Bad/Cut off plain.prproj", whole.left(whole.size() * 2 / 3));
    }
    AppState& state = makeState();
    state.addSources(urls({tree.at("Bad")}));
    ASSERT_TRUE(waitForScans(state));
    // Unreadable projects are still listed: all four get rows.
    ASSERT_EQ(state.projects().size(), 4);
    // For the cut-off files the damage is named as an early end, both with and without gzip.
    for (const char* cut : {"Bad/Cut off.prproj", "Bad/Cut off plain.prproj"}) {
        const int at = state.projectModel()->indexOf(tree.at(cut));
        ASSERT_GE(at, 0) << cut;
        EXPECT_EQ(state.projects().at(at).summary, "Could not read this project") << cut;
        EXPECT_EQ(state.projects().at(at).warning,
                  "Could not read the project: The project file is damaged: it ends early.")
            << cut;
    }
    for (const ProjectRow& row : state.projects()) {
        EXPECT_EQ(row.summary, "Could not read this project") << row.id.toStdString();
        ASSERT_TRUE(row.warning) << row.id.toStdString();
        // The parser's own description, word for word.
        try {
            // Parsing the file again directly yields the same error, whose description the row
            // must show.
            ProjectParser::parse(row.id);
            ADD_FAILURE() << "parsed " << row.id.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(*row.warning, error.description());
        }
        // A project that could not be read stays ticked, so it still counts as selected.
        EXPECT_TRUE(row.checked);
    }
    EXPECT_EQ(state.selected().size(), 4);
    // Unticking by id drops the selection from four to three.
    state.setChecked(state.projects().first().id, false);
    EXPECT_EQ(state.selected().size(), 3);
}

TEST_F(SourcesTest, AGroupRemovedWhileItsScanRunsNeverShowsItsRows) {
    const QString keep = tree.mkdir("Keep");
    const QString drop = tree.mkdir("Drop");
    writeProject("Keep/K.prproj", {{"Keep/k.mov"}});
    // Twenty projects give Drop's scan many rows to deliver.
    for (int i = 0; i < 20; ++i)
        writeProject(QStringLiteral("Drop/P%1.prproj").arg(i), {{QStringLiteral("Drop/%1.mov").arg(i)}});
    AppState& state = makeState();
    // Both scans start here, before anything below runs.
    state.addSources(urls({keep, drop}));
    // The rows arrive in a main-thread step that cannot have run yet.
    state.removeGroup(drop);
    // The group list changes at once, even while that group's scan is still running.
    EXPECT_EQ(groupPaths(state), QStringList{keep});
    ASSERT_TRUE(waitForScans(state));
    // Drop's results arrive after its group is gone and must not add any rows.
    EXPECT_EQ(rowIds(state), QStringList{keep + "/K.prproj"});
    // Let the summaries of the removed rows come and go.
    QTest::qWait(200);
    EXPECT_EQ(rowIds(state), QStringList{keep + "/K.prproj"});
}

TEST_F(SourcesTest, RemovingClearingAndTicking) {
    const QString a = tree.mkdir("A");
    const QString b = tree.mkdir("B");
    // Projects without media, so each summary is quick to read.
    writeProject("A/1.prproj", {});
    writeProject("A/2.prproj", {});
    writeProject("B/3.prproj", {});
    AppState& state = makeState();
    state.addSources(urls({a, b}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(state.projects().size(), 3);

    state.setAll(false);
    EXPECT_EQ(state.selectedCount(), 0);
    // With rows listed but none ticked, the start hint asks for a tick.
    EXPECT_EQ(state.startHint(), "Tick at least one project.");
    state.setAll(true);
    EXPECT_EQ(state.selectedCount(), 3);
    // A view ticks through the model's checked role.
    QAbstractItemModel* model = state.projectItemModel();
    // Unticking row 1 (A/2) through the model leaves A/1 and B/3 selected, so B/3 is at index 1 of
    // the selection.
    EXPECT_TRUE(model->setData(model->index(1, 0), false, ProjectRowModel::CheckedRole));
    EXPECT_EQ(state.selected().size(), 2);
    EXPECT_EQ(state.selected().at(1).id, b + "/3.prproj");
    EXPECT_EQ(model->data(model->index(1, 0), ProjectRowModel::CheckedRole), false);

    state.removeGroup(a);
    EXPECT_EQ(rowIds(state), QStringList{b + "/3.prproj"});
    EXPECT_EQ(groupPaths(state), QStringList{b});
    // A path that is not listed changes nothing.
    state.removeGroup("/no/such/group");
    EXPECT_EQ(groupPaths(state), QStringList{b});
    state.removeGroup(b);
    EXPECT_TRUE(state.groups().isEmpty());
    EXPECT_TRUE(state.projects().isEmpty());
    // With no groups left the state returns to idle and shows no start hint at all.
    EXPECT_EQ(state.phase(), AppState::Phase::idle);
    EXPECT_EQ(state.startHint(), std::nullopt);

    state.addSources(urls({a}));
    ASSERT_TRUE(waitForScans(state));
    // Clearing removes the groups, the rows and the folder URL at once.
    state.clearAll();
    EXPECT_TRUE(state.groups().isEmpty());
    EXPECT_TRUE(state.projects().isEmpty());
    EXPECT_EQ(state.folder(), std::nullopt);
}

TEST_F(SourcesTest, RowsShowTheirLocationAndEveryRole) {
    struct Case {
        QString sourceFolder;
        QString subfolder;
        QString location;
    };
    const QString sep = QStringLiteral(" \u203A ");
    // The location starts with the source folder, then gives each non-empty part of the subfolder;
    // the first part is left out when it is the same folder under Unicode normalization, and the
    // source folder keeps its own form.
    const Case cases[] = {
        {"Shoot", "", "Shoot"},
        {"Day 1", "Day 1", "Day 1"},
        {"Day 1", "Day 1/Cards/A", "Day 1" + sep + "Cards" + sep + "A"},
        {"Show", "Edits//Old/", "Show" + sep + "Edits" + sep + "Old"},
        {"Show", "Other/Show", "Show" + sep + "Other" + sep + "Show"},
        // One name in two Unicode forms is one folder: composed source folder, decomposed subfolder.
        {"Caf\u00E9", "Cafe\u0301/Day 1", "Caf\u00E9" + sep + "Day 1"},
        {"Cafe\u0301", "Caf\u00E9", "Cafe\u0301"},
    };
    for (const Case& c : cases) {
        ProjectRow row;
        row.sourceFolder = c.sourceFolder;
        row.subfolder = c.subfolder;
        // location() depends only on these two fields, so a bare row is enough; failures name the
        // subfolder.
        EXPECT_EQ(row.location(), c.location) << c.subfolder.toStdString();
    }

    // The clip is written with a size of 10, so the summary has a known size.
    writeProject("Roles/Day 1/Cards/Edit.prproj", {{"Roles/Day 1/x.mov", 10, false, false}});
    writeProject("Roles/Day 2/Other.prproj", {});
    AppState& state = makeState();
    state.addSources(urls({tree.at("Roles")}));
    ASSERT_TRUE(waitForScans(state));
    // get() returns every role of one row as a map keyed by role name.
    const QVariantMap row = state.projectModel()->get(0);
    EXPECT_EQ(row["id"].toString(), tree.at("Roles/Day 1/Cards/Edit.prproj"));
    EXPECT_EQ(row["name"].toString(), "Edit");
    EXPECT_EQ(row["groupPath"].toString(), tree.at("Roles"));
    EXPECT_EQ(row["sourceFolder"].toString(), "Day 1");
    // The subfolder runs from the group down to the project's folder.
    EXPECT_EQ(row["subfolder"].toString(), "Day 1/Cards");
    EXPECT_EQ(row["checked"].toBool(), true);
    EXPECT_EQ(row["summary"].toString(), "1 file" + dot + ProjectReport::sizeText(10));
    // A row without a warning gives an invalid value, not an empty string.
    EXPECT_FALSE(row["warning"].isValid());
    EXPECT_EQ(row["location"].toString(), "Day 1" + sep + "Cards");
    // An index past the rows gives an empty map.
    EXPECT_TRUE(state.projectModel()->get(5).isEmpty());
}

TEST_F(SourcesTest, TheOpenPanelTakesFoldersAndProjectsAndAddsWhatWasChosen) {
    const QString folder = tree.mkdir("Picked");
    const QString loose = writeProject("Elsewhere/Loose.prproj", {});
    // The first panel answers with a folder and a loose project; the second answer is an empty
    // list, as from a cancelled panel.
    desktop.openAnswers = {{QUrl::fromLocalFile(folder), QUrl::fromLocalFile(loose)}, {}};
    AppState& state = makeState();
    state.chooseFolderPanel();
    ASSERT_EQ(desktop.openPanels.size(), 1);
    const Desktop::OpenPanel& panel = desktop.openPanels.first();
    EXPECT_EQ(panel.message,
              "Choose one or more project folders (or Premiere projects). Hold Ctrl to pick several.");
    EXPECT_EQ(panel.prompt, "Add");
    EXPECT_TRUE(panel.chooseFiles);
    EXPECT_TRUE(panel.chooseFolders);
    EXPECT_TRUE(panel.multiple);
    EXPECT_EQ(panel.nameFilters, QStringList{"*.prproj"});
    // The loose project's group is its parent folder, Elsewhere.
    EXPECT_EQ(groupPaths(state), (QStringList{folder, tree.at("Elsewhere")}));
    ASSERT_TRUE(waitForScans(state));

    // A cancelled panel adds nothing.
    state.chooseFolderPanel();
    EXPECT_EQ(state.groups().size(), 2);
}

TEST_F(SourcesTest, RescanningAfterTheAutoSaveOptionChangesFindsTheAutoSaves) {
    writeProject("Auto/Edit.prproj", {});
    // A project inside the auto-save folder, which is skipped while that option is on.
    writeProject("Auto/Adobe Premiere Pro Auto-Save/Edit--12-03-2024_10-15-00.prproj", {});
    AppState& state = makeState();
    state.addSources(urls({tree.at("Auto")}));
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(state.projects().size(), 1);
    // The rows change only after the rescan that follows the option change.
    state.setSkipAutoSave(false);
    state.rescanAll();
    ASSERT_TRUE(waitForScans(state));
    EXPECT_EQ(state.projects().size(), 2);
}

TEST_F(SourcesTest, RowsNameTheirSourceFolderAsTheProjectGroupsDo) {
    // Projects at the top, in subfolders, and in one subfolder only.
    writeProject("Mixed/Top.prproj", {});
    writeProject("Mixed/Day 1/A.prproj", {});
    writeProject("Mixed/Day 1/Cards/B.prproj", {});
    writeProject("Mixed/Day 2/C.prproj", {});
    writeProject("One/Only/D.prproj", {});
    writeProject("One/Only/Deeper/E.prproj", {});
    // On this computer a backslash is an ordinary character of a folder's name.
    writeProject("Back\\slash/F.prproj", {});
    AppState& state = makeState();
    // The three sources cover projects at the top, projects in one subfolder only, and a name
    // holding a backslash.
    state.addSources(urls({tree.at("Mixed"), tree.at("One"), tree.at("Back\\slash")}));
    ASSERT_TRUE(waitForScans(state));
    ASSERT_EQ(state.projects().size(), 7);
    for (const SourceGroup& group : state.groups()) {
        // The group's projects are listed again, and each row's source folder must equal what
        // ProjectGroups derives from its id, group and those siblings.
        const QStringList siblings = ProjectGroups::projects(group, true);
        for (const ProjectRow& row : state.projects()) {
            if (row.groupPath != group.path)
                continue;
            EXPECT_EQ(row.sourceFolder, ProjectGroups::sourceFolder(row.id, group.path, siblings))
                << row.id.toStdString();
        }
    }
    // Although every project of One lies under Only, the location still starts at One and names
    // each level down to Deeper.
    EXPECT_EQ(
        state.projects().at(state.projectModel()->indexOf(tree.at("One/Only/Deeper/E.prproj"))).location(),
        "One \u203A Only \u203A Deeper");
    EXPECT_EQ(
        state.projects().at(state.projectModel()->indexOf(tree.at("Back\\slash/F.prproj"))).sourceFolder,
        "Back\\slash");
}

TEST_F(SourcesTest, RealProjectsGetTheSummaryTheirMediaGive) {
    const std::optional<QString> folder = realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "no real project fixtures beside the repository";
    AppState& state = makeState();
    state.addSources(urls({*folder}));
    // Real projects can be large, so the wait is allowed 120 s instead of the default 20 s.
    ASSERT_TRUE(waitFor([&] { return !state.scanning() && allSummarized(state); }, 120000));
    ASSERT_FALSE(state.projects().isEmpty());
    for (const ProjectRow& row : state.projects()) {
        ASSERT_TRUE(row.summary);
        try {
            const ParsedProject project = ProjectParser::parse(row.id);
            // A readable project's summary starts with its found media count, singular only for
            // exactly one.
            const qsizetype found = project.found().size();
            EXPECT_TRUE(
                row.summary->startsWith(QString::number(found) + (found == 1 ? " file" : " files") + dot))
                << row.id.toStdString() << ": " << row.summary->toStdString();
            // The warning names the count of missing media, or is absent when none are missing.
            const qsizetype missing = project.missing().size();
            EXPECT_EQ(row.warning,
                      missing ? std::optional<QString>(QString::number(missing) + " missing") : std::nullopt)
                << row.id.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(row.summary, "Could not read this project") << row.id.toStdString();
            EXPECT_EQ(row.warning, error.description()) << row.id.toStdString();
        }
    }
}

TEST_F(SourcesTest, StatesDestroyedWhileTheirScansRunLeaveNothingBehind) {
    for (int i = 0; i < 30; ++i)
        writeProject(QStringLiteral("Many/P%1.prproj").arg(i), {{QStringLiteral("Many/%1.mov").arg(i)}});
    for (int round = 0; round < 20; ++round) {
        // Each state is made directly rather than through makeState, so it can be destroyed in the
        // middle of the test, and no model tester watches it.
        auto state = std::make_unique<AppState>(settings.get(), &desktop);
        state->addSources(urls({tree.at("Many")}));
        // Some states go before their rows arrive, some while their summaries are being read.
        if (round % 2)
            waitFor([&] { return !state->scanning(); }, 5000);
        state.reset();
        // Main-thread steps queued by the scans run here, after their state is gone.
        QCoreApplication::processEvents();
    }
    QTest::qWait(100);
    // The test passes as long as nothing above crashed.
    SUCCEED();
}

} // namespace
