// "Test Connection" over real Qt networking against a local OpenAI-compatible server: the
// request it makes, and what the user reads for each answer.
#include "ai/ConnectionTest.h"
#include "ai/APIKeyProvider.h"
#include "autostart/LaunchAtLoginManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/LoginItems.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeHotkeyBackend.h"
#include "settings/AISettingsView.h"
#include "settings/SettingsView.h"
#include "support/EventLoopWait.h"
#include "support/FakeOpenAIServer.h"
#include "ui/AppearanceManager.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using EventLoopWait::eventually;

const QByteArray modelList =
    R"({"object": "list", "data": [{"id": "test-model", "object": "model"}]})";

struct Outcome {
    bool ok = false;
    QString message;
};

class ConnectionTestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    Outcome run(const QString& root, const QString& key = QStringLiteral("sk-local-12345"))
    {
        QSignalSpy finished(&test, &ConnectionTest::finished);
        test.start(root, key);
        EXPECT_TRUE(test.isRunning() || finished.count() == 0);
        EXPECT_TRUE(finished.wait(10000));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_FALSE(test.isRunning());
        if (finished.isEmpty())
            return {};
        return {finished.first().at(0).toBool(), finished.first().at(1).toString()};
    }

    FakeOpenAIServer server;
    ConnectionTest test;
};

TEST_F(ConnectionTestTest, AListOfModelsMeansConnected)
{
    server.enqueue(ScriptedResponse::raw(200, modelList));
    const Outcome outcome = run(server.apiRoot() + QStringLiteral("/"));
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.message, QStringLiteral("Connected"));
    ASSERT_EQ(server.requestCount(), 1);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.path, QByteArray("/v1/models"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer sk-local-12345"));
}

TEST_F(ConnectionTestTest, AFailureShowsTheServersOwnWords)
{
    struct Case {
        const char* name;
        ScriptedResponse response;
        QString expected;
    };
    const QList<Case> cases{
        {"401 with a message",
         ScriptedResponse::apiError(401, QStringLiteral("Incorrect API key provided: sk-lo*****45"),
                                    QStringLiteral("invalid_api_key")),
         QStringLiteral("Incorrect API key provided: sk-lo*****45")},
        {"404 without a message", ScriptedResponse::raw(404, "not here", "text/plain"),
         QStringLiteral("The server answered HTTP 404")},
        {"the key echoed back",
         ScriptedResponse::apiError(403, QStringLiteral("Key sk-local-12345 is disabled")),
         QStringLiteral("Key sk-lo… is disabled")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.enqueue(c.response);
        const Outcome outcome = run(server.apiRoot());
        EXPECT_FALSE(outcome.ok);
        // Without a message of its own, the status and the server's reason phrase.
        EXPECT_TRUE(outcome.message.startsWith(c.expected)) << outcome.message.toStdString();
    }
}

TEST_F(ConnectionTestTest, ARedirectIsReportedAndNeverFollowed)
{
    server.enqueue(ScriptedResponse::redirect(302, "https://elsewhere.example.com/v1/models"));
    const Outcome outcome = run(server.apiRoot());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, QStringLiteral("The server redirected the request to "
                                              "https://elsewhere.example.com/v1/models"));
    EventLoopWait::spin(100);
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(ConnectionTestTest, ASilentServerTimesOut)
{
    ScriptedResponse slow = ScriptedResponse::raw(200, modelList);
    slow.delayMs = 3000;
    server.enqueue(slow);
    test.setTimeout(std::chrono::milliseconds(300));
    const Outcome outcome = run(server.apiRoot());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message, QStringLiteral("Network error: The request timed out."));
}

TEST_F(ConnectionTestTest, NothingIsSentInClearToARemoteHostOrWithoutAKey)
{
    const Outcome remote = run(QStringLiteral("http://api.example.com/v1"));
    EXPECT_EQ(remote.message, QStringLiteral("Insecure URL: use https for remote servers"));
    const Outcome keyless = run(server.apiRoot(), QString());
    EXPECT_FALSE(keyless.ok);
    const Outcome closed = run(QStringLiteral("http://127.0.0.1:1/v1"));
    EXPECT_FALSE(closed.ok);
    EXPECT_TRUE(closed.message.startsWith(QStringLiteral("Network error: ")));
    EXPECT_EQ(server.requestCount(), 0);
}

class MemoryLoginItems final : public LoginItems {
public:
    bool setRegistered(bool, QString*) override { return true; }
    bool isRegistered() const override { return false; }
};

// The button on the AI page, with the key the user stored and the address they entered.
TEST_F(ConnectionTestTest, TheAIPageTestsWithTheStoredAddressAndKey)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("quillfen.conf")));
    FakeCredentialStore credentials;
    APIKeyProvider keys(prefs, credentials, QString());
    AppearanceManager appearance(prefs, nullptr);
    MemoryLoginItems loginItems;
    LaunchAtLoginManager launchAtLogin(prefs, loginItems);
    FakeAudioInput audio;
    MicrophoneInputSourceManager microphones(audio, prefs);
    FakeHotkeyBackend backend;
    GlobalHotkeyManager hotkeys(backend, prefs);
    SettingsDependencies dependencies{
        &prefs,       &appearance, &launchAtLogin, &microphones, &hotkeys,
        &credentials, &keys,       nullptr,        {},           {}};
    SettingsView view(dependencies, QString());
    view.setCurrentTab(SettingsView::Tab::ai);
    view.show();
    AISettingsView& ai = *view.aiPage();

    ai.addressField()->setText(server.apiRoot());
    emit ai.addressField()->editingFinished();
    ai.keyField()->setText(QStringLiteral("sk-page-key"));
    emit ai.keyField()->editingFinished();
    ASSERT_TRUE(eventually(
        [&] { return prefs.boolForKey(QString::fromLatin1(PreferenceKeys::useCustomAPIKey)); },
        3000));

    server.enqueue(ScriptedResponse::apiError(401, QStringLiteral("Invalid token")));
    QTest::mouseClick(ai.testButton(), Qt::LeftButton);
    EXPECT_FALSE(ai.testButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return ai.testButton()->isEnabled(); }));
    EXPECT_EQ(ai.testResult()->text(), QStringLiteral("Invalid token"));
    ASSERT_EQ(server.requestCount(), 1);
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer sk-page-key"));

    // The server's words are text, not markup for the label.
    server.enqueue(ScriptedResponse::apiError(
        403, QStringLiteral("<img src=\"http://tracker.example.com/x.png\"> denied")));
    QTest::mouseClick(ai.testButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return ai.testButton()->isEnabled(); }));
    EXPECT_EQ(ai.testResult()->text(),
              QStringLiteral("<img src=\"http://tracker.example.com/x.png\"> denied"));
    EXPECT_EQ(ai.testResult()->textFormat(), Qt::PlainText);

    server.enqueue(ScriptedResponse::raw(200, modelList));
    QTest::mouseClick(ai.testButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return ai.testButton()->isEnabled(); }));
    EXPECT_EQ(ai.testResult()->text(), QStringLiteral("Connected"));
}

} // namespace
