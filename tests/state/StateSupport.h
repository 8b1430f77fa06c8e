// What the state's tests share: a state on settings in a temporary folder with the recording desktop,
// small real projects written into a temporary tree, and waiting for the main-thread steps of the state's
// background tasks.
#pragma once

#include "AppState.h"
#include "Gzip.h"
#include "ProjectFixtures.h"
#include "ProjectRowModel.h"
#include "TestDesktop.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace quillfen::test {

// One medium of a built project: a file of the given size at a path relative to the tree (written unless
// `missing`), optionally a proxy.
struct Medium {
    QString relative;
    int size = 100;
    bool proxy = false;
    bool missing = false;
};

class StateTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Keep the engine, Qt and the keyring out of the user's own folders.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            m_saved.append({name, qgetenv(name)});
            qputenv(name, QFile::encodeName(tree.mkdir(QStringLiteral("env/") + name)));
        }
        settings = std::make_unique<QSettings>(tree.at("settings/quillfen.ini"), QSettings::IniFormat);
    }
    void TearDown() override {
        testers.clear();
        states.clear();
        for (const auto& [name, value] : m_saved)
            qputenv(name, value);
    }

    // A state on this test's settings and desktop, with its row model under the model tester.
    AppState& makeState() {
        states.push_back(std::make_unique<AppState>(settings.get(), &desktop));
        AppState& state = *states.back();
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            state.projectItemModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return state;
    }

    // Writes a gzip project whose media are the given files, and returns its path.
    QString writeProject(const QString& relative, const QList<Medium>& media, bool gzip = true) const {
        QByteArray body;
        int n = 0;
        for (const Medium& medium : media) {
            const QString path = tree.at(medium.relative);
            if (!medium.missing)
                tree.write(medium.relative, QByteArray(medium.size, 'm'));
            QList<std::pair<QByteArray, QByteArray>> fields = {{"FilePath", path.toUtf8()}};
            if (medium.proxy)
                fields.prepend({"IsProxy", "true"});
            body += mediaBlock("m" + QByteArray::number(++n), fields);
        }
        const QString project = tree.at(relative);
        const QByteArray xml = projectXml(body, project);
        tree.write(relative, gzip ? Gzip::compress(xml, 6) : xml);
        return project;
    }

    // Spins the event loop until the condition holds (or fails the test after `ms`).
    static bool waitFor(const std::function<bool()>& condition, int ms = 20000) {
        return QTest::qWaitFor(condition, ms);
    }

    static bool allSummarized(const AppState& state) {
        for (const ProjectRow& row : state.projects())
            if (!row.summary)
                return false;
        return true;
    }

    // Until no scan runs and every listed row has its summary.
    static bool waitForScans(const AppState& state) {
        return waitFor([&] { return !state.scanning() && allSummarized(state); });
    }

    static QStringList rowIds(const AppState& state) {
        QStringList ids;
        for (const ProjectRow& row : state.projects())
            ids.append(row.id);
        return ids;
    }

    static QStringList groupPaths(const AppState& state) {
        QStringList paths;
        for (const SourceGroup& group : state.groups())
            paths.append(group.path);
        return paths;
    }

    static QList<QUrl> urls(const QStringList& paths) {
        QList<QUrl> result;
        for (const QString& path : paths)
            result.append(QUrl::fromLocalFile(path));
        return result;
    }

    TempTree tree;
    TestDesktop desktop;
    std::unique_ptr<QSettings> settings;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    std::vector<std::unique_ptr<AppState>> states;

private:
    QList<std::pair<const char*, QByteArray>> m_saved;
};

} // namespace quillfen::test
