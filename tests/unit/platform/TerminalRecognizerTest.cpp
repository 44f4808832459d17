#include "platform/TerminalRecognizer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

using Kind = KeyChordTranslator::WindowKind;
using Evidence = TerminalRecognizer::Evidence;

TEST(TerminalRecognizerTest, ClassifiesByRolePseudoTerminalAndProgram)
{
    struct Row {
        const char* name;
        Evidence evidence;
        Kind kind;
    };
    const Row rows[] = {
        {"plain application",
         {QStringLiteral("text"), false, QStringLiteral("mousepad")},
         Kind::application},
        {"nothing known", {std::nullopt, false, QString()}, Kind::application},
        // An unlisted window class of a known family: its keys are known by its program.
        {"VTE by role",
         {QStringLiteral("terminal"), true, QStringLiteral("gnome-terminal-server")},
         Kind::terminal},
        {"role alone",
         {QStringLiteral("Terminal"), false, QStringLiteral("kitty")},
         Kind::terminal},
        {"pseudo-terminal, no accessibility",
         {std::nullopt, true, QStringLiteral("alacritty")},
         Kind::terminal},
        // xterm binds no clipboard keys; an unknown program gets none either (Ctrl+Shift+C is
        // ^C in terminals that do not bind it).
        {"xterm renamed",
         {std::nullopt, true, QStringLiteral("xterm")},
         Kind::terminalWithoutClipboardKeys},
        {"unknown terminal",
         {std::nullopt, true, QStringLiteral("newterm")},
         Kind::terminalWithoutClipboardKeys},
        {"unknown by role",
         {QStringLiteral("terminal"), false, QString()},
         Kind::terminalWithoutClipboardKeys},
        // An editor with a terminal panel holds a pseudo-terminal; its text field has the focus.
        {"editor with terminal panel",
         {QStringLiteral("text"), true, QStringLiteral("kate")},
         Kind::application},
        {"editor's terminal panel focused",
         {QStringLiteral("terminal"), true, QStringLiteral("kate")},
         Kind::terminalWithoutClipboardKeys},
        {"pseudo-terminal, other focus",
         {QStringLiteral("panel"), true, QStringLiteral("foot")},
         Kind::terminal},
    };
    for (const Row& row : rows)
        EXPECT_EQ(TerminalRecognizer::classify(row.evidence), row.kind) << row.name;
}

// Looked at in /proc, as it is on the desktop: a process is a terminal's while it holds a master.
TEST(TerminalRecognizerTest, SeesAPseudoTerminalMasterHeldByAProcess)
{
    const qint64 self = QCoreApplication::applicationPid();
    EXPECT_FALSE(TerminalRecognizer::holdsPseudoTerminalMaster(self));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    EXPECT_TRUE(TerminalRecognizer::holdsPseudoTerminalMaster(self));
    ::close(master);
    EXPECT_FALSE(TerminalRecognizer::holdsPseudoTerminalMaster(self));

    EXPECT_FALSE(TerminalRecognizer::holdsPseudoTerminalMaster(0));
    EXPECT_FALSE(TerminalRecognizer::executableName(self).isEmpty());
    EXPECT_EQ(TerminalRecognizer::executableName(self),
              QCoreApplication::applicationFilePath().section(u'/', -1));
}

} // namespace
