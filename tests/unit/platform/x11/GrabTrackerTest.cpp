#include "platform/x11/X11GrabTracker.h"

#include <gtest/gtest.h>

namespace {

// A wait for the user's shortcut to be over ends on these events, so each must be told once.
TEST(GrabTracker, ListenersHearTheReleaseAndTheFocusComingBackOnce)
{
    int heard = 0;
    const int id = X11GrabTracker::addListener([&] { ++heard; });

    X11GrabTracker::setShortcutKeyHeld(true);
    EXPECT_EQ(heard, 1);
    X11GrabTracker::setShortcutKeyHeld(true); // auto-repeat: no change
    X11GrabTracker::noteFocusReturned();      // while held: the grab still has the keyboard
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(X11GrabTracker::focusReturnedSinceRelease());

    X11GrabTracker::setShortcutKeyHeld(false);
    EXPECT_EQ(heard, 2);
    X11GrabTracker::noteFocusReturned();
    X11GrabTracker::noteFocusReturned(); // a second FocusIn changes nothing
    EXPECT_EQ(heard, 3);
    EXPECT_TRUE(X11GrabTracker::focusReturnedSinceRelease());

    X11GrabTracker::removeListener(id);
    X11GrabTracker::setShortcutKeyHeld(true);
    X11GrabTracker::setShortcutKeyHeld(false);
    EXPECT_EQ(heard, 3);
}

} // namespace
