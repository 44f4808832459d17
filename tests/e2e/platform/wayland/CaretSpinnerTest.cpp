// The spinner of a run where the pointer's place is unknown (Wayland): at the insertion point of
// the focused field, found from KWin's window list and the accessibility bus. The editor is
// mousepad, a GTK 3 program, on the private KWin; clicking where the spinner sits must put the
// editor's caret back there.
#include "KwinTestPointer.h"
#include "correction/CursorSpinnerManager.h"
#include "correction/CursorSpinnerView.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/AtspiWorkspace.h"
#include "platform/wayland/PlasmaWindowTracker.h"
#include "platform/wayland/WaylandCursorControl.h"
#include "platform/wayland/WaylandLayerOverlays.h"
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// A Wayland desktop whose KWin trusts this test executable: with fake input (its own pointer)
// and with the window list, as the installed .desktop file makes it trust quillfen.
void startDesktopTrustingThisTest()
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    DesktopSession& session = DesktopSession::process();
    if (!session.start(DesktopSession::Mode::Wayland, {self})) {
        std::fprintf(stderr, "Cannot start the private desktop: %s\n",
                     qPrintable(session.errorMessage()));
        std::exit(1);
    }
    session.exportToProcess();
    std::atexit([] { DesktopSession::process().stop(); });
}

const TestEnvironment::Registration desktop(startDesktopTrustingThisTest);

const QString typed = QStringLiteral("The quick brown fox\njumps over the lazy dog");

class CaretSpinnerTest : public ::testing::Test {
protected:
    static DesktopSession& session() { return DesktopSession::process(); }

    void SetUp() override
    {
        editor = session().launch(QStringLiteral("mousepad"));
        ASSERT_EQ(editor->state(), QProcess::Running);
        application.processIdentifier = editor->processId();
        // GTK exposes the document only while its window has the keyboard focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return text().has_value(); }, 20000))
            << "mousepad shows no focused text";
    }

    void TearDown() override
    {
        if (editor)
            session().terminate(editor);
    }

    std::unique_ptr<AccessibleElement> element() { return bridge.focusedElement(application); }
    std::optional<QString> text()
    {
        const std::unique_ptr<AccessibleElement> focused = element();
        return focused ? focused->value() : std::nullopt;
    }
    // The insertion point as a UTF-16 offset, -1 when unknown.
    qsizetype caret()
    {
        const std::unique_ptr<AccessibleElement> focused = element();
        const std::optional<TextRange> range =
            focused ? focused->selectedTextRange() : std::nullopt;
        return range && range->length == 0 ? range->location : -1;
    }
    bool caretComesTo(qsizetype offset)
    {
        return QTest::qWaitFor([&] { return caret() == offset; }, 5000);
    }

    AtspiAccessibilityBridge bridge;
    AtspiWorkspace workspace{bridge};
    RunningApplication application;
    QProcess* editor = nullptr;
};

TEST_F(CaretSpinnerTest, TheSpinnerSitsAtTheCaretOfTheFocusedField)
{
    PlasmaWindowTracker windows;
    ASSERT_TRUE(windows.available()) << "KWin lists its windows to a program it trusts";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto active = windows.activeWindow();
            return active && active->processIdentifier == application.processIdentifier;
        },
        5000))
        << "mousepad's window is the active one";
    WaylandCursorControl cursor(&windows, &workspace, &bridge);
    EXPECT_FALSE(cursor.pointerPositionKnown());

    ASSERT_TRUE(session().typeText(typed));
    ASSERT_TRUE(QTest::qWaitFor([&] { return text() == typed; }, 5000));
    // After "The " on the first line, then at the end of the second.
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+Home")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(session().pressKeys(QStringLiteral("Right")));
    ASSERT_TRUE(caretComesTo(4));
    const QPoint first = cursor.attentionPosition();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+End")));
    ASSERT_TRUE(caretComesTo(typed.size()));
    QElapsedTimer clock;
    clock.start();
    const QPoint second = cursor.attentionPosition();
    const qint64 lookupMs = clock.elapsed();

    const QRect frame = windows.activeWindow()->geometry;
    const std::optional<CaretExtents> extents = element()->caretExtents();
    ASSERT_TRUE(extents.has_value()) << "GTK tells where its caret is";
    std::printf("KWin's frame %d,%d %dx%d; GTK's window %dx%d, caret %d,%d %dx%d in it; "
                "attention %d,%d after \"The \", %d,%d at the end (found in %lld ms)\n",
                frame.x(), frame.y(), frame.width(), frame.height(), extents->window.width(),
                extents->window.height(), extents->caret.x(), extents->caret.y(),
                extents->caret.width(), extents->caret.height(), first.x(), first.y(), second.x(),
                second.y(), static_cast<long long>(lookupMs));
    EXPECT_TRUE(frame.contains(first));
    EXPECT_TRUE(frame.contains(second));
    EXPECT_GT(second.y(), first.y()) << "the line below";

    // Where the spinner goes is where the caret is on screen: a click there puts the caret there.
    KwinTestPointer pointer;
    ASSERT_TRUE(pointer.isReady());
    ASSERT_TRUE(pointer.clickAt(first));
    EXPECT_TRUE(caretComesTo(4)) << caret();
    ASSERT_TRUE(pointer.clickAt(second));
    EXPECT_TRUE(caretComesTo(typed.size())) << caret();

    // The run's spinner, on the overlay layer, centred there; the pointer elsewhere does not
    // move it, and the editor keeps the keys.
    ASSERT_TRUE(pointer.clickAt(first));
    ASSERT_TRUE(caretComesTo(4));
    const QPoint atFirst = cursor.attentionPosition();
    WaylandLayerOverlays overlays;
    CursorSpinnerManager spinner(cursor);
    spinner.setOverlays(&overlays);
    spinner.showSpinner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner.isTracking(); }, 2000));
    ASSERT_NE(spinner.spinnerWindow(), nullptr);
    EXPECT_EQ(spinner.spinnerWindow()->geometry().center(), atFirst);
    EXPECT_LE((atFirst - first).manhattanLength(), 2) << "the same place as before the clicks";
    ASSERT_TRUE(pointer.clickAt(frame.topLeft() + QPoint(40, frame.height() - 20)));
    // The arc turns at each tick, which would also move a spinner that follows the pointer.
    const double angle = spinner.spinnerWindow()->spinnerAngle();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return spinner.spinnerWindow()->spinnerAngle() != angle; }, 2000));
    EXPECT_EQ(spinner.spinnerWindow()->geometry().center(), atFirst);
    spinner.hideSpinner();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spinner.isTracking(); }, 2000));
}

} // namespace
