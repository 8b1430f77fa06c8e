#include "Style.h"

#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(QuillfenStylePlugin)

namespace quillfen {

void useStyle() {
    // Fusion as the base, with the controls redrawn from the theme's colours so their edges and texts
    // stay readable in a dark palette. It wins over QT_QUICK_CONTROLS_STYLE: the views are laid out for
    // these controls' sizes.
    QQuickStyle::setStyle(QStringLiteral("QuillfenStyle"));
}

} // namespace quillfen
