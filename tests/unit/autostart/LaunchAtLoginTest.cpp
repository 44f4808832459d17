// Launch at login: the autostart entry on disk (temporary XDG_CONFIG_HOME) and the manager that
// records the user's request.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/x11/XdgAutostartLoginItems.h"
#include "settings/LaunchAtLoginManager.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString launchKey = QString::fromLatin1(PreferenceKeys::launchAtLogin);

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString execLine(const QByteArray& entry)
{
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

struct QuoteCase {
    const char* path;
    const char* exec; // the Exec value as written in the file
};

class ExecQuotingTest : public testing::TestWithParam<QuoteCase> {};

TEST_P(ExecQuotingTest, QuotesAsDesktopEntriesRequire)
{
    const QByteArray entry = XdgAutostartLoginItems::entryFor(QString::fromUtf8(GetParam().path));
    EXPECT_EQ(execLine(entry), QString::fromUtf8(GetParam().exec));
}

INSTANTIATE_TEST_SUITE_P(Table, ExecQuotingTest,
                         testing::Values(QuoteCase{"/usr/bin/quillfen", "/usr/bin/quillfen"},
                                         QuoteCase{"/opt/My Apps/quillfen",
                                                   "\"/opt/My Apps/quillfen\""},
                                         // inside quotes " ` $ \ take a backslash; the string
                                         // escaping then doubles every backslash
                                         QuoteCase{"/opt/a\"b/q", "\"/opt/a\\\\\"b/q\""},
                                         QuoteCase{"/opt/$HOME/q", "\"/opt/\\\\$HOME/q\""},
                                         QuoteCase{"/opt/a\\b/q", "\"/opt/a\\\\\\\\b/q\""},
                                         QuoteCase{"/opt/`x`/q", "\"/opt/\\\\`x\\\\`/q\""},
                                         QuoteCase{"/opt/a;rm -rf ~/q", "\"/opt/a;rm -rf ~/q\""},
                                         // a percent sign would be a field code
                                         QuoteCase{"/opt/100%/q", "/opt/100%%/q"},
                                         QuoteCase{"/opt/a b%f/q", "\"/opt/a b%%f/q\""}));

class AutostartTest : public testing::Test {
protected:
    void SetUp() override
    {
        previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    void TearDown() override
    {
        if (previous.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", previous);
    }

    QString entryPath() const
    {
        return config.filePath(QStringLiteral("autostart/quillfen.desktop"));
    }

    QByteArray previous;
    QTemporaryDir config;
};

TEST_F(AutostartTest, WritesReadsAndRemovesTheEntry)
{
    const QString binary = config.filePath(QStringLiteral("My Programs/quillfen"));
    XdgAutostartLoginItems items(binary);
    EXPECT_EQ(items.entryPath(), entryPath());
    EXPECT_FALSE(items.isRegistered());

    QString error;
    ASSERT_TRUE(items.setRegistered(true, &error)) << error.toStdString();
    EXPECT_TRUE(items.isRegistered());

    // What a desktop reads: the keys, and an Exec that names the binary as one argument.
    QSettings entry(entryPath(), QSettings::IniFormat);
    entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
    EXPECT_EQ(entry.value(QStringLiteral("Name")).toString(), QStringLiteral("Quillfen"));
    EXPECT_EQ(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("quillfen"));
    EXPECT_EQ(entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).toString(),
              QStringLiteral("true"));
    EXPECT_TRUE(readFile(entryPath()).contains("\nComment="));
    EXPECT_EQ(execLine(readFile(entryPath())), u'"' + binary + u'"');

    // Registering again rewrites the entry in place.
    ASSERT_TRUE(items.setRegistered(true, &error));
    EXPECT_TRUE(items.isRegistered());

    ASSERT_TRUE(items.setRegistered(false, &error)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(entryPath()));
    EXPECT_FALSE(items.isRegistered());
    // Nothing to remove is no failure.
    EXPECT_TRUE(items.setRegistered(false, &error));
}

TEST_F(AutostartTest, RunningBinaryIsTheDefault)
{
    XdgAutostartLoginItems items;
    QString error;
    ASSERT_TRUE(items.setRegistered(true, &error)) << error.toStdString();
    const QString exec = execLine(readFile(entryPath()));
    EXPECT_TRUE(exec == QCoreApplication::applicationFilePath() ||
                exec == u'"' + QCoreApplication::applicationFilePath() + u'"')
        << exec.toStdString();
}

struct HiddenCase {
    const char* content;
    bool registered;
};

class AutostartReadTest : public AutostartTest, public testing::WithParamInterface<HiddenCase> {};

TEST_P(AutostartReadTest, HiddenOrSwitchedOffEntriesAreNotRegistered)
{
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("autostart"))));
    QFile file(entryPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().content);
    file.close();
    EXPECT_EQ(XdgAutostartLoginItems().isRegistered(), GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutostartReadTest,
    testing::Values(HiddenCase{"[Desktop Entry]\nType=Application\nExec=quillfen\n", true},
                    HiddenCase{"[Desktop Entry]\nExec=quillfen\nHidden=true\n", false},
                    HiddenCase{"[Desktop Entry]\nExec=quillfen\nHidden = true\n", false},
                    HiddenCase{"[Desktop Entry]\nExec=quillfen\nHidden=false\n", true},
                    HiddenCase{"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
                    // keys of other groups do not count
                    HiddenCase{"[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n",
                               true}));

TEST_F(AutostartTest, UnwritableDirectoryIsRefusedAndTheRequestStillRecorded)
{
    // "autostart" is a file, so no entry can be written below it (whoever runs the test).
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    XdgAutostartLoginItems items(QStringLiteral("/usr/bin/quillfen"));
    Preferences preferences(config.filePath(QStringLiteral("prefs.conf")));
    LaunchAtLoginManager manager(preferences, items);
    LogCapture log;
    manager.setEnabled(true);

    EXPECT_TRUE(log.contains(QStringLiteral("❌ Failed to update launch-at-login status: ")))
        << log.text().toStdString();
    EXPECT_EQ(preferences.optionalBool(launchKey), true);
    EXPECT_FALSE(manager.isEnabled());
}

TEST(LaunchAtLoginManagerTest, RecordsEveryRequestAndReadsTheService)
{
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("prefs.conf")));
    FakeLoginItems items;
    LaunchAtLoginManager manager(preferences, items);

    manager.setEnabled(true);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(preferences.optionalBool(launchKey), true);

    // A refusal: logged, the preference still takes the request, isEnabled tells the truth.
    items.refusal = QStringLiteral("policy says no");
    LogCapture log;
    manager.setEnabled(false);
    EXPECT_TRUE(
        log.contains(QStringLiteral("❌ Failed to update launch-at-login status: policy says no")));
    EXPECT_EQ(preferences.optionalBool(launchKey), false);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(items.requests, (QList<bool>{true, false}));
}

} // namespace
