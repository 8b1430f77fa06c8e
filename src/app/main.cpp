#include "App.h"
#include "AppState.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLockFile>
#include <QSettings>
#include <QtQml/qqmlextensionplugin.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

namespace {

// Whether any thread of this process still has a child (the engine, unzip reading a template).
bool hasChildProcesses() {
    QDirIterator tasks(QStringLiteral("/proc/self/task"), QDir::Dirs | QDir::NoDotAndDotDot);
    while (tasks.hasNext()) {
        QFile children(tasks.next() + QStringLiteral("/children"));
        if (children.open(QIODevice::ReadOnly) && !children.readAll().trimmed().isEmpty())
            return true;
    }
    return false;
}

} // namespace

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
    quillfen::App::Claim claim = quillfen::App::claimInstance(files);
    if (claim.handedOver)
        return 0;
    if (!claim.lock) {
        std::fprintf(stderr, "Quillfen: another start holds %s but does not take files; ending\n",
                     qPrintable(quillfen::App::lockPath()));
        return 1;
    }

    // The shared state exists before any window, so its settings are read first.
    quillfen::AppState* state = quillfen::AppState::shared();
    quillfen::App shell(state);
    // The lock already makes this the one instance; without the socket later starts cannot reach it.
    if (!shell.listen())
        std::fprintf(stderr, "Quillfen: later starts cannot hand their files to this one\n");
    shell.installSignalHandlers();
    if (!shell.launch(files))
        return 1;
    const int code = app.exec();

    // A cancelled run or sign-in stops its engine child within a few tenths of a second; it gets that
    // long to end cleanly. One still running then is sent SIGTERM by the kernel when this process ends.
    QElapsedTimer waited;
    waited.start();
    while (hasChildProcesses() && waited.elapsed() < 1500)
        QThread::msleep(20);

    // Background work (a look at the watch folder, a cancelled run winding down, a sign-in) may still be
    // under way and would call back into objects that tearing down destroys. Everything worth keeping is
    // on disk once the settings are written, so the process ends here.
    QSettings().sync();
    claim.lock->unlock();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}
