// When SoftwareUpdateManager checks: once a day at start-up (injected clock), always on request,
// never with a feed it must not use. The feed address points at a closed local port, so a check
// that starts fails quickly; the checks themselves are proven against a server in
// tests/integration/updates.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/LogCapture.h"
#include "updates/SoftwareUpdateManager.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString lastCheckKey = QString::fromLatin1(PreferenceKeys::lastUpdateCheck);
constexpr double now = 1'800'000'000;
constexpr double hour = 3600;

QString closedLocalFeed()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(port);
}

class SoftwareUpdateScheduleTest : public testing::Test {
protected:
    std::unique_ptr<SoftwareUpdateManager> make(QString feed)
    {
        SoftwareUpdateManager::Options options;
        options.feedURL = std::move(feed);
        options.currentVersion = QStringLiteral("1.0.0");
        options.clock = [this] { return clock; };
        return std::make_unique<SoftwareUpdateManager>(preferences, notifier, workspace,
                                                       std::move(options));
    }

    void waitUntilDone(SoftwareUpdateManager& manager)
    {
        if (!manager.isChecking())
            return;
        QSignalSpy finished(&manager, &SoftwareUpdateManager::checkFinished);
        EXPECT_TRUE(finished.wait(10000));
    }

    double clock = now;
    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("prefs.conf"))};
    FakeNotifier notifier;
    FakeWorkspace workspace;
};

struct ScheduleCase {
    const char* name;
    std::optional<double> lastCheck; // seconds before now; absent: never checked
    bool checks;
};

class StartScheduleTest : public SoftwareUpdateScheduleTest,
                          public testing::WithParamInterface<ScheduleCase> {};

TEST_P(StartScheduleTest, ChecksAtMostOnceADay)
{
    if (GetParam().lastCheck)
        preferences.setString(lastCheckKey, QString::number(now - *GetParam().lastCheck, 'f', 0));
    auto manager = make(closedLocalFeed());
    manager->start();
    EXPECT_EQ(manager->isChecking(), GetParam().checks);
    waitUntilDone(*manager);
    // An automatic check tells the user nothing, not even its failure.
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Table, StartScheduleTest,
                         testing::Values(ScheduleCase{"never", std::nullopt, true},
                                         ScheduleCase{"anHourAgo", hour, false},
                                         ScheduleCase{"justUnderADay", 24 * hour - 1, false},
                                         ScheduleCase{"aDayAgo", 24 * hour, true},
                                         ScheduleCase{"aWeekAgo", 7 * 24 * hour, true},
                                         // a clock set back must not stop checks for good
                                         ScheduleCase{"inTheFuture", -48 * hour, true}),
                         [](const testing::TestParamInfo<ScheduleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SoftwareUpdateScheduleTest, StartsOnceAndTheUserMayAlwaysCheck)
{
    auto manager = make(closedLocalFeed());
    manager->start();
    waitUntilDone(*manager);
    clock += 2 * 24 * hour;
    manager->start(); // a second start does nothing
    EXPECT_FALSE(manager->isChecking());

    preferences.setString(lastCheckKey, QString::number(clock, 'f', 0));
    QSignalSpy finished(manager.get(), &SoftwareUpdateManager::checkFinished);
    manager->checkForUpdates();
    EXPECT_TRUE(manager->isChecking());
    ASSERT_TRUE(finished.wait(10000));
    // The user asked, so the failure is reported.
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("❌ Update check failed"));
}

TEST_F(SoftwareUpdateScheduleTest, BuildWithoutFeedNeverChecks)
{
    auto manager = make(QString());
    LogCapture log;
    manager->start();
    EXPECT_FALSE(manager->isChecking());
    EXPECT_TRUE(log.contains(QStringLiteral("no update feed")));
    EXPECT_TRUE(notifier.notifications.isEmpty());

    manager->checkForUpdates();
    EXPECT_FALSE(manager->isChecking());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("❌ Update check failed"));
}

struct FeedCase {
    const char* url;
    bool usable;
};

class FeedAddressTest : public testing::TestWithParam<FeedCase> {};

TEST_P(FeedAddressTest, HttpsOrLoopbackOnly)
{
    EXPECT_EQ(SoftwareUpdateManager::feedProblem(QUrl(QString::fromUtf8(GetParam().url))).isEmpty(),
              GetParam().usable)
        << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedAddressTest,
    testing::Values(FeedCase{"https://updates.example.org/appcast.xml", true},
                    FeedCase{"http://updates.example.org/appcast.xml", false},
                    FeedCase{"http://127.0.0.1:8080/appcast.xml", true},
                    FeedCase{"http://localhost/appcast.xml", true},
                    FeedCase{"http://[::1]:80/appcast.xml", true},
                    FeedCase{"http://127.0.0.1.example.org/appcast.xml", false},
                    FeedCase{"ftp://updates.example.org/appcast.xml", false},
                    FeedCase{"file:///tmp/appcast.xml", false}, FeedCase{"appcast.xml", false}));

TEST_F(SoftwareUpdateScheduleTest, InsecureFeedIsRefusedWithoutARequest)
{
    auto manager = make(QStringLiteral("http://updates.example.org/appcast.xml"));
    manager->checkForUpdates();
    EXPECT_FALSE(manager->isChecking());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_TRUE(notifier.notifications[0].message.contains(QStringLiteral("https")));
}

} // namespace
