#include "AppState.h"
#include "TestDesktop.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillfen;

TEST(AppStateSettings, StartsIdleWithNoRows) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("settings.ini"), QSettings::IniFormat);
    TestDesktop desktop;
    AppState state(&settings, &desktop);
    EXPECT_EQ(state.phase(), AppState::Phase::idle);
    EXPECT_TRUE(state.projects().isEmpty());
}
