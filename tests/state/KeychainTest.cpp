// The keychain store against a real Secret Service: gnome-keyring on a private session bus, unlocked before
// the program starts (private-bus.sh). The items themselves are counted through the Secret Service's own
// D-Bus interface, so "exactly one item" is checked in the store, not through our reading of it.
#include "Keychain.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QMap>

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

using namespace quillfen;

namespace {

const QString account = QStringLiteral("googleClientSecret");

QVariant secretProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"), path,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant();
}

// The items of the default collection whose attributes name both the service and the account.
int storedItems(const QString& forAccount) {
    const QVariant items =
        secretProperty(QStringLiteral("/org/freedesktop/secrets/aliases/default"),
                       QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Items"));
    QList<QDBusObjectPath> paths;
    items.value<QDBusArgument>() >> paths;
    int count = 0;
    for (const QDBusObjectPath& path : paths) {
        const QVariant attributes = secretProperty(path.path(), QStringLiteral("org.freedesktop.Secret.Item"),
                                                   QStringLiteral("Attributes"));
        QMap<QString, QString> map;
        attributes.value<QDBusArgument>() >> map;
        const QList<QString> values = map.values();
        if (values.contains(Keychain::service) && values.contains(forAccount))
            ++count;
    }
    return count;
}

bool secretServiceRuns() {
    return QDBusConnection::sessionBus().isConnected() &&
           secretProperty(QStringLiteral("/org/freedesktop/secrets"),
                          QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Collections"))
               .isValid();
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsSet("QUILLFEN_NO_KEYRING"))
            GTEST_SKIP() << "this run has no keyring";
        ASSERT_TRUE(secretServiceRuns()) << "run through tests/state/private-bus.sh";
        Keychain::set(QString(), account);
        Keychain::set(QString(), QStringLiteral("other"));
    }
};

TEST_F(KeychainTest, AnAccountNeverSetReadsAsNothing) {
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_EQ(Keychain::get(QStringLiteral("never-used")), std::nullopt);
}

TEST_F(KeychainTest, SettingTwiceKeepsOneItemWithTheSecondValue) {
    Keychain::set(QStringLiteral("GOCSPX-first"), account);
    EXPECT_EQ(Keychain::get(account), "GOCSPX-first");
    EXPECT_EQ(storedItems(account), 1);
    Keychain::set(QStringLiteral("GOCSPX-second"), account);
    EXPECT_EQ(Keychain::get(account), "GOCSPX-second");
    EXPECT_EQ(storedItems(account), 1);
    // Another account is another item.
    Keychain::set(QStringLiteral("else"), QStringLiteral("other"));
    EXPECT_EQ(Keychain::get(QStringLiteral("other")), "else");
    EXPECT_EQ(Keychain::get(account), "GOCSPX-second");
}

TEST_F(KeychainTest, SettingTheEmptyStringRemovesTheItem) {
    Keychain::set(QStringLiteral("GOCSPX-gone-soon"), account);
    ASSERT_EQ(storedItems(account), 1);
    Keychain::set(QString(), account);
    EXPECT_EQ(Keychain::get(account), std::nullopt);
    EXPECT_EQ(storedItems(account), 0);
    // Removing what is not there is no error either.
    Keychain::set(QString(), account);
    EXPECT_EQ(Keychain::get(account), std::nullopt);
}

TEST_F(KeychainTest, NonAsciiValuesComeBackUnchanged) {
    const QString values[] = {QStringLiteral("pässwörd ✓ 秘密 🔑"), QStringLiteral("e\u0301"),
                              QStringLiteral(" leading and trailing \t"), QStringLiteral("line\nbreak")};
    for (const QString& value : values) {
        Keychain::set(value, account);
        EXPECT_EQ(Keychain::get(account), value) << value.toStdString();
    }
}

TEST_F(KeychainTest, DataThatIsNotUtf8ReadsAsNothing) {
    // Written by another program under our service and account.
    auto* write = new QKeychain::WritePasswordJob(Keychain::service);
    write->setAutoDelete(true);
    write->setKey(account);
    write->setBinaryData(QByteArray("\xff\xfe\x80 not text", 11));
    QEventLoop loop;
    QObject::connect(write, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    write->start();
    loop.exec();
    ASSERT_EQ(storedItems(account), 1);
    EXPECT_EQ(Keychain::get(account), std::nullopt);
}

// Run by CTest without any session bus (QUILLFEN_NO_KEYRING set): both calls stay silent and quick.
TEST(KeychainWithoutService, ReadsNothingAndStoresNothingSilently) {
    if (!qEnvironmentVariableIsSet("QUILLFEN_NO_KEYRING"))
        GTEST_SKIP() << "this run has a keyring";
    Keychain::set(QStringLiteral("value"), account);
    EXPECT_EQ(Keychain::get(account), std::nullopt);
}

} // namespace
