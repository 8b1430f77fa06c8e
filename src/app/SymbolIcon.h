#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace quillfen {

// Every symbol name the views use, and the freedesktop icon that stands for it. Names that start with
// ":/" are drawings of our own, for symbols the icon theme has nothing fitting for.
inline const QHash<QString, QString> symbolIcons = {
    {QStringLiteral("archivebox"), QStringLiteral("package-x-generic-symbolic")},
    {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("emblem-synchronizing-symbolic")},
    {QStringLiteral("arrow.up.forward.square"),
     QStringLiteral(":/Quillfen/icons/arrow-up-forward-square.svg")},
    {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
    {QStringLiteral("checkmark.circle"), QStringLiteral(":/Quillfen/icons/checkmark-circle.svg")},
    {QStringLiteral("checkmark.circle.fill"), QStringLiteral(":/Quillfen/icons/checkmark-circle-fill.svg")},
    {QStringLiteral("chevron.right"), QStringLiteral("go-next-symbolic")},
    {QStringLiteral("clock"), QStringLiteral("document-open-recent-symbolic")},
    {QStringLiteral("doc"), QStringLiteral("text-x-generic-symbolic")},
    {QStringLiteral("doc.on.clipboard"), QStringLiteral("edit-paste-symbolic")},
    {QStringLiteral("exclamationmark.circle.fill"),
     QStringLiteral(":/Quillfen/icons/exclamationmark-circle-fill.svg")},
    {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
    {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
    {QStringLiteral("eye"), QStringLiteral("view-reveal-symbolic")},
    {QStringLiteral("eye.fill"), QStringLiteral("view-reveal-symbolic")},
    {QStringLiteral("film.stack"), QStringLiteral(":/Quillfen/icons/film-stack.svg")},
    {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
    {QStringLiteral("folder.fill"), QStringLiteral("folder-symbolic")},
    {QStringLiteral("folder.fill.badge.plus"), QStringLiteral("folder-new-symbolic")},
    {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
    {QStringLiteral("hourglass"), QStringLiteral(":/Quillfen/icons/hourglass.svg")},
    {QStringLiteral("info.circle"), QStringLiteral(":/Quillfen/icons/info-circle.svg")},
    {QStringLiteral("minus.circle.fill"), QStringLiteral(":/Quillfen/icons/minus-circle-fill.svg")},
    {QStringLiteral("person.crop.circle.badge.checkmark"), QStringLiteral("avatar-default-symbolic")},
    {QStringLiteral("questionmark.folder"), QStringLiteral(":/Quillfen/icons/questionmark-folder.svg")},
    {QStringLiteral("tray.and.arrow.down"), QStringLiteral("document-save-symbolic")},
    // A bold cross, as a heavy font weight draws it; the theme's close icon is a hairline at small sizes.
    {QStringLiteral("xmark"), QStringLiteral(":/Quillfen/icons/xmark.svg")},
    {QStringLiteral("xmark.circle.fill"), QStringLiteral(":/Quillfen/icons/xmark-circle-fill.svg")},
    {QStringLiteral("xmark.octagon.fill"), QStringLiteral(":/Quillfen/icons/xmark-octagon-fill.svg")},
};

// The symbol table as QML sees it, for views that need an icon name and for tests.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Symbols(QObject* parent = nullptr)
        : QObject(parent) {}

    // The icon of a symbol name: the desktop's icon theme first, Adwaita where the theme lacks it, our
    // own drawing where we have one. A null icon for a name the table does not know.
    static QIcon icon(const QString& symbol);

    Q_INVOKABLE static QStringList names();
    Q_INVOKABLE static QString iconName(const QString& symbol) { return symbolIcons.value(symbol); }
    // Whether the symbol draws something: it is in the table and its icon was found.
    Q_INVOKABLE static bool resolves(const QString& symbol);
};

// A symbol drawn in one colour at a size in logical pixels (the point size of the text it stands
// beside), like a glyph of the text. Icons of the theme are drawn as masks, so the symbolic icons take
// the colour the view gives them.
class SymbolIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(bool found READ found NOTIFY nameChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    qreal size() const { return m_size; }
    void setSize(qreal size);
    bool found() const { return !m_icon.isNull(); }

    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();
    void sizeChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    qreal m_size = 16;
    QIcon m_icon;
};

} // namespace quillfen
