#include "ai/APIKeyProvider.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/x11/KeychainCredentialStore.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

// A Secret Service of our own: a private session bus with gnome-keyring-daemon on it, its login
// keyring created and unlocked with a throwaway password, all state in a temporary directory.
// Set up before the QApplication exists; the daemons are ended by their PIDs at exit.
struct PrivateSecretService {
    std::string root;
    pid_t busPid = 0;
    pid_t keyringPid = 0;
    bool ready = false;

    void start()
    {
        char pattern[] = "/tmp/quillfen-keyring-XXXXXX";
        if (!mkdtemp(pattern))
            return;
        root = pattern;
        const std::string data = root + "/data";
        const std::string config = root + "/config";
        mkdir(data.c_str(), 0700);
        mkdir(config.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        // Let the keychain library pick the Secret Service whatever desktop the tests run in.
        for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "KDE_SESSION_VERSION", "GNOME_KEYRING_CONTROL"})
            unsetenv(name);

        FILE* bus = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!bus)
            return;
        char address[512] = {};
        char pid[64] = {};
        const bool read = fgets(address, sizeof address, bus) && fgets(pid, sizeof pid, bus);
        pclose(bus);
        if (!read)
            return;
        address[strcspn(address, "\n")] = 0;
        busPid = static_cast<pid_t>(atoi(pid));
        setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);

        FILE* login = popen("gnome-keyring-daemon --login >/dev/null 2>&1", "w");
        if (!login)
            return;
        fputs("throwaway-test-password", login);
        if (pclose(login) != 0)
            return;
        ready = system("gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1") == 0;
    }

    ~PrivateSecretService()
    {
        if (keyringPid > 0)
            kill(keyringPid, SIGTERM);
        if (busPid > 0)
            kill(busPid, SIGTERM);
        if (!root.empty())
            QDir(QString::fromStdString(root)).removeRecursively();
    }
};

PrivateSecretService secretService;
const TestEnvironment::Registration registration([] { secretService.start(); });

struct ToolResult {
    int exitCode;
    QByteArray output;
};

ToolResult runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(QUILLFEN_KEYCHAIN_TOOL), arguments);
    EXPECT_TRUE(tool.waitForFinished(60000));
    return {tool.exitCode(), tool.readAllStandardOutput()};
}

class KeychainRoundTripTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(secretService.ready) << "no private Secret Service";
        if (secretService.keyringPid == 0) {
            // The daemon went into the background on its own; learn its PID from the bus so
            // that exactly it is ended.
            secretService.keyringPid =
                static_cast<pid_t>(QDBusConnection::sessionBus()
                                       .interface()
                                       ->servicePid(QStringLiteral("org.freedesktop.secrets"))
                                       .value());
        }
        prefs.setBool(QString::fromLatin1(PreferenceKeys::useCustomAPIKey), true);
        store.removeData(service, account);
    }

    const QString service = QString::fromLatin1(APIKeyProvider::keychainService);
    const QString account = QString::fromLatin1(APIKeyProvider::keychainAccount);
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    KeychainCredentialStore store{std::chrono::seconds(20)};
    APIKeyProvider keys{prefs, store, QStringLiteral("sk-builtin-default")};
};

TEST_F(KeychainRoundTripTest, AKeyWrittenHereIsReadBackByANewProcess)
{
    const QByteArray key = "sk-roundtrip-\xc3\xa9-0123456789\n";
    ASSERT_TRUE(store.writeData(service, account, key));
    const ToolResult result = runTool({QStringLiteral("read"), service, account});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, key);
    EXPECT_EQ(keys.currentAPIKey(), QString::fromUtf8(key));
}

TEST_F(KeychainRoundTripTest, AKeyWrittenByAnotherProcessIsChosenAndNeverCached)
{
    ASSERT_EQ(runTool({QStringLiteral("write"), service, account, QStringLiteral("sk-tool-first")})
                  .exitCode,
              0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-tool-first"));
    ASSERT_EQ(runTool({QStringLiteral("write"), service, account, QStringLiteral("sk-tool-second")})
                  .exitCode,
              0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-tool-second"));
    ASSERT_EQ(runTool({QStringLiteral("remove"), service, account}).exitCode, 0);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-builtin-default"));
}

TEST_F(KeychainRoundTripTest, KeepsBinaryDataExactlyAndRemovesItems)
{
    const QByteArray binary("\xff\x00\x01 not text", 13);
    ASSERT_TRUE(store.writeData(service, account, binary));
    EXPECT_EQ(store.readData(service, account), binary);
    // Not UTF-8: no custom key.
    EXPECT_EQ(keys.keychainReadString(service, account), std::nullopt);
    EXPECT_EQ(keys.currentAPIKey(), QStringLiteral("sk-builtin-default"));

    EXPECT_TRUE(store.removeData(service, account));
    EXPECT_EQ(store.readData(service, account), std::nullopt);
    EXPECT_EQ(runTool({QStringLiteral("read"), service, account}).exitCode, 1);
    EXPECT_TRUE(store.removeData(service, account));
}

TEST_F(KeychainRoundTripTest, ReadsFromAnotherThread)
{
    ASSERT_TRUE(store.writeData(service, account, "sk-from-a-worker"));
    std::atomic<bool> done = false;
    QString seen;
    std::thread worker([&] {
        seen = keys.currentAPIKey();
        done = true;
    });
    // The main thread keeps its event loop running meanwhile, as in the application.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 60000));
    worker.join();
    EXPECT_EQ(seen, QStringLiteral("sk-from-a-worker"));
}

} // namespace
