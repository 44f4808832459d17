// The accessibility state as the watcher and the onboarding's monitor see it.
#include "permissions/AccessibilityPermissionMonitor.h"
#include "permissions/AccessibilityPermissionWatcher.h"
#include "platform/fake/FakeAccessibilityStatus.h"
#include "platform/fake/FakeNotifier.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using Parts = AccessibilityStatus::Parts;

struct StateCase {
    const char* name;
    Parts parts;
    bool trusted;
    const char* reasonMentions;
};

class AccessibilityStateTest : public testing::TestWithParam<StateCase> {};

TEST_P(AccessibilityStateTest, TrustNeedsAllThreePartsAndTheReasonNamesTheMissingOne)
{
    FakeAccessibilityStatus status;
    FakeNotifier notifier;
    AccessibilityPermissionWatcher watcher(status, notifier);
    watcher.start();
    status.setParts(GetParam().parts);

    EXPECT_EQ(watcher.isTrusted(), GetParam().trusted);
    EXPECT_TRUE(watcher.reason().contains(QLatin1String(GetParam().reasonMentions)))
        << watcher.reason().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccessibilityStateTest,
    testing::Values(StateCase{"XTestMissing", {false, true, true}, false, "XTEST"},
                    StateCase{"BusMissing", {true, false, false}, false, "bus does not answer"},
                    StateCase{"SupportSwitchedOff", {true, true, false}, false, "switched off"},
                    StateCase{"AllGood", {true, true, true}, true, "can read and replace"}),
    [](const testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST(AccessibilityPermissionWatcherTest, UnknownUntilTheFirstAnswerAndAskedAtStart)
{
    FakeAccessibilityStatus status;
    FakeNotifier notifier;
    AccessibilityPermissionWatcher watcher(status, notifier);
    watcher.start();
    watcher.start();

    EXPECT_EQ(status.refreshCount, 1);
    EXPECT_FALSE(watcher.isTrusted());
    EXPECT_TRUE(watcher.reason().contains(QLatin1String("not been read")));
}

TEST(AccessibilityPermissionWatcherTest, NotifiesOnceWhenAccessArrivesWhileRunning)
{
    FakeAccessibilityStatus status;
    FakeNotifier notifier;
    AccessibilityPermissionWatcher watcher(status, notifier);
    QSignalSpy changes(&watcher, &AccessibilityPermissionWatcher::trustedChanged);
    watcher.start();

    status.setParts({true, true, false});
    ASSERT_EQ(changes.count(), 1);
    EXPECT_FALSE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(notifier.notifications.isEmpty());

    status.setEnabled(true);
    ASSERT_EQ(changes.count(), 2);
    EXPECT_TRUE(changes.at(1).at(0).toBool());
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_EQ(notifier.notifications[0].title,
              QString::fromUtf8(AccessibilityPermissionWatcher::grantedTitle));

    // Revoked and granted again: the state follows, the user is not told twice.
    status.setParts({true, true, false});
    status.setParts({true, true, true});
    EXPECT_EQ(changes.count(), 4);
    EXPECT_TRUE(watcher.isTrusted());
    EXPECT_EQ(notifier.notifications.size(), 1);
}

TEST(AccessibilityPermissionWatcherTest, TrustedFromTheStartIsNoNews)
{
    FakeAccessibilityStatus status;
    FakeNotifier notifier;
    status.setParts({true, true, true});
    AccessibilityPermissionWatcher watcher(status, notifier);
    watcher.start();
    EXPECT_TRUE(watcher.isTrusted());
    EXPECT_TRUE(notifier.notifications.isEmpty());

    // Switched off and on again while running: that transition is news.
    status.setParts({true, true, false});
    status.setParts({true, true, true});
    EXPECT_EQ(notifier.notifications.size(), 1);
}

TEST(AccessibilityPermissionWatcherTest, ChangesThatKeepTheVerdictAreNotAnnounced)
{
    FakeAccessibilityStatus status;
    FakeNotifier notifier;
    AccessibilityPermissionWatcher watcher(status, notifier);
    QSignalSpy changes(&watcher, &AccessibilityPermissionWatcher::trustedChanged);
    watcher.start();
    status.setParts({false, false, false});
    status.setParts({false, true, true});
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(watcher.reason().contains(QLatin1String("XTEST")));
}

TEST(AccessibilityPermissionMonitorTest, FollowsTheStateOnlyWhileMonitoring)
{
    FakeAccessibilityStatus status;
    AccessibilityPermissionMonitor monitor(status);
    QSignalSpy granted(&monitor, &AccessibilityPermissionMonitor::isGrantedChanged);

    status.setParts({true, true, true});
    EXPECT_FALSE(monitor.isGranted());

    monitor.startMonitoring();
    EXPECT_TRUE(monitor.isGranted());
    EXPECT_EQ(status.refreshCount, 1);
    status.setParts({true, true, false});
    EXPECT_FALSE(monitor.isGranted());
    EXPECT_EQ(granted.count(), 2);

    monitor.stopMonitoring();
    status.setParts({true, true, true});
    EXPECT_FALSE(monitor.isGranted());
    EXPECT_EQ(granted.count(), 2);
}

TEST(AccessibilityPermissionMonitorTest, RequestSwitchesSupportOnOrReportsWhyNot)
{
    FakeAccessibilityStatus status;
    AccessibilityPermissionMonitor monitor(status);
    monitor.startMonitoring();
    status.setParts({true, true, false});
    EXPECT_TRUE(monitor.canRequestAccess());

    status.enableError = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
    QSignalSpy failed(&monitor, &AccessibilityPermissionMonitor::requestFailed);
    monitor.requestAccess();
    EXPECT_EQ(failed.count(), 1);
    EXPECT_FALSE(monitor.isGranted());

    status.enableError.clear();
    monitor.requestAccess();
    EXPECT_EQ(status.enableRequests, (QList<bool>{true, true}));
    EXPECT_TRUE(monitor.isGranted());
    EXPECT_TRUE(monitor.missingText().isEmpty());

    status.setParts({true, false, false});
    EXPECT_FALSE(monitor.canRequestAccess());
}

} // namespace
