// The reader of the desktop's Reduce Motion and Reduce Transparency: each source on its own, which one
// wins, and the values tests set.
#include "Accessibility.h"
#include "TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

using Reading = AccessibilitySettings::Reading;

// A factor of zero, written as 0 or 0.0, means reduce motion; any other number means not; a value
// that isn't a number, or a file without the key, gives no opinion. This file never says anything
// about transparency.
TEST(AccessibilityTest, KdeTurnsAnimationsOffWithAFactorOfZero) {
    quillfen::test::TempTree tree;
    struct Case {
        QByteArray file;
        std::optional<bool> reduceMotion;
    };
    const QList<Case> cases = {
        {"[KDE]\nAnimationDurationFactor=0\n", true},
        {"[KDE]\nAnimationDurationFactor=0.0\n", true},
        {"[KDE]\nAnimationDurationFactor=1\n", false},
        {"[KDE]\nAnimationDurationFactor=0.5\n", false},
        {"[KDE]\nAnimationDurationFactor=fast\n", std::nullopt},
        {"[General]\nColorScheme=BreezeDark\n", std::nullopt},
    };
    // One tree file is overwritten for each case, and the file's text is printed with any failing
    // expectation.
    for (const Case& c : cases) {
        tree.write("kdeglobals", c.file);
        const Reading reading = AccessibilitySettings::readKdeGlobals(tree.at("kdeglobals"));
        EXPECT_EQ(reading.reduceMotion, c.reduceMotion) << c.file.toStdString();
        EXPECT_FALSE(reading.reduceTransparency.has_value());
    }
    // A file that doesn't exist gives no opinion rather than an error.
    EXPECT_FALSE(AccessibilitySettings::readKdeGlobals(tree.at("missing")).reduceMotion.has_value());
}

TEST(AccessibilityTest, TheEnvironmentPinsEitherSetting) {
    // 1 and 0 pin each setting on or off; any other value, like "maybe", or no variable at all
    // leaves it open.
    qputenv("QUILLFEN_REDUCE_MOTION", "1");
    qputenv("QUILLFEN_REDUCE_TRANSPARENCY", "0");
    Reading reading = AccessibilitySettings::readEnvironment();
    EXPECT_EQ(reading.reduceMotion, true);
    EXPECT_EQ(reading.reduceTransparency, false);
    qputenv("QUILLFEN_REDUCE_MOTION", "maybe");
    qunsetenv("QUILLFEN_REDUCE_TRANSPARENCY");
    reading = AccessibilitySettings::readEnvironment();
    EXPECT_FALSE(reading.reduceMotion.has_value());
    EXPECT_FALSE(reading.reduceTransparency.has_value());
    // Cleared so later tests in the process don't inherit the pinned value.
    qunsetenv("QUILLFEN_REDUCE_MOTION");
}

TEST(AccessibilityTest, TheFirstSourceWithAnOpinionWinsAndNoneMeansOff) {
    // Sources are taken in order: motion is open in the first and true in the second, so true;
    // transparency is already true in the first, so the second's false loses. An empty list leaves
    // both open.
    const Reading merged =
        AccessibilitySettings::merge({{std::nullopt, true}, {true, false}, {false, std::nullopt}});
    EXPECT_EQ(merged.reduceMotion, true);
    EXPECT_EQ(merged.reduceTransparency, true);
    EXPECT_FALSE(AccessibilitySettings::merge({}).reduceMotion.has_value());

    // With the environment pinning both, whatever the desktop says, reload applies them.
    qputenv("QUILLFEN_REDUCE_MOTION", "1");
    qputenv("QUILLFEN_REDUCE_TRANSPARENCY", "1");
    // Both pinned to 1, so both read as on whatever the desktop's files say.
    AccessibilitySettings settings(true);
    EXPECT_TRUE(settings.reduceMotion());
    EXPECT_TRUE(settings.reduceTransparency());
    qunsetenv("QUILLFEN_REDUCE_MOTION");
    qunsetenv("QUILLFEN_REDUCE_TRANSPARENCY");
}

TEST(AccessibilityTest, TestsSetTheValuesAndViewsHearOfIt) {
    AccessibilitySettings settings(false);
    EXPECT_FALSE(settings.reduceMotion());
    QSignalSpy motion(&settings, &AccessibilitySettings::reduceMotionChanged);
    QSignalSpy transparency(&settings, &AccessibilitySettings::reduceTransparencyChanged);
    settings.setReduceMotion(true);
    // The second call changes nothing, so the spy still counts one signal.
    settings.setReduceMotion(true);
    settings.setReduceTransparency(true);
    EXPECT_EQ(motion.count(), 1);
    EXPECT_EQ(transparency.count(), 1);
    EXPECT_TRUE(settings.reduceMotion());
}

} // namespace
