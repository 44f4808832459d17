// The tray-balloon fallback: a click on the balloon runs its action, and only the last balloon's.
#include "platform/freedesktop/TrayMessageNotifier.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(TrayMessageNotifierTest, ClickRunsTheLastBalloonsActionOnce)
{
    QStringList shown;
    TrayMessageNotifier notifier([&shown](const QString& title, const QString& message) {
        shown << title + u'|' + message;
    });
    int invoked = 0;
    notifier.notifyWithAction(QStringLiteral("Quillfen 1.2.0 is available"),
                              QStringLiteral("You have 1.0.0."), QStringLiteral("Release Notes"),
                              [&invoked] { ++invoked; });
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Release Notes")));

    notifier.messageClicked();
    notifier.messageClicked();
    EXPECT_EQ(invoked, 1);

    // A later balloon without an action replaces the one with it.
    notifier.notifyWithAction(QStringLiteral("t"), QString(), QStringLiteral("Open"),
                              [&invoked] { ++invoked; });
    notifier.notify(QStringLiteral("✅ Text corrected!"), QStringLiteral("done"));
    notifier.messageClicked();
    EXPECT_EQ(invoked, 1);
}

} // namespace
