// Reading the selection of a real GTK editor on the private desktop: through the accessibility
// bus, and through a synthesized copy with the user's clipboard put back.
#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/fake/FakeAccessibilityBridge.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Workspace.h"
#include "support/CaptureWait.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

DesktopSession& session()
{
    return DesktopSession::process();
}

using EventLoopWait::eventually;
using EventLoopWait::spin;

const QString firstLine = QStringLiteral("first line");
const QString secondLine = QStringLiteral("second 😀 line"); // 13 characters, 14 UTF-16 units

// The user's clipboard, owned by another process: text and an image.
QList<std::pair<QString, QByteArray>> userClipboard()
{
    static const QByteArray png = [] {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return buffer.data();
    }();
    return {{QStringLiteral("text/plain"), QByteArray("the user's clipboard")},
            {QStringLiteral("image/png"), png}};
}

void expectUserClipboardBack()
{
    EXPECT_EQ(session().clipboardText(), QStringLiteral("the user's clipboard"));
    EXPECT_EQ(session().clipboardData(QStringLiteral("image/png")), userClipboard()[1].second);
}

// One mousepad window for the whole executable, active before each test.
class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(editorWindow(), 0u) << "mousepad did not show a window";
        ASSERT_TRUE(session().activateWindow(editorWindow()));
    }

    static quint64 editorWindow()
    {
        static QTemporaryDir files;
        static const quint64 window = session().launchAndWaitForWindow(
            QStringLiteral("mousepad"),
            {QStringLiteral("--disable-server"), files.filePath(QStringLiteral("notes.txt"))},
            QStringLiteral("Mousepad"));
        return window;
    }

    // The editor as the workspace would report it: its window and its client's pid.
    static RunningApplication editorApplication()
    {
        const auto pid =
            session().run(QStringLiteral("xdotool"),
                          {QStringLiteral("getwindowpid"), QString::number(editorWindow())});
        return RunningApplication{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"),
                                  pid.standardOutput.trimmed().toLongLong(), editorWindow()};
    }

    // Replaces the editor's text (pasted from another process: xdotool cannot reliably type
    // characters outside the keymap) and leaves the caret at the end.
    static void setEditorText(const QString& text)
    {
        ASSERT_TRUE(session().setClipboardFromOtherProcess(
            {{QStringLiteral("text/plain"), text.toUtf8()}}));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+v")));
        AtspiAccessibilityBridge bridge;
        ASSERT_TRUE(eventually([&] {
            const auto element = bridge.focusedElement(editorApplication());
            return element && element->value() == text;
        })) << "the editor does not show the text";
    }

    // Two lines with the second selected, the selection visible on the accessibility bus.
    static void selectSecondLine()
    {
        setEditorText(firstLine + u'\n' + secondLine);
        ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Home")));
        AtspiAccessibilityBridge bridge;
        ASSERT_TRUE(eventually([&] {
            const auto element = bridge.focusedElement(editorApplication());
            return element && element->selectedText() == secondLine;
        })) << "the editor did not select the line";
    }
};

TEST_F(EditorTest, AccessibilityBusGivesTheFocusedTextAndItsSelection)
{
    AtspiAccessibilityBridge bridge;
    EXPECT_TRUE(bridge.isProcessTrusted());
    EXPECT_FALSE(bridge.requestManualAccessibility(editorApplication()));

    selectSecondLine();
    const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(editorApplication());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QStringLiteral("text"));
    EXPECT_EQ(element->selectedText(), secondLine);
    const std::optional<QString> value = element->value();
    EXPECT_EQ(value, firstLine + u'\n' + secondLine);
    // The bus counts characters; the range counts UTF-16 units, so it cuts the same text.
    const std::optional<TextRange> range = element->selectedTextRange();
    ASSERT_TRUE(range && value);
    EXPECT_EQ(*range, (TextRange{11, 14}));
    EXPECT_EQ(value->mid(range->location, range->length), secondLine);

    // Without a selection: an empty selected text and an empty range at the insertion point.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("End")));
    std::unique_ptr<AccessibleElement> after;
    ASSERT_TRUE(eventually([&] {
        after = bridge.focusedElement(editorApplication());
        return after && after->selectedText() == QString();
    }));
    EXPECT_EQ(after->selectedTextRange(), (TextRange{25, 0}));
}

// The line before the caret, read from GTK's text: what Shift+Home would select, wherever the
// caret is on the line, also at the very end of the text and at the start of a line.
TEST_F(EditorTest, LineBeforeTheCaretIsReadWithoutSelecting)
{
    setEditorText(firstLine + u'\n' + secondLine);
    AtspiAccessibilityBridge bridge;
    const auto lineBeforeCaret = [&]() -> std::optional<QString> {
        const std::unique_ptr<AccessibleElement> element =
            bridge.focusedElement(editorApplication());
        return element ? element->lineBeforeCaret() : std::nullopt;
    };
    const struct {
        const char* keys; // pressed before the read
        QString expected;
    } rows[] = {
        {nullptr, secondLine}, // the caret at the end of the text
        {"Left Left Left Left", QStringLiteral("second 😀 ")},
        {"Left Left", QStringLiteral("second ")}, // the emoji is one character
        {"Home", QString()},
        {"Up End", firstLine},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys ? row.keys : "none");
        if (row.keys) {
            for (const QString& key : QString::fromLatin1(row.keys).split(u' '))
                ASSERT_TRUE(session().pressKeys(key));
        }
        EXPECT_TRUE(eventually([&] { return lineBeforeCaret() == row.expected; }))
            << lineBeforeCaret().value_or(QStringLiteral("(none)")).toStdString();
    }
    const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(editorApplication());
    ASSERT_TRUE(element);
    EXPECT_EQ(element->selectedText(), QString()) << "reading selected nothing";
}

TEST_F(EditorTest, ProcessWithoutAccessibleWindowsHasNoFocusedElement)
{
    AtspiAccessibilityBridge bridge;
    RunningApplication unknown = editorApplication();
    unknown.processIdentifier = 999999;
    EXPECT_EQ(bridge.focusedElement(unknown), nullptr);
    unknown.processIdentifier = 0;
    EXPECT_EQ(bridge.focusedElement(unknown), nullptr);
}

// A Qt window of line edits: a second toolkit, and a tree larger than the search may visit.
class QtFormTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (form)
            session().terminate(form);
    }

    // Starts the form and waits until its window is active; the application as the workspace
    // would report it.
    RunningApplication showForm(int fields, int focus, const QString& text,
                                const QStringList& options = {})
    {
        form = session().launch(QStringLiteral(QUILLFEN_ACCESSIBLE_FORM),
                                QStringList{QStringLiteral("--fields"), QString::number(fields),
                                            QStringLiteral("--focus"), QString::number(focus),
                                            QStringLiteral("--text"), text} +
                                    options);
        const qint64 pid = form->processId();
        quint64 window = 0;
        eventually([&] {
            for (const quint64 candidate :
                 session().windowsOfClass(QStringLiteral("quillfen-accessible-form"))) {
                const auto owner =
                    session().run(QStringLiteral("xdotool"),
                                  {QStringLiteral("getwindowpid"), QString::number(candidate)});
                if (owner.standardOutput.trimmed().toLongLong() == pid)
                    window = candidate;
            }
            return window != 0;
        });
        EXPECT_NE(window, 0u) << "the form did not show a window";
        EXPECT_TRUE(window && session().activateWindow(window));
        return RunningApplication{QStringLiteral("quillfen-accessible-form"), QString(), pid,
                                  window};
    }

    QProcess* form = nullptr;
};

TEST_F(QtFormTest, FocusedFieldOfAQtApplication)
{
    const RunningApplication app = showForm(5, 3, QStringLiteral("ab😀c"));
    AtspiAccessibilityBridge bridge;
    std::unique_ptr<AccessibleElement> element;
    ASSERT_TRUE(eventually([&] {
        element = bridge.focusedElement(app);
        return element && element->selectedText() == QStringLiteral("c");
    })) << (element ? element->selectedText().value_or("(none)").toStdString() : "no element");
    EXPECT_EQ(element->value(), QStringLiteral("ab😀c"));
    EXPECT_EQ(element->selectedTextRange(), (TextRange{4, 1}));

    // The focus moves on in the same window: the element found before is not answered again.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Tab")));
    EXPECT_TRUE(eventually([&] {
        element = bridge.focusedElement(app);
        return element && element->value() == QStringLiteral("field 4");
    })) << (element ? element->value().value_or("(none)").toStdString() : "no element");
}

// Qt counts offsets in UTF-16 units: the line before the caret still ends at the caret, on
// either side of a character outside the BMP.
TEST_F(QtFormTest, LineBeforeTheCaretOfAQtField)
{
    const RunningApplication app = showForm(1, 0, QStringLiteral("ab😀c"));
    AtspiAccessibilityBridge bridge;
    const auto lineBeforeCaret = [&]() -> std::optional<QString> {
        const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(app);
        return element ? element->lineBeforeCaret() : std::nullopt;
    };
    ASSERT_TRUE(session().pressKeys(QStringLiteral("End"))); // the selection collapses
    EXPECT_TRUE(eventually([&] { return lineBeforeCaret() == QStringLiteral("ab😀c"); }))
        << lineBeforeCaret().value_or(QStringLiteral("(none)")).toStdString();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Left")));
    EXPECT_TRUE(eventually([&] { return lineBeforeCaret() == QStringLiteral("ab😀"); }))
        << lineBeforeCaret().value_or(QStringLiteral("(none)")).toStdString();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Left")));
    EXPECT_TRUE(eventually([&] { return lineBeforeCaret() == QStringLiteral("ab"); }))
        << lineBeforeCaret().value_or(QStringLiteral("(none)")).toStdString();
}

// A field the user cannot edit has no line to correct.
TEST_F(QtFormTest, ReadOnlyFieldHasNoLineBeforeTheCaret)
{
    const RunningApplication app =
        showForm(1, 0, QStringLiteral("read only"), {QStringLiteral("--read-only")});
    AtspiAccessibilityBridge bridge;
    std::unique_ptr<AccessibleElement> element;
    ASSERT_TRUE(eventually([&] {
        element = bridge.focusedElement(app);
        return element && element->value() == QStringLiteral("read only");
    }));
    EXPECT_EQ(element->lineBeforeCaret(), std::nullopt);
}

TEST_F(QtFormTest, SearchIsBoundedOnAHugeTree)
{
    const int fields = AtspiAccessibilityBridge::maxVisitedNodes + 500;
    const RunningApplication app = showForm(fields, 0, QStringLiteral("first"));
    AtspiAccessibilityBridge bridge;
    const auto focusedValue = [&]() -> std::optional<QString> {
        const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(app);
        return element ? element->value() : std::nullopt;
    };
    // Focus near the top of the tree is found.
    ASSERT_TRUE(eventually([&] { return focusedValue() == QStringLiteral("first"); }));

    // The focus chain wraps: Shift+Tab moves to the last field, beyond what the search may
    // visit. The search gives up instead of walking the whole tree.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+Tab")));
    spin(300);
    EXPECT_EQ(focusedValue(), std::nullopt);

    // Back on the first field: the application is still there and found again.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("Tab")));
    EXPECT_TRUE(eventually([&] { return focusedValue() == QStringLiteral("first"); }));
}

// The capture manager with the real desktop services; a second manager has no accessibility,
// so its captures always take the clipboard fallback.
class CaptureOnDesktopTest : public EditorTest {
protected:
    QTemporaryDir preferencesDir;
    Preferences preferences{preferencesDir.filePath(QStringLiteral("quillfen.conf"))};
    X11Workspace workspace;
    AtspiAccessibilityBridge atspi;
    FakeAccessibilityBridge noAccessibility;
    X11Pasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard};
    X11KeySynthesizer keys{[p = &preferences] {
        return p->stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses))
            .value_or(QString());
    }};
    AccessibilityManager withAccessibility{workspace, atspi, clipboard, keys};
    AccessibilityManager clipboardOnly{workspace, noAccessibility, clipboard, keys};
};

TEST_F(CaptureOnDesktopTest, CaptureThroughAccessibilityLeavesTheClipboardAlone)
{
    selectSecondLine();
    ASSERT_TRUE(session().setClipboardFromOtherProcess(userClipboard()));

    ASSERT_TRUE(CaptureWait::capture(withAccessibility));

    const auto& info = withAccessibility.lastSelectedTextInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, secondLine);
    ASSERT_TRUE(info->sourceApp);
    EXPECT_EQ(info->sourceApp->windowId, editorWindow());
    EXPECT_EQ(info->sourceApp->processIdentifier, editorApplication().processIdentifier);
    EXPECT_EQ(CaptureWait::selectionLength(withAccessibility), 14); // UTF-16 units on this path
    expectUserClipboardBack();
}

TEST_F(CaptureOnDesktopTest, ClipboardFallbackReturnsTheSelectionAndRestoresEveryFormat)
{
    selectSecondLine();
    ASSERT_TRUE(session().setClipboardFromOtherProcess(userClipboard()));

    ASSERT_TRUE(CaptureWait::capture(clipboardOnly));

    const auto& info = clipboardOnly.lastSelectedTextInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, secondLine);
    ASSERT_TRUE(info->sourceApp);
    EXPECT_EQ(info->sourceApp->windowId, editorWindow());
    expectUserClipboardBack();

    EXPECT_EQ(CaptureWait::selectionLength(clipboardOnly), 13); // characters on this path
    expectUserClipboardBack();
}

TEST_F(CaptureOnDesktopTest, ClipboardFallbackWithNothingSelectedReportsNoSelection)
{
    setEditorText(QStringLiteral("nothing selected here"));
    ASSERT_TRUE(session().setClipboardFromOtherProcess(userClipboard()));

    ASSERT_TRUE(CaptureWait::capture(clipboardOnly));

    const auto& info = clipboardOnly.lastSelectedTextInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->text, QString()); // not the clipboard's old text
    ASSERT_TRUE(info->sourceApp);
    EXPECT_EQ(info->sourceApp->windowId, editorWindow());
    EXPECT_EQ(CaptureWait::selectionLength(clipboardOnly), 0);
    expectUserClipboardBack();
}

} // namespace
