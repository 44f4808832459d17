// Alt+S in the terminals users run, driven on the private desktop with the real quillfen binary:
// a line typed at an interactive bash prompt and not yet run. Quillfen does not correct lines in
// a terminal, so no key may reach it (in Konsole the copy key with nothing selected is an
// interrupt, and in every terminal Shift+Home either scrolls or types an escape sequence into
// the line); the line stays as typed, nothing runs, and a notification says why.
#include "support/NotificationMonitor.h"
#include "support/QuillfenAppTest.h"
#include "support/TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

const QString refusedTitle = QStringLiteral("❌ Correction not possible in this terminal");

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
        ASSERT_TRUE(startServerForUser(QStringLiteral("sk-e2e-terminal-key")));
        ASSERT_TRUE(startApp());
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
    static QStringList shellCommand()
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
                   "PROMPT_COMMAND='echo prompt >> \"$log\"'\n");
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

    static inline QTemporaryDir* files = nullptr;
};

TEST_P(TerminalCorrectionE2ETest, AltSSendsNoKeyAndLeavesTheTypedLineUnrun)
{
    const TerminalCase& terminal = GetParam();
    QFile::remove(files->filePath(QStringLiteral("shell.log")));
    const QStringList shell = shellCommand();
    ASSERT_FALSE(shell.isEmpty());

    Launched launched;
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
    quint64 window = 0;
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
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalCorrectionE2ETest,
    ::testing::Values(TerminalCase{"Konsole",
                                   {},
                                   {},
                                   QStringLiteral("konsole"),
                                   {QStringLiteral("--separate"), QStringLiteral("--nofork"),
                                    QStringLiteral("-e")},
                                   QStringLiteral("konsole")},
                      TerminalCase{"GnomeTerminal",
                                   QStringLiteral("/usr/libexec/gnome-terminal-server"),
                                   QStringLiteral("org.gnome.Terminal"),
                                   QStringLiteral("gnome-terminal"),
                                   {QStringLiteral("--")},
                                   QStringLiteral("Gnome-terminal")}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return info.param.name; });

} // namespace
