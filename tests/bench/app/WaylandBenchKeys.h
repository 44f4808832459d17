#pragma once

#include <QString>

#include <optional>

// Real key presses for the whole-app benchmarks on the Wayland desktop, sent through the
// session's input tool (tests/support/tools/FakeInput.cpp) and KWin's fake input. The benchmark
// speaks to the input tool's socket itself rather than through a client process, so the moment
// is known to within one local socket hop: the tool answers once KWin has processed every key
// event of the command (a Wayland round trip after each), i.e. once KWin has handed the key on
// to its shortcut handling or the focused window.
//
// Times are on the monotonic clock in milliseconds, the clock of the app's "%{time boot}" log
// stamps.
class WaylandBenchKeys final {
public:
    struct Times {
        double pressed = 0;  // KWin has every key of the chord down
        double released = 0; // KWin has every key up again
    };

    explicit WaylandBenchKeys(QString socketPath) : m_socketPath(std::move(socketPath)) {}

    // Holds the chord (e.g. "alt+s"), then lets it go at once or after `holdMs` (the event loop
    // runs meanwhile). None when the input tool refused or did not answer.
    std::optional<Times> tap(const QString& chord, int holdMs = 0) const;
    // One command ("down", "up", "keys") to the input tool; the monotonic time it answered "ok".
    std::optional<double> send(const QString& verb, const QString& chord) const;

private:
    QString m_socketPath;
};
