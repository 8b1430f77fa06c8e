// Google sign-in, sign-out and the engine check, driven through the state with the real engine: its
// local web server takes the browser's return, and a small local server plays Google's token service
// (the engine reads its address from RCLONE_DRIVE_TOKEN_URL). The browser is the test desktop, which
// records the address it was asked to open.
#include "AppDelegate.h"
#include "AppState.h"
#include "LocalSignIn.h"
#include "ShellTestHome.h"
#include "TestDesktop.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>

using namespace quillfen;
using quillfen::test::httpGet;
using quillfen::test::TokenServer;

namespace {

class DriveSignIn : public ::testing::Test {
protected:
    void SetUp() override {
        engine = test::realEngine();
        if (engine.isEmpty())
            GTEST_SKIP() << "rclone is not installed";
        // No keyring here: the client secret reads as absent, and nothing may start one on demand (a bus
        // that does not exist, rather than none, which the D-Bus library might launch).
        env.set("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=/nonexistent/quillfen-bus"));
        settings = std::make_unique<QSettings>(env.tree.at("settings.ini"), QSettings::IniFormat);
        state = std::make_unique<AppState>(settings.get(), &desktop);
        configPath = env.tree.at("home/.local/share/Quillfen/engine.conf");
        state->setEngine(std::make_shared<DriveEngine>(engine, configPath));
    }
    void TearDown() override {
        if (state) {
            state->cancelSignIn();
            EXPECT_TRUE(QTest::qWaitFor([this] { return !state->signingIn(); }, 20000));
        }
    }

    // Starts a sign-in and returns the address the browser was asked to open.
    std::optional<QUrl> signInUntilTheBrowserOpens() {
        const qsizetype before = desktop.openedUrls.size();
        state->signIn();
        if (!QTest::qWaitFor([&] { return desktop.openedUrls.size() > before || !state->signingIn(); },
                             20000) ||
            desktop.openedUrls.size() == before)
            return std::nullopt;
        return desktop.openedUrls.last();
    }

    test::TemporaryHome env;
    QString engine;
    QString configPath;
    std::unique_ptr<QSettings> settings;
    TestDesktop desktop;
    std::unique_ptr<AppState> state;
};

TEST_F(DriveSignIn, SignsInThroughTheBrowserWithTheTrimmedClientID) {
    TokenServer tokens;
    env.set("RCLONE_DRIVE_TOKEN_URL", QString::fromLatin1(tokens.url()));
    struct Case {
        const char* clientID;
        const char* configLine; // expected client line, or null for none
    };
    for (const Case& c :
         {Case{"  offline-client.apps\t", "client_id = offline-client.apps\n"}, Case{"   ", nullptr}}) {
        SCOPED_TRACE(c.clientID);
        QFile::remove(configPath);
        state->setGoogleClientID(QString::fromUtf8(c.clientID));
        const int activationsBefore = desktop.activations;

        const std::optional<QUrl> address = signInUntilTheBrowserOpens();
        ASSERT_TRUE(address.has_value()) << state->driveError().value_or("").toStdString();
        EXPECT_TRUE(state->signingIn());
        EXPECT_EQ(state->driveError(), std::nullopt);
        EXPECT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/auth\\?state=\\S+$")
                        .match(address->toString())
                        .hasMatch())
            << address->toString().toStdString();

        // The user allows access; the browser comes back to the engine with a code.
        const QString stateValue = QUrlQuery(*address).queryItemValue("state");
        httpGet(QUrl("http://127.0.0.1:" + QString::number(address->port()) + "/?state=" + stateValue +
                     "&code=offline"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 20000));
        EXPECT_TRUE(state->signedIn()) << state->driveError().value_or("").toStdString();
        EXPECT_EQ(state->driveError(), std::nullopt);
        EXPECT_EQ(desktop.activations, activationsBefore + 1) << "the window comes to the front";
        EXPECT_EQ(state->signInAddress(), std::nullopt) << "the address goes with the sign-in";
        EXPECT_TRUE(test::logLines(*state->log()).contains("Opened the Google sign-in page in the browser"));

        const QString config = QString::fromUtf8(test::readAll(configPath));
        EXPECT_TRUE(config.contains("refresh_token"));
        if (c.configLine)
            EXPECT_TRUE(config.contains(QString::fromUtf8(c.configLine))) << config.toStdString();
        else
            EXPECT_FALSE(config.contains("client_id"))
                << "a client ID of spaces is none: " << config.toStdString();
        EXPECT_FALSE(config.contains("client_secret")) << "no secret in the keyring is none";
    }
    EXPECT_TRUE(tokens.requests().contains("code=offline"));
}

// The address is offered for as long as the sign-in waits, whatever the desktop answered: an opener can
// report success and show nothing. The log tells which answer came, never the address.
TEST_F(DriveSignIn, TheAddressIsOfferedToCopyWhileTheSignInWaitsAndTheLogSaysWhetherABrowserOpened) {
    TokenServer tokens;
    env.set("RCLONE_DRIVE_TOKEN_URL", QString::fromLatin1(tokens.url()));
    const QString openedLine = QStringLiteral("Opened the Google sign-in page in the browser");
    const QString noBrowserLine = QStringLiteral(
        "No browser could be opened for the Google sign-in; the window shows its address to copy");
    struct Case {
        const char* name;
        bool browserOpens;
        bool finish; // the user allows access in a browser; else cancels
    };
    for (const Case& c :
         {Case{"no browser, cancelled", false, false}, Case{"no browser, opened elsewhere", false, true},
          Case{"browser reported, cancelled", true, false}, Case{"browser reported, finished", true, true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(configPath);
        state->refreshDrive();
        state->log()->clear();
        desktop.openUrlFails = !c.browserOpens;

        const std::optional<QUrl> asked = signInUntilTheBrowserOpens();
        ASSERT_TRUE(asked.has_value()) << state->driveError().value_or("").toStdString();
        ASSERT_TRUE(state->signInAddress().has_value()) << "no address offered while the sign-in waits";
        const QString address = *state->signInAddress();
        EXPECT_TRUE(state->signingIn()) << "the engine still waits for the browser";
        EXPECT_EQ(state->signInBrowserOpened(), c.browserOpens);
        EXPECT_EQ(address, asked->toString(QUrl::FullyEncoded));
        EXPECT_TRUE(
            QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/auth\\?state=\\S+$").match(address).hasMatch())
            << address.toStdString();

        const QStringList lines = test::logLines(*state->log());
        EXPECT_EQ(lines.contains(openedLine), c.browserOpens) << lines.join('\n').toStdString();
        EXPECT_EQ(lines.contains(noBrowserLine), !c.browserOpens) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.join('\n').contains(QUrlQuery(QUrl(address)).queryItemValue("state")))
            << "the address stays out of the log";

        state->copySignInAddress();
        EXPECT_EQ(desktop.clipboard, address);

        if (c.finish) {
            // The user allows access in whichever browser showed the page (or the one they pasted it in).
            const QString stateValue = QUrlQuery(QUrl(address)).queryItemValue("state");
            httpGet(QUrl("http://127.0.0.1:" + QString::number(QUrl(address).port()) +
                         "/?state=" + stateValue + "&code=offline"));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 20000));
            EXPECT_TRUE(state->signedIn()) << state->driveError().value_or("").toStdString();
        } else {
            state->cancelSignIn();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 20000));
            EXPECT_EQ(state->driveError(), std::nullopt);
        }
        EXPECT_EQ(state->signInAddress(), std::nullopt) << "the address goes with the sign-in";
        EXPECT_FALSE(state->signInBrowserOpened());
    }
}

TEST_F(DriveSignIn, CancellingLeavesNoErrorAndASecondSignInWaitsForTheFirst) {
    const std::optional<QUrl> address = signInUntilTheBrowserOpens();
    ASSERT_TRUE(address.has_value()) << state->driveError().value_or("").toStdString();
    state->signIn();
    QTest::qWait(200);
    EXPECT_EQ(desktop.openedUrls.size(), 1) << "one sign-in at a time";

    state->cancelSignIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 20000));
    EXPECT_EQ(state->driveError(), std::nullopt);
    EXPECT_FALSE(state->signedIn());
    EXPECT_FALSE(QFileInfo::exists(configPath));
    EXPECT_EQ(desktop.activations, 0);
}

// A sign-in waits for the browser for as long as the user takes, and a scan of a big folder keeps its
// thread busy for long: with one processor (a pool of one thread) neither may keep the watch folder from
// being looked at.
TEST_F(DriveSignIn, AWaitingSignInAndABusyPoolDoNotStopTheWatchFolder) {
    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    auto busy = std::make_shared<std::atomic<bool>>(true);
    pool->start([busy] {
        while (*busy)
            QThread::msleep(20);
    });
    const auto restore = qScopeGuard([&] {
        *busy = false;
        pool->waitForDone(5000);
        pool->setMaxThreadCount(threads);
    });

    ASSERT_TRUE(signInUntilTheBrowserOpens().has_value()) << "the sign-in waited for a pool thread";
    ASSERT_TRUE(state->signingIn());

    const QString watch = env.tree.mkdir("watch");
    env.tree.write("watch/Shoot/Shoot.prproj", "<PremiereData/>");
    state->setWatchPath(watch);
    state->setWatchEnabled(true);
    // The first look is made at once; a look comes back within one timer period.
    EXPECT_TRUE(QTest::qWaitFor([this] { return state->watchSettling().size() == 1; }, 5000))
        << "no look at the watch folder while the sign-in waits";
    EXPECT_TRUE(state->signingIn());
    state->setWatchEnabled(false);
}

TEST_F(DriveSignIn, AFailedSignInShowsTheEnginesReason) {
    // Google's token service cannot be reached: the engine fails after the browser came back.
    env.set("RCLONE_DRIVE_TOKEN_URL", QStringLiteral("http://127.0.0.1:9/token"));
    const std::optional<QUrl> address = signInUntilTheBrowserOpens();
    ASSERT_TRUE(address.has_value());
    const QString stateValue = QUrlQuery(*address).queryItemValue("state");
    httpGet(QUrl("http://127.0.0.1:" + QString::number(address->port()) + "/?state=" + stateValue +
                 "&code=offline"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 30000));
    EXPECT_FALSE(state->signedIn());
    ASSERT_TRUE(state->driveError().has_value());
    EXPECT_TRUE(state->driveError()->startsWith("Google sign-in did not finish. "))
        << state->driveError()->toStdString();
    EXPECT_EQ(state->signInAddress(), std::nullopt) << "a failed sign-in leaves no address to open";

    // A new sign-in clears the old error at once.
    ASSERT_TRUE(signInUntilTheBrowserOpens().has_value());
    EXPECT_EQ(state->driveError(), std::nullopt);
}

TEST_F(DriveSignIn, SigningOutForgetsTheDriveFolderInTheSettings) {
    QDir().mkpath(QFileInfo(configPath).path());
    env.tree.write("home/.local/share/Quillfen/engine.conf",
                   "[quillfen]\ntype = drive\ntoken = {\"refresh_token\":1}\n");
    state->refreshDrive();
    ASSERT_TRUE(state->signedIn());
    state->setDriveFolder(DriveFolder{"FolderID", "Archives"});
    EXPECT_EQ(settings->value("driveFolderID").toString(), "FolderID");

    state->signOut();
    EXPECT_FALSE(state->signedIn());
    EXPECT_FALSE(QFileInfo::exists(configPath));
    EXPECT_EQ(state->driveFolderID(), "");
    EXPECT_EQ(state->driveFolderName(), "");
    settings->sync();
    EXPECT_EQ(settings->value("driveFolderID"), QVariant(QString()));
    EXPECT_EQ(settings->value("driveFolderName"), QVariant(QString()));
    EXPECT_EQ(test::logLines(*state->log()).last(), "Engine: signed out of Google Drive");
}

TEST_F(DriveSignIn, AMissingEngineIsShownFromLaunch) {
    state->setEngine(std::make_shared<DriveEngine>(env.tree.at("no/engine/rclone"), configPath));
    AppDelegate(state.get()).applicationDidFinishLaunching();
    EXPECT_EQ(state->driveError(), "The engine is missing from the app. Please reinstall Quillfen.");
    EXPECT_FALSE(state->signedIn());
    EXPECT_FALSE(state->hasEngine());

    // Signing in then fails with the engine's own text.
    state->signIn();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->signingIn(); }, 10000));
    ASSERT_TRUE(state->driveError().has_value());
    EXPECT_TRUE(desktop.openedUrls.isEmpty());
}

} // namespace
