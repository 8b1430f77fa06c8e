// Archives each real project beside the repository. Its media are not here, so the test first creates a
// small file wherever the project would look for each one next to a copy of the project (its relative
// path, or its absolute path moved along with the project's saved folder), then archives the copy and
// checks that the archived project finds every copied file, also in the archive's zip unpacked elsewhere
// by Python's zipfile (an extractor that reads names the way Windows and 7-Zip do).
#include "ArchiveRunner.h"
#include "Paths.h"
#include "ProjectParser.h"
#include "TestSupport.h"
#include "XMLScan.h"
#include "Zipper.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

// Deep enough that relative paths climbing a few folders still land inside the temporary tree.
const QString projectFolder = QStringLiteral("a/b/c/d/e/f/g/h/i/j/k/Project");

// Where the parser would find the referenced file next to the copied project; none when that place
// lies outside the tree or cannot be told.
std::optional<QString> placeFor(const MediaReference& reference, const QString& projectDir,
                                const std::optional<QString>& savedDir, const QString& treeRoot) {
    std::optional<QString> place;
    if (reference.relativePath && !reference.relativePath->trimmed().isEmpty()) {
        QString relative = PathUtil::clean(*reference.relativePath);
        relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
        place = relative.startsWith(QLatin1Char('/')) ? relative : projectDir + QLatin1Char('/') + relative;
    } else if (reference.storedPath.startsWith(QLatin1Char('/')) && savedDir &&
               !PathUtil::equalsIgnoringCase(*savedDir, projectDir)) {
        place = projectDir + QLatin1Char('/') +
                PathUtil::relative(*savedDir, PathUtil::standardize(reference.storedPath));
    }
    if (!place)
        return std::nullopt;
    const QString standardized = PathUtil::standardize(*place);
    if (!standardized.startsWith(treeRoot + QLatin1Char('/')) || PathUtil::fileExists(standardized))
        return std::nullopt;
    return standardized;
}

TEST(RealArchive, EveryRealProjectArchivesAndResolvesInsideItsArchive) {
    const auto folder = test::realProjectsFolder();
    if (!folder)
        GTEST_SKIP() << "real project files are not here";
    QLocale::setDefault(QLocale::c());
    const QStringList projects =
        QDir(*folder).entryList({QStringLiteral("*.prproj")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(projects.isEmpty());

    int archivedFiles = 0;
    for (const QString& name : projects) {
        SCOPED_TRACE(name.toStdString());
        test::TempTree tree;
        const QString projectDir = tree.mkdir(projectFolder);
        const QString copy = projectDir + QLatin1Char('/') + name;
        ASSERT_TRUE(QFile::copy(*folder + QLatin1Char('/') + name, copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);

        const ParsedProject original = ProjectParser::parse(copy);
        const std::optional<QString> savedDir = ProjectParser::savedProjectDir(XMLScanner(original.xml));
        QStringList created;
        for (const MediaReference& reference : original.references) {
            if (!reference.isMissing())
                continue;
            const auto place = placeFor(reference, projectDir, savedDir, tree.path());
            if (!place)
                continue;
            // Small, and different per file, so a copy that lands on the wrong file shows.
            tree.write(place->mid(tree.path().size() + 1), place->toUtf8());
            created.append(*place);
        }

        const ParsedProject mirrored = ProjectParser::parse(copy);
        QStringList found;
        for (const MediaReference& reference : mirrored.references)
            if (reference.resolvedPath)
                found.append(*reference.resolvedPath);
        for (const QString& path : created)
            EXPECT_TRUE(found.contains(path)) << "not found by the parser: " << path.toStdString();

        auto log = std::make_shared<RunLog>();
        ArchiveRunner runner(log);
        const QString out = tree.mkdir(QStringLiteral("out"));
        const RunSettings settings(out, ArchiveOptions{std::nullopt, false, true}, false, std::nullopt);
        const ProjectReport report = runner.archive(copy, QStringLiteral("Archive"), settings,
                                                    std::make_shared<CancelFlag>(), nullptr);
        ASSERT_NE(report.status, ProjectReport::Status::failed)
            << report.error.value_or(QString()).toStdString();
        ASSERT_NE(report.status, ProjectReport::Status::cancelled);
        const QString root = out + QStringLiteral("/Archive");
        EXPECT_EQ(report.archivePath, root);
        EXPECT_TRUE(QFile::exists(root + QLatin1Char('/') + ArchiveRunner::reportFileName));
        EXPECT_TRUE(QFile::exists(root + QLatin1Char('/') + ArchiveRunner::fontsFileName));
        EXPECT_EQ(report.missing.size(), mirrored.missing().size());

        // Only what was missing before archiving stays offline.
        for (const ArchiveVerifier::Problem& problem : report.offline)
            EXPECT_EQ(problem.reason, QStringLiteral("Was already missing on this computer"))
                << problem.name.toStdString() << " [" << problem.path.toStdString() << "]";

        // Unpacked from its zip elsewhere, with the archive folder gone, the archived project still finds
        // each found file inside the archive, with its own bytes: names outside ASCII (Chinese folders,
        // an emoji, accents) come back as they were. Zipped the way the runner zips, without its flush to
        // the disk, which would only slow this test.
        const QString zip = out + QStringLiteral("/Archive.zip");
        CancelFlag cancel;
        Zipper::zip(root, zip, cancel);
        const QString unpacked = tree.mkdir(QStringLiteral("moved"));
        QProcess python;
        python.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"), zip,
             unpacked});
        ASSERT_TRUE(python.waitForFinished(60'000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        ASSERT_TRUE(QDir(root).removeRecursively());
        const QString moved = unpacked + QStringLiteral("/Archive");
        const ParsedProject archived = ProjectParser::parse(moved + QLatin1Char('/') + name);
        int inside = 0;
        for (const MediaReference& reference : archived.references) {
            if (!reference.resolvedPath || !reference.resolvedPath->startsWith(moved + QLatin1Char('/')))
                continue;
            ++inside;
            const QByteArray content = test::readAll(*reference.resolvedPath);
            EXPECT_TRUE(created.contains(QString::fromUtf8(content)))
                << "the archived copy holds another file: " << reference.resolvedPath->toStdString();
        }
        EXPECT_EQ(inside, mirrored.found().size()) << "every file that was found resolves inside the archive";
        archivedFiles += inside;
    }
    EXPECT_GT(archivedFiles, 0) << "the mirror must give the runner something to copy";
}

} // namespace
