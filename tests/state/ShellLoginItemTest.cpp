// Open at login through the state and the real desktop layer: the autostart entry in a temporary home,
// checked with the desktop's own validator, and the failures of a folder that cannot be written.
#include "AppState.h"
#include "Desktop.h"
#include "LoginItem.h"
#include "ShellTestHome.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quillfen;

namespace {

// What desktop-file-validate says about an entry; empty when it is fine (or the tool is missing).
QString validatorComplaints(const QString& path) {
    // When the validator is not installed the check passes, so these tests still run on machines
    // without it.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (tool.isEmpty())
        return {};
    QProcess process;
    process.start(tool, {path});
    // The wait is capped at ten seconds, and the exit code and output are read afterwards either
    // way.
    process.waitForFinished(10000);
    const QString output =
        QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // A zero exit with no "error" in the output counts as clean, so warnings alone pass. Otherwise
    // the whole output is returned for the failure message.
    return process.exitCode() == 0 && !output.contains(QLatin1String("error")) ? QString() : output;
}

// Each test gets a temporary home from TemporaryHome and a settings file inside its tree, and it
// builds states on the real desktop layer from systemDesktop.
class LoginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // config and entry are where the autostart entry is expected under that temporary home.
        config = env.tree.at("home/.config");
        entry = config + "/autostart/quillfen.desktop";
        settings = std::make_unique<QSettings>(env.tree.at("settings.ini"), QSettings::IniFormat);
    }
    // Each call returns a separate state that shares the fixture's settings, so a second state
    // acts as the next launch.
    std::unique_ptr<AppState> makeState() {
        return std::make_unique<AppState>(settings.get(), systemDesktop());
    }

    test::TemporaryHome env;
    QString config;
    QString entry;
    std::unique_ptr<QSettings> settings;
};

TEST_F(LoginItemTest, OnWritesAValidAutostartEntryAndOffRemovesIt) {
    auto state = makeState();
    EXPECT_FALSE(state->openAtLogin());

    state->setOpenAtLogin(true);
    EXPECT_TRUE(state->openAtLogin());
    EXPECT_EQ(state->loginNotice(), std::nullopt);
    ASSERT_TRUE(QFileInfo::exists(entry));
    const QString text = QString::fromUtf8(test::readAll(entry));
    // The entry must begin with the group header and these three keys in this order, and Exec must
    // name the running test binary's path.
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\nType=Application\nName=Quillfen\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nExec=" + QCoreApplication::applicationFilePath() + "\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("Hidden"));
    EXPECT_EQ(validatorComplaints(entry), "");
    EXPECT_TRUE(makeState()->openAtLogin()) << "a new start reads it back";

    state->setOpenAtLogin(false);
    EXPECT_FALSE(state->openAtLogin());
    EXPECT_FALSE(QFileInfo::exists(entry));
    // Turning it off again, with no entry left, must neither fail nor set a notice.
    state->setOpenAtLogin(false);
    EXPECT_FALSE(state->openAtLogin()) << "off twice is no failure";
    EXPECT_EQ(state->loginNotice(), std::nullopt);
}

TEST_F(LoginItemTest, TheEntryFollowsTheConfigFolderAndAHiddenEntryIsOff) {
    // No XDG_CONFIG_HOME, or one that is not absolute: ~/.config.
    for (const QString& value : {QString(), QStringLiteral("relative/config")}) {
        env.set("XDG_CONFIG_HOME", value);
        EXPECT_EQ(LoginItem::entryPath(), env.home() + "/.config/autostart/quillfen.desktop");
    }
    // An absolute XDG_CONFIG_HOME is used as it is, with autostart below it.
    env.set("XDG_CONFIG_HOME", env.tree.at("elsewhere"));
    EXPECT_EQ(LoginItem::entryPath(), env.tree.at("elsewhere/autostart/quillfen.desktop"));

    // Hidden=true in the entry's group means the login item is off even though the file exists.
    env.tree.write("elsewhere/autostart/quillfen.desktop",
                   "[Desktop Entry]\nType=Application\nName=Quillfen\nExec=quillfen\nHidden=true\n");
    auto state = makeState();
    EXPECT_FALSE(state->openAtLogin()) << "a hidden entry does not start";
    // Hidden=true under another group is ignored, because the entry's own group says false.
    env.tree.write("elsewhere/autostart/quillfen.desktop",
                   "[Desktop Entry]\nType=Application\nName=Quillfen\nExec=quillfen\nHidden=false\n"
                   "[Desktop Action Other]\nHidden=true\n");
    EXPECT_TRUE(makeState()->openAtLogin()) << "only the entry's own group counts";

    env.tree.write("elsewhere/autostart/quillfen.desktop",
                   "[Desktop Entry]\nType=Application\nName=Quillfen\nExec=quillfen\nHidden=true\n");
    // state was built while the entry was hidden, so it read the item as off. Turning it on
    // rewrites the file without the Hidden key.
    state->setOpenAtLogin(true);
    EXPECT_TRUE(state->openAtLogin()) << "turning it on replaces the hidden entry";
    EXPECT_FALSE(test::readAll(env.tree.at("elsewhere/autostart/quillfen.desktop")).contains("Hidden"));
}

// The value of one key of the [Desktop Entry] group.
QString entryValue(const QString& text, const QString& key) {
    // inEntry follows the current group and is switched by each header line, so keys match only
    // inside [Desktop Entry]. The first matching line wins, and an absent key and an empty value
    // both give an empty string.
    bool inEntry = false;
    for (const QString& line : text.split('\n')) {
        if (line.startsWith('['))
            inEntry = line == "[Desktop Entry]";
        else if (inEntry && line.startsWith(key + "="))
            return line.mid(key.size() + 1);
    }
    return {};
}

TEST_F(LoginItemTest, TheEntryNamesTheInstalledIcon) {
    // The launcher entry and the icon file are what the build installs.
    const QString launcher = QString::fromUtf8(
        test::readAll(QStringLiteral(QUILLFEN_SOURCE_DIR "/data/org.quillfen.Quillfen.desktop")));
    const QString icon = entryValue(launcher, "Icon");
    ASSERT_FALSE(icon.isEmpty());
    // The icon name carries no extension, and the installed file is that name plus .svg under
    // data.
    EXPECT_TRUE(QFileInfo::exists(QStringLiteral(QUILLFEN_SOURCE_DIR "/data/") + icon + ".svg"))
        << icon.toStdString();
    // The autostart entry must name the same icon as the launcher entry, whatever executable path
    // it gets.
    EXPECT_EQ(entryValue(LoginItem::entryText("/usr/bin/quillfen"), "Icon"), icon);
}

TEST_F(LoginItemTest, ExecQuotesWhatTheLauncherWouldSplit) {
    // Under the Desktop Entry rules, a path with a space is quoted. Inside quotes, $, ` and " need
    // a backslash, and that backslash is escaped again as a string value, so the file holds two. %
    // starts a field code, so it is doubled.
    const QList<std::pair<QString, QString>> cases = {
        {"/usr/bin/quillfen", "Exec=/usr/bin/quillfen\n"},
        {"/opt/My Apps/quillfen", "Exec=\"/opt/My Apps/quillfen\"\n"},
        {"/opt/a$b`c\"d/quillfen", "Exec=\"/opt/a\\\\$b\\\\`c\\\\\"d/quillfen\"\n"},
        {"/opt/100%/quillfen", "Exec=/opt/100%%/quillfen\n"},
    };
    for (const auto& [executable, line] : cases) {
        SCOPED_TRACE(executable.toStdString());
        const QString text = LoginItem::entryText(executable);
        EXPECT_TRUE(text.contains(line)) << text.toStdString();
        // Each case overwrites the same file, and the validator checks it on its own.
        const QString file = env.tree.write("check/quillfen.desktop", text.toUtf8());
        EXPECT_EQ(validatorComplaints(file), "");
    }
}

// A folder that cannot be written: a file in the way, and a read-only folder (a read-only mount for
// root, who may write into any folder, else the folder's mode).
TEST_F(LoginItemTest, AnAutostartFolderThatCannotBeWrittenIsReported) {
    // Both failures below must surface this same notice.
    const QString notice =
        "The desktop did not allow it. Check that ~/.config/autostart can be written, then try again.";

    {
        SCOPED_TRACE("a file where the folder should be");
        // A regular file takes the autostart folder's place, so creating the folder fails with Not
        // a directory.
        env.tree.write("home/.config/autostart", "not a folder");
        auto state = makeState();
        state->setOpenAtLogin(true);
        EXPECT_FALSE(state->openAtLogin());
        EXPECT_EQ(state->loginNotice(), notice);
        // The reason is taken from the last line of the state's log.
        const QString line = test::logLines(*state->log()).last();
        EXPECT_TRUE(line.startsWith("Open at login: Couldn't create the folder")) << line.toStdString();
        EXPECT_TRUE(line.contains("Not a directory")) << line.toStdString();
        // Removing the file lets the second case create a real folder at the same path.
        QFile::remove(config + "/autostart");
    }

    SCOPED_TRACE("a read-only folder");
    const QString folder = env.tree.mkdir("home/.config/autostart");
    auto state = makeState();
    // The entry is written while the folder is still writable, so removing it is what fails below.
    state->setOpenAtLogin(true);
    ASSERT_TRUE(state->openAtLogin());
    const QByteArray native = QFile::encodeName(folder);
    bool mounted = false;
    // Root ignores mode bits, so the folder is bind-mounted over itself and then remounted
    // read-only. If the remount fails, the bind is detached again and the test is skipped. Other
    // users lose write permission through mode 0555, which keeps the entry from being unlinked.
    if (::geteuid() == 0) {
        mounted = ::mount(native.constData(), native.constData(), nullptr, MS_BIND, nullptr) == 0;
        if (mounted &&
            ::mount(nullptr, native.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            ::umount2(native.constData(), MNT_DETACH);
            mounted = false;
        }
        if (!mounted)
            GTEST_SKIP() << "root can write any folder, and this machine allows no read-only mount";
    } else {
        ::chmod(native.constData(), 0555);
    }

    // Removal fails, so the state still reports the item as on and sets the notice.
    state->setOpenAtLogin(false);
    EXPECT_TRUE(state->openAtLogin()) << "the entry is still there";
    EXPECT_EQ(state->loginNotice(), notice);
    EXPECT_TRUE(test::logLines(*state->log()).last().startsWith("Open at login: Couldn't remove"))
        << test::logLines(*state->log()).last().toStdString();

    // A later success clears the notice.
    if (mounted)
        ::umount2(native.constData(), MNT_DETACH);
    else
        ::chmod(native.constData(), 0755);
    // Write access was restored just above, by unmounting or by mode 0755, so this removal
    // succeeds.
    state->setOpenAtLogin(false);
    EXPECT_FALSE(state->openAtLogin());
    EXPECT_EQ(state->loginNotice(), std::nullopt);
}

} // namespace
