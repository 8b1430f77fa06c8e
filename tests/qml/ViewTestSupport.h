#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace quillfen {

class TestDesktop;

// What the Qt Quick tests and scenes need beyond QML: small real projects and media files written into
// the temporary home, the calls the shared state made on the test desktop, answers for its panels, and
// the run log. Exposed to QML as `testSupport`.
class ViewTestSupport : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString home READ home CONSTANT)

public:
    ViewTestSupport(TestDesktop* desktop, const QString& home, QObject* parent = nullptr);

    QString home() const { return m_home; }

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

    // What the state asked of the desktop.
    Q_INVOKABLE QStringList revealed() const;
    Q_INVOKABLE QStringList openedUrls() const;
    Q_INVOKABLE QString clipboard() const;
    Q_INVOKABLE int openPanelCount() const;
    Q_INVOKABLE int savePanelCount() const;
    // The answer of the next open panel: these paths (none: cancelled).
    Q_INVOKABLE void answerOpenPanel(const QStringList& paths);
    // Forgets every recorded call and prepared answer.
    Q_INVOKABLE void resetDesktop();

private:
    TestDesktop* m_desktop;
    QString m_home;
};

} // namespace quillfen
