// The single-instance channel over a real, private session bus: the first claim wins, a second
// process's request reaches the first one's handler and its delayed answer comes back.
#include "platform/freedesktop/DBusInstanceChannel.h"

#include "support/PrivateBus.h"

#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class DBusInstanceChannelTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "dbus-daemon is not available";
    }

    PrivateBus bus;
};

TEST_F(DBusInstanceChannelTest, SecondClaimFailsAndItsRequestIsAnsweredByTheFirst)
{
    DBusInstanceChannel first(bus.connect(QStringLiteral("first")));
    QStringList received;
    QString error;
    ASSERT_TRUE(first.claim(
        [&received](const QString& action, InstanceChannel::ReplyCallback reply) {
            received.append(action);
            // Answered later, from the event loop, as a real action that waits would.
            QTimer::singleShot(10, [reply, action] {
                reply({action != QLatin1String("check"), QStringLiteral("did ") + action});
            });
        },
        &error))
        << error.toStdString();

    // The second process runs its blocking call on its own thread here, so this thread's event
    // loop can serve the first instance meanwhile.
    std::optional<InstanceChannel::Reply> settingsReply;
    std::optional<InstanceChannel::Reply> checkReply;
    bool secondClaimed = true;
    QString secondError;
    QThread* client = QThread::create([&] {
        DBusInstanceChannel second(bus.connect(QStringLiteral("second")));
        secondClaimed =
            second.claim([](const QString&, InstanceChannel::ReplyCallback) {}, &secondError);
        settingsReply = second.send(QStringLiteral("settings"), nullptr);
        checkReply = second.send(QStringLiteral("check"), nullptr);
    });
    client->start();
    ASSERT_TRUE(QTest::qWaitFor([client] { return client->isFinished(); }, 20000));
    delete client;

    EXPECT_FALSE(secondClaimed);
    EXPECT_EQ(secondError, QStringLiteral("Quillfen is already running"));
    EXPECT_EQ(received, (QStringList{QStringLiteral("settings"), QStringLiteral("check")}));
    ASSERT_TRUE(settingsReply);
    EXPECT_TRUE(settingsReply->ok);
    EXPECT_EQ(settingsReply->text, QStringLiteral("did settings"));
    ASSERT_TRUE(checkReply);
    EXPECT_FALSE(checkReply->ok);
}

TEST_F(DBusInstanceChannelTest, SendWithoutARunningInstanceSaysSo)
{
    DBusInstanceChannel alone(bus.connect(QStringLiteral("alone")));
    QString error;
    EXPECT_FALSE(alone.send(QStringLiteral("quit"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DBusInstanceChannelTest, TheNameIsFreeAgainWhenTheInstanceEnds)
{
    {
        DBusInstanceChannel first(bus.connect(QStringLiteral("ending")));
        ASSERT_TRUE(first.claim([](const QString&, InstanceChannel::ReplyCallback) {}, nullptr));
    }
    DBusInstanceChannel next(bus.connect(QStringLiteral("next")));
    EXPECT_TRUE(next.claim([](const QString&, InstanceChannel::ReplyCallback) {}, nullptr));
}

} // namespace
