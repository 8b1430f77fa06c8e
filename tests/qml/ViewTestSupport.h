#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace quillfen {

// What the main window's Qt Quick tests and scenes need beyond QML: small real projects and media files,
// the run log and the clipboard of the shared state. Exposed to QML as `testSupport`.
class ViewTestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString home READ home CONSTANT)

public:
    explicit ViewTestSupport(QObject* parent = nullptr);

    // The temporary home folder of the test run.
    QString home() const;

    // A folder (with its parents) at an absolute path.
    Q_INVOKABLE bool mkdir(const QString& path) const;
    // A file of `size` bytes (real bytes, so copying it takes real time).
    Q_INVOKABLE bool writeFile(const QString& path, double size) const;
    // A text file, e.g. a project that is no project.
    Q_INVOKABLE bool writeText(const QString& path, const QString& text) const;
    // A gzip-compressed project at `path` referring to `media`: a list of maps with `path` (absolute),
    // optional `size` (bytes, default 1000), `proxy` and `missing` (the file is not written).
    Q_INVOKABLE QString writeProject(const QString& path, const QVariantList& media) const;
    // Removes a folder and everything in it.
    Q_INVOKABLE bool removeTree(const QString& path) const;

    // The shared state's run log, as copied.
    Q_INVOKABLE QString logText() const;
    Q_INVOKABLE int logCount(const QString& line) const;

    // What the state put on the clipboard (the test desktop's); empty with any other desktop.
    Q_INVOKABLE QString clipboard() const;
};

} // namespace quillfen
