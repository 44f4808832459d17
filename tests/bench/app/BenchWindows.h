#pragma once

// What the whole-app benchmarks ask of the window manager.
class BenchWindows final {
public:
    // Whether the active window (the window manager's _NET_ACTIVE_WINDOW) is one of Quillfen's.
    static bool quillfenActive();
};
