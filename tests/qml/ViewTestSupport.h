#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariantList>

#include <memory>

class QQuickWindow;

namespace quillfen {

class App;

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

    // A drag of local files over the window of `item`, as the desktop delivers it: "enter" at a point of
    // the item, "move" to another, "leave" the window, or "drop" at the last point. With `paths` empty
    // the drag carries only text, no file URLs; an entry with a scheme ("https://...") is taken as a URL
    // as it stands.
    Q_INVOKABLE void dragFiles(QQuickItem* item, const QString& phase, double x = 0, double y = 0,
                               const QStringList& paths = {});

    // How many save panels the state has asked the test desktop for.
    Q_INVOKABLE int savePanelCount() const;

    // What the state put on the clipboard (the test desktop's); empty with any other desktop.
    Q_INVOKABLE QString clipboard() const;

    // The application's own window "main" or "settings", made by the real application shell around the
    // shared state (made once), shown: for scenes of what only the real windows have (the menu bar).
    Q_INVOKABLE QQuickWindow* appWindow(const QString& which);
    // Saves a picture of the whole window, menu bar included.
    Q_INVOKABLE bool saveWindow(QQuickWindow* window, const QString& path) const;

private:
    App* m_app = nullptr;
    std::unique_ptr<QMimeData> m_dragData;
    QPointer<QQuickWindow> m_dragWindow;
    QPointF m_dragPoint;
};

} // namespace quillfen
