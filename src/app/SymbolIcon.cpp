/*
 * Maps symbol names to icons and paints them as one-colour glyphs in Qt Quick. lookUp turns a
 * table entry into a QIcon, either from resources for names starting with ":/" or from the icon
 * theme. It sets up the theme's search paths and names once, on its first themed lookup.
 * Symbols::icon memoises each symbol's icon for the life of the process. SymbolIcon resolves its
 * icon when its name is set, and paint() draws a pixmap tinted to its colour, taken from a shared
 * cache keyed by name, colour and device pixel size.
 */
#include "SymbolIcon.h"

#include <QCache>
#include <QPainter>
#include <QQuickWindow>
#include <QStandardPaths>

namespace quillfen {

namespace {

QIcon lookUp(const QString& iconName) {
    // An empty name, which is what the table gives for a symbol it lacks, yields a null icon.
    if (iconName.isEmpty())
        return {};
    if (iconName.startsWith(QLatin1String(":/")))
        return QIcon(iconName);
    // The desktop's own theme first, Adwaita (the theme the application depends on) where that theme
    // lacks an icon. Offscreen, and on desktops without a platform theme, Qt knows no theme at all.
    static const bool themed = [] {
        // Without a platform theme Qt looks for themes in its resources alone.
        QStringList paths = QIcon::themeSearchPaths();
        // Every icons folder under the generic data locations is added after the existing paths,
        // skipping ones already listed.
        for (const QString& dir :
             QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                       QStandardPaths::LocateDirectory)) {
            if (!paths.contains(dir))
                paths.append(dir);
        }
        QIcon::setThemeSearchPaths(paths);
        // A theme name the platform already set is kept; a fallback that is empty or hicolor
        // becomes Adwaita.
        if (QIcon::themeName().isEmpty())
            QIcon::setThemeName(QStringLiteral("Adwaita"));
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == QLatin1String("hicolor"))
            QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
        return true;
    }();
    // The setup runs once, as a static initialiser; the flag only gives the lambda a place to run.
    Q_UNUSED(themed);
    return QIcon::fromTheme(iconName);
}

// Tinted pixmaps by symbol, colour and pixel size: a long list draws the same few symbols many times.
QCache<QString, QPixmap>& pixmapCache() {
    static QCache<QString, QPixmap> cache(256);
    return cache;
}

} // namespace

QIcon Symbols::icon(const QString& symbol) {
    // Results, null icons included, stay here for the process, so a later theme change does not
    // reach symbols already looked up.
    static QHash<QString, QIcon> icons;
    auto it = icons.find(symbol);
    if (it == icons.end())
        it = icons.insert(symbol, lookUp(symbolIcons.value(symbol)));
    return *it;
}

QStringList Symbols::names() {
    QStringList list = symbolIcons.keys();
    list.sort();
    return list;
}

bool Symbols::resolves(const QString& symbol) {
    const QIcon found = icon(symbol);
    // A non-null icon can still yield no pixmap when no file backs the name, so both are checked
    // at 32 pixels.
    return !found.isNull() && !found.pixmap(32).isNull();
}

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
    setImplicitSize(m_size, m_size);
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString& name) {
    if (m_name == name)
        return;
    m_name = name;
    // Resolving here rather than in paint keeps found current when nameChanged is emitted.
    m_icon = Symbols::icon(name);
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SymbolIcon::setSize(qreal size) {
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void SymbolIcon::paint(QPainter* painter) {
    if (m_icon.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const qreal side = std::min({m_size, width(), height()});
    // The glyph is square and fits the smallest of size, width and height: size 16 in a 20 by 12
    // item at ratio 2 gives 12 logical and 24 device pixels, never below 1.
    const int pixels = qMax(1, qRound(side * dpr));
    // For example name|#ff000000|24, so each combination of name, colour and size is tinted once.
    const QString key = QStringLiteral("%1|%2|%3").arg(m_name, m_color.name(QColor::HexArgb)).arg(pixels);
    QPixmap* tinted = pixmapCache().object(key);
    if (!tinted) {
        QPixmap mask = m_icon.pixmap(QSize(pixels, pixels));
        // An icon may return a smaller pixmap than asked for, so it is scaled up, keeping its
        // aspect ratio.
        if (mask.size() != QSize(pixels, pixels))
            mask = mask.scaled(pixels, pixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QImage image = mask.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&image);
        // SourceIn keeps each pixel's alpha and replaces its colour, so the icon's shape survives
        // in the chosen colour.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), m_color);
        p.end();
        tinted = new QPixmap(QPixmap::fromImage(std::move(image)));
        // The cache owns the pixmap from here and keeps at most 256 of them.
        pixmapCache().insert(key, tinted);
    }
    // The square is centred, with the leftover width or height split evenly on both sides.
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawPixmap(target, *tinted, QRectF(tinted->rect()));
}

} // namespace quillfen
