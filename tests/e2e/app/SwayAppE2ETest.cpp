// The real quillfen binary as a native Wayland client on the private desktop's headless sway, run
// as the desktop's user like everything in that session. sway gives applications no global
// shortcuts: the user binds Alt+S in sway's config to `quillfen --correct`, which hands the action
// to the running instance; keys go through the app's virtual keyboard, the clipboard through
// data-control. The user's keyboard is the input tool's own virtual keyboard.
//
// The correction prints one line for the compatibility table, as the application matrix does:
//     QF_MATRIX mousepad-sway correction <ms> <path>
// where ms is the time from Alt+S's release to the corrected text in the editor.
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startSwayForProcess);

class SwayAppE2ETest : public QuillfenAppTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-sway-key")));
        // The binding a user writes into sway's config, as the README tells them.
        QFile bindings(session().swayBindingsFile());
        ASSERT_TRUE(bindings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bindings.write("bindsym --no-repeat Alt+s exec " QUILLFEN_APP_BINARY " --correct\n");
        bindings.close();
        ASSERT_TRUE(session().reloadSway());

        watchNotifications();
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->log().contains("Platform: Wayland session: Wayland"))
            << app->log().toStdString();
        ASSERT_TRUE(app->log().contains("Keys go through a virtual keyboard"))
            << app->log().toStdString();
    }

    void SetUp() override
    {
        server->clearQueue();
        monitor->clear();
        ASSERT_TRUE(activateEditor());
    }
};

TEST_F(SwayAppE2ETest, CheckNamesTheVirtualKeyboardAndTheCompositorsBindings)
{
    const auto check =
        session().run(QStringLiteral(QUILLFEN_APP_BINARY), {QStringLiteral("--check")}, {}, 15000);
    ASSERT_TRUE(check.finished) << check.standardError.toStdString();
    const QString report = QString::fromUtf8(check.standardOutput + check.standardError);
    for (const QString& line :
         {QStringLiteral("Platform: Wayland"), QStringLiteral("Keys: ✅ a virtual keyboard"),
          QStringLiteral("Clipboard: ✅"), QStringLiteral("Shortcuts through the compositor: ✅"),
          QStringLiteral("Accessibility: ✅")})
        EXPECT_TRUE(report.contains(line)) << line.toStdString() << " not in:\n"
                                           << report.toStdString();
}

TEST_F(SwayAppE2ETest, AltSThroughSwaysBindingCorrectsTheLineAndGivesTheClipboardBack)
{
    const QString typed = QStringLiteral("Teh cat sat on teh mat");
    const QString corrected = QStringLiteral("The cat sat on the mat");
    ASSERT_TRUE(replaceEditorText(typed));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(corrected));
    const int requests = server->requestCount();
    const qsizetype logFrom = app->log().size();

    // The input tool returns once sway has the release; sway runs the binding's command.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    QElapsedTimer sinceRelease;
    sinceRelease.start();
    const bool done = QTest::qWaitFor([&] { return editorText() == corrected; }, 10000);
    const qint64 ms = sinceRelease.elapsed();
    EXPECT_TRUE(done) << "the editor has: " << editorText().toStdString();
    ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000))
        << app->log().mid(logFrom).toStdString();
    EXPECT_GE(app->log().indexOf("Action requested: correct", logFrom), 0);
    ASSERT_EQ(server->requestCount(), requests + 1) << app->log().mid(logFrom).toStdString();
    const QJsonArray messages =
        server->requests().at(requests).json().value(QStringLiteral("messages")).toArray();
    EXPECT_EQ(messages.at(1).toObject().value(QStringLiteral("content")).toString(), typed);
    const QByteArray log = app->log().mid(logFrom);
    const char* path = log.contains("Line read through accessibility (no copy)") ? "accessibility"
                       : log.contains("Selecting text with Shift+Home")          ? "clipboard"
                                                                                 : "unknown";
    if (done) {
        std::printf("QF_MATRIX mousepad-sway correction %lld %s\n", static_cast<long long>(ms),
                    path);
        std::fflush(stdout);
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 5000))
        << "the clipboard holds: "
        << session().clipboardText().value_or(QStringLiteral("(nothing)")).toStdString();
    EXPECT_TRUE(monitor->waitForTitle(QStringLiteral("✅ Text corrected!"), 3000));

    // Nothing of the run is left down: the user's next letters type as letters.
    ASSERT_TRUE(session().typeText(QStringLiteral(" ok")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorText() == corrected + " ok"; }, 5000))
        << editorText().toStdString();
}

} // namespace
