#include "platform/x11/X11GrabTracker.h"

#include <QElapsedTimer>

namespace {
bool held = false;
bool focusReturned = false;
QElapsedTimer sinceRelease;
} // namespace

void X11GrabTracker::setShortcutKeyHeld(bool isHeld)
{
    if (held && !isHeld)
        sinceRelease.start();
    if (!held && isHeld)
        focusReturned = false;
    held = isHeld;
}

bool X11GrabTracker::shortcutKeyHeld()
{
    return held;
}

qint64 X11GrabTracker::msSinceRelease()
{
    return sinceRelease.isValid() ? sinceRelease.elapsed() : -1;
}

void X11GrabTracker::noteFocusReturned()
{
    if (!held)
        focusReturned = true;
}

bool X11GrabTracker::focusReturnedSinceRelease()
{
    return focusReturned;
}

void X11GrabTracker::noteGrabAlreadyOver()
{
    focusReturned = true;
}
