// SoftwareUpdateManager with real Qt networking against a local HTTP server serving a feed.
#include "updates/SoftwareUpdateManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/FakeOpenAIServer.h"
#include "updates/Appcast.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr double now = 1'800'000'000;

QByteArray feedWith(const QByteArray& items)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<rss version=\"2.0\" xmlns:sparkle=\"https://example.org/xml-namespaces/updates\">"
           "<channel><title>Quillfen</title>" +
           items + "</channel></rss>\n";
}

const QByteArray olderAndNewer =
    feedWith("<item><title>Version 1.0.0</title>"
             "<enclosure url=\"https://example.org/q-1.0.0.tar.gz\" sparkle:version=\"100\""
             " sparkle:shortVersionString=\"1.0.0\"/></item>"
             "<item><title>Version 1.2.0</title>"
             "<sparkle:releaseNotesLink>https://example.org/notes/1.2.0</sparkle:releaseNotesLink>"
             "<enclosure url=\"https://example.org/q-1.2.0.tar.gz\" sparkle:version=\"120\""
             " sparkle:shortVersionString=\"1.2.0\"/></item>");

class SoftwareUpdateManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        SoftwareUpdateManager::Options options;
        options.feedURL = QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.port());
        options.currentVersion = QStringLiteral("1.0.0");
        options.clock = [] { return now; };
        manager = std::make_unique<SoftwareUpdateManager>(preferences, notifier, workspace,
                                                          std::move(options));
    }

    void serve(const QByteArray& feed)
    {
        server.setResponder([feed](const RecordedRequest&) {
            return ScriptedResponse::raw(200, feed, "application/rss+xml");
        });
    }

    // Runs one check to its end; the error it ended with.
    QString run(void (SoftwareUpdateManager::*how)())
    {
        QSignalSpy finished(manager.get(), &SoftwareUpdateManager::checkFinished);
        (manager.get()->*how)();
        EXPECT_TRUE(finished.wait(10000));
        return finished.isEmpty() ? QStringLiteral("no answer") : finished[0][1].toString();
    }

    FakeOpenAIServer server;
    QTemporaryDir directory;
    Preferences preferences{directory.filePath(QStringLiteral("prefs.conf"))};
    FakeNotifier notifier;
    FakeWorkspace workspace;
    std::unique_ptr<SoftwareUpdateManager> manager;
};

TEST_F(SoftwareUpdateManagerTest, NewerVersionIsAnnouncedWithItsReleaseNotes)
{
    serve(olderAndNewer);
    EXPECT_EQ(run(&SoftwareUpdateManager::start), QString());

    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests()[0];
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QByteArray("/appcast.xml"));
    EXPECT_EQ(request.header("User-Agent"), QByteArray("Quillfen/1.0.0"));

    ASSERT_EQ(notifier.notifications.size(), 1);
    const auto& shown = notifier.notifications[0];
    EXPECT_EQ(shown.title, QStringLiteral("Quillfen 1.2.0 is available"));
    EXPECT_EQ(shown.actionLabel, QStringLiteral("Release Notes"));
    EXPECT_TRUE(workspace.openedURLs.isEmpty());
    ASSERT_TRUE(notifier.invokeAction(shown.id));
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_EQ(workspace.openedURLs[0], QUrl(QStringLiteral("https://example.org/notes/1.2.0")));

    // The check is remembered: the next start today does not ask again.
    EXPECT_EQ(preferences.stringForKey(QString::fromLatin1(PreferenceKeys::lastUpdateCheck)),
              QStringLiteral("1800000000"));
}

TEST_F(SoftwareUpdateManagerTest, ItemLinkIsTheDownloadPageAndOnlyWebPagesOpen)
{
    serve(feedWith("<item><title>2.0</title><link>https://example.org/download</link>"
                   "<sparkle:version>2.0</sparkle:version></item>"));
    run(&SoftwareUpdateManager::checkForUpdates);
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].actionLabel, QStringLiteral("Download"));
    notifier.invokeAction(notifier.notifications[0].id);
    EXPECT_EQ(workspace.openedURLs.value(0), QUrl(QStringLiteral("https://example.org/download")));

    // A release page that is no web page is never handed to the desktop.
    notifier.notifications.clear();
    serve(feedWith("<item><sparkle:releaseNotesLink>file:///etc/passwd</sparkle:releaseNotesLink>"
                   "<link>javascript:alert(1)</link><sparkle:version>3.0</sparkle:version>"
                   "</item>"));
    run(&SoftwareUpdateManager::checkForUpdates);
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("Quillfen 3.0 is available"));
    EXPECT_FALSE(notifier.notifications[0].action);
}

TEST_F(SoftwareUpdateManagerTest, SameVersionOnRequestIsUpToDate)
{
    serve(feedWith("<item><enclosure sparkle:version=\"1.0\"/></item>"
                   "<item><enclosure sparkle:version=\"1.0.0-beta\"/></item>"));
    EXPECT_EQ(run(&SoftwareUpdateManager::checkForUpdates), QString());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("You're up to date"));
    EXPECT_TRUE(notifier.notifications[0].message.contains(QStringLiteral("1.0.0")));

    // At start-up being current is not worth a notification.
    notifier.notifications.clear();
    preferences.remove(QString::fromLatin1(PreferenceKeys::lastUpdateCheck));
    run(&SoftwareUpdateManager::start);
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

struct FailureCase {
    const char* name;
    ScriptedResponse response;
    const char* reason;
};

class SoftwareUpdateFailureTest : public SoftwareUpdateManagerTest,
                                  public testing::WithParamInterface<FailureCase> {};

TEST_P(SoftwareUpdateFailureTest, IsReportedToTheUserWhoAsked)
{
    // Every request gets it: Qt asks again once when a connection drops before any answer.
    server.setResponder(
        [response = GetParam().response](const RecordedRequest&) { return response; });
    const QString error = run(&SoftwareUpdateManager::checkForUpdates);
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().reason))) << error.toStdString();
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("❌ Update check failed"));
    EXPECT_EQ(notifier.notifications[0].message, error);
    EXPECT_FALSE(preferences.contains(QString::fromLatin1(PreferenceKeys::lastUpdateCheck)));
}

ScriptedResponse tooLarge()
{
    ScriptedResponse response = ScriptedResponse::raw(200, "<rss>", "application/rss+xml");
    response.fillerBytes = 2 * Appcast::maximumSize;
    response.chunkSize = 64 * 1024;
    return response;
}

ScriptedResponse dropped()
{
    ScriptedResponse response;
    response.delivery = ScriptedResponse::Delivery::DropBefore;
    return response;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SoftwareUpdateFailureTest,
    testing::Values(
        FailureCase{"serverError", ScriptedResponse::raw(500, "oops", "text/plain"), "HTTP 500"},
        FailureCase{"notFound", ScriptedResponse::raw(404, "<html/>", "text/html"), "HTTP 404"},
        FailureCase{"garbage", ScriptedResponse::raw(200, "\x01\x02 not xml", "text/plain"),
                    "could not be understood"},
        FailureCase{"html", ScriptedResponse::raw(200, "<html><body/></html>", "text/html"),
                    "not an RSS feed"},
        FailureCase{"tooLarge", tooLarge(), "larger than"},
        FailureCase{"dropped", dropped(), "could not be read"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(SoftwareUpdateManagerTest, RedirectsAreFollowedOnlyToSafeAddresses)
{
    // To the same local server: followed.
    server.enqueue(ScriptedResponse::redirect(
        302, QStringLiteral("http://127.0.0.1:%1/moved.xml").arg(server.port()).toUtf8()));
    serve(olderAndNewer);
    EXPECT_EQ(run(&SoftwareUpdateManager::checkForUpdates), QString());
    ASSERT_EQ(server.requestCount(), 2);
    EXPECT_EQ(server.requests()[1].path, QByteArray("/moved.xml"));
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("Quillfen 1.2.0 is available"));

    // To plain http elsewhere: refused, and never requested.
    notifier.notifications.clear();
    server.enqueue(ScriptedResponse::redirect(301, "http://updates.example.org/appcast.xml"));
    const QString error = run(&SoftwareUpdateManager::checkForUpdates);
    EXPECT_TRUE(error.contains(QStringLiteral("redirected"))) << error.toStdString();
    EXPECT_EQ(server.requestCount(), 3);
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title, QStringLiteral("❌ Update check failed"));
}

TEST_F(SoftwareUpdateManagerTest, OneCheckAtATimeAndTheUserHearsOfTheOneInFlight)
{
    ScriptedResponse slow = ScriptedResponse::raw(200, olderAndNewer, "application/rss+xml");
    slow.delayMs = 300;
    server.enqueue(slow);
    QSignalSpy finished(manager.get(), &SoftwareUpdateManager::checkFinished);
    manager->start();
    manager->checkForUpdates();
    manager->checkForUpdates();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(notifier.notifications.size(), 1);
}

} // namespace
