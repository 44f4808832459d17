#pragma once

#include <QtGlobal>

#include <functional>

// While the key of one of our global shortcuts is down, our passive grab owns the keyboard and
// the focused application has lost it; it gets it back when the key is released. The hot-key
// backend reports that state here and the key synthesizer waits on it, so that synthesized keys
// never arrive while the grab is still on (they would come to us) or before the application
// has taken the keyboard back (a GTK application then drops them).
class X11GrabTracker final {
public:
    // Called by the hot-key backend whenever the set of held shortcut keys changes.
    static void setShortcutKeyHeld(bool held);

    static bool shortcutKeyHeld();
    // Milliseconds since the last shortcut key was released; -1 when none was released yet.
    static qint64 msSinceRelease();

    // The application that had the keyboard before the shortcut has it again (its FocusIn after
    // our grab ended has been seen).
    static void noteFocusReturned();
    // The shortcut's key was already up when its press was handled: the grab ended, and the
    // application's FocusIn went out, before we could watch for it.
    static void noteGrabAlreadyOver();
    static bool focusReturnedSinceRelease();

    // Called after each change of the state above (on the main thread, from inside event
    // handling: a listener should only schedule its work). Returns an id for removeListener.
    static int addListener(std::function<void()> listener);
    static void removeListener(int id);
};
