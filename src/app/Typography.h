#pragma once

#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillfen {

// Builds the fonts of the theme's text styles. QML's own Qt.font() rounds a point size down to whole
// points, which would squash a caption scaled from a 9-point desktop font to 6 points.
class Typography : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit Typography(QObject* parent = nullptr)
        : QObject(parent) {}

    // `base` in `pointSize` points and `weight` (a QML Font weight, 100 to 900).
    Q_INVOKABLE static QFont font(const QFont& base, double pointSize, int weight) {
        QFont font = base;
        font.setPointSizeF(pointSize);
        font.setWeight(static_cast<QFont::Weight>(weight));
        return font;
    }
    // The same with a family name (for the monospaced style: "monospace" lets fontconfig choose).
    Q_INVOKABLE static QFont familyFont(const QString& family, double pointSize, int weight) {
        QFont font(family);
        font.setPointSizeF(pointSize);
        font.setWeight(static_cast<QFont::Weight>(weight));
        if (family == QLatin1String("monospace"))
            font.setStyleHint(QFont::Monospace);
        return font;
    }
};

} // namespace quillfen
