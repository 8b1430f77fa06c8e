// The state's settings: what a first launch gives, what comes back from a stored file, what a wrong value
// falls back to, and that every assignment is stored under the property's own name.
#include "StateSupport.h"

#include <QDir>
#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace quillfen;
using namespace quillfen::test;

namespace {

// The tests use makeState, settings, desktop and tree from StateTest; this class adds nothing of
// its own.
class SettingsTest : public StateTest {};

// Building a state must read every default without writing any of them back, so the settings file
// holds no keys afterwards.
TEST_F(SettingsTest, FirstLaunchGivesEveryDefaultAndStoresNothing) {
    AppState& state = makeState();
    EXPECT_EQ(state.phase(), AppState::Phase::idle);
    EXPECT_EQ(state.phaseText(), "idle");
    EXPECT_TRUE(state.groups().isEmpty());
    EXPECT_TRUE(state.projects().isEmpty());
    EXPECT_FALSE(state.scanning());
    EXPECT_FALSE(state.zipArchives());
    EXPECT_FALSE(state.limitSize());
    EXPECT_EQ(state.limitGB(), 50.0);
    EXPECT_TRUE(state.includeProxies());
    EXPECT_TRUE(state.skipAutoSave());
    EXPECT_FALSE(state.uploadToDrive());
    EXPECT_EQ(state.driveFolderID(), "");
    EXPECT_EQ(state.driveFolderName(), "");
    EXPECT_EQ(state.googleClientID(), "");
    EXPECT_FALSE(state.watchEnabled());
    EXPECT_EQ(state.watchPath(), QDir::homePath() + "/Desktop/To archive");
    EXPECT_FALSE(state.customOutput());
    EXPECT_EQ(state.outputDir(), std::nullopt);
    EXPECT_FALSE(state.signedIn());
    EXPECT_FALSE(state.signingIn());
    EXPECT_EQ(state.driveError(), std::nullopt);
    EXPECT_EQ(state.progress(), std::nullopt);
    EXPECT_TRUE(state.reports().isEmpty());
    EXPECT_FALSE(state.reportSaved());
    EXPECT_EQ(state.message(), std::nullopt);
    EXPECT_FALSE(state.logCopied());
    EXPECT_FALSE(state.isWatchRun());
    EXPECT_FALSE(state.looking());
    EXPECT_FALSE(state.log()->text().size());
    EXPECT_FALSE(state.cancelFlag()->isCancelled());
    // The scan's cancel flag and the sign-in cancel flag are distinct objects, so cancelling one
    // cannot be seen through the other.
    EXPECT_NE(state.cancelFlag(), state.signInCancel());
    // The login item is read from the desktop, not from the settings.
    EXPECT_FALSE(state.openAtLogin());
    // sync writes pending changes and rereads the file, so allKeys shows anything the constructor
    // might have stored.
    settings->sync();
    EXPECT_EQ(settings->allKeys(), QStringList());
}

TEST_F(SettingsTest, OpenAtLoginMirrorsTheDesktopAtConstruction) {
    // The test desktop's login flag is set before makeState, because the state takes it while it
    // is being built.
    desktop.loginEnabled = true;
    EXPECT_TRUE(makeState().openAtLogin());
}

TEST_F(SettingsTest, StoredValuesComeBackIncludingAVanishedOutputFolder) {
    // Nothing creates a folder at this path, so the stored output folder is missing on disk when
    // the state loads it.
    const QString gone = tree.at("was here/Archives");
    {
        // A second QSettings on the same file writes the stored values and flushes them when it
        // leaves this scope, before the fixture's object rereads the file.
        QSettings file(settings->fileName(), QSettings::IniFormat);
        file.setValue("zipArchives", true);
        file.setValue("limitSize", true);
        file.setValue("limitGB", 2.5);
        file.setValue("includeProxies", false);
        file.setValue("skipAutoSave", false);
        file.setValue("uploadToDrive", true);
        file.setValue("driveFolderID", "1AbC");
        file.setValue("driveFolderName", "Shows 2024");
        file.setValue("googleClientID", "123.apps.googleusercontent.com");
        file.setValue("watchPath", "/srv/incoming");
        file.setValue("outputDir", gone);
    }
    // Without this sync the fixture's settings object could still hold its old, empty view of the
    // file.
    settings->sync();
    AppState& state = makeState();
    EXPECT_TRUE(state.zipArchives());
    EXPECT_TRUE(state.limitSize());
    EXPECT_EQ(state.limitGB(), 2.5);
    EXPECT_FALSE(state.includeProxies());
    EXPECT_FALSE(state.skipAutoSave());
    EXPECT_TRUE(state.uploadToDrive());
    EXPECT_EQ(state.driveFolderID(), "1AbC");
    EXPECT_EQ(state.driveFolderName(), "Shows 2024");
    EXPECT_EQ(state.googleClientID(), "123.apps.googleusercontent.com");
    EXPECT_EQ(state.watchPath(), "/srv/incoming");
    // The folder is gone, and still it is the chosen output.
    EXPECT_TRUE(state.customOutput());
    ASSERT_TRUE(state.outputDir());
    EXPECT_EQ(state.outputDir()->toLocalFile(), gone);
    // With a custom folder chosen, the effective output is that folder even though it no longer
    // exists.
    EXPECT_EQ(state.effectiveOutput(), state.outputDir());
    // Loading leaves the missing path in the file rather than dropping it.
    EXPECT_EQ(settings->value("outputDir").toString(), gone);
}

TEST_F(SettingsTest, WrongTypedOrUnusableStoredValuesFallBackToTheDefaults) {
    {
        QSettings file(settings->fileName(), QSettings::IniFormat);
        file.setValue("zipArchives", "sometimes");
        file.setValue("limitSize", QStringList{"a", "b"});
        file.setValue("includeProxies", "maybe");
        file.setValue("skipAutoSave", 7);
        file.setValue("driveFolderID", QStringList{"x", "y"});
        file.setValue("watchPath", QStringList{"p", "q"});
        // An empty path is no folder.
        file.setValue("outputDir", "");
    }
    // Each case pairs the text stored under limitGB with the limit the state must load from it.
    struct Case {
        const char* stored;
        double expected;
    };
    // Text that is no number, and numbers whose byte count would not fit 64 bits.
    const Case limits[] = {{"abc", 50.0},   {"inf", 50.0}, {"nan", 50.0}, {"-1", 50.0},
                           {"1e300", 50.0}, {"2.5", 2.5},  {"0", 0.0},    {"9e9", 9e9}};
    // Only limitGB changes from one pass to the next, and the other wrong values stay in the file,
    // so every fresh state must fall back on them again. For example, "-1" loads as 50.0, while
    // "9e9" is kept as it is.
    for (const Case& limit : limits) {
        {
            QSettings file(settings->fileName(), QSettings::IniFormat);
            file.setValue("limitGB", QString::fromLatin1(limit.stored));
        }
        settings->sync();
        AppState& state = makeState();
        // The streamed text names the stored value when a case fails.
        EXPECT_EQ(state.limitGB(), limit.expected) << limit.stored;
        EXPECT_FALSE(state.zipArchives());
        EXPECT_FALSE(state.limitSize());
        EXPECT_TRUE(state.includeProxies());
        EXPECT_TRUE(state.skipAutoSave());
        EXPECT_EQ(state.driveFolderID(), "");
        EXPECT_EQ(state.watchPath(), QDir::homePath() + "/Desktop/To archive");
        EXPECT_FALSE(state.customOutput());
        EXPECT_EQ(state.outputDir(), std::nullopt);
    }
}

TEST_F(SettingsTest, EveryAssignmentIsStoredUnderThePropertyNameEvenWhenEqual) {
    AppState& state = makeState();
    // The spy counts only from here, so it sees just the assignments below.
    QSignalSpy zipChanged(&state, &AppState::zipArchivesChanged);
    // Equal to the defaults: stored all the same, without a change to notify.
    state.setZipArchives(false);
    state.setLimitSize(false);
    state.setLimitGB(50.0);
    state.setIncludeProxies(true);
    state.setSkipAutoSave(true);
    state.setUploadToDrive(false);
    state.setDriveFolderID("");
    state.setDriveFolderName("");
    state.setGoogleClientID("");
    // No equal assignment emitted a change, though each one was stored.
    EXPECT_EQ(zipChanged.count(), 0);
    settings->sync();
    // allKeys makes no promise about order, so the list is sorted before comparing.
    QStringList keys = settings->allKeys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"driveFolderID", "driveFolderName", "googleClientID", "includeProxies",
                                 "limitGB", "limitSize", "skipAutoSave", "uploadToDrive", "zipArchives"}));

    // Only zipArchives is spied, so the count rises to one even though limitGB and driveFolderName
    // change too.
    state.setZipArchives(true);
    state.setLimitGB(12.75);
    // Non-ASCII letters and a typographic apostrophe must survive the round trip through the file.
    state.setDriveFolderName("Désirée’s shows");
    EXPECT_EQ(zipChanged.count(), 1);
    settings->sync();
    // Read back by a second state, as at the next launch.
    AppState& next = makeState();
    EXPECT_TRUE(next.zipArchives());
    EXPECT_EQ(next.limitGB(), 12.75);
    EXPECT_EQ(next.driveFolderName(), "Désirée’s shows");
}

TEST_F(SettingsTest, ALimitThatCannotBecomeAByteCountIsRefusedAndTheOldOneKept) {
    AppState& state = makeState();
    // The limit is set before the spy exists, so this accepted change is not counted.
    state.setLimitGB(3.0);
    QSignalSpy changed(&state, &AppState::limitGBChanged);
    // NaN, both infinities, a negative value and two values too large for a byte count.
    const double refused[] = {std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              -0.5,
                              1e10,
                              1e300};
    for (double value : refused) {
        state.setLimitGB(value);
        // A refused value reaches neither the state nor the file.
        EXPECT_EQ(state.limitGB(), 3.0) << value;
        EXPECT_EQ(settings->value("limitGB").toDouble(), 3.0) << value;
    }
    // A bound field is told to show the kept value again.
    EXPECT_EQ(changed.count(), int(std::size(refused)));
    // The largest limit that still fits is taken.
    state.setLimitGB(9'000'000'000.0);
    EXPECT_EQ(state.limitGB(), 9e9);
}

TEST_F(SettingsTest, ChoosingAndResettingTheOutputFolder) {
    const QString chosen = tree.mkdir("Archives");
    // The test desktop answers the first open panel with the chosen folder and the second with no
    // selection, which acts as a cancel.
    desktop.openAnswers = {{QUrl::fromLocalFile(chosen)}, {}};
    {
        AppState& state = makeState();
        state.chooseOutputPanel();
        // openPanels records every panel the state asked for, together with its options.
        ASSERT_EQ(desktop.openPanels.size(), 1);
        const Desktop::OpenPanel& panel = desktop.openPanels.first();
        EXPECT_EQ(panel.message, "Choose where the archives go");
        EXPECT_EQ(panel.prompt, "Choose");
        EXPECT_TRUE(panel.chooseFolders);
        EXPECT_FALSE(panel.chooseFiles);
        EXPECT_FALSE(panel.multiple);
        EXPECT_TRUE(panel.createFolders);
        EXPECT_TRUE(state.customOutput());
        EXPECT_EQ(state.outputDir(), QUrl::fromLocalFile(chosen));
        // The setting holds the local path, not the URL.
        EXPECT_EQ(settings->value("outputDir").toString(), chosen);

        // Cancelling the panel changes nothing.
        state.chooseOutputPanel();
        EXPECT_EQ(state.outputDir(), QUrl::fromLocalFile(chosen));
    }
    {
        // A fresh state reads the choice back from the settings.
        AppState& state = makeState();
        EXPECT_TRUE(state.customOutput());
        state.resetOutput();
        EXPECT_FALSE(state.customOutput());
        EXPECT_EQ(state.outputDir(), std::nullopt);
        // Resetting removes the key rather than storing an empty value.
        EXPECT_FALSE(settings->contains("outputDir"));
    }
    // A third state confirms that the reset was stored.
    EXPECT_FALSE(makeState().customOutput());
}

} // namespace
