#pragma once

#include "AppState.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace quillfen {

// The views' "Show in File Manager": shows a file or folder selected in the file manager, through the
// shared state's desktop (the recording one in tests).
class FileManager : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit FileManager(QObject* parent = nullptr)
        : QObject(parent) {}

    Q_INVOKABLE static void reveal(const QString& path) {
        if (!path.isEmpty())
            AppState::shared()->revealInFileManager(path);
    }
};

} // namespace quillfen
