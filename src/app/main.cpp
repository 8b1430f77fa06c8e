#include "App.h"
#include "AppState.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QSettings>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

int main(int argc, char* argv[]) {
    QApplication::setApplicationName(QStringLiteral("Quillfen"));
    QApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));
    // Widgets are here for the file dialogs and the quit alert; the windows are Qt Quick.
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Quillfen"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quillfen.Quillfen"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/Quillfen/icons/quillfen.svg")));

    // Files and folders given to this start; when Quillfen already runs, they go there and this start
    // ends (with none, the running one shows its window again).
    const QList<QUrl> files = quillfen::App::urlsFromArguments(app.arguments().mid(1), QDir::currentPath());
    if (quillfen::App::handToRunningInstance(files))
        return 0;

    // The shared state exists before any window, so its settings are read first.
    quillfen::AppState* state = quillfen::AppState::shared();
    quillfen::App shell(state);
    shell.listen();
    shell.installSignalHandlers();
    if (!shell.launch(files))
        return 1;
    const int code = app.exec();

    // Background work (a look at the watch folder, a cancelled run winding down, a sign-in) may still be
    // under way and would call back into objects that tearing down destroys. Everything worth keeping is
    // on disk once the settings are written, so the process ends here.
    QSettings().sync();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}
