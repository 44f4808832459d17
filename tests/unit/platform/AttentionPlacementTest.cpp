#include "platform/AttentionPlacement.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Known = AttentionPlacement::Known;

const QRect screen(0, 0, 1280, 800);
// mousepad on the headless KWin: KWin's frame (title bar and 4-pixel borders) and what GTK says.
const QRect mousepadFrame(316, 143, 648, 513);
const CaretExtents mousepadCaret{QRect(147, 72, 0, 18), QSize(640, 480)};
const QRect frame(200, 100, 600, 400);

TEST(AttentionPlacementTest, PlacesAtTheCaretWhenWindowAndCaretAreKnown)
{
    struct Row {
        const char* name;
        std::optional<QRect> window;
        std::optional<CaretExtents> caret;
        QPoint expected;
    };
    const Row rows[] = {
        // Content at (4, 29) in the frame; the caret's middle at (147, 81) in the content.
        {"compositor's frame", mousepadFrame, mousepadCaret, {467, 253}},
        // GTK draws shadows around a window that decorates itself: 20 pixels left, right and
        // below, 10 above; the frame is the visible window.
        {"toolkit's shadows",
         frame,
         CaretExtents{QRect(30, 40, 2, 20), QSize(640, 430)},
         {211, 140}},
        {"title bar without side borders",
         QRect(200, 100, 640, 510),
         CaretExtents{QRect(30, 40, 2, 20), QSize(640, 480)},
         {231, 180}},
        {"toolkit's window size unknown",
         frame,
         CaretExtents{QRect(30, 40, 2, 20), QSize()},
         {231, 150}},
        // Sizes this far apart are not of one window: the caret is taken as it is.
        {"sizes of different windows",
         frame,
         CaretExtents{QRect(30, 40, 2, 20), QSize(1280, 800)},
         {231, 150}},
        {"caret scrolled out of view",
         frame,
         CaretExtents{QRect(30, 900, 2, 20), QSize()},
         {231, 499}},
        {"caret left of the window",
         frame,
         CaretExtents{QRect(-300, 40, 2, 20), QSize()},
         {200, 150}},
        // Only a part known: the window's centre, else the screen's; never where the pointer
        // was last seen.
        {"window only", frame, std::nullopt, {499, 299}},
        {"caret without a height",
         frame,
         CaretExtents{QRect(30, 40, 0, 0), QSize(600, 400)},
         {499, 299}},
        {"caret only", std::nullopt, mousepadCaret, {639, 399}},
        {"empty window", QRect(200, 100, 0, 0), mousepadCaret, {639, 399}},
        {"nothing", std::nullopt, std::nullopt, {639, 399}},
    };
    for (const Row& row : rows) {
        const Known known{row.window, row.caret, screen};
        EXPECT_EQ(AttentionPlacement::place(known), row.expected) << row.name;
    }
}

} // namespace
