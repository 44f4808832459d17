#include "platform/x11/X11GrabTracker.h"

#include <QElapsedTimer>

#include <utility>
#include <vector>

namespace {
bool held = false;
bool focusReturned = false;
QElapsedTimer sinceRelease;
int nextListenerId = 0;
std::vector<std::pair<int, std::function<void()>>> listeners;

void notifyListeners()
{
    // A copy: a listener may add or remove one.
    const auto current = listeners;
    for (const auto& entry : current)
        entry.second();
}
} // namespace

void X11GrabTracker::setShortcutKeyHeld(bool isHeld)
{
    if (held && !isHeld)
        sinceRelease.start();
    if (!held && isHeld)
        focusReturned = false;
    const bool changed = held != isHeld;
    held = isHeld;
    if (changed)
        notifyListeners();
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
    if (held || focusReturned)
        return;
    focusReturned = true;
    notifyListeners();
}

bool X11GrabTracker::focusReturnedSinceRelease()
{
    return focusReturned;
}

void X11GrabTracker::noteGrabAlreadyOver()
{
    if (focusReturned)
        return;
    focusReturned = true;
    notifyListeners();
}

int X11GrabTracker::addListener(std::function<void()> listener)
{
    const int id = ++nextListenerId;
    listeners.emplace_back(id, std::move(listener));
    return id;
}

void X11GrabTracker::removeListener(int id)
{
    std::erase_if(listeners, [id](const auto& entry) { return entry.first == id; });
}
