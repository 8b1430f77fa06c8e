// The project list with 2,000 rows, in a real window of the views (offscreen, the software scene graph
// the tests use): how many delegates the list makes (it builds them lazily, as they scroll into view),
// how long a frame takes while scrolling through it, and how long frames take while the 2,000 summaries
// arrive one by one. A frame is timed from a scroll step to its picture (grabWindow polishes, renders
// and reads the frame back, so each figure includes a copy of the 780 × 700 picture).

#include "AppState.h"
#include "BenchSupport.h"
#include "Style.h"
#include "TestDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <algorithm>

Q_IMPORT_QML_PLUGIN(QuillfenPlugin)

using namespace quillfen;
using quillfen::bench::projectBytes;

namespace {

constexpr int folders = 4;
constexpr int projectsPerFolder = 500;

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Four folders of 500 projects, each naming two clips of its folder; every fifth clip is missing, so a
// fifth of the rows carry a warning.
QList<QUrl> makeTree(const QString& root) {
    QList<QUrl> urls;
    for (int f = 0; f < folders; ++f) {
        const QString folder = root + QStringLiteral("/Shoot %1").arg(f + 1);
        for (int p = 0; p < projectsPerFolder; ++p) {
            const QString clip = folder + QStringLiteral("/Media/clip %1.mov").arg(p);
            const QString missing = folder + QStringLiteral("/Media/gone %1.mov").arg(p);
            writeFile(clip, QByteArray(2000, 'm'));
            if (p % 5 != 0)
                writeFile(missing, QByteArray(500, 'm'));
            const QString project = folder + QStringLiteral("/Day %1/Edit %2.prproj").arg(p / 50).arg(p);
            writeFile(project, projectBytes(project, {clip, missing}));
        }
        urls.append(QUrl::fromLocalFile(folder));
    }
    return urls;
}

struct Fixture {
    QTemporaryDir home;
    TestDesktop desktop;
    QList<QUrl> tree;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
    QQuickItem* listView = nullptr;

    Fixture() {
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
        AppState::shared()->setDesktop(&desktop);
        tree = makeTree(home.path() + QStringLiteral("/tree"));
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        engine->loadData("import QtQuick\nimport Quillfen\n"
                         "Window { width: 780; height: 700; visible: true; color: Theme.windowBackground\n"
                         "  ProjectList { anchors.fill: parent } }");
        window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
        listView = window ? window->findChild<QQuickItem*>(QStringLiteral("projectListView")) : nullptr;
        if (!listView)
            qFatal("The project list did not load");
    }

    static bool summariesIn() {
        const AppState* state = AppState::shared();
        if (state->scanning())
            return false;
        for (const ProjectRow& row : state->projects())
            if (!row.summary)
                return false;
        return !state->projects().isEmpty();
    }

    // Drops the four folders on an empty list; renders a frame after every turn of the event loop until
    // every summary is in, and returns the frame times in milliseconds.
    QList<double> dropAndRender() {
        AppState::shared()->clearAll();
        QCoreApplication::processEvents();
        AppState::shared()->handleDrop(tree);
        QList<double> frames;
        while (!summariesIn()) {
            QElapsedTimer timer;
            timer.start();
            QCoreApplication::processEvents();
            window->grabWindow();
            frames.append(timer.nsecsElapsed() / 1e6);
        }
        return frames;
    }

    // The delegates the list holds now: created, not yet released.
    int delegates() const {
        int count = 0;
        const QQuickItem* content = listView->property("contentItem").value<QQuickItem*>();
        for (const QQuickItem* child : content->childItems())
            if (child->isVisible())
                ++count;
        return count;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double percentile(QList<double> values, double p) {
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(std::min<qsizetype>(values.size() - 1, qsizetype(p * (values.size() - 1) + 0.5)));
}

void BM_FramesWhileSummariesArrive(benchmark::State& state) {
    Fixture& f = fixture();
    QList<double> all;
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QList<double> frames = f.dropAndRender();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        all += frames;
        longest = std::max(longest, *std::max_element(frames.cbegin(), frames.cend()));
    }
    state.counters["rows"] = double(AppState::shared()->projects().size());
    state.counters["frames"] = double(all.size()) / double(state.iterations());
    state.counters["frame_p50_ms"] = percentile(all, 0.5);
    state.counters["frame_p95_ms"] = percentile(all, 0.95);
    state.counters["frame_max_ms"] = longest;
    state.counters["delegates"] = f.delegates();
}
BENCHMARK(BM_FramesWhileSummariesArrive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ScrollFrame(benchmark::State& state) {
    Fixture& f = fixture();
    if (!Fixture::summariesIn())
        f.dropAndRender();
    const double step = double(state.range(0));
    QList<double> frames;
    int mostDelegates = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const double height = f.listView->property("contentHeight").toDouble() - f.listView->height();
        double y = f.listView->property("contentY").toDouble() + step;
        if (y > height)
            y = 0;
        f.listView->setProperty("contentY", y);
        QCoreApplication::processEvents();
        f.window->grabWindow();
        const double ms = timer.nsecsElapsed() / 1e6;
        state.SetIterationTime(ms / 1e3);
        frames.append(ms);
        mostDelegates = std::max(mostDelegates, f.delegates());
    }
    state.counters["rows"] = double(AppState::shared()->projects().size());
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frame_p95_ms"] = percentile(frames, 0.95);
    state.counters["frame_max_ms"] = *std::max_element(frames.cbegin(), frames.cend());
    state.counters["most_delegates"] = mostDelegates;
}
// 40 a step is a slow wheel scroll; 600 a fling that shows new cards on every frame.
BENCHMARK(BM_ScrollFrame)->Arg(40)->Arg(600)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(600);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE"))
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    QGuiApplication app(argc, argv);
    quillfen::useStyle();
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
