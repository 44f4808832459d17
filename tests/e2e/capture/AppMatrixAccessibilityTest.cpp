// The focused text of real applications of other toolkits, read through the accessibility bus
// while the user types: the text, the line before the insertion point and the selection.
// Each application trips a different part of the search for the focused element:
// - gnome-text-editor (GTK 4) says "visible" on its widgets and never "showing";
// - KWrite (Qt 5) says "focused" on the fillers around its text view as well as on the view;
// - LibreOffice Writer keeps its paragraphs below a document that manages its descendants.
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <ostream>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

DesktopSession& session()
{
    return DesktopSession::process();
}

using EventLoopWait::eventually;

// Words no editor completes or corrects while they are typed (no word repeats, every line starts
// with a capital).
const QString firstLine = QStringLiteral("Alpha beta");
const QString secondLine = QStringLiteral("Gamma delta");

// A user who has started LibreOffice before has turned the tip of the day off; without that it
// opens a dialog over the document at every start.
void writeLibreOfficeProfile()
{
    const QString directory =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/libreoffice/4/user");
    ASSERT_TRUE(QDir().mkpath(directory));
    QFile file(directory + QStringLiteral("/registrymodifications.xcu"));
    if (file.exists())
        return;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)");
}

struct Editor {
    const char* name;
    QString program;
    QStringList arguments;
    // A new file the editor is started on, in a directory of the test's own (empty: none). KWrite
    // started on nothing shows a welcome page instead of a document.
    QString file;
    QString windowClass;
    QString role; // of the element that holds the typed text
    // Each paragraph is an element of its own: the focused one holds only the second line.
    bool elementPerParagraph = false;
    std::function<void()> prepare; // the user's settings, before the first start
};

std::ostream& operator<<(std::ostream& out, const Editor& editor)
{
    return out << editor.name;
}

class AppMatrixAccessibilityTest : public ::testing::TestWithParam<Editor> {
protected:
    void TearDown() override
    {
        // Launchers such as lowriter hand the window to a process of their own.
        if (application.processIdentifier > 0 && launched &&
            application.processIdentifier != launched->processId())
            ::kill(static_cast<pid_t>(application.processIdentifier), SIGTERM);
        if (launched)
            session().terminate(launched);
    }

    // Starts the editor and waits until its window is active; the editor as the workspace would
    // report it.
    void start()
    {
        const Editor& editor = GetParam();
        if (editor.prepare) {
            ASSERT_NO_FATAL_FAILURE(editor.prepare());
        }
        const QList<quint64> earlier = session().windowsOfClass(editor.windowClass);
        QStringList arguments = editor.arguments;
        if (!editor.file.isEmpty())
            arguments << files.filePath(editor.file);
        launched = session().launch(editor.program, arguments);
        quint64 window = 0;
        // A first start builds the editor's profile: LibreOffice takes several seconds.
        ASSERT_TRUE(eventually(
            [&] {
                for (const quint64 candidate : session().windowsOfClass(editor.windowClass)) {
                    if (!earlier.contains(candidate))
                        window = candidate;
                }
                return window != 0;
            },
            60000, 100))
            << editor.name << " did not show a window";
        ASSERT_TRUE(session().activateWindow(window));
        const auto pid = session().run(QStringLiteral("xdotool"),
                                       {QStringLiteral("getwindowpid"), QString::number(window)});
        application = RunningApplication{editor.windowClass, editor.windowClass,
                                         pid.standardOutput.trimmed().toLongLong(), window};
        ASSERT_GT(application.processIdentifier, 0);
        // The window shows before the editor takes keys (LibreOffice loads its toolbars after
        // it, and what is typed meanwhile is lost): the user waits for the insertion point in
        // the empty text.
        std::unique_ptr<AccessibleElement> element;
        ASSERT_TRUE(eventually(
            [&] {
                element = focused();
                return element && element->role() == editor.role && element->value() == QString();
            },
            30000, 100))
            << editor.name << " shows no empty text with the focus";
    }

    std::unique_ptr<AccessibleElement> focused() { return bridge.focusedElement(application); }

    AtspiAccessibilityBridge bridge;
    RunningApplication application;
    QProcess* launched = nullptr;
    QTemporaryDir files;
};

TEST_P(AppMatrixAccessibilityTest, TypedTextLineBeforeTheCaretAndSelection)
{
    const Editor& editor = GetParam();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(session().typeText(firstLine + u'\n' + secondLine));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Left")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Left")));

    const QString text = editor.elementPerParagraph ? secondLine : firstLine + u'\n' + secondLine;
    const qsizetype lineStart = text.size() - secondLine.size();
    const QString beforeCaret = secondLine.chopped(2);
    std::unique_ptr<AccessibleElement> element;
    // Typing reaches the application's text a moment after the keys.
    EXPECT_TRUE(eventually([&] {
        element = focused();
        return element && element->lineBeforeCaret() == beforeCaret;
    })) << (element ? element->role().value_or(QStringLiteral("(none)")).toStdString()
                    : "no element");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), editor.role);
    EXPECT_EQ(element->value(), text);
    EXPECT_EQ(element->selectedText(), QString());
    EXPECT_EQ(element->selectedTextRange(), (TextRange{text.size() - 2, 0}));

    // The user selects to the start of the line.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Home")));
    EXPECT_TRUE(eventually([&] {
        element = focused();
        return element && element->selectedText() == beforeCaret;
    })) << (element ? element->selectedText().value_or(QStringLiteral("(none)")).toStdString()
                    : "no element");
    ASSERT_TRUE(element);
    EXPECT_EQ(element->selectedTextRange(), (TextRange{lineStart, beforeCaret.size()}));
    EXPECT_EQ(element->value(), text);
}

const Editor editors[] = {
    {"Gtk4TextEditor",
     QStringLiteral("gnome-text-editor"),
     {QStringLiteral("--standalone")},
     {},
     QStringLiteral("gnome-text-editor"),
     QStringLiteral("text"),
     false,
     nullptr},
    {"Qt5KWrite",
     QStringLiteral("kwrite"),
     {},
     QStringLiteral("notes.txt"),
     QStringLiteral("kwrite"),
     QStringLiteral("text"),
     false,
     nullptr},
    {"LibreOfficeWriter",
     QStringLiteral("lowriter"),
     {},
     {},
     QStringLiteral("libreoffice-writer"),
     QStringLiteral("paragraph"),
     true,
     writeLibreOfficeProfile},
};

INSTANTIATE_TEST_SUITE_P(Editors, AppMatrixAccessibilityTest, ::testing::ValuesIn(editors),
                         [](const ::testing::TestParamInfo<Editor>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
