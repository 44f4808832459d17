#include "support/QuillfenAppTest.h"

#include "platform/freedesktop/AtspiAccessibilityBridge.h"

#include <QFile>
#include <QTest>

#include <iostream>

namespace {
AtspiAccessibilityBridge& accessibilityBus()
{
    static AtspiAccessibilityBridge accessibility;
    return accessibility;
}

// The editor's application as the accessibility bus knows it.
std::unique_ptr<AccessibleElement> focusedEditorElement(quint64 window, qint64 pid)
{
    return accessibilityBus().focusedElement(
        RunningApplication{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), pid, window});
}

// The process whose window is active, as the accessibility bus tells it (Wayland gives a client
// no other way to know); 0 when none is.
qint64 activeProcess()
{
    const std::optional<RunningApplication> active = accessibilityBus().activeApplication();
    return active ? active->processIdentifier : 0;
}

// Has KWin activate a window of process `pid`, as a user's click would: a script of its own,
// loaded, run and unloaded through its scripting interface on the session bus.
bool activateThroughKwin(DesktopSession& session, qint64 pid)
{
    const QString path = session.directory() + QStringLiteral("/activate.js");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    script.write("const clients = workspace.clientList();\n"
                 "for (let i = 0; i < clients.length; ++i) {\n"
                 "    if (clients[i].pid === " +
                 QByteArray::number(pid) +
                 ")\n"
                 "        workspace.activeClient = clients[i];\n"
                 "}\n");
    script.close();
    const auto call = [&](const QString& object, const QString& method,
                          const QStringList& arguments) {
        return session.run(QStringLiteral("dbus-send"),
                           QStringList{QStringLiteral("--session"),
                                       QStringLiteral("--print-reply=literal"),
                                       QStringLiteral("--dest=org.kde.KWin"), object, method} +
                               arguments);
    };
    const QString name = QStringLiteral("quillfen-test-activate");
    const auto loaded =
        call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.loadScript"),
             {QStringLiteral("string:") + path, QStringLiteral("string:") + name});
    const QByteArray id = loaded.standardOutput.trimmed().split(' ').last();
    const bool ran =
        loaded.ok() && !id.startsWith('-') &&
        call(u'/' + QString::fromLatin1(id), QStringLiteral("org.kde.kwin.Script.run"), {}).ok();
    call(QStringLiteral("/Scripting"), QStringLiteral("org.kde.kwin.Scripting.unloadScript"),
         {QStringLiteral("string:") + name});
    return ran;
}
} // namespace

::testing::AssertionResult QuillfenAppTest::startServerForUser(const QString& key,
                                                               const QByteArray& moreLines)
{
    server = std::make_unique<FakeOpenAIServer>();
    if (!server->listen())
        return ::testing::AssertionFailure() << "the fake AI server does not listen";
    QByteArray lines = "quillfen_api_base_url=" + server->apiRoot().toUtf8() + "\n";
    if (!key.isEmpty())
        lines += "quillfen_use_custom_api_key=true\n";
    if (!QuillfenApp::writePreferences(session(), lines + moreLines))
        return ::testing::AssertionFailure() << "the preferences were not written";
    if (!key.isEmpty() && !QuillfenApp::storeKey(session(), key))
        return ::testing::AssertionFailure() << "the key did not reach the Secret Service";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::openEditor()
{
    if (session().isWayland()) {
        // No window ids there: the editor is its process, and its text is found through the
        // accessibility bus once its window has the focus (GTK exposes it only then).
        editorWindow = 0;
        QProcess* editor = session().launch(QStringLiteral("mousepad"));
        editorPid = editor->processId();
        if (editor->state() != QProcess::Running || editorPid <= 0)
            return ::testing::AssertionFailure() << "mousepad did not start";
        if (!QTest::qWaitFor([] { return focusedEditorElement(0, editorPid) != nullptr; }, 20000))
            return ::testing::AssertionFailure() << "mousepad shows no focused text";
        return ::testing::AssertionSuccess();
    }
    editorWindow = session().launchAndWaitForWindow(QStringLiteral("mousepad"), {},
                                                    QStringLiteral("mousepad"));
    if (editorWindow == 0)
        return ::testing::AssertionFailure() << "mousepad showed no window";
    editorPid = session()
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("getwindowpid"), QString::number(editorWindow)})
                    .standardOutput.trimmed()
                    .toLongLong();
    if (editorPid <= 0)
        return ::testing::AssertionFailure() << "mousepad's window names no process";
    return ::testing::AssertionSuccess();
}

void QuillfenAppTest::watchNotifications()
{
    monitor = std::make_unique<NotificationMonitor>(session().environment());
}

::testing::AssertionResult QuillfenAppTest::prepareSpeech(const QString& phrase)
{
    const std::optional<QByteArray> spoken = session().speak(phrase);
    if (!spoken)
        return ::testing::AssertionFailure() << "espeak-ng or sox failed";
    speech = *spoken;
    // s16le mono: two bytes a sample.
    if (speech.size() <= DesktopSession::microphoneRate)
        return ::testing::AssertionFailure()
               << "the speech is too short: " << speech.size() << " bytes";
    return ::testing::AssertionSuccess();
}

QString QuillfenAppTest::editorText()
{
    const auto element = focusedEditorElement(editorWindow, editorPid);
    return element ? element->value().value_or(QString()) : QString();
}

std::optional<QString> QuillfenAppTest::editorSelection()
{
    const auto element = focusedEditorElement(editorWindow, editorPid);
    return element ? element->selectedText() : std::nullopt;
}

::testing::AssertionResult QuillfenAppTest::activateEditor()
{
    if (!session().isWayland()) {
        if (!session().activateWindow(editorWindow))
            return ::testing::AssertionFailure() << "the editor did not become active";
        return ::testing::AssertionSuccess();
    }
    if (activeProcess() == editorPid)
        return ::testing::AssertionSuccess();
    if (session().isSway()) {
        // sway focuses a window by its criteria, as a user's command would.
        if (!session()
                 .run(QStringLiteral("swaymsg"), {QStringLiteral("[pid=%1] focus").arg(editorPid)})
                 .ok())
            return ::testing::AssertionFailure() << "sway did not focus the editor";
    } else if (!activateThroughKwin(session(), editorPid)) {
        return ::testing::AssertionFailure() << "KWin did not run the activation script";
    }
    if (!QTest::qWaitFor([] { return activeProcess() == editorPid; }, 5000))
        return ::testing::AssertionFailure()
               << "the editor did not become active; process " << activeProcess() << " is";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::replaceEditorText(const QString& text)
{
    if (const auto active = activateEditor(); !active)
        return active;
    if (!session().pressKeys(QStringLiteral("ctrl+a")) ||
        !session().pressKeys(QStringLiteral("BackSpace")))
        return ::testing::AssertionFailure() << "the editor's text was not deleted";
    if (!text.isEmpty() && !session().typeText(text))
        return ::testing::AssertionFailure() << "the text was not typed";
    if (!QTest::qWaitFor([&] { return editorText() == text; }, 5000))
        return ::testing::AssertionFailure() << "the editor has: " << editorText().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::startApp(bool tourDone)
{
    app = std::make_unique<QuillfenApp>(session());
    if (!app->start(tourDone))
        return ::testing::AssertionFailure() << "the app did not start:\n"
                                             << app->log().toStdString();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult QuillfenAppTest::requestCorrection(const QString& answer, int delayMs,
                                                              RunStart* start)
{
    ScriptedResponse response = ScriptedResponse::chatAnswer(answer);
    response.delayMs = delayMs;
    server->enqueue(response);
    const RunStart before{app->log().size(), server->requestCount()};
    if (start)
        *start = before;
    if (!session().pressKeys(QStringLiteral("alt+s")))
        return ::testing::AssertionFailure() << "Alt+S was not pressed";
    if (!server->waitForRequests(before.requests + 1, 8000))
        return ::testing::AssertionFailure() << "no request reached the server:\n"
                                             << app->log().mid(before.logFrom).toStdString();
    return ::testing::AssertionSuccess();
}

void QuillfenAppTest::TearDownTestSuite()
{
    app.reset();
    monitor.reset();
    server.reset();
    editorWindow = 0;
    editorPid = 0;
    speech.clear();
}

void QuillfenAppTest::TearDown()
{
    if (!HasFailure() || !app)
        return;
    // What went wrong first: a long log is often cut short where it is shown.
    std::cerr << "---- quillfen log, its failures and warnings ----\n";
    for (const QByteArray& line : app->log().split('\n'))
        if (line.contains("\u274c") || line.contains("\u26a0") || line.contains("\U0001f6ab"))
            std::cerr << line.toStdString() << '\n';
    std::cerr << "---- quillfen log ----\n" << app->log().toStdString() << std::endl;
}
