/*
 * Builds the real files, projects and input events that the Qt Quick view tests need, and reads
 * back what the shared application state recorded. The file helpers create parent folders first
 * and report failure as false or an empty string. writeProject writes each referenced media file,
 * joins Media blocks from the helpers below into an XML body, gzip-compresses it and writes it.
 * dragFiles keeps the mime data, target window and scene point between calls, so a test sends
 * "enter" before "move", "leave" or "drop" of the same drag. appWindow creates one App on first
 * use and reuses it; the log, clipboard and save-panel count come from AppState::shared().
 */
#include "ViewTestSupport.h"

#include "App.h"
#include "AppState.h"
#include "Gzip.h"
#include "TestDesktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickWindow>

namespace quillfen {

namespace {

// Wraps the value in a two-tab-indented element on its own line, inserted as given:
// element("FilePath", "/a b") gives <FilePath>/a b</FilePath> followed by a newline.
QByteArray element(const QByteArray& name, const QByteArray& value) {
    return "\t\t<" + name + ">" + value + "</" + name + ">\n";
}

// The ObjectUID comes from the running number n, so the first medium is "m1"; IsProxy is written
// only when proxy is true, and always before FilePath.
QByteArray mediaBlock(int n, const QString& path, bool proxy) {
    QByteArray out = "\t<Media ObjectUID=\"m" + QByteArray::number(n) +
                     "\" ClassID=\"7a5c103e-f3ac-4391-b6b4-7cc3d2f9a7ff\" Version=\"30\">\n";
    if (proxy)
        out += element("IsProxy", "true");
    out += element("FilePath", path.toUtf8());
    return out + "\t</Media>\n";
}

} // namespace

ViewTestSupport::ViewTestSupport(QObject* parent)
    : QObject(parent) {}

QString ViewTestSupport::home() const {
    return QDir::homePath();
}

bool ViewTestSupport::mkdir(const QString& path) const {
    return QDir().mkpath(path);
}

// size comes from QML as a double and is truncated to whole bytes, then written in 1 MiB chunks of
// the letter 'm': 2.5 MiB takes three writes of 1, 1 and 0.5 MiB. A size of zero or less leaves an
// empty file and returns true; an open failure or any short write returns false.
bool ViewTestSupport::writeFile(const QString& path, double size) const {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(1 << 20, 'm');
    qint64 left = qint64(size);
    while (left > 0) {
        const qint64 part = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), part) != part)
            return false;
        left -= part;
    }
    return true;
}

bool ViewTestSupport::writeText(const QString& path, const QString& text) const {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // WriteOnly replaces an existing file; the call succeeds when the file opens and the write
    // reports no error.
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

QString ViewTestSupport::writeProject(const QString& path, const QVariantList& media) const {
    QByteArray body;
    int n = 0;
    // Every entry gets a Media block, numbered from 1 in list order, but its media file is only
    // written when "missing" is false, with a default size of 1000 bytes.
    for (const QVariant& entry : media) {
        const QVariantMap medium = entry.toMap();
        const QString file = medium.value(QStringLiteral("path")).toString();
        if (!medium.value(QStringLiteral("missing")).toBool())
            writeFile(file, medium.value(QStringLiteral("size"), 1000).toDouble());
        body += mediaBlock(++n, file, medium.value(QStringLiteral("proxy")).toBool());
    }
    // The project element records the project's own path under a settings property, followed by
    // all Media blocks and the closing root element.
    const QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<PremiereData Version=\"3\">\n"
        "\t<Project ObjectRef=\"1\"/>\n"
        "\t<Project ObjectID=\"1\" ClassID=\"62ad66dd-0dcd-42da-a660-6d8fbde94876\" Version=\"40\">\n"
        "\t\t<Node><Properties>\n" +
        element("project.settings.lastknowngoodprojectpath", path.toUtf8()) +
        "\t\t</Properties></Node>\n\t</Project>\n" + body + "</PremiereData>\n";
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Compressed at level 6; an empty string tells the caller it failed, otherwise the path comes
    // back so QML can use it directly.
    if (!file.open(QIODevice::WriteOnly) || file.write(Gzip::compress(xml, 6)) < 0)
        return {};
    return path;
}

bool ViewTestSupport::removeTree(const QString& path) const {
    return QDir(path).removeRecursively();
}

QString ViewTestSupport::logText() const {
    return AppState::shared()->log()->text();
}

// Compares the text after the first "] ": section with start 1 and no end keeps the rest of the
// line, so a message that itself contains "] " still matches whole, and a line without the
// separator yields an empty section.
int ViewTestSupport::logCount(const QString& line) const {
    int count = 0;
    for (const QString& logged : logText().split(QLatin1Char('\n'))) {
        // Each line is "[HH:mm:ss] " and the text.
        if (logged.section(QStringLiteral("] "), 1) == line)
            ++count;
    }
    return count;
}

void ViewTestSupport::dragFiles(QQuickItem* item, const QString& phase, double x, double y,
                                const QStringList& paths) {
    // A new drag is set up on "enter", or on any phase when no window is remembered (first call,
    // or the window was destroyed, since the QPointer then reads null). Setup needs an item with a
    // window, otherwise the call does nothing.
    if (phase == QLatin1String("enter") || !m_dragWindow) {
        if (!item || !item->window())
            return;
        m_dragWindow = item->window();
        m_dragData = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(path.contains(QLatin1String("://")) ? QUrl(path) : QUrl::fromLocalFile(path));
        if (urls.isEmpty())
            m_dragData->setText(QStringLiteral("just text"));
        else
            m_dragData->setUrls(urls);
    }
    // Only enter and move take a new point, mapped from item to scene coordinates; leave and drop
    // reuse the last one, so a drop lands where the last move ended.
    if (item && (phase == QLatin1String("enter") || phase == QLatin1String("move")))
        m_dragPoint = item->mapToScene(QPointF(x, y));
    const QPoint point = m_dragPoint.toPoint();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    // Events are sent synchronously and only borrow the mime data, which m_dragData keeps alive
    // between calls; an unknown phase sends nothing.
    if (phase == QLatin1String("enter")) {
        QDragEnterEvent event(point, actions, m_dragData.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dragWindow, &event);
    } else if (phase == QLatin1String("move")) {
        QDragMoveEvent event(point, actions, m_dragData.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dragWindow, &event);
    } else if (phase == QLatin1String("leave")) {
        QDragLeaveEvent event;
        QCoreApplication::sendEvent(m_dragWindow, &event);
    } else if (phase == QLatin1String("drop")) {
        QDropEvent event(point, actions, m_dragData.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_dragWindow, &event);
    }
}

int ViewTestSupport::savePanelCount() const {
    const auto* desktop = dynamic_cast<const TestDesktop*>(AppState::shared()->desktop());
    // Zero whenever the shared state uses a desktop other than TestDesktop.
    return desktop ? int(desktop->savePanelNames.size()) : 0;
}

QString ViewTestSupport::clipboard() const {
    const auto* desktop = dynamic_cast<const TestDesktop*>(AppState::shared()->desktop());
    return desktop ? desktop->clipboard : QString();
}

QQuickWindow* ViewTestSupport::appWindow(const QString& which) {
    // The App is created once, parented to this object; the hover variable has to be set before it
    // builds any window.
    if (!m_app) {
        // A desktop's pointer lights what it hovers; the offscreen platform has none, so the controls
        // are told to show hover as they would there.
        qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
        m_app = new App(AppState::shared(), this);
    }
    if (which == QLatin1String("settings")) {
        m_app->openSettingsWindow();
        return m_app->settingsWindow();
    }
    // Any name other than "settings" opens the main window.
    m_app->openMainWindow();
    return m_app->mainWindow();
}

bool ViewTestSupport::saveWindow(QQuickWindow* window, const QString& path) const {
    // False for a null window or when the image cannot be saved; QImage picks the format from the
    // path's suffix.
    return window && window->grabWindow().save(path);
}

} // namespace quillfen
