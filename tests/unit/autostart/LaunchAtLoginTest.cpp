// Launch at login: the autostart entry on disk (temporary XDG_CONFIG_HOME) and the manager that
// mirrors it in the preference, writing to the desktop only for the user's own change.
#include "autostart/LaunchAtLoginManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/freedesktop/XdgAutostartLoginItems.h"
#include "support/FileSizeLimit.h"
#include "support/LogCapture.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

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

// What the desktops' startup settings leave behind when the user switches the entry off.
const QByteArray hiddenEntry = "[Desktop Entry]\nType=Application\nName=Quillfen\n"
                               "Exec=/opt/quillfen/quillfen --quiet\nHidden=true\n";
const QByteArray gnomeOffEntry = "# Edited by the desktop\n[Desktop Entry]\nType=Application\n"
                                 "Name=Quillfen\nName[de]=Quillfen DE\nExec=/usr/bin/quillfen\n"
                                 "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-Delay=10\n"
                                 "\n[Desktop Action settings]\nExec=quillfen --settings\n";
const QByteArray enabledEntry = "[Desktop Entry]\nType=Application\nExec=/usr/bin/quillfen\n"
                                "X-GNOME-Autostart-enabled=true\n";

class LaunchAtLoginTest : public AutostartTest {
protected:
    void writeEntry(const QByteArray& content)
    {
        ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("autostart"))));
        QFile file(entryPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(content), content.size());
    }
    // Every file in the autostart folder but the entry.
    QStringList strayFiles() const
    {
        QStringList names = QDir(config.filePath(QStringLiteral("autostart")))
                                .entryList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeAll(QStringLiteral("quillfen.desktop"));
        return names;
    }

    XdgAutostartLoginItems items{QStringLiteral("/usr/bin/quillfen")};
    Preferences preferences{config.filePath(QStringLiteral("prefs.conf"))};
    FakeNotifier notifier;
    LaunchAtLoginManager manager{preferences, items, &notifier};
};

TEST_F(LaunchAtLoginTest, StartUpReadsTheDesktopsChoiceAndWritesNothingThere)
{
    struct Row {
        const char* name;
        std::optional<QByteArray> entry;
        bool startsAtLogin;
    };
    const Row rows[] = {
        {"no entry", std::nullopt, false},
        {"switched off with Hidden", hiddenEntry, false},
        {"switched off by GNOME", gnomeOffEntry, false},
        {"enabled", enabledEntry, true},
    };
    for (const Row& row : rows) {
        for (const std::optional<bool> before :
             {std::optional<bool>(), std::optional(true), std::optional(false)}) {
            SCOPED_TRACE(std::string(row.name) +
                         ", preference before: " + (before ? (*before ? "on" : "off") : "absent"));
            QFile::remove(entryPath());
            if (row.entry)
                writeEntry(*row.entry);
            if (before)
                preferences.setBool(launchKey, *before);
            else
                preferences.remove(launchKey);
            const QDateTime modified = QFileInfo(entryPath()).lastModified();

            manager.readDesktopChoice();

            EXPECT_EQ(preferences.optionalBool(launchKey), row.startsAtLogin);
            EXPECT_EQ(manager.isEnabled(), row.startsAtLogin);
            EXPECT_EQ(QFile::exists(entryPath()), row.entry.has_value());
            if (row.entry) {
                EXPECT_EQ(readFile(entryPath()), *row.entry);
                EXPECT_EQ(QFileInfo(entryPath()).lastModified(), modified);
            }
        }
    }
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(LaunchAtLoginTest, SwitchingOnRevivesAnEntryTheDesktopSwitchedOffKeepingItsOtherKeys)
{
    struct Row {
        const char* name;
        QByteArray entry;
        QByteArray expected;
    };
    const Row rows[] = {
        {"Hidden", hiddenEntry,
         "[Desktop Entry]\nType=Application\nName=Quillfen\nExec=/opt/quillfen/quillfen "
         "--quiet\nX-GNOME-Autostart-enabled=true\n"},
        {"GNOME", gnomeOffEntry,
         "# Edited by the desktop\n[Desktop Entry]\nType=Application\nName=Quillfen\n"
         "Name[de]=Quillfen DE\nExec=/usr/bin/quillfen\nX-GNOME-Autostart-Delay=10\n"
         "X-GNOME-Autostart-enabled=true\n\n[Desktop Action settings]\n"
         "Exec=quillfen --settings\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeEntry(row.entry);
        manager.readDesktopChoice();
        ASSERT_FALSE(preferences.boolForKey(launchKey));

        EXPECT_TRUE(manager.setEnabled(true));

        EXPECT_EQ(readFile(entryPath()), row.expected);
        EXPECT_TRUE(manager.isEnabled());
        EXPECT_EQ(preferences.optionalBool(launchKey), true);
        EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();

        // Switching off in Quillfen removes the entry.
        EXPECT_TRUE(manager.setEnabled(false));
        EXPECT_FALSE(QFile::exists(entryPath()));
        EXPECT_EQ(preferences.optionalBool(launchKey), false);
    }

    // An entry without a program to start is replaced by ours.
    writeEntry("[Desktop Entry]\nHidden=true\n");
    EXPECT_TRUE(manager.setEnabled(true));
    EXPECT_EQ(readFile(entryPath()), XdgAutostartLoginItems::entryFor("/usr/bin/quillfen"));
    EXPECT_TRUE(notifier.notifications.isEmpty());
}

TEST_F(LaunchAtLoginTest, AFailedWriteLeavesTheEntryAndTheSettingAndIsToldOnce)
{
    writeEntry(hiddenEntry);
    manager.readDesktopChoice();
    LogCapture log;
    {
        // A full disk: the new entry would be cut short.
        const FileSizeLimit diskFull(16);
        EXPECT_FALSE(manager.setEnabled(true));
    }
    EXPECT_EQ(readFile(entryPath()), hiddenEntry) << "the old entry is whole";
    EXPECT_TRUE(strayFiles().isEmpty()) << strayFiles().join(u' ').toStdString();
    EXPECT_FALSE(manager.isEnabled());
    EXPECT_EQ(preferences.optionalBool(launchKey), false)
        << "the setting says what the desktop does";
    EXPECT_TRUE(log.contains(QStringLiteral("❌ Failed to update launch-at-login status: ")))
        << log.text().toStdString();
    ASSERT_EQ(notifier.notifications.size(), 1);
    EXPECT_TRUE(notifier.notifications.first().message.contains(QStringLiteral("does not start")))
        << notifier.notifications.first().message.toStdString();

    // "autostart" is a file, so no entry can be written below it (whoever runs the test).
    ASSERT_TRUE(QDir(config.filePath(QStringLiteral("autostart"))).removeRecursively());
    QFile blocker(config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(manager.setEnabled(true));
    EXPECT_EQ(preferences.optionalBool(launchKey), false);
    EXPECT_EQ(notifier.notifications.size(), 2);
}

TEST(LaunchAtLoginManagerTest, TheSettingFollowsWhatTheServiceSays)
{
    QTemporaryDir directory;
    Preferences preferences(directory.filePath(QStringLiteral("prefs.conf")));
    FakeLoginItems items;
    LaunchAtLoginManager manager(preferences, items);

    EXPECT_TRUE(manager.setEnabled(true));
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(preferences.optionalBool(launchKey), true);

    // A refusal: logged, and the preference keeps saying what the service does.
    items.refusal = QStringLiteral("policy says no");
    LogCapture log;
    EXPECT_FALSE(manager.setEnabled(false));
    EXPECT_TRUE(
        log.contains(QStringLiteral("❌ Failed to update launch-at-login status: policy says no")));
    EXPECT_EQ(preferences.optionalBool(launchKey), true);
    EXPECT_TRUE(manager.isEnabled());
    EXPECT_EQ(items.requests, (QList<bool>{true, false}));
}

} // namespace
