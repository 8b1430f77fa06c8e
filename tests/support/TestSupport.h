#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <ostream>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quillfen {
class RunLog;
}

namespace quillfen::test {

// A temporary folder that tests fill with real files; removed with everything in it at the end.
class TempTree {
public:
    TempTree();

    QString path() const { return m_dir.path(); }
    // Absolute path of a relative one inside the tree.
    QString at(const QString& relative) const;

    // Writes a file (creating its folders) and returns its absolute path.
    QString write(const QString& relative, const QByteArray& bytes = {}) const;
    // Creates a folder (and its parents) and returns its absolute path.
    QString mkdir(const QString& relative) const;
    // Creates a symbolic link at `relative` that points at `target` (as given) and returns its path.
    QString symlink(const QString& target, const QString& relative) const;
    // Sets a file's modification time.
    static void setModified(const QString& path, const QDateTime& time);

private:
    QTemporaryDir m_dir;
};

QByteArray readAll(const QString& path);

// The run log's lines without their time stamps.
QStringList logLines(const RunLog& log);

// The real transfer engine: the build's engine link, else the system's rclone; empty when neither runs.
QString realEngine();

// The folder of real project files beside the repository, when it is there.
std::optional<QString> realProjectsFolder();

} // namespace quillfen::test
