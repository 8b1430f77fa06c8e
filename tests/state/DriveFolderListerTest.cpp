// The folder picker's background listing: outcomes come back on the main thread, a listing overtaken by a
// newer one is dropped, link tests leave the list alone, and a lister that goes away while a listing runs
// is not called back. The listings are held at a gate so the order of their returns is the test's choice.
#include "DriveFolderLister.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace quillfen;

namespace {

// Listings that wait until the test opens their folder's gate; "fail:<text>" folders throw the text.
class Gate {
public:
    DriveFolderLister::Listing listing() {
        return [this](const std::optional<QString>& in) {
            const QString folder = in.value_or(QStringLiteral("root"));
            {
                std::unique_lock lock(m_lock);
                m_started.insert(folder);
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return m_open.count(folder) > 0; });
            }
            {
                std::lock_guard lock(m_lock);
                m_returned.insert(folder);
                m_changed.notify_all();
            }
            if (folder.startsWith(QStringLiteral("fail:")))
                throw EngineError::failed(folder.mid(5));
            return QList<DriveFolder>{{folder + "/1", folder + " one"}, {folder + "/2", folder + " two"}};
        };
    }
    void open(const QString& folder) {
        std::lock_guard lock(m_lock);
        m_open.insert(folder);
        m_changed.notify_all();
    }
    bool started(const QString& folder) { return waitFor(m_started, folder); }
    bool returned(const QString& folder) { return waitFor(m_returned, folder); }

private:
    bool waitFor(const std::set<QString>& seen, const QString& folder) {
        std::unique_lock lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return seen.count(folder) > 0; });
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<QString> m_started;
    std::set<QString> m_returned;
    std::set<QString> m_open;
};

QStringList names(const DriveFolderLister& lister) {
    QStringList result;
    for (const DriveFolder& folder : lister.folders())
        result.append(folder.name);
    return result;
}

class DriveFolderListerTest : public ::testing::Test {
protected:
    void SetUp() override { lister.setListing(gate.listing()); }
    void TearDown() override {
        // Let every listing still held end, so no task outlives the gate.
        for (const char* folder : {"root", "A", "B", "fail:no"})
            gate.open(QString::fromLatin1(folder));
    }

    Gate gate;
    DriveFolderLister lister;
};

TEST_F(DriveFolderListerTest, AppliesTheListingOnTheMainThread) {
    QSignalSpy loading(&lister, &DriveFolderLister::loadingChanged);
    lister.load(QString());
    EXPECT_TRUE(lister.loading());
    ASSERT_TRUE(gate.started("root")) << "an empty ID lists the root";
    gate.open("root");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
    EXPECT_EQ(names(lister), (QStringList{"root one", "root two"}));
    EXPECT_EQ(lister.foldersVariant().first().toMap().value("id"), "root/1");
    EXPECT_TRUE(lister.error().isEmpty());
    EXPECT_EQ(loading.count(), 2);
}

TEST_F(DriveFolderListerTest, DropsAListingOvertakenByANewerOne) {
    // The older listing returns last.
    lister.load("A");
    lister.load("B");
    ASSERT_TRUE(gate.started("A") && gate.started("B"));
    gate.open("B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
    QSignalSpy changed(&lister, &DriveFolderLister::foldersChanged);
    gate.open("A");
    QTest::qWait(300);
    EXPECT_EQ(names(lister), (QStringList{"B one", "B two"})) << "the list belongs to the folder shown";
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(DriveFolderListerTest, KeepsLoadingWhileTheNewestListingIsOut) {
    // The older listing returns first: it is dropped, and the picker still waits for the newer one.
    lister.load("A");
    lister.load("B");
    ASSERT_TRUE(gate.started("A") && gate.started("B"));
    gate.open("A");
    QTest::qWait(300);
    EXPECT_TRUE(lister.loading());
    EXPECT_TRUE(lister.folders().isEmpty());
    gate.open("B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
    EXPECT_EQ(names(lister), (QStringList{"B one", "B two"}));
}

TEST_F(DriveFolderListerTest, AFailedListingEmptiesTheListAndShowsItsText) {
    lister.load("A");
    gate.open("A");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
    ASSERT_EQ(lister.folders().size(), 2);

    lister.load("fail:no");
    gate.open("fail:no");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
    EXPECT_TRUE(lister.folders().isEmpty());
    EXPECT_EQ(lister.error(), "no");

    lister.load("B");
    EXPECT_TRUE(lister.error().isEmpty()) << "a new listing clears the error at once";
    gate.open("B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
}

TEST_F(DriveFolderListerTest, TestsLinksWithoutTouchingTheList) {
    lister.load("A");
    gate.open("A");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));

    QSignalSpy worked(&lister, &DriveFolderLister::linkWorked);
    EXPECT_FALSE(lister.useLink("https://drive.google.com/drive/folders/short"));
    EXPECT_FALSE(lister.loading()) << "a text without an ID does nothing";

    const struct {
        const char* link;
        const char* folder;
        bool works;
    } cases[] = {
        {"https://drive.google.com/drive/folders/NotMineFolder1?usp=sharing", "NotMineFolder1", false},
        {"  GoodFolder12\n", "GoodFolder12", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        if (c.works)
            lister.setListing([](const std::optional<QString>&) { return QList<DriveFolder>{}; });
        else
            lister.setListing([](const std::optional<QString>&) -> QList<DriveFolder> {
                throw EngineError::failed("Could not list Drive folders. 404 not found");
            });
        ASSERT_TRUE(lister.useLink(QString::fromUtf8(c.link)));
        EXPECT_TRUE(lister.loading());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !lister.loading(); }, 5000));
        if (c.works) {
            ASSERT_EQ(worked.count(), 1);
            EXPECT_EQ(worked.first().first().toString(), c.folder);
            EXPECT_TRUE(lister.error().isEmpty());
        } else {
            EXPECT_EQ(worked.count(), 0);
            EXPECT_EQ(lister.error(), "This folder can't be opened with your Google account. "
                                      "Could not list Drive folders. 404 not found");
        }
        EXPECT_EQ(names(lister), (QStringList{"A one", "A two"})) << "a link test leaves the list alone";
    }
}

TEST(DriveFolderListerLifetime, AListerGoneBeforeItsListingReturnsIsNotCalledBack) {
    Gate gate;
    auto lister = std::make_unique<DriveFolderLister>();
    lister->setListing(gate.listing());
    lister->load("A");
    ASSERT_TRUE(gate.started("A"));
    lister.reset();
    gate.open("A");
    // The listing runs to its end and finds no lister; nothing may be delivered to freed memory (the
    // sanitizer build would report it here).
    EXPECT_TRUE(gate.returned("A")) << "a listing is not cancelled when its picker goes";
    QTest::qWait(200);
}

} // namespace
