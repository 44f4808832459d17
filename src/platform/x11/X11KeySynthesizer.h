#pragma once

#include "platform/KeyChordTranslator.h"
#include "platform/KeySynthesizer.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

#include <xcb/xcb.h>

class AccessibilityBridge;

// Posts key presses through the XTEST extension to the focused window. XTEST events carry no
// modifier state, so the modifiers of a chord are pressed and released as keys of their own.
//
// A press usually follows a global shortcut (Alt+S) the user may still be holding.
// whenReadyToType() waits, bounded, until the key of the shortcut is up and the application has
// the keyboard back (its FocusIn after our grab ended, or a fixed pause when that is not seen: a
// GTK application that has just got the keyboard back drops keys that arrive at once), and until
// the user has let go of every modifier. Modifiers still down when a key is posted are released
// before the chord, so the target sees exactly the chord, and are not pressed again afterwards
// (a re-press could leave a modifier down that the user has let go of meanwhile).
class X11KeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    // Window classes the user treats as terminals besides the built-in list (comma separated),
    // asked at every press so that a change applies at once.
    using TerminalClasses = std::function<QString()>;
    explicit X11KeySynthesizer(TerminalClasses terminalClasses = {}, QObject* parent = nullptr);
    ~X11KeySynthesizer() override;

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override;

    // The accessibility bus, asked for the role of the focused element of a window whose class
    // is on no terminal list (may be null: then only its process tells).
    void setAccessibility(AccessibilityBridge* accessibility) { m_accessibility = accessibility; }

    // The bounded wait for held keys (default 1000 ms).
    void setModifierReleaseTimeout(int milliseconds) { m_releaseTimeoutMs = milliseconds; }

    // True when the server offers XTEST (we can synthesize input at all).
    static bool isAvailable();
    // True when the X server (the application's own connection, or `displayName`) has the
    // XTEST extension; asks it afresh, also before the application has a display.
    static bool hasXTest(const QByteArray& displayName = {});

private:
    KeyChordTranslator translator() const;
    KeyChordTranslator::WindowKind focusedWindowKind(const KeyChordTranslator& translator) const;
    QList<xcb_keycode_t> heldModifierKeycodes(xcb_connection_t* connection) const;
    bool readyToType(xcb_connection_t* connection) const;
    void checkReady();

    TerminalClasses m_terminalClasses;
    AccessibilityBridge* m_accessibility = nullptr;
    int m_releaseTimeoutMs = 1000;
    QList<std::function<void()>> m_waiting;
    QDeadlineTimer m_deadline;
    QTimer m_poll;
    int m_grabListener = 0;
};
