// Overlays on the layer shell of the private KWin: shown, moved, resized and redrawn while the
// user types in an editor, they never take its focus; the spinner of a run shows through them.
#include "correction/CursorSpinnerManager.h"
#include "correction/CursorSpinnerView.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/freedesktop/AtspiWorkspace.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandCursorControl.h"
#include "platform/wayland/WaylandLayerOverlays.h"
#include "support/DesktopSession.h"
#include "support/TestEnvironment.h"

#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startWaylandForProcess);

class WaylandLayerOverlayTest : public ::testing::Test {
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

    std::optional<QString> text()
    {
        const std::unique_ptr<AccessibleElement> element = bridge.focusedElement(application);
        if (!element)
            return std::nullopt;
        return element->value();
    }

    // The editor keeps the focus: what is typed lands in it, and its window is the active one.
    void expectEditorKeepsFocus(const QString& typed, const QString& expected)
    {
        ASSERT_TRUE(session().typeText(typed));
        EXPECT_TRUE(QTest::qWaitFor([&] { return text() == expected; }, 5000))
            << text().value_or(QStringLiteral("(none)")).toStdString();
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->processIdentifier, application.processIdentifier);
    }

    AtspiAccessibilityBridge bridge;
    AtspiWorkspace workspace{bridge};
    RunningApplication application;
    QProcess* editor = nullptr;
};

QImage frame(QSize size, QColor color, qreal ratio = 1)
{
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(color);
    return image;
}

TEST_F(WaylandLayerOverlayTest, AnOverlayNeverTakesTheFocus)
{
    WaylandLayerOverlays overlays;
    ASSERT_TRUE(overlays.available());
    std::unique_ptr<OverlaySurface> surface = overlays.create();
    ASSERT_TRUE(surface);

    surface->showFrame(frame({51, 51}, QColor(255, 214, 10, 200)), {300, 200});
    EXPECT_TRUE(surface->isShown());
    expectEditorKeepsFocus(QStringLiteral("one "), QStringLiteral("one "));

    // Frames faster than the compositor gives buffers back, moves, a new size, a HiDPI frame.
    for (int i = 0; i < 30; ++i) {
        surface->showFrame(frame({51, 51}, QColor(i * 8, 0, 0, 255)), {300 + i, 200});
        QCoreApplication::processEvents();
    }
    surface->move({20, 20});
    surface->showFrame(frame({112, 56}, Qt::darkGray), {584, 372});
    surface->showFrame(frame({56, 56}, Qt::darkGray, 2), {612, 372});
    expectEditorKeepsFocus(QStringLiteral("two "), QStringLiteral("one two "));

    surface->hide();
    EXPECT_FALSE(surface->isShown());
    expectEditorKeepsFocus(QStringLiteral("three "), QStringLiteral("one two three "));
    // Shown again after a hide.
    surface->showFrame(frame({51, 51}, Qt::blue), {10, 10});
    expectEditorKeepsFocus(QStringLiteral("four"), QStringLiteral("one two three four"));
    EXPECT_TRUE(overlays.available()) << "the compositor found no fault in a request";
    surface.reset();
    EXPECT_TRUE(QGuiApplication::topLevelWindows().isEmpty()) << "no window of ours";
}

// A run's spinner where a window of ours would take the focus: drawn offscreen, shown on the
// overlay layer, following the pointer at every tick while the user's editor keeps the keys.
TEST_F(WaylandLayerOverlayTest, TheSpinnerShowsWithoutTakingTheFocus)
{
    WaylandCursorControl cursor;
    ASSERT_FALSE(cursor.unfocusedOverlaysSupported());
    WaylandLayerOverlays overlays;
    CursorSpinnerManager spinner(cursor);
    spinner.setOverlays(&overlays);
    spinner.showSpinner();
    ASSERT_TRUE(QTest::qWaitFor([&] { return spinner.isTracking(); }, 2000));
    ASSERT_NE(spinner.spinnerWindow(), nullptr);
    QWindow* handle = spinner.spinnerWindow()->windowHandle();
    EXPECT_TRUE(!handle || !handle->isVisible()) << "no window of ours shows";
    expectEditorKeepsFocus(QStringLiteral("while it spins"), QStringLiteral("while it spins"));
    spinner.hideSpinner();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !spinner.isTracking(); }, 2000));
}

// The overlays share the platform's connection with the keys and the clipboard, which still
// send requests at exit: going away must leave that connection whole.
TEST_F(WaylandLayerOverlayTest, OverlaysGoneLeaveTheirSharedConnectionWhole)
{
    WaylandConnection connection;
    ASSERT_TRUE(connection.isConnected());
    {
        WaylandLayerOverlays overlays(connection);
        ASSERT_TRUE(overlays.available());
        std::unique_ptr<OverlaySurface> surface = overlays.create();
        ASSERT_TRUE(surface);
        surface->showFrame(frame({51, 51}, Qt::blue), {10, 10});
    }
    EXPECT_TRUE(connection.roundtrip(2000));
    EXPECT_TRUE(connection.isConnected()) << "a request the compositor refused";
}

TEST(WaylandLayerOverlays, WithoutACompositorNothingIsMade)
{
    WaylandLayerOverlays overlays(QStringLiteral("quillfen-no-such-compositor"));
    EXPECT_FALSE(overlays.available());
    EXPECT_EQ(overlays.create(), nullptr);
}

} // namespace
