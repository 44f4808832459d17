#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/RunningApplication.h"

#include <optional>

class Workspace;

// The keys of one run. Every press is checked against the window the run works in at the moment
// it is sent: while another window has the focus (the user switched away during a wait) nothing
// is typed, the press is refused and focusMoved() says why. Unbound, it passes every press on.
class WindowBoundKeys final : public KeySynthesizer {
public:
    WindowBoundKeys(KeySynthesizer& keys, Workspace& workspace);

    // The window every later press must go to; absent: no check.
    void bindTo(std::optional<RunningApplication> window) { window_ = std::move(window); }
    const std::optional<RunningApplication>& window() const { return window_; }

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override { return keys_.focusedTarget(); }

    // True when the bound window has the focus now (also when unbound).
    bool targetHasFocus();
    // The last press was refused because another window had the focus.
    bool focusMoved() const { return focusMoved_; }

    // Whether two records name the same window (the same client when a window id is missing).
    static bool isSameWindow(const RunningApplication& a, const RunningApplication& b);

private:
    KeySynthesizer& keys_;
    Workspace& workspace_;
    std::optional<RunningApplication> window_;
    bool focusMoved_ = false;
};
