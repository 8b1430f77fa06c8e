/*
 * Helpers that tests share. TempTree builds real files, folders, symbolic links and modification
 * times under its own QTemporaryDir. Each setup step that fails is reported with gtest's
 * ADD_FAILURE, so the test is marked failed but keeps running, and the path is still returned. The
 * free functions read files back, strip stamps from run-log lines, and find a real engine and
 * fixture folder, with an empty result when these are absent.
 */
#include "TestSupport.h"

#include "DriveEngine.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillfen::test {

TempTree::TempTree()
    : m_dir(QDir::tempPath() + QStringLiteral("/quillfen-test-XXXXXX")) {
    if (!m_dir.isValid())
        ADD_FAILURE() << "cannot create a temporary folder";
}

QString TempTree::at(const QString& relative) const {
    // An empty relative path gives the tree's root itself.
    return relative.isEmpty() ? path() : path() + QLatin1Char('/') + relative;
}

QString TempTree::write(const QString& relative, const QByteArray& bytes) const {
    const QString file = at(relative);
    // The result of creating the parent folders is not checked; if it fails, the open below fails
    // and reports the file.
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << file.toStdString();
    return file;
}

QString TempTree::mkdir(const QString& relative) const {
    const QString folder = at(relative);
    if (!QDir().mkpath(folder))
        ADD_FAILURE() << "cannot create " << folder.toStdString();
    return folder;
}

QString TempTree::symlink(const QString& target, const QString& relative) const {
    const QString link = at(relative);
    QDir().mkpath(QFileInfo(link).path());
    // The target is stored exactly as given, so it may be relative or point at nothing.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        ADD_FAILURE() << "cannot link " << link.toStdString();
    return link;
}

void TempTree::setModified(const QString& path, const QDateTime& time) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.setFileTime(time, QFileDevice::FileModificationTime))
        ADD_FAILURE() << "cannot set the time of " << path.toStdString();
}

QByteArray readAll(const QString& path) {
    QFile in(path);
    // A missing or unreadable file yields an empty array, the same as an empty file.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return in.readAll();
}

QStringList logLines(const RunLog& log) {
    QStringList lines;
    for (const QString& line : log.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        lines.append(line.mid(line.indexOf(QLatin1String("] ")) + 2));
    return lines;
}

QString realEngine() {
    const QString bundled = DriveEngine::defaultEnginePath();
    if (QFileInfo(bundled).isExecutable())
        return bundled;
    if (QFileInfo(QStringLiteral("/usr/bin/rclone")).isExecutable())
        return QStringLiteral("/usr/bin/rclone");
    return {};
}

std::optional<QString> realProjectsFolder() {
    // The folder counts only when a MANIFEST.tsv file is inside it.
    const QString folder = QDir::cleanPath(QStringLiteral(QUILLFEN_FIXTURES_DIR));
    if (!QFileInfo(folder + QStringLiteral("/MANIFEST.tsv")).isFile())
        return std::nullopt;
    return folder;
}

} // namespace quillfen::test
