#include "correction/CursorSpinnerManager.h"
#include "correction/CursorSpinnerView.h"
#include "platform/fake/FakeCursorControl.h"
#include "platform/fake/FakeOverlaySurfaces.h"

#include <QCoreApplication>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

namespace {

class CursorSpinnerTest : public testing::Test {
protected:
    FakeCursorControl cursor;
    // Outlives the manager, which keeps the surface it made from it.
    FakeOverlaySurfaces overlays;
    CursorSpinnerManager manager{cursor};

    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(CursorSpinnerTest, ShowsAClickThroughWindowCentredOnThePointer)
{
    cursor.position = QPoint(400, 300);
    manager.showSpinner();
    EXPECT_EQ(manager.spinnerWindow(), nullptr) << "shown later, on the event loop";
    settle();

    CursorSpinnerView* window = manager.spinnerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    const Qt::WindowFlags flags = window->windowFlags();
    for (const Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint,
                                      Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_TRUE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(window->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(window->size(), QSize(51, 51));
    EXPECT_EQ(window->geometry().center(), QPoint(400, 300));
    EXPECT_TRUE(cursor.isHidden());
    EXPECT_TRUE(manager.isTracking());
    EXPECT_TRUE(window->isAnimating());
    EXPECT_FALSE(window->isShapedToArc()) << "blended windows need no cut-out";

    // The window follows the pointer.
    cursor.position = QPoint(120, 80);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return window->geometry().center() == QPoint(120, 80); }, 2000));

    // The arc turns on every redraw.
    const double angle = window->spinnerAngle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->spinnerAngle() != angle; }, 2000));

    QPointer<CursorSpinnerView> guard(window);
    manager.hideSpinner();
    settle();
    EXPECT_EQ(manager.spinnerWindow(), nullptr);
    EXPECT_TRUE(guard.isNull()) << "the window is discarded";
    EXPECT_FALSE(manager.isTracking());
    EXPECT_FALSE(cursor.isHidden());
    EXPECT_EQ(cursor.hideCalls, 1);
    EXPECT_EQ(cursor.showCalls, 1);
}

TEST_F(CursorSpinnerTest, HiddenViewStopsRedrawing)
{
    CursorSpinnerView view;
    view.show();
    EXPECT_TRUE(view.isAnimating());
    view.hide();
    EXPECT_FALSE(view.isAnimating());
}

TEST_F(CursorSpinnerTest, TwoShowsLeaveOneSpinnerAndBalancedPointer)
{
    manager.showSpinner();
    manager.showSpinner();
    settle();
    EXPECT_NE(manager.spinnerWindow(), nullptr);
    EXPECT_EQ(cursor.hideCalls - cursor.showCalls, 1);

    // A hide right after a show removes what that show created; a spare hide changes nothing.
    manager.showSpinner();
    manager.hideSpinner();
    manager.hideSpinner();
    settle();
    EXPECT_EQ(manager.spinnerWindow(), nullptr);
    EXPECT_EQ(cursor.hideCalls, cursor.showCalls);
    EXPECT_FALSE(manager.isTracking());
}

// Where a window of ours would take the keyboard focus (a Wayland compositor without the
// layer-shell protocol), the run's keys must still reach the user's field: no spinner at all.
TEST_F(CursorSpinnerTest, NoSpinnerWhereItWouldTakeTheFocus)
{
    cursor.unfocusedOverlays = false;
    manager.showSpinner();
    settle();
    EXPECT_EQ(manager.spinnerWindow(), nullptr);
    EXPECT_FALSE(manager.isTracking());
    EXPECT_EQ(cursor.hideCalls, 0);
    manager.hideSpinner();
    settle();
    EXPECT_EQ(cursor.showCalls, 0);
}

int paintedPixels(const QImage& image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return painted;
}

// There, with overlay surfaces from the session, the spinner is drawn offscreen and every tick
// sends a frame (turned, following the pointer) to a surface; no window of ours shows.
TEST_F(CursorSpinnerTest, WhereAWindowWouldTakeTheFocusFramesGoToAnOverlaySurface)
{
    manager.setOverlays(&overlays);
    // Where windows stay out of the focus, the window is shown as always.
    manager.showSpinner();
    settle();
    ASSERT_NE(manager.spinnerWindow(), nullptr);
    EXPECT_FALSE(manager.spinnerWindow()->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_EQ(overlays.created, 0);
    manager.hideSpinner();
    settle();

    cursor.unfocusedOverlays = false;
    cursor.position = QPoint(400, 300);
    manager.showSpinner();
    settle();

    CursorSpinnerView* window = manager.spinnerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->testAttribute(Qt::WA_DontShowOnScreen));
    EXPECT_TRUE(!window->windowHandle() || !window->windowHandle()->isVisible());
    EXPECT_TRUE(window->isAnimating());
    ASSERT_EQ(overlays.created, 1);
    EXPECT_TRUE(overlays.seen.shown);
    EXPECT_EQ(overlays.seen.position, QPoint(375, 275));
    const QImage first = overlays.seen.lastFrame;
    EXPECT_EQ(first.deviceIndependentSize().toSize(), QSize(51, 51));
    EXPECT_GT(paintedPixels(first), 50) << "the arc is drawn";
    EXPECT_LT(paintedPixels(first), 51 * 51 / 2) << "around it stays see-through";

    cursor.position = QPoint(120, 80);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return overlays.seen.position == QPoint(95, 55) && overlays.seen.lastFrame != first;
        },
        2000));

    manager.hideSpinner();
    settle();
    EXPECT_FALSE(overlays.seen.shown);
    EXPECT_EQ(overlays.seen.live, 0);
    EXPECT_EQ(manager.spinnerWindow(), nullptr);
    EXPECT_EQ(cursor.hideCalls, cursor.showCalls);

    // A session whose surfaces went away shows nothing.
    overlays.isAvailable = false;
    manager.showSpinner();
    settle();
    EXPECT_EQ(manager.spinnerWindow(), nullptr);
    EXPECT_EQ(overlays.created, 1);
}

// Where the pointer's place is a guess (Wayland), the spinner goes where the user looks, once, and
// stays there while the arc turns.
TEST_F(CursorSpinnerTest, WithoutAKnownPointerTheSpinnerSitsWhereTheUserLooks)
{
    manager.setOverlays(&overlays);
    cursor.unfocusedOverlays = false;
    cursor.position = QPoint(10, 10); // last seen over a window of ours
    cursor.attention = QPoint(467, 253);
    manager.showSpinner();
    settle();

    ASSERT_NE(manager.spinnerWindow(), nullptr);
    EXPECT_EQ(manager.spinnerWindow()->geometry().center(), QPoint(467, 253));
    EXPECT_EQ(overlays.seen.position, QPoint(442, 228));
    const int frames = overlays.seen.frames;
    cursor.position = QPoint(120, 80);
    cursor.attention = QPoint(900, 700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlays.seen.frames > frames + 2; }, 2000));
    EXPECT_EQ(overlays.seen.position, QPoint(442, 228)) << "neither pointer nor caret followed";
    manager.hideSpinner();
    settle();
}

TEST_F(CursorSpinnerTest, WithoutBlendingTheWindowIsCutToTheArc)
{
    cursor.translucent = false;
    manager.showSpinner();
    settle();
    CursorSpinnerView* window = manager.spinnerWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isShapedToArc());

    const QRegion mask = window->mask();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_FALSE(mask.contains(QPoint(25, 25))) << "the middle of the circle stays see-through";
    EXPECT_FALSE(mask.contains(QPoint(0, 0)));
    // The three-quarter arc leaves one quarter of the ring out.
    int ringPointsInside = 0;
    for (int degrees = 0; degrees < 360; degrees += 10) {
        const double radians = degrees * 3.14159265358979 / 180.0;
        const QPoint onRing(25 + qRound(17.85 * std::cos(radians)),
                            25 - qRound(17.85 * std::sin(radians)));
        ringPointsInside += mask.contains(onRing) ? 1 : 0;
    }
    EXPECT_GE(ringPointsInside, 25);
    EXPECT_LE(ringPointsInside, 29);
    manager.hideSpinner();
    settle();
}

TEST_F(CursorSpinnerTest, ArcUsesTheThemeOfTheAppearance)
{
    CursorSpinnerView dark([] { return true; });
    CursorSpinnerView light([] { return false; });
    EXPECT_EQ(dark.strokeColor(), QColor(0xFF, 0xD6, 0x0A));
    EXPECT_EQ(light.strokeColor(), QColor(0xFF, 0xD6, 0x0A));
}

} // namespace
