// The terminals users run, driven on the private desktop with the real quillfen binary, with a
// line typed at an interactive bash prompt and not yet run.
//
// Alt+S: Quillfen does not correct lines in a terminal, so no key may reach it (in Konsole the
// copy key with nothing selected is an interrupt, and in every terminal Shift+Home either scrolls
// or types an escape sequence into the line); the line stays as typed, nothing runs, and a
// notification says why.
//
// Alt+J on a word of earlier output selected with the mouse: the word is copied with the
// terminal's copy chord, the prompt runs, and its result is left on the clipboard (a terminal's
// screen cannot be replaced); nothing runs and nothing is interrupted. A dictation pastes its
// transcript at the end of the typed line with the terminal's paste chord, and the shell runs
// nothing until Return.
//
// Each run prints a line for the compatibility table (scripts/compatibility.sh reads them):
//     QF_MATRIX <terminal> <run> <ms> -
#include "support/NotificationMonitor.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString refusedTitle = QStringLiteral("❌ Correction not possible in this terminal");
const QString notReplacedTitle = QStringLiteral("❌ Not replaced in a terminal");
// Earlier output: the shell's start-up file prints the terminal's word on as many lines as fill
// most of the screen, so a double click on the left of the window lands on it.
constexpr int outputLines = 16;
const QString promptAnswer = QStringLiteral("cosy");
const QString spokenText = QStringLiteral("Hello from the dictation test.");

// Every key pressed on the desktop, whichever window has the focus and whoever holds a grab: the
// raw input events of the X server (xinput test-xi2), the user's presses and synthesized ones
// alike. Keys are told apart by their key codes.
class KeyPressLog final {
public:
    KeyPressLog()
    {
        process_.setProcessEnvironment(DesktopSession::process().environment());
        QObject::connect(&process_, &QProcess::readyReadStandardOutput,
                         [this] { output_ += process_.readAllStandardOutput(); });
        process_.start(QStringLiteral("xinput"),
                       {QStringLiteral("test-xi2"), QStringLiteral("--root")});
    }
    ~KeyPressLog()
    {
        process_.kill();
        process_.waitForFinished(2000);
    }
    KeyPressLog(const KeyPressLog&) = delete;
    KeyPressLog& operator=(const KeyPressLog&) = delete;

    // Presses and releases Shift (a key no terminal acts on) until the log has its release (the
    // first time, xinput may not listen yet): every key pressed before is in the log too.
    // Returns where the log stood then, -1 when no release showed.
    qsizetype mark()
    {
        const qsizetype from = output_.size();
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (!DesktopSession::process().pressKeys(QStringLiteral("shift")))
                return -1;
            if (QTest::qWaitFor(
                    [&] {
                        return events(from, output_.size()).contains(Event{false, markKey()});
                    },
                    500))
                return output_.size();
        }
        return -1;
    }

    // The key codes pressed after one mark and before the next (which ends at `to`).
    QList<int> pressesBetween(qsizetype from, qsizetype to) const
    {
        QList<int> presses;
        for (const Event& event : events(from, to))
            if (event.press)
                presses.append(event.keycode);
        if (!presses.isEmpty() && presses.last() == markKey())
            presses.removeLast();
        return presses;
    }

private:
    struct Event {
        bool press = false;
        int keycode = 0;
        bool operator==(const Event&) const = default;
    };

    QList<Event> events(qsizetype from, qsizetype to) const
    {
        static const QRegularExpression event(QStringLiteral(
            R"re(\((RawKeyPress|RawKeyRelease)\)\s+device: [^\n]*\n\s+detail: (\d+))re"));
        QList<Event> found;
        const QString text = QString::fromLatin1(output_.mid(from, to - from));
        for (auto it = event.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            found.append(
                {match.captured(1) == QStringLiteral("RawKeyPress"), match.captured(2).toInt()});
        }
        return found;
    }

    // The key code of Shift, learnt from the first press in the log (the first mark's).
    int markKey() const
    {
        for (const Event& event : events(0, output_.size()))
            if (event.press)
                return event.keycode;
        return -1;
    }

    QProcess process_;
    QByteArray output_;
};

struct TerminalCase {
    const char* name;
    // The terminal's name in the compatibility table.
    const char* matrixName;
    // The word of earlier output a prompt runs on; one of its own for each terminal, since
    // Quillfen answers the same prompt on the same text from its cache without a request.
    const char* outputWord;
    // A server the terminal's windows belong to, started first and waited for on the bus
    // (gnome-terminal's: the bus would start it without the desktop's DISPLAY); empty if none.
    QString server;
    QString serverBusName;
    QString program;
    // Followed by the command line of the shell.
    QStringList arguments;
    QString windowClass;
};

void PrintTo(const TerminalCase& terminal, std::ostream* out)
{
    *out << terminal.name;
}

class TerminalCorrectionE2ETest : public QuillfenAppTest,
                                  public ::testing::WithParamInterface<TerminalCase> {
protected:
    static void SetUpTestSuite()
    {
        files = new QTemporaryDir;
        ASSERT_TRUE(files->isValid());
        // Dictation on Alt+D, as a user would pick where the window manager keeps Alt+Space.
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-terminal-key"), dictationOnAltD));
        ASSERT_TRUE(startApp());
        ASSERT_TRUE(app->waitForLog("Hotkey registered: Alt+D", 0, 5000))
            << app->log().toStdString();

        ASSERT_TRUE(prepareSpeech(QStringLiteral("Hello from the dictation test")));
    }

    static void TearDownTestSuite()
    {
        QuillfenAppTest::TearDownTestSuite();
        delete files;
        files = nullptr;
    }

    // What the shell has written to its log: "prompt" before each prompt, "interrupted" on
    // SIGINT, and whatever the typed command appends.
    static QByteArray shellLog()
    {
        QFile file(files->filePath(QStringLiteral("shell.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An interactive bash whose start-up file makes it report to shellLog().
    static QStringList shellCommand(const QByteArray& outputWord)
    {
        const QString rc = files->filePath(QStringLiteral("bashrc"));
        QFile file(rc);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("PS1='$ '\n"
                   "log='" +
                   files->filePath(QStringLiteral("shell.log")).toUtf8() +
                   "'\n"
                   "trap 'echo interrupted >> \"$log\"' INT\n"
                   "PROMPT_COMMAND='echo prompt >> \"$log\"'\n"
                   "for i in $(seq " +
                   QByteArray::number(outputLines) + "); do echo " + outputWord + "; done\n");
        return {QStringLiteral("bash"), QStringLiteral("--rcfile"), rc, QStringLiteral("-i")};
    }

    // The terminal's processes, ended when the test ends however it ends, so the next test's
    // terminal opens a window of its own.
    struct Launched {
        QProcess* program = nullptr;
        QProcess* server = nullptr;
        ~Launched()
        {
            session().terminate(program);
            session().terminate(server);
        }
    };

    // Opens the terminal with the interactive bash, active, at its first prompt.
    void openTerminal(Launched& launched)
    {
        const TerminalCase& terminal = GetParam();
        QFile::remove(files->filePath(QStringLiteral("shell.log")));
        const QStringList shell = shellCommand(terminal.outputWord);
        ASSERT_FALSE(shell.isEmpty());

        if (!terminal.server.isEmpty()) {
            launched.server = session().launch(terminal.server);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return QDBusConnection::sessionBus().interface()->isServiceRegistered(
                        terminal.serverBusName);
                },
                15000))
                << terminal.server.toStdString() << " did not come up";
        }
        const QList<quint64> before = session().windowsOfClass(terminal.windowClass);
        launched.program = session().launch(terminal.program, terminal.arguments + shell);
        window = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (quint64 id : session().windowsOfClass(terminal.windowClass))
                    if (!before.contains(id))
                        window = id;
                return window != 0;
            },
            20000))
            << terminal.program.toStdString() << " showed no window";
        ASSERT_TRUE(session().activateWindow(window));
        ASSERT_TRUE(QTest::qWaitFor([] { return shellLog() == "prompt\n"; }, 10000))
            << "the shell did not start: " << shellLog().toStdString();
    }

    void report(const char* run, qint64 ms) const
    {
        std::printf("QF_MATRIX %s %s %lld -\n", GetParam().matrixName, run,
                    static_cast<long long>(ms));
        std::fflush(stdout);
    }

    static QString primarySelection()
    {
        return QString::fromUtf8(
            session()
                .run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                               QStringLiteral("primary")})
                .standardOutput);
    }

    quint64 window = 0;
    static inline QTemporaryDir* files = nullptr;
};

TEST_P(TerminalCorrectionE2ETest, AltSSendsNoKeyAndLeavesTheTypedLineUnrun)
{
    Launched launched;
    ASSERT_NO_FATAL_FAILURE(openTerminal(launched));
    // Run, the line appends its words to the shell's log.
    ASSERT_TRUE(session().typeText(QStringLiteral("echo teh line >> $log")));
    KeyPressLog keys;
    const qsizetype typed = keys.mark();
    ASSERT_GE(typed, 0) << "the raw key events were not seen";

    NotificationMonitor notifications(session().environment());
    const int requestsBefore = server->requestCount();
    const qsizetype logFrom = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000));
    const qsizetype after = keys.mark();
    ASSERT_GE(after, 0);

    // The user's two presses of Alt+S, and no key of Quillfen's.
    EXPECT_EQ(keys.pressesBetween(typed, after).size(), 2)
        << "key codes pressed: " << ::testing::PrintToString(keys.pressesBetween(typed, after));
    EXPECT_TRUE(notifications.waitForTitle(refusedTitle, 5000)) << [&] {
        std::string titles = "the user was not told; notifications:";
        for (const NotificationCall& call : notifications.calls())
            titles += " '" + call.strings.value(2).toStdString() + "'";
        return titles;
    }();
    if (const std::optional<NotificationCall> call = notifications.notifyWithTitle(refusedTitle)) {
        EXPECT_TRUE(call->strings.value(3).contains(QStringLiteral("typed nothing")))
            << call->strings.value(3).toStdString();
    }
    EXPECT_EQ(server->requestCount(), requestsBefore);
    EXPECT_EQ(shellLog(), QByteArray("prompt\n")) << "the shell was interrupted or ran a line";

    // The line is still there, whole, and runs when the user presses Return.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    EXPECT_TRUE(QTest::qWaitFor([] { return shellLog() == "prompt\nteh line\nprompt\n"; }, 5000))
        << shellLog().toStdString();
    if (!HasFailure())
        report("correction-refused", 0);
}

TEST_P(TerminalCorrectionE2ETest, PromptLeavesItsResultOnTheClipboardAndDictationEndsTheTypedLine)
{
    Launched launched;
    ASSERT_NO_FATAL_FAILURE(openTerminal(launched));
    ASSERT_TRUE(session().typeText(QStringLiteral("echo teh line >> $log")));

    // The user double-clicks a word of the earlier output, on the left of the window.
    const auto geometry = session().run(
        QStringLiteral("xdotool"),
        {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    static const QRegularExpression height(QStringLiteral("HEIGHT=(\\d+)"));
    const int windowHeight =
        height.match(QString::fromLatin1(geometry.standardOutput)).captured(1).toInt();
    ASSERT_GT(windowHeight, 0) << geometry.standardOutput.toStdString();
    ASSERT_TRUE(session()
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QStringLiteral("--window"),
                          QString::number(window), QStringLiteral("12"),
                          QString::number(windowHeight * 2 / 5), QStringLiteral("click"),
                          QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")})
                    .ok());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return primarySelection() == QLatin1String(GetParam().outputWord); }, 5000))
        << "selected: " << primarySelection().toStdString();

    // Alt+J, Return on the first prompt.
    NotificationMonitor notifications(session().environment());
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::chatAnswer(promptAnswer));
    const int requests = server->requestCount();
    qsizetype logFrom = app->log().size();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+j")));
    ASSERT_TRUE(app->waitForLog("Command palette shown", logFrom, 5000))
        << app->log().mid(logFrom).toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return session()
                       .run(QStringLiteral("xdotool"),
                            {QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")})
                       .standardOutput.trimmed()
                       .toLongLong() == app->process().processId();
        },
        3000))
        << "the palette did not take the focus";
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    ASSERT_TRUE(server->waitForRequests(requests + 1, 8000)) << app->log().toStdString();
    EXPECT_TRUE(server->requests().at(requests).body.contains(GetParam().outputWord))
        << server->requests().at(requests).body.toStdString();
    const bool onClipboard = QTest::qWaitFor(
        [] { return session().clipboardText() == std::optional<QString>(promptAnswer); }, 8000);
    const qint64 promptMs = clock.elapsed();
    EXPECT_TRUE(onClipboard) << "the clipboard holds: "
                             << session().clipboardText().value_or(QString()).toStdString();
    EXPECT_TRUE(notifications.waitForTitle(notReplacedTitle, 5000));
    ASSERT_TRUE(app->waitForLog("Correction process completed", logFrom, 8000));
    EXPECT_EQ(shellLog(), QByteArray("prompt\n")) << "the shell was interrupted or ran a line";
    if (onClipboard)
        report("prompt-to-clipboard", promptMs);

    // A dictation at the end of the typed line, after a space.
    ASSERT_TRUE(session().typeText(QStringLiteral(" ")));
    ASSERT_TRUE(QuillfenApp::setUserClipboard(session()));
    server->enqueue(ScriptedResponse::transcription(spokenText, 2.0));
    logFrom = app->log().size();
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().keyDown(QStringLiteral("d")));
    ASSERT_TRUE(app->waitForLog("→ recording", logFrom, 3000))
        << app->log().mid(logFrom).toStdString();
    ASSERT_TRUE(session().playIntoMicrophone(speech));
    QTest::qWait(200);
    ASSERT_TRUE(session().keyUp(QStringLiteral("d")));
    clock.restart();
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    // The transcript is pasted once the terminal has fetched it; the user's clipboard comes back.
    EXPECT_TRUE(app->waitForLog("✅ Transcript pasted", logFrom, 10000))
        << app->log().mid(logFrom).toStdString();
    const bool clipboardBack =
        QTest::qWaitFor([] { return QuillfenApp::userClipboardKept(session()); }, 10000);
    EXPECT_TRUE(clipboardBack) << "after the dictation";
    EXPECT_EQ(shellLog(), QByteArray("prompt\n")) << "the dictation ran a line";

    // Return runs the typed line with the transcript at its end (the redirection may stand
    // anywhere in the line).
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Return")));
    const QByteArray ran = "prompt\nteh line " + spokenText.toUtf8() + "\nprompt\n";
    const bool landed = QTest::qWaitFor([&] { return shellLog() == ran; }, 5000);
    EXPECT_TRUE(landed) << shellLog().toStdString() << app->log().mid(logFrom).toStdString();
    if (landed)
        report("dictation", clock.elapsed());
    if (landed && clipboardBack)
        report("clipboard-back-after-dictation", 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalCorrectionE2ETest,
    ::testing::Values(TerminalCase{"Konsole",
                                   "konsole",
                                   "warm",
                                   {},
                                   {},
                                   QStringLiteral("konsole"),
                                   {QStringLiteral("--separate"), QStringLiteral("--nofork"),
                                    QStringLiteral("-e")},
                                   QStringLiteral("konsole")},
                      TerminalCase{"GnomeTerminal",
                                   "gnome-terminal",
                                   "snug",
                                   QStringLiteral("/usr/libexec/gnome-terminal-server"),
                                   QStringLiteral("org.gnome.Terminal"),
                                   QStringLiteral("gnome-terminal"),
                                   {QStringLiteral("--")},
                                   QStringLiteral("Gnome-terminal")}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

} // namespace
