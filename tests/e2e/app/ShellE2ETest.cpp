// The application shell of the real quillfen binary on the private desktop: the first launch
// opens the onboarding and the global shortcuts rest until it closes; a second invocation
// reaches the running instance; a key entered in the settings' AI page lands in the desktop's
// Secret Service and the next correction uses it; Light and Dark restyle open windows at once;
// `--check` says what does not work.
#include "support/AccessibleUi.h"
#include "support/DesktopSession.h"
#include "support/FakeOpenAIServer.h"
#include "support/QuillfenApp.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

#include <iostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

// The tests run in order and share one app: each step starts where the previous one ended.
class ShellE2ETest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    static void SetUpTestSuite()
    {
        server = new FakeOpenAIServer;
        ASSERT_TRUE(server->listen());
        // A new user: no key yet, no onboarding done.
        ASSERT_TRUE(QuillfenApp::writePreferences(
            session(), "quillfen_api_base_url=" + server->apiRoot().toUtf8() + "\n"));
        editorWindow = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                        QStringLiteral("mousepad"));
        ASSERT_NE(editorWindow, 0u);
        app = new QuillfenApp(session());
        ASSERT_TRUE(app->start(false)) << app->log().toStdString();
    }

    static void TearDownTestSuite()
    {
        delete app;
        app = nullptr;
        delete server;
        server = nullptr;
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "---- quillfen log ----\n" << app->log().toStdString() << std::endl;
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

    static inline FakeOpenAIServer* server = nullptr;
    static inline QuillfenApp* app = nullptr;
    static inline quint64 editorWindow = 0;
};

TEST_F(ShellE2ETest, FirstLaunchShowsTheOnboardingAndShortcutsRestUntilItCloses)
{
    ASSERT_TRUE(waitForWindow(QStringLiteral("Welcome to Quillfen")));
    EXPECT_TRUE(app->log().contains("Alt + S hotkey unregistered"));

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

TEST_F(ShellE2ETest, CheckSaysWhatDoesNotWorkAndExitsNonZero)
{
    // The window manager of this desktop holds Alt+Space for its window menu.
    const auto check = invoke(QStringLiteral("--check"));
    ASSERT_TRUE(check.finished);
    EXPECT_EQ(check.exitCode, 1);
    const QString report = QString::fromUtf8(check.standardOutput + check.standardError);
    EXPECT_TRUE(report.contains(QStringLiteral("Alt+Space"))) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Accessibility: ✅"))) << report.toStdString();

    const auto quit = invoke(QStringLiteral("--quit"));
    EXPECT_TRUE(quit.ok());
    // It may have ended already while the second process was waited for.
    EXPECT_TRUE(app->process().state() == QProcess::NotRunning ||
                app->process().waitForFinished(10000));
    EXPECT_EQ(app->process().exitStatus(), QProcess::NormalExit);
}

} // namespace
