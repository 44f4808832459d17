#pragma once

#include <QList>

#include <optional>
#include <xcb/xcb.h>

// Real key presses for the whole-app benchmarks, sent by this process itself through the XTEST
// extension on Qt's own display connection, so the moment the X server has a key is known to
// within a round trip (a separate xdotool process only tells when it has exited).
//
// Times are on the monotonic clock in milliseconds, the clock of the app's "%{time boot}" log
// stamps.
class BenchKeys final {
public:
    struct Times {
        double pressed = 0;  // the last key of the chord went down
        double released = 0; // every key is up again
    };

    // Presses the keys in order (e.g. {XK_Alt_L, XK_s}), then releases them in reverse order,
    // at once or after holding them for `holdMs` (the event loop runs meanwhile), as a person
    // typing a shortcut does. None when a key has no key code or there is no X connection.
    static std::optional<Times> tap(const QList<xcb_keysym_t>& keysyms, int holdMs = 0);

    static double monotonicMs();
};
