// The key store's asynchronous write and removal, and the AI page's key, against a real Secret
// Service (gnome-keyring on a private bus).
#include "PrivateSecretService.h"
#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/freedesktop/KeychainCredentialStore.h"
#include "settings/AISettingsView.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using EventLoopWait::eventually;

PrivateSecretService secretService;
bool secretServiceReady = false;
const TestEnvironment::Registration registration([] {
    secretServiceReady = secretService.startBus() && secretService.startKeyring();
});

class SettingsKeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(secretServiceReady) << "no private Secret Service";
        store.removeData(service, account);
    }

    struct Answer {
        bool ok = false;
        QString error;
    };
    std::optional<Answer> write(const QByteArray& data)
    {
        std::optional<Answer> answer;
        bool returned = false;
        store.writeAsync(service, account, data, [&](bool ok, const QString& error) {
            EXPECT_TRUE(returned) << "answered before the call returned";
            answer = Answer{ok, error};
        });
        returned = true;
        EXPECT_TRUE(eventually([&] { return answer.has_value(); }, 30000));
        return answer;
    }
    std::optional<CredentialStore::ReadResult> read()
    {
        std::optional<CredentialStore::ReadResult> result;
        store.readAsync(service, account,
                        [&](const CredentialStore::ReadResult& found) { result = found; });
        EXPECT_TRUE(eventually([&] { return result.has_value(); }, 30000));
        return result;
    }

    const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
    const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
    KeychainCredentialStore store{std::chrono::seconds(20)};
};

TEST_F(SettingsKeychainTest, WriteAsyncThenReadAsyncGivesTheBytesBackAndRemoveAsyncRemovesThem)
{
    const QByteArray key = "sk-async-\xc3\xa9-0123456789";
    const std::optional<Answer> written = write(key);
    ASSERT_TRUE(written);
    EXPECT_TRUE(written->ok) << written->error.toStdString();

    const std::optional<CredentialStore::ReadResult> found = read();
    ASSERT_TRUE(found && found->data);
    EXPECT_EQ(*found->data, key);

    // Replaced, not added.
    ASSERT_TRUE(write("sk-second")->ok);
    EXPECT_EQ(read()->data, std::optional<QByteArray>("sk-second"));

    std::optional<Answer> removed;
    store.removeAsync(service, account, [&](bool ok, const QString& error) {
        removed = Answer{ok, error};
    });
    ASSERT_TRUE(eventually([&] { return removed.has_value(); }, 30000));
    EXPECT_TRUE(removed->ok);
    const std::optional<CredentialStore::ReadResult> gone = read();
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->data);
    EXPECT_EQ(gone->failure, CredentialStore::ReadFailure::NoItem);

    // Removing what is not there is no failure.
    removed.reset();
    store.removeAsync(service, account, [&](bool ok, const QString& error) {
        removed = Answer{ok, error};
    });
    ASSERT_TRUE(eventually([&] { return removed.has_value(); }, 30000));
    EXPECT_TRUE(removed->ok);
}

TEST_F(SettingsKeychainTest, TheAIPageStoresTheKeyInTheKeyringAndNowhereElse)
{
    QTemporaryDir dir;
    Preferences prefs(dir.filePath(QStringLiteral("quillfen.conf")));
    APIKeyProvider keys(prefs, store, QString());
    AISettingsView page(prefs, &store, keys);
    page.show();

    page.keyField()->setText(QStringLiteral(" sk-real-keyring-987 "));
    emit page.keyField()->editingFinished();
    ASSERT_TRUE(eventually(
        [&] {
            return page.keyStatus()->text() == QString::fromLatin1(AISettingsView::keyStoredText);
        },
        30000));
    EXPECT_EQ(store.readData(service, account), std::optional<QByteArray>("sk-real-keyring-987"));
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-real-keyring-987"));
    EXPECT_TRUE(page.keyField()->text().isEmpty());
    prefs.sync();
    QFile file(prefs.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("keyring-987"));

    QTest::mouseClick(page.removeKeyButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually(
        [&] { return page.keyStatus()->text() == QString::fromLatin1(AISettingsView::noKeyText); },
        30000));
    EXPECT_FALSE(store.readData(service, account));
}

} // namespace
