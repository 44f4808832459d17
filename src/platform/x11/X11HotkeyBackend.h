#pragma once

#include "platform/HotkeyBackend.h"

#include <QAbstractNativeEventFilter>

#include <xcb/xcb.h>

#include <map>
#include <vector>

struct _XCBKeySymbols;

// System-wide shortcuts on X11: passive key grabs on the root window of Qt's own display
// connection, events through a native event filter.
//
// Every shortcut is grabbed once per combination of the lock modifiers (Caps Lock, Num Lock and
// Scroll Lock as the modifier map places them), so it works whatever locks are on; each grab is
// checked, and a refused one (BadAccess when another client holds the combination) rolls the
// others back. Detectable auto-repeat is switched on for the connection, so a held key gives
// repeated presses and one release; the repeats are swallowed. Releases are matched by key code,
// since the modifier is often up by then. After a keyboard mapping change everything is grabbed
// again on the new key codes.
class X11HotkeyBackend final : public HotkeyBackend, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    explicit X11HotkeyBackend(QObject* parent = nullptr);
    ~X11HotkeyBackend() override;

    int installEventHandler() override;
    void removeEventHandler() override;
    int registerHotkey(quint32 id, quint16 virtualKeyCode, quint32 hotkeyModifiers) override;
    void unregisterHotkey(quint32 id) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    quint32 lastPressTime() const override { return lastPressTime_; }

    // Whether the server accepted detectable auto-repeat for this connection.
    bool detectableAutoRepeat() const { return detectableAutoRepeat_; }

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };
    struct Registration {
        quint16 virtualKeyCode = 0;
        uint16_t modifiers = 0; // X modifier mask without locks
        std::vector<xcb_keycode_t> keycodes;
        std::vector<Grab> grabs; // every grab held, lock variants included
    };

    bool ensureConnection();
    void loadKeyboardMapping();
    void enableDetectableAutoRepeat();
    int grab(Registration& registration);
    void ungrab(Registration& registration);
    void scheduleRegrab();
    void regrabAll();
    std::vector<uint16_t> lockCombinations() const;
    void watchFocusReturn(xcb_keycode_t pressedKey);
    void stopWatchingFocus();

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    _XCBKeySymbols* keySymbols_ = nullptr;
    uint16_t numLockMask_ = 0;
    uint16_t scrollLockMask_ = 0;
    uint8_t xkbFirstEvent_ = 0;
    bool xkbPresent_ = false;
    bool detectableAutoRepeat_ = false;
    bool filterInstalled_ = false;
    bool regrabScheduled_ = false;
    std::map<quint32, Registration> registrations_;
    // Keys pressed and not yet released: X key code -> registration id.
    std::map<xcb_keycode_t, quint32> held_;
    // The window that had the keyboard when a shortcut's grab began: its FocusIn tells that the
    // application has the keyboard back.
    xcb_window_t focusWatched_ = XCB_WINDOW_NONE;
    quint32 lastPressTime_ = 0;
};
