// The application shell of the real quillfen binary on the private desktop: the first launch
// opens the onboarding and the global shortcuts rest until it closes; a second invocation
// reaches the running instance; a key entered in the settings' AI page lands in the desktop's
// Secret Service and the next correction uses it; Light and Dark restyle open windows at once;
// the settings' switches and choices follow a screen reader's actions; `--check` says what does
// not work. A new user's first correction, without a key, offers the settings' AI page.
#include "support/AccessibleUi.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// The tests run in order and share one app: each step starts where the previous one ended.
class ShellE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        // A new user: no key yet, no onboarding done.
        ASSERT_TRUE(startServerForUser({}));
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp(false));
    }

    // The mapped windows whose title is exactly `title`.
    static QList<quint64> windowsNamed(const QString& title)
    {
        const auto result = session().run(
            QStringLiteral("xdotool"),
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')});
        QList<quint64> ids;
        for (const QByteArray& line : result.standardOutput.split('\n'))
            if (!line.trimmed().isEmpty())
                ids << line.trimmed().toULongLong();
        return ids;
    }

    static bool waitForWindow(const QString& title)
    {
        return QTest::qWaitFor([&] { return !windowsNamed(title).isEmpty(); }, 8000);
    }

    // A second `quillfen` process with the desktop's environment.
    static DesktopSession::RunResult invoke(const QString& option)
    {
        return session().run(QString::fromLatin1(QUILLFEN_APP_BINARY), {option}, {}, 20000);
    }

    // The colour of one pixel of a window, as the X server has it.
    static QColor pixel(quint64 window, QPoint at)
    {
        const auto result = session().run(
            QStringLiteral("import"),
            {QStringLiteral("-window"), QString::number(window), QStringLiteral("-crop"),
             QStringLiteral("1x1+%1+%2").arg(at.x()).arg(at.y()), QStringLiteral("txt:-")});
        static const QRegularExpression hex(QStringLiteral("#([0-9A-Fa-f]{6})"));
        const auto match = hex.match(QString::fromUtf8(result.standardOutput));
        return match.hasMatch() ? QColor(QLatin1Char('#') + match.captured(1)) : QColor();
    }

    static QString configHome()
    {
        return session().environment().value(QStringLiteral("XDG_CONFIG_HOME"));
    }

    // A value of the preferences file as it is on disk now.
    static QVariant storedPreference(const QString& key)
    {
        QSettings stored(configHome() + QStringLiteral("/quillfen/quillfen.conf"),
                         QSettings::IniFormat);
        return stored.value(key);
    }

    // Whether the desktop starts Quillfen at login: its autostart entry is there and not
    // switched off.
    static bool startsAtLogin()
    {
        QFile entry(configHome() + QStringLiteral("/autostart/quillfen.desktop"));
        if (!entry.open(QIODevice::ReadOnly))
            return false;
        const QByteArray text = entry.readAll();
        return !text.contains("\nHidden=true") && !text.contains("X-GNOME-Autostart-enabled=false");
    }
};

TEST_F(ShellE2ETest, FirstLaunchShowsTheOnboardingAndShortcutsRestUntilItCloses)
{
    ASSERT_TRUE(waitForWindow(QStringLiteral("Welcome to Quillfen")));
    EXPECT_TRUE(app->log().contains("Alt + S hotkey unregistered"));
    // The tour takes the focus once it is shown (late in the sanitizer build): only then does
    // the user move to another window.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return windowsNamed(QStringLiteral("Welcome to Quillfen"))
                .contains(session().activeWindow());
        },
        8000));

    // Alt+S in another application does nothing while the tour is open.
    ASSERT_TRUE(session().activateWindow(editorWindow));
    qsizetype from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    QTest::qWait(800);
    EXPECT_FALSE(app->log().mid(from).contains("Alt + S pressed"));
    // Mousepad got the key itself and opened its Search menu: close it.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Escape")));

    // Closing the window registers the shortcuts again.
    const quint64 tour = windowsNamed(QStringLiteral("Welcome to Quillfen")).value(0);
    ASSERT_TRUE(session().activateWindow(tour));
    from = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+F4")));
    ASSERT_TRUE(app->waitForLog("Hotkey registered: Alt+S", from, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return windowsNamed(QStringLiteral("Welcome to Quillfen")).isEmpty(); }, 5000));
}

TEST_F(ShellE2ETest, FirstCorrectionWithoutAKeyOffersTheAIPageOfTheSettings)
{
    // Whatever the desktop still shows from the start-up goes, so the failure is the one shown.
    session().run(QStringLiteral("dunstctl"), {QStringLiteral("close-all")});
    NotificationMonitor monitor(session().environment());
    ASSERT_TRUE(session().activateWindow(editorWindow));
    ASSERT_TRUE(session().typeText(QStringLiteral("teh dog")));
    const int requests = server->requestCount();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));

    const QString failedTitle = QStringLiteral("❌ Correction failed");
    ASSERT_TRUE(monitor.waitForTitle(failedTitle, 8000));
    const NotificationCall failed = *monitor.notifyWithTitle(failedTitle);
    ASSERT_GE(failed.strings.size(), 4);
    EXPECT_EQ(failed.strings.at(3), QStringLiteral("No API key: add yours in Settings, AI"));
    EXPECT_TRUE(failed.strings.mid(4).contains(QStringLiteral("Open Settings")))
        << failed.strings.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(server->requestCount(), requests);

    // The user chooses the notification (the "Correcting" one has gone by then).
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return session()
                       .run(QStringLiteral("dunstctl"),
                            {QStringLiteral("count"), QStringLiteral("displayed")})
                       .standardOutput.trimmed() == "1";
        },
        8000));
    const qsizetype from = app->log().size();
    ASSERT_TRUE(session().run(QStringLiteral("dunstctl"), {QStringLiteral("action"), "0"}).ok());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Settings"))) << app->log().mid(from).toStdString();
    // On the AI page: its fields are the ones showing.
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            return AccessibleUi::find(QStringLiteral("quillfen"), QStringLiteral("Server address"))
                .has_value();
        },
        5000));
    EXPECT_FALSE(
        AccessibleUi::find(QStringLiteral("quillfen"), QStringLiteral("Launch app at login"))
            .has_value());
}

TEST_F(ShellE2ETest, SecondInvocationOpensTheSettingsOfTheRunningInstance)
{
    const qsizetype from = app->log().size();
    const auto second = invoke(QStringLiteral("--settings"));
    EXPECT_TRUE(second.ok()) << second.standardError.toStdString();
    ASSERT_TRUE(waitForWindow(QStringLiteral("Settings")));
    EXPECT_TRUE(app->waitForLog("Action requested: settings", from, 5000));
    // Still the one instance: the second process did not start another.
    EXPECT_EQ(app->log().mid(from).count("Quillfen started"), 0);
    EXPECT_EQ(app->process().state(), QProcess::Running);
}

TEST_F(ShellE2ETest, KeyEnteredInTheAIPageGoesToTheSecretServiceAndIsUsed)
{
    ASSERT_TRUE(invoke(QStringLiteral("--settings")).ok());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Settings")));
    const QString app = QStringLiteral("quillfen");
    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("AI")));
    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("Use my own API key")));
    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("API key")));
    const QString key = QStringLiteral("sk-e2e-settings-4f9c2d");
    ASSERT_TRUE(session().typeText(key));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Tab")));

    // In the desktop's Secret Service, where the README's secret-tool finds it.
    const auto lookup = [] {
        return session()
            .run(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("server"),
                  QStringLiteral("com.quillfen.openai"), QStringLiteral("user"),
                  QStringLiteral("user_api_key")})
            .standardOutput.trimmed();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookup() == key.toUtf8(); }, 8000)) << lookup().data();
    // Never in the preferences file.
    QFile preferences(session().environment().value(QStringLiteral("XDG_CONFIG_HOME")) +
                      QStringLiteral("/quillfen/quillfen.conf"));
    ASSERT_TRUE(preferences.open(QIODevice::ReadOnly));
    EXPECT_FALSE(preferences.readAll().contains(key.toUtf8()));

    // The next correction sends it.
    ASSERT_TRUE(session().activateWindow(editorWindow));
    ASSERT_TRUE(session().typeText(QStringLiteral("teh cat")));
    server->enqueue(ScriptedResponse::chatAnswer(QStringLiteral("the cat")));
    const int requests = server->requestCount();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000));
    EXPECT_EQ(server->requests().last().header("Authorization"), "Bearer " + key.toUtf8());
}

TEST_F(ShellE2ETest, LightAndDarkRestyleOpenWindowsAtOnce)
{
    ASSERT_TRUE(invoke(QStringLiteral("--settings")).ok());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Settings")));
    const quint64 settings = windowsNamed(QStringLiteral("Settings")).value(0);
    const QString app = QStringLiteral("quillfen");
    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("General")));

    const QString shots = QString::fromLatin1(QUILLFEN_BINARY_DIR) + QStringLiteral("/e2e-shots");
    QDir().mkpath(shots);
    // A point of the window's own background, right of the tab row.
    const QPoint background(6, 80);
    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("Light")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pixel(settings, background).lightness() > 180; }, 5000))
        << pixel(settings, background).name().toStdString();
    session().screenshot(shots + QStringLiteral("/settings-light.png"));

    ASSERT_TRUE(AccessibleUi::click(session(), app, QStringLiteral("Dark")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pixel(settings, background).lightness() < 80; }, 5000))
        << pixel(settings, background).name().toStdString();
    session().screenshot(shots + QStringLiteral("/settings-dark.png"));
}

TEST_F(ShellE2ETest, SwitchesAndChoicesOfTheSettingsFollowAScreenReadersActions)
{
    ASSERT_TRUE(invoke(QStringLiteral("--settings")).ok());
    ASSERT_TRUE(waitForWindow(QStringLiteral("Settings")));
    const QString app = QStringLiteral("quillfen");
    const auto actions = [&](const QString& name) {
        return AccessibleUi::actionNames(app, name).join(QLatin1Char('|')).toStdString();
    };

    // Tabs: toggled as Orca toggles them, the page follows.
    ASSERT_TRUE(AccessibleUi::doAction(app, QStringLiteral("AI"), QStringLiteral("Toggle")))
        << actions(QStringLiteral("AI"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return AccessibleUi::find(app, QStringLiteral("Server address")).has_value(); },
        5000));
    ASSERT_TRUE(AccessibleUi::doAction(app, QStringLiteral("General"), QStringLiteral("Toggle")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return AccessibleUi::find(app, QStringLiteral("Launch app at login")).has_value(); },
        5000));

    // Launch at login: the box, the preference and the desktop's autostart entry agree, both
    // ways.
    const QString launchKey = QStringLiteral("quillfen_launch_at_login");
    ASSERT_FALSE(startsAtLogin());
    ASSERT_TRUE(AccessibleUi::doAction(app, QStringLiteral("Launch app at login"),
                                       QStringLiteral("Toggle")))
        << actions(QStringLiteral("Launch app at login"));
    EXPECT_TRUE(QTest::qWaitFor([] { return startsAtLogin(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedPreference(launchKey).toBool(); }, 5000));
    EXPECT_EQ(AccessibleUi::isChecked(app, QStringLiteral("Launch app at login")), true);
    ASSERT_TRUE(AccessibleUi::doAction(app, QStringLiteral("Launch app at login"),
                                       QStringLiteral("Toggle")));
    EXPECT_TRUE(QTest::qWaitFor([] { return !startsAtLogin(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !storedPreference(launchKey).toBool(); }, 5000));
    EXPECT_EQ(AccessibleUi::isChecked(app, QStringLiteral("Launch app at login")), false);

    // Appearance: the previous test left Dark; Light chosen by its Toggle action is stored.
    const QString appearanceKey = QStringLiteral("quillfen_appearance_override");
    ASSERT_TRUE(AccessibleUi::doAction(app, QStringLiteral("Light"), QStringLiteral("Toggle")))
        << actions(QStringLiteral("Light"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return storedPreference(appearanceKey).toString() == QStringLiteral("Light"); },
        5000))
        << storedPreference(appearanceKey).toString().toStdString();

    // Language: Qt gives a picker no action or interface that steps it, so a screen reader
    // opens its list with ShowMenu and the user chooses with the keyboard. On this bus a
    // picker is named by the entry it shows.
    const QString languageKey = QStringLiteral("quillfen_default_language");
    const QString before = storedPreference(languageKey).toString();
    const QString shown = before.isEmpty() ? QStringLiteral("English") : before;
    ASSERT_TRUE(AccessibleUi::doAction(app, shown, QStringLiteral("ShowMenu"))) << actions(shown);
    // The list is open once its entries show.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return AccessibleUi::find(app, QStringLiteral("Spanish")).has_value(); }, 5000));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Down")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QString now = storedPreference(languageKey).toString();
            return !now.isEmpty() && now != before;
        },
        5000))
        << before.toStdString();
}

TEST_F(ShellE2ETest, CheckPassesOnAStockDesktopWithTheDefaultShortcuts)
{
    // The window manager keeps its stock bindings (Alt+Space is its window menu): the default
    // shortcuts are ones it leaves free, so every check passes.
    const auto check = invoke(QStringLiteral("--check"));
    ASSERT_TRUE(check.finished);
    const QString report = QString::fromUtf8(check.standardOutput + check.standardError);
    EXPECT_EQ(check.exitCode, 0) << report.toStdString();
    for (const char* line : {"Platform: X11", "Keys: ✅ XTEST", "Clipboard: ✅", "Shortcuts: ✅"})
        EXPECT_TRUE(report.contains(QString::fromUtf8(line))) << line << "\n"
                                                              << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Ctrl+Alt+Space"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Accessibility: ✅"))) << report.toStdString();

    const auto quit = invoke(QStringLiteral("--quit"));
    EXPECT_TRUE(quit.ok());
    EXPECT_TRUE(app->waitForExit(10000));
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
}

} // namespace
