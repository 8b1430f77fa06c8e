#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QUrl>

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Quillfen"));
    QGuiApplication::setOrganizationName(QStringLiteral("Quillfen"));
    QGuiApplication::setApplicationVersion(QStringLiteral(QUILLFEN_VERSION));

    // Project folders and files given on the command line are taken as sources once the
    // application state exists; until then they are accepted and left alone.
    const QStringList sources = app.arguments().mid(1);
    Q_UNUSED(sources);

    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Quillfen/qml/Main.qml")));
    return app.exec();
}
