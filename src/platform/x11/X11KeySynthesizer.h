#pragma once

#include "platform/KeySynthesizer.h"
#include "platform/x11/KeyChordTranslator.h"

#include <QList>
#include <QString>

#include <functional>

#include <xcb/xcb.h>

// Posts key presses through the XTEST extension to the focused window. XTEST events carry no
// modifier state, so the modifiers of a chord are pressed and released as keys of their own.
//
// A press usually follows a global shortcut (Alt+S) the user may still be holding: it first
// waits, bounded, for the user to let go of every modifier; modifiers still down after that are
// released before the chord, so the target sees exactly the chord, and are not pressed again
// afterwards (a re-press could leave a modifier down that the user has let go of meanwhile).
//
// It also waits (bounded, event loop running) until the key of the shortcut is up and our grab
// has ended, and then a moment more: a GTK application that has just got the keyboard back drops
// keys that arrive at once (measured: 3 of 8 runs of Alt+S lost the selection without the pause,
// 0 of 8 with 60 ms).
class X11KeySynthesizer final : public KeySynthesizer {
public:
    // Window classes the user treats as terminals besides the built-in list (comma separated),
    // asked at every press so that a change applies at once.
    using TerminalClasses = std::function<QString()>;
    explicit X11KeySynthesizer(TerminalClasses terminalClasses = {});

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;

    // The bounded wait for held modifiers (default 1000 ms).
    void setModifierReleaseTimeout(int milliseconds) { m_releaseTimeoutMs = milliseconds; }

    // True when the server offers XTEST (we can synthesize input at all).
    static bool isAvailable();

private:
    KeyChordTranslator::WindowKind focusedWindowKind(const KeyChordTranslator& translator) const;
    QList<xcb_keycode_t> heldModifierKeycodes(xcb_connection_t* connection) const;
    QList<xcb_keycode_t> waitForModifierRelease(xcb_connection_t* connection) const;
    void waitForShortcutGrabToEnd() const;

    TerminalClasses m_terminalClasses;
    int m_releaseTimeoutMs = 1000;
};
