#include "platform/x11/X11GrabTracker.h"

#include <QElapsedTimer>

namespace {
bool held = false;
QElapsedTimer sinceRelease;
} // namespace

void X11GrabTracker::setShortcutKeyHeld(bool isHeld)
{
    if (held && !isHeld)
        sinceRelease.start();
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
