#include "ProjectGroups.h"
#include "Media.h"
#include "Paths.h"
#include "ProjectFinder.h"
#include "TestSupport.h"

#include <QFile>

#include <chrono>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

QString u(const char* text) {
    return QString::fromUtf8(text);
}

SourceGroup folderGroup(const QString& path) {
    return SourceGroup{path, std::nullopt};
}

// ---- Records ----

TEST(SourceGroupTest, NameAndDefaultOutput) {
    const struct {
        const char* path;
        const char* name;
        const char* output;
    } cases[] = {
        {"/Users/ana/Shoot", "Shoot", "/Users/ana/Shoot Archive"},
        {"/Shoot", "Shoot", "/Shoot Archive"},
        {"/a/Day: 1", "Day: 1", "/a/Day- 1 Archive"},
        {"/a/Été", "Été", "/a/Été Archive"},
        // A backslash is part of a local folder's name.
        {"/a/Day\\1", "Day\\1", "/a/Day-1 Archive"},
    };
    for (const auto& c : cases) {
        const SourceGroup group = folderGroup(u(c.path));
        EXPECT_EQ(group.name(), u(c.name)) << c.path;
        EXPECT_EQ(group.defaultOutput(), u(c.output)) << c.path;
    }
}

TEST(SourceGroupTest, EqualityAndHashCoverBothFields) {
    const SourceGroup whole = folderGroup(QStringLiteral("/A"));
    const SourceGroup emptyLoose{QStringLiteral("/A"), QStringList()};
    const SourceGroup loose{QStringLiteral("/A"), QStringList{QStringLiteral("/A/x.prproj")}};
    EXPECT_NE(whole, emptyLoose);
    EXPECT_NE(emptyLoose, loose);
    EXPECT_NE(whole, folderGroup(QStringLiteral("/a")));
    EXPECT_EQ(loose, (SourceGroup{QStringLiteral("/A"), QStringList{QStringLiteral("/A/x.prproj")}}));
    EXPECT_EQ(qHash(loose, 3), qHash(SourceGroup(loose), 3));
    const QSet<SourceGroup> set{whole, emptyLoose, loose, whole};
    EXPECT_EQ(set.size(), 3);
}

// A job and the parsed project name one project file alike, also when its name holds a backslash, so the
// archive folder, its project copy and the fonts list all carry the same name.
TEST(ArchiveJobTest, ProjectNameIsTheParsedProjectsName) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"/a/Cut.prproj", "Cut"},   {"/a/Cut.PRPROJ", "Cut"},  {"/a/v1.2 final.prproj", "v1.2 final"},
        {"/a/b\\c.prproj", "b\\c"}, {"/a/.prproj", ".prproj"}, {"/a/trailing.", "trailing."},
        {"/a.b/noext", "noext"},
    };
    for (const auto& c : cases) {
        ArchiveJob job;
        job.projectPath = u(c.path);
        EXPECT_EQ(job.projectName(), u(c.name)) << c.path;
        ParsedProject project;
        project.projectPath = u(c.path);
        EXPECT_EQ(project.name(), job.projectName()) << c.path;
    }
}

// ---- Merging dropped paths ----

class ProjectGroupsTest : public ::testing::Test {
protected:
    QString at(const char* relative) const { return tree.at(u(relative)); }
    SourceGroup loose(const char* folder, std::initializer_list<const char*> projects) const {
        QStringList paths;
        for (const char* project : projects)
            paths.append(at(project));
        return SourceGroup{at(folder), paths};
    }

    test::TempTree tree;
};

TEST_F(ProjectGroupsTest, LooseProjectsGatherPerFolderUntilTheFolderIsDropped) {
    tree.write(u("A/Edit.prproj"));
    tree.write(u("A/Cut.PRPROJ"));
    tree.write(u("B/Other.prproj"));

    QList<SourceGroup> groups = ProjectGroups::groups({at("A/Edit.prproj")}, {});
    groups = ProjectGroups::groups({at("B/Other.prproj"), at("A/Cut.PRPROJ"), at("A/./Edit.prproj")}, groups);
    EXPECT_EQ(groups, (QList<SourceGroup>{loose("A", {"A/Edit.prproj", "A/Cut.PRPROJ"}),
                                          loose("B", {"B/Other.prproj"})}));

    // The folder replaces its loose group and goes to the end of the list.
    groups = ProjectGroups::groups({at("A/")}, groups);
    EXPECT_EQ(groups, (QList<SourceGroup>{loose("B", {"B/Other.prproj"}), folderGroup(at("A"))}));

    // Now the folder covers its projects, and dropping it again changes nothing.
    EXPECT_EQ(ProjectGroups::groups({at("A/Edit.prproj"), at("A")}, groups), groups);
}

TEST_F(ProjectGroupsTest, NestedFoldersStaySeparateAndOtherPathsAreSkipped) {
    tree.write(u("A/B/x.prproj"));
    tree.write(u("A/clip.mov"));
    tree.write(u("a/y.prproj"));

    const QList<SourceGroup> groups = ProjectGroups::groups(
        {at("A"), at("A/B"), at("A/clip.mov"), at("missing"), at("missing.prproj"), at("a/../a")}, {});
    // Group paths are compared exactly: A and a are different folders here.
    EXPECT_EQ(groups,
              (QList<SourceGroup>{folderGroup(at("A")), folderGroup(at("A/B")), folderGroup(at("a"))}));
}

TEST_F(ProjectGroupsTest, ProjectsOfAGroup) {
    tree.write(u("S/Ep2.prproj"));
    tree.write(u("S/Auto-Save/Ep2-1.prproj"));
    tree.write(u("S/ep1.prproj"));

    EXPECT_EQ(ProjectGroups::projects(folderGroup(at("S")), false),
              (QStringList{at("S/Auto-Save/Ep2-1.prproj"), at("S/ep1.prproj"), at("S/Ep2.prproj")}));
    EXPECT_EQ(ProjectGroups::projects(folderGroup(at("S")), true),
              (QStringList{at("S/ep1.prproj"), at("S/Ep2.prproj")}));

    // Loose projects keep their stored order; vanished ones are left out.
    EXPECT_EQ(ProjectGroups::projects(loose("S", {"S/Ep2.prproj", "S/gone.prproj", "S/ep1.prproj"}), true),
              (QStringList{at("S/Ep2.prproj"), at("S/ep1.prproj")}));
    EXPECT_EQ(ProjectGroups::projects(SourceGroup{at("S"), QStringList()}, false), QStringList());
}

// ---- Where a project lies within its group ----

TEST(ProjectGroupsPlaces, TopFolderAndSubfolder) {
    const struct {
        const char* project;
        const char* group;
        std::optional<const char*> top;
        const char* subfolder;
    } cases[] = {
        {"/Show/Day1/Cards/Edit.prproj", "/Show", "Day1", "Day1/Cards"},
        {"/Show/Edit.prproj", "/Show", std::nullopt, ""},
        {"/SHOW/Day1/Edit.prproj", "/Show", "Day1", "Day1"},
        {"/Elsewhere/Day1/Edit.prproj", "/Show", std::nullopt, ""},
        {"/Show2/Day1/Edit.prproj", "/Show", std::nullopt, ""},
        {"/Été/Jour 1/Edit.prproj", "/ÉTÉ", "Jour 1", "Jour 1"},
        {"/Day1/Edit.prproj", "/", "Day1", "Day1"},
    };
    for (const auto& c : cases) {
        const std::optional<QString> top = ProjectGroups::topFolder(u(c.project), u(c.group));
        if (c.top)
            EXPECT_EQ(top, std::optional<QString>(u(*c.top))) << c.project;
        else
            EXPECT_EQ(top, std::nullopt) << c.project;
        EXPECT_EQ(ProjectGroups::subfolder(u(c.project), u(c.group)), u(c.subfolder)) << c.project;
    }
}

TEST(ProjectGroupsPlaces, SourceFolderTellsSubfoldersApartOnlyWhenProjectsAreSpread) {
    const QString group = QStringLiteral("/Show");
    const QString day1 = QStringLiteral("/Show/Day1/Edit.prproj");
    const QString day2 = QStringLiteral("/Show/Day2/Sub/Edit.prproj");
    const QString direct = QStringLiteral("/Show/Edit.prproj");
    const QString day1b = QStringLiteral("/Show/Day1/Cut.prproj");

    EXPECT_EQ(ProjectGroups::sourceFolder(day1, group, {day1, day2}), "Day1");
    EXPECT_EQ(ProjectGroups::sourceFolder(day2, group, {day1, day2}), "Day2");
    // One subfolder beside projects directly in the group: still spread, but a direct project has no
    // subfolder to name.
    EXPECT_EQ(ProjectGroups::sourceFolder(day1, group, {direct, day1}), "Day1");
    EXPECT_EQ(ProjectGroups::sourceFolder(direct, group, {direct, day1}), "Show");
    // All in one subfolder, or all directly in the group: the group's name.
    EXPECT_EQ(ProjectGroups::sourceFolder(day1, group, {day1, day1b}), "Show");
    EXPECT_EQ(ProjectGroups::sourceFolder(direct, group, {}), "Show");
    // The project itself counts even when it is missing from the siblings.
    EXPECT_EQ(ProjectGroups::sourceFolder(day2, group, {day1}), "Day2");
    // A local folder's name keeps its backslash, as the group's own name does.
    const QString backslash = QStringLiteral("/Shows/Day\\1");
    EXPECT_EQ(ProjectGroups::sourceFolder(backslash + "/Edit.prproj", backslash, {}), "Day\\1");
    EXPECT_EQ(ProjectGroups::sourceFolder(backslash + "/Edit.prproj", backslash, {}),
              (SourceGroup{backslash, std::nullopt}.name()));
}

// ---- The marker and recognising an earlier archive ----

TEST(ProjectGroupsMarker, MarkerText) {
    EXPECT_EQ(ProjectGroups::markerText(u("/Users/ana/Été/Edit.prproj")),
              u("Made by Quillfen\nSource: /Users/ana/Été/Edit.prproj\n"));
    // While the archive is made: the same lines, so that any reader takes it for this project's archive,
    // and one more.
    EXPECT_EQ(ProjectGroups::unfinishedMarkerText(u("/Users/ana/Été/Edit.prproj")),
              u("Made by Quillfen\nSource: /Users/ana/Été/Edit.prproj\n") + ProjectGroups::unfinishedLine +
                  u("\n"));
    EXPECT_EQ(ProjectGroups::zipPlaceholder(u("/out/Edit (2)")), u("/out/Edit (2).zip.partial"));
}

TEST_F(ProjectGroupsTest, IsArchiveReadsTheMarkerThenTheOlderReport) {
    const QString project = at("Show/Edit.prproj");
    const QByteArray path = project.toUtf8();
    const struct {
        const char* what;
        std::optional<QByteArray> marker;
        std::optional<QByteArray> report;
        bool expected;
    } cases[] = {
        {"marker names the project", "Made by Quillfen\nSource: " + path + "\n", std::nullopt, true},
        {"marker without final newline, after blank lines", "Made by Quillfen\n\n\nSource: " + path,
         std::nullopt, true},
        {"marker names another project", "Made by Quillfen\nSource: " + path + "2\n", std::nullopt, false},
        {"marker names the path in other case", "Made by Quillfen\nSource: " + path.toUpper() + "\n",
         std::nullopt, false},
        // A source line decides alone, even when the report names the project.
        {"marker names another, report this one", "Source: /x.prproj\n", "Project: " + path + "\n", false},
        {"source text not on a line of its own", "Made by Quillfen. Source: " + path + "\n",
         "Project: " + path + "\n", false},
        {"older marker, report names the project", "Made by Quillfen\n",
         "Edit\n\nProject: " + path + "\nFiles: 3\n", true},
        {"older marker, report names another", "Made by Quillfen\n", "Project: " + path + ".old\n", false},
        {"older marker, report indented line", "Made by Quillfen\n", " Project: " + path + "\n", false},
        {"older marker, no report", "Made by Quillfen\n", std::nullopt, false},
        {"no marker, report names the project", std::nullopt, "Project: " + path + "\n", false},
    };
    for (const auto& c : cases) {
        test::TempTree local;
        const QString folder = local.mkdir(u("Edit"));
        if (c.marker)
            local.write(u("Edit/.quillfen"), *c.marker);
        if (c.report)
            local.write(u("Edit/Archive report.txt"), *c.report);
        EXPECT_EQ(ProjectGroups::isArchive(project, folder), c.expected) << c.what;
    }

    // A folder where the marker file should be is unreadable as a file.
    tree.mkdir(u("odd/.quillfen"));
    tree.write(u("odd/Archive report.txt"), "Project: " + path + "\n");
    EXPECT_FALSE(ProjectGroups::isArchive(project, at("odd")));
    EXPECT_FALSE(ProjectGroups::isArchive(project, at("missing")));
}

// Output folders are shared places: what lies under the marker's or the report's name may be a pipe or a
// file of any size, and only the start of a regular file is ever read.
TEST_F(ProjectGroupsTest, IsArchiveReadsOnlyTheStartOfRegularFiles) {
    const QString project = at("Show/Edit.prproj");
    const QByteArray path = project.toUtf8();

    // A pipe would keep a reader waiting for a writer that never comes.
    const auto refusedWithoutWaiting = [&](const QString& folder) {
        auto answer =
            std::async(std::launch::async, [&] { return ProjectGroups::isArchive(project, folder); });
        if (answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
            return !answer.get();
        // Let the blocked reader go, so the test ends.
        for (const char* name : {"/.quillfen", "/Archive report.txt"}) {
            const int fd = ::open(QFile::encodeName(folder + QString::fromLatin1(name)).constData(),
                                  O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        answer.get();
        return false;
    };
    const QString pipeMarker = tree.mkdir(u("pipe-marker"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeMarker + u("/.quillfen")).constData(), 0600), 0);
    tree.write(u("pipe-marker/Archive report.txt"), "Project: " + path + "\n");
    EXPECT_TRUE(refusedWithoutWaiting(pipeMarker)) << "a pipe as the marker";

    const QString pipeReport = tree.mkdir(u("pipe-report"));
    tree.write(u("pipe-report/.quillfen"), "Made by Quillfen\n");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipeReport + u("/Archive report.txt")).constData(), 0600), 0);
    EXPECT_TRUE(refusedWithoutWaiting(pipeReport)) << "a pipe as the older report";

    // Far larger than any memory, and still answered from its first lines.
    const auto sparse = [&](const char* relative, const QByteArray& head) {
        const QString file = tree.write(u(relative), head);
        ASSERT_EQ(::truncate(QFile::encodeName(file).constData(), off_t(1) << 40), 0);
    };
    tree.mkdir(u("huge-marker"));
    sparse("huge-marker/.quillfen", "Made by Quillfen\nSource: " + path + "\n");
    EXPECT_TRUE(ProjectGroups::isArchive(project, at("huge-marker")));
    tree.write(u("huge-report/.quillfen"), "Made by Quillfen\n");
    sparse("huge-report/Archive report.txt", "Edit\n--------\nStatus: Done\nProject: " + path + "\n");
    EXPECT_TRUE(ProjectGroups::isArchive(project, at("huge-report")));

    // Wherever reading stops, a longer line cut short never passes for the project's own.
    const QByteArray longer = "Source: " + path + ".old\n";
    for (int filler = 3'900; filler < 4'400 + longer.size(); ++filler) {
        // A fresh file each time: truncating one makes ext4 flush it first.
        QFile::remove(at("cut/.quillfen"));
        tree.write(u("cut/.quillfen"),
                   "Made by Quillfen\n" + QByteArray(filler, 'x') + "\n" + longer + QByteArray(8'192, '\n'));
        if (ProjectGroups::isArchive(project, at("cut"))) {
            ADD_FAILURE() << "a cut line matched after " << filler << " bytes of filler";
            break;
        }
    }
}

// ---- Archive jobs ----

class ArchiveJobsTest : public ProjectGroupsTest {
protected:
    // Pairs of every project of the given groups, each group's projects as the finder lists them.
    QList<ProjectGroups::Pair> pairs(std::initializer_list<const char*> groupFolders) const {
        QList<ProjectGroups::Pair> result;
        for (const char* folder : groupFolders) {
            const SourceGroup group = folderGroup(at(folder));
            for (const QString& project : ProjectGroups::projects(group, false))
                result.append({project, group});
        }
        return result;
    }

    static QStringList names(const QList<ArchiveJob>& jobs) {
        QStringList result;
        for (const ArchiveJob& job : jobs)
            result.append(job.archiveName);
        return result;
    }
};

TEST_F(ArchiveJobsTest, JobsCarryTheirGroupSourceFolderAndOutput) {
    tree.write(u("Show/Day1/Edit.prproj"));
    tree.write(u("Show/Day2/Edit.prproj"));

    const QList<ArchiveJob> jobs = ProjectGroups::jobs(pairs({"Show"}), std::nullopt, false, {});
    const QList<ArchiveJob> expected = {
        {at("Show/Day1/Edit.prproj"), at("Show"), u("Day1"), u("Day1 - Edit"), at("Show Archive")},
        {at("Show/Day2/Edit.prproj"), at("Show"), u("Day2"), u("Day2 - Edit"), at("Show Archive")},
    };
    EXPECT_EQ(jobs, expected);

    // A chosen output folder is standardised and used for every job.
    const QList<ArchiveJob> custom =
        ProjectGroups::jobs(pairs({"Show"}), tree.path() + u("/out/./x/../"), false, {});
    ASSERT_EQ(custom.size(), 2);
    EXPECT_EQ(custom.at(0).outputDir, at("out"));
    EXPECT_EQ(custom.at(1).outputDir, at("out"));
}

TEST_F(ArchiveJobsTest, NamesFromBasesAndSourceFolders) {
    tree.write(u("OneSub/Cards/Edit.prproj"));
    tree.write(u("OneSub/Cards/Cut.prproj"));
    tree.write(u("ShowA/Edit.prproj"));
    tree.write(u("ShowB/edit.prproj"));
    tree.write(u("X/Edit/Edit.prproj"));
    tree.write(u("Y/Edit/Edit.prproj"));
    tree.write(u("Odd/Day: 1/Take/Promo.prproj"));
    tree.write(u("Odd/Day 2/Promo.prproj"));

    const struct {
        const char* what;
        std::initializer_list<const char*> groups;
        QStringList expected;
    } cases[] = {
        {"unique bases keep their names", {"OneSub"}, {"Cut", "Edit"}},
        {"shared base, different groups (case ignored)",
         {"ShowA", "ShowB"},
         {"ShowA - Edit", "ShowB - edit"}},
        {"shared base equal to the source folder", {"X/Edit", "Y/Edit"}, {"Edit", "Edit (2)"}},
        {"source folder made safe", {"Odd"}, {"Day 2 - Promo", "Day- 1 - Promo"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(ProjectGroups::jobs(pairs(c.groups), at("out"), false, {})), c.expected) << c.what;
}

TEST_F(ArchiveJobsTest, TakenNamesGetOneNonAccumulatingNumber) {
    tree.write(u("S/Edit.prproj"));

    const struct {
        const char* what;
        QStringList existing;
        QSet<QString> drive;
        const char* expected;
    } cases[] = {
        {"free", {}, {}, "Edit"},
        {"folder and zip taken", {"Edit/", "Edit (2).zip"}, {}, "Edit (3)"},
        {"zip of the plain name", {"Edit.zip"}, {}, "Edit (2)"},
        {"dangling link", {"@Edit"}, {}, "Edit (2)"},
        {"taken on Drive, ignoring case", {}, {"edit", "EDIT (2)"}, "Edit (3)"},
        {"mixed places", {"Edit/", "Edit (3)/"}, {"Edit (2)"}, "Edit (4)"},
        // The file system here tells letter case apart; only Drive and this call's names ignore it.
        {"other case on disk", {"edit/"}, {}, "Edit"},
        // An empty folder (a run that stopped before its archive held anything left it, perhaps with its
        // marker half written) is taken over; one holding as much as a hidden file is not, nor a link to
        // an empty folder.
        {"empty folder", {"Edit/-", "Edit (2)/"}, {}, "Edit"},
        {"empty folder but a hidden file", {"Edit/.hidden"}, {}, "Edit (2)"},
        {"only a half-written marker", {"Edit/.quillfen.partial"}, {}, "Edit"},
        {"a half-written marker and more", {"Edit/.quillfen.partial", "Edit/clip.mov"}, {}, "Edit (2)"},
        {"link to an empty folder", {"Empty/-", "Edit>Empty"}, {}, "Edit (2)"},
        {"empty folder, zip beside it", {"Edit/-", "Edit.zip"}, {}, "Edit (2)"},
        {"empty folder, name taken on Drive", {"Edit/-"}, {"Edit"}, "Edit (2)"},
    };
    for (const auto& c : cases) {
        test::TempTree local;
        const QString output = local.mkdir(u("out"));
        for (const QString& name : c.existing) {
            if (name.startsWith(QLatin1Char('@')))
                local.symlink(local.at(u("nowhere")), u("out/") + name.mid(1));
            else if (name.contains(QLatin1Char('>')))
                local.symlink(local.at(u("out/") + name.section(QLatin1Char('>'), 1)),
                              u("out/") + name.section(QLatin1Char('>'), 0, 0));
            else if (name.endsWith(QLatin1String("/-")))
                local.mkdir(u("out/") + name.chopped(2));
            else if (name.endsWith(QLatin1Char('/')))
                local.write(u("out/") + name + u("clip.mov"));
            else
                local.write(u("out/") + name);
        }
        const QList<ArchiveJob> jobs =
            ProjectGroups::jobs({{at("S/Edit.prproj"), folderGroup(at("S"))}}, output, false, c.drive);
        ASSERT_EQ(jobs.size(), 1);
        EXPECT_EQ(jobs.at(0).archiveName, u(c.expected)) << c.what;
    }
}

TEST_F(ArchiveJobsTest, NamesAreUniqueAcrossEveryOutputFolderOfOneCall) {
    // Each group keeps its default output folder beside it, and each source folder equals the base, so
    // only the names given out earlier in the call tell the jobs apart.
    tree.write(u("one/Edit/Edit.prproj"));
    tree.write(u("two/EDIT/EDIT.prproj"));
    tree.write(u("three/Edit/Edit.prproj"));
    const QList<ProjectGroups::Pair> list = {
        {at("one/Edit/Edit.prproj"), folderGroup(at("one/Edit"))},
        {at("two/EDIT/EDIT.prproj"), folderGroup(at("two/EDIT"))},
        {at("three/Edit/Edit.prproj"), folderGroup(at("three/Edit"))},
    };
    const QList<ArchiveJob> jobs = ProjectGroups::jobs(list, std::nullopt, false, {});
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs.at(0).outputDir, at("one/Edit Archive"));
    EXPECT_EQ(jobs.at(1).outputDir, at("two/EDIT Archive"));
    EXPECT_EQ(names(jobs), (QStringList{"Edit", "EDIT (2)", "Edit (3)"}));
}

TEST_F(ArchiveJobsTest, AnEarlierArchiveOfTheSameProjectIsUsedAgainOnRequest) {
    // Group folders named like the project, so that two jobs of one call share the name Edit.
    const QString project = tree.write(u("S/Edit/Edit.prproj"));
    const QString other = tree.write(u("T/Edit/Edit.prproj"));
    const QString out = tree.mkdir(u("out"));
    tree.write(u("out/Edit/.quillfen"), ProjectGroups::markerText(project).toUtf8());
    tree.write(u("out/Edit/Edit.prproj"));
    const SourceGroup group = folderGroup(at("S/Edit"));
    const QList<ProjectGroups::Pair> mine = {{project, group}};

    // Used again even though Drive already holds the name (the earlier upload of this archive).
    EXPECT_EQ(names(ProjectGroups::jobs(mine, out, true, {u("Edit")})), QStringList{"Edit"});
    EXPECT_EQ(names(ProjectGroups::jobs(mine, out, false, {})), QStringList{"Edit (2)"});

    // The archive of another project is no match, and a name given out once is not given again even
    // when both projects would use the same archive.
    const QList<ProjectGroups::Pair> both = {{other, folderGroup(at("T/Edit"))}, {project, group}};
    EXPECT_EQ(names(ProjectGroups::jobs(both, out, true, {})), (QStringList{"Edit (2)", "Edit"}));
    const QList<ProjectGroups::Pair> twice = {{project, group}, {project, group}};
    EXPECT_EQ(names(ProjectGroups::jobs(twice, out, true, {})), (QStringList{"Edit", "Edit (2)"}));

    // The reuse test comes before the zip test, so an existing zip beside the archive does not matter.
    tree.write(u("out/Edit.zip"));
    EXPECT_EQ(names(ProjectGroups::jobs(mine, out, true, {})), QStringList{"Edit"});
}

// A run stopped by a crash, a kill or a quit leaves an archive folder whose marker still says so or, once
// the folder was complete, a placeholder beside it that stands for the rest of the run (an older version
// left the zip's partial file instead). The next run of the same project completes that folder, whether or
// not it may reuse finished archives; no other project ever takes it over.
TEST_F(ArchiveJobsTest, AnUnfinishedArchiveOfTheSameProjectIsCompletedInsteadOfDoubled) {
    const QString project = tree.write(u("watch/Feature/Feature.prproj"));
    const QByteArray path = project.toUtf8();
    const QByteArray unfinished = ProjectGroups::unfinishedMarkerText(project).toUtf8();
    const QByteArray finished = ProjectGroups::markerText(project).toUtf8();
    const QByteArray another = ProjectGroups::markerText(u("/elsewhere/Feature.prproj")).toUtf8();
    const struct {
        const char* what;
        QByteArray marker;
        // A file beside the archive folder, or nothing.
        const char* beside;
        // The name a watch run (no reuse of finished archives) and a manual run (reuse) give the job.
        const char* watchName;
        const char* manualName;
    } cases[] = {
        {"unfinished, this project", unfinished, "", "Feature", "Feature"},
        {"finished, this project, its run not ended", finished, ".Feature.unfinished", "Feature", "Feature"},
        {"finished, this project, an older version's zip placeholder", finished, "Feature.zip.partial",
         "Feature", "Feature"},
        {"finished, this project", finished, "", "Feature (2)", "Feature"},
        {"unfinished, another project",
         ProjectGroups::unfinishedMarkerText(u("/elsewhere/Feature.prproj")).toUtf8(), "", "Feature (2)",
         "Feature (2)"},
        {"another project, its run not ended", another, ".Feature.unfinished", "Feature (2)", "Feature (2)"},
        {"another project, a zip placeholder beside", another, "Feature.zip.partial", "Feature (2)",
         "Feature (2)"},
        {"unfinished line without a source line",
         "Made by Quillfen\n" + ProjectGroups::unfinishedLine.toUtf8(), "", "Feature (2)", "Feature (2)"},
        {"unfinished line, the path in other case",
         ProjectGroups::unfinishedMarkerText(project.toUpper()).toUtf8(), "", "Feature (2)", "Feature (2)"},
        // Older archives carry no such line: finished.
        {"older marker without a source line", "Made by Quillfen\n", "", "Feature (2)", "Feature (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempTree local;
        const QString out = local.mkdir(u("out"));
        local.write(u("out/Feature/.quillfen"), c.marker);
        if (*c.beside)
            local.write(u("out/") + u(c.beside), "");
        EXPECT_EQ(ProjectGroups::isUnfinishedArchive(project, out + "/Feature"),
                  QString::fromUtf8(c.watchName) == u("Feature"));
        const QList<ProjectGroups::Pair> mine = {{project, folderGroup(at("watch/Feature"))}};
        EXPECT_EQ(names(ProjectGroups::jobs(mine, out, false, {})), QStringList{u(c.watchName)});
        EXPECT_EQ(names(ProjectGroups::jobs(mine, out, true, {})), QStringList{u(c.manualName)});
    }

    // The unfinished folder is found under its numbered name too, and wins over a name Drive holds: it is
    // the upload of this same archive that was cut short.
    const QString out = tree.mkdir(u("out"));
    tree.write(u("out/Feature/.quillfen"), finished);
    tree.write(u("out/Feature (2)/.quillfen"), unfinished);
    const QList<ProjectGroups::Pair> mine = {{project, folderGroup(at("watch/Feature"))}};
    EXPECT_EQ(names(ProjectGroups::jobs(mine, out, false, {u("Feature (2)")})), QStringList{"Feature (2)"});
    // Two jobs of one call never share it.
    EXPECT_EQ(names(ProjectGroups::jobs(mine + mine, out, false, {})),
              (QStringList{"Feature (2)", "Feature (3)"}));
}

TEST_F(ArchiveJobsTest, ReuseFindsANumberedEarlierArchive) {
    const QString project = tree.write(u("S/Edit.prproj"));
    const QString out = tree.mkdir(u("out"));
    tree.write(u("out/Edit/.quillfen"), ProjectGroups::markerText(u("/elsewhere/Edit.prproj")).toUtf8());
    tree.write(u("out/Edit (2)/.quillfen"), "Made by Quillfen\n");
    tree.write(u("out/Edit (2)/Archive report.txt"), "Edit\nProject: " + project.toUtf8() + "\n");

    EXPECT_EQ(names(ProjectGroups::jobs({{project, folderGroup(at("S"))}}, out, true, {})),
              QStringList{"Edit (2)"});
    EXPECT_EQ(names(ProjectGroups::jobs({{project, folderGroup(at("S"))}}, out, false, {})),
              QStringList{"Edit (3)"});
}

} // namespace
