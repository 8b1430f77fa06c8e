// Parses the real project files beside the repository and checks what their manifest tells about them.
#include "Gzip.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

// One row of MANIFEST.tsv, by column name.
using Row = QHash<QString, QString>;

// Reads MANIFEST.tsv as UTF-8 and drops empty lines. The first line names the columns and each
// later line becomes one Row. An empty file gives no rows, and the fixture's assertion then fails.
QList<Row> manifest(const QString& folder) {
    const QStringList lines = QString::fromUtf8(test::readAll(folder + QStringLiteral("/MANIFEST.tsv")))
                                  .split('\n', Qt::SkipEmptyParts);
    QList<Row> rows;
    if (lines.isEmpty())
        return rows;
    const QStringList columns = lines.first().split('\t');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines.at(i).split('\t');
        Row row;
        // Only as many cells as both the header and the line have are paired, so a short line
        // simply lacks its last columns; value() then reads them as an empty string and number()
        // reads them as 0.
        for (qsizetype c = 0; c < columns.size() && c < cells.size(); ++c)
            row.insert(columns.at(c), cells.at(c));
        rows.append(row);
    }
    return rows;
}

// SetUp skips the test when the real project folder is absent; otherwise it fills folder and rows,
// which the helpers below read.
class RealProjects : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = test::realProjectsFolder();
        if (!found)
            GTEST_SKIP() << "real project files are not here";
        folder = *found;
        rows = manifest(folder);
        ASSERT_FALSE(rows.isEmpty());
    }

    QString pathOf(const Row& row) const {
        return folder + QLatin1Char('/') + row.value(QStringLiteral("file"));
    }
    static bool isProject(const Row& row) {
        return row.value(QStringLiteral("file")).endsWith(QLatin1String(".prproj"));
    }
    // QString::toInt gives 0 for an absent or non-numeric cell, so a missing count column compares
    // as zero.
    static int number(const Row& row, const char* column) {
        return row.value(QString::fromLatin1(column)).toInt();
    }

    QString folder;
    QList<Row> rows;
};

TEST_F(RealProjects, EveryProjectParsesWithTheReferencesItNames) {
    for (const Row& row : rows) {
        const QString file = row.value(QStringLiteral("file"));
        SCOPED_TRACE(file.toStdString());
        // Any row whose file does not end in .prproj must make the parser throw ParseError, and
        // the loop then moves on without the project checks.
        if (!isProject(row)) {
            // A legacy title is UTF-16 XML, not a project.
            EXPECT_THROW(ProjectParser::parse(pathOf(row)), ParseError);
            continue;
        }
        ParsedProject parsed;
        // An ASSERT here leaves the whole test, so the first project that throws stops the
        // remaining rows as well.
        ASSERT_NO_THROW(parsed = ProjectParser::parse(pathOf(row)));
        EXPECT_EQ(parsed.isGzip, row.value(QStringLiteral("gzip")) == QLatin1String("yes"));
        EXPECT_EQ(parsed.xml.size(), number(row, "decompressed_bytes"));
        EXPECT_EQ(XMLScanner(parsed.xml).mediaBlocks().size(), number(row, "media_blocks"));

        const int absolute = number(row, "mac_abs") + number(row, "win_abs");
        // A project has references exactly when the manifest counts at least one absolute Mac or
        // Windows path.
        EXPECT_EQ(parsed.references.isEmpty(), absolute == 0);
        QSet<QString> keys;
        bool windowsSeen = false;
        for (const MediaReference& reference : parsed.references) {
            SCOPED_TRACE(reference.storedPath.toStdString());
            // Nothing a project names exists on this computer.
            EXPECT_TRUE(reference.isMissing());
            EXPECT_FALSE(ProjectParser::isCachePath(reference.storedPath));
            EXPECT_TRUE(ProjectParser::looksLikeFilePath(reference.storedPath));
            // Stored paths are compared case-folded, so no two references may name the same path
            // differing only in letter case.
            EXPECT_FALSE(keys.contains(PathUtil::foldCase(reference.storedPath)));
            keys.insert(PathUtil::foldCase(reference.storedPath));
            windowsSeen = windowsSeen || PathUtil::isWindowsPath(reference.storedPath);
        }
        EXPECT_EQ(windowsSeen, number(row, "win_abs") > 0);

        QSet<MediaKind> kinds;
        for (const MediaReference& reference : parsed.references)
            kinds.insert(reference.kind);
        const QString special = row.value(QStringLiteral("mogrt_aep_psd"));
        const QString extras = row.value(QStringLiteral("extras"));
        // PSD and AEP kinds must match the manifest both ways. Image sequences and aegraphic
        // extras are checked one way only: the manifest flag demands the kind, but the kind may
        // appear without the flag.
        EXPECT_EQ(kinds.contains(MediaKind::photoshop), special.contains(QLatin1String("psd")));
        EXPECT_EQ(kinds.contains(MediaKind::afterEffects), special.contains(QLatin1String("aep")));
        if (row.value(QStringLiteral("image_sequence")) == QLatin1String("yes")) {
            EXPECT_TRUE(kinds.contains(MediaKind::imageSequence));
        }
        if (extras.contains(QLatin1String("aegraphic"))) {
            EXPECT_TRUE(kinds.contains(MediaKind::graphic));
        }
    }
}

// A copy of each project that remembers a POSIX folder is placed deep inside a temporary tree, and its
// media is recreated where it lies relative to the project's saved folder: every reference that has an
// absolute POSIX stored path is then found there.
TEST_F(RealProjects, MovedProjectsFindMediaRecreatedBesideThem) {
    int checked = 0;
    for (const Row& row : rows) {
        if (!isProject(row))
            continue;
        const QString file = row.value(QStringLiteral("file"));
        SCOPED_TRACE(file.toStdString());
        const ParsedProject original = ProjectParser::parse(pathOf(row));
        // Projects without a saved folder give no base for the relative placement and are skipped;
        // checked counts only the projects that get through.
        const std::optional<QString> saved = ProjectParser::savedProjectDir(XMLScanner(original.xml));
        if (!saved)
            continue;

        QStringList relatives;
        int climbs = 0;
        for (const MediaReference& reference : original.references) {
            if (!reference.storedPath.startsWith(QLatin1Char('/')))
                continue;
            const QString relative = PathUtil::relative(*saved, PathUtil::standardize(reference.storedPath));
            relatives.append(relative);
            // climbs is the largest number of "../" steps in any relative path; a path such as
            // ../../Media/a.mov counts 2.
            climbs = std::max(climbs, int(relative.count(QStringLiteral("../"))));
        }
        if (relatives.isEmpty())
            continue;

        // Deep enough that no recreated file climbs out of the tree.
        test::TempTree tree;
        QString projectFolder = QStringLiteral("Moved");
        // One subfolder per climb: with 2 climbs the copy sits in Moved/d0/d1, and climbing two
        // folders from there lands on Moved, still inside the tree.
        for (int i = 0; i < climbs; ++i)
            projectFolder += QStringLiteral("/d%1").arg(i);
        const QString projectDir = tree.mkdir(projectFolder);
        const QString copy = projectDir + QLatin1Char('/') + file;
        ASSERT_TRUE(QFile::copy(pathOf(row), copy));
        for (const QString& relative : relatives) {
            const QString target = PathUtil::standardize(projectDir + QLatin1Char('/') + relative);
            ASSERT_TRUE(PathUtil::isInside(target, tree.path())) << target.toStdString();
            ASSERT_TRUE(QDir().mkpath(PathUtil::parent(target)));
            QFile media(target);
            // Opening for writing creates an empty file, which is enough here, since the test only
            // checks that the reference resolves inside the tree.
            ASSERT_TRUE(media.open(QIODevice::WriteOnly));
        }

        const ParsedProject moved = ProjectParser::parse(copy);
        for (const MediaReference& reference : moved.references) {
            if (!reference.storedPath.startsWith(QLatin1Char('/')))
                continue;
            SCOPED_TRACE(reference.storedPath.toStdString());
            ASSERT_FALSE(reference.isMissing());
            EXPECT_TRUE(PathUtil::isInside(*reference.resolvedPath, tree.path()));
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

// Every real project cut off as an interrupted copy leaves it (`head -c 20000`, half of it, all but its
// last bytes) is unreadable, plain or gzip; the whole file parses.
TEST_F(RealProjects, ACutOffCopyOfEachProjectIsUnreadable) {
    test::TempTree tree;
    for (const Row& row : rows) {
        if (!isProject(row))
            continue;
        const QString file = row.value(QStringLiteral("file"));
        SCOPED_TRACE(file.toStdString());
        const QByteArray whole = test::readAll(pathOf(row));
        // More than 20000 bytes, so the first cut is a real truncation rather than the whole file.
        ASSERT_GT(whole.size(), 20000);
        // The last bytes of the document itself, not its trailing whitespace.
        const qsizetype lastByte = Gzip::isGzip(whole) ? whole.size() - 1 : whole.trimmed().size() - 1;
        for (const qsizetype cut : {qsizetype(20000), whole.size() / 2, lastByte}) {
            // Every cut overwrites the same path under cut/, kept apart from the whole copy
            // written under whole/.
            const QString copy = tree.write(QStringLiteral("cut/") + file, whole.left(cut));
            try {
                ProjectParser::parse(copy);
                ADD_FAILURE() << "a copy cut at " << cut << " of " << whole.size() << " bytes parsed";
            } catch (const ParseError& error) {
                EXPECT_EQ(error.kind(), ParseError::Kind::unreadable) << cut;
                // Each cut must fail as unreadable with the same end-early text, whatever the cut
                // point or compression.
                EXPECT_EQ(error.detail(), ProjectParser::endsEarlyText) << cut;
            }
        }
        const QString copy = tree.write(QStringLiteral("whole/") + file, whole);
        EXPECT_NO_THROW(ProjectParser::parse(copy));
    }
}

} // namespace
