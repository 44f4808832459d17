#pragma once

#include "platform/KeyChordTranslator.h"
#include "platform/KeySynthesizer.h"
#include "platform/wayland/HeldShortcuts.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class AccessibilityBridge;
class HotkeyBackend;
class WaylandConnection;
class Workspace;
class XkbKeymap;
struct org_kde_kwin_fake_input;
struct wl_callback;
struct wl_display;
struct wl_keyboard;
struct wl_registry;
struct wl_seat;

// Posts key presses to the focused window through KWin's fake-input protocol, on a Wayland
// connection of its own (dispatched from Qt's event loop) that lives as long as this object.
//
// KWin offers the protocol only to a program named by an installed .desktop file listing
// org_kde_kwin_fake_input in X-KDE-Wayland-Interfaces; without it (or without KWin) isAvailable()
// is false and nothing is posted. Chords are sent by keysym: the key and level that type it are
// looked up in the keymap the compositor gives our wl_keyboard, so they act in every layout.
//
// Fake input shares KWin's one keyboard state with the real keyboards, and KWin 5.27 tells no
// client which modifiers are down (its key-state protocol reports the locks only). So before a
// chord every modifier key of the keymap is released: a modifier the user still holds (the Alt of
// Alt+S, whose Deactivated can come first) no longer turns Ctrl+V into Ctrl+Alt+V, and a release
// of a key that is not down reaches no client. Keys we press are released in the same call, and
// at destruction should the connection have failed in between.
//
// whenReadyToType() waits, bounded, until every shortcut of setShortcuts() that was pressed is
// released again (the portal's Deactivated), then for a round trip to the compositor.
class KwinFakeInputKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    // Application ids the user treats as terminals besides the built-in list (comma separated),
    // asked at every press so that a change applies at once.
    using TerminalClasses = std::function<QString()>;
    // On a connection of its own to the compositor of WAYLAND_DISPLAY.
    explicit KwinFakeInputKeySynthesizer(TerminalClasses terminalClasses = {},
                                         QObject* parent = nullptr);
    // On a connection the caller keeps (and keeps alive longer than this).
    KwinFakeInputKeySynthesizer(WaylandConnection& connection, TerminalClasses terminalClasses,
                                QObject* parent = nullptr);
    ~KwinFakeInputKeySynthesizer() override;

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override;

    // Who is focused (its app id and process) and what its focused element is; either may be
    // null, then the window counts as an application.
    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    void setAccessibility(AccessibilityBridge* accessibility) { m_accessibility = accessibility; }

    // The shortcuts whose hold whenReadyToType waits out: it waits until every shortcut pressed
    // is released again (may be null: then only the compositor is waited for).
    void setShortcuts(HotkeyBackend* shortcuts);

    // The bound of whenReadyToType's wait (default 1000 ms).
    void setReadyTimeout(int milliseconds) { m_readyTimeoutMs = milliseconds; }

    // True while connected to a compositor that granted us fake input and sent a keymap.
    bool isAvailable() const;

private:
    static const struct wl_registry_listener registryListener;
    static const struct wl_seat_listener seatListener;
    static const struct wl_keyboard_listener keyboardListener;
    static const struct wl_callback_listener syncListener;

    void setUp();
    void connectToCompositor();
    void disconnectFromCompositor();
    bool flush();
    void checkReady();
    void finishWaiting();
    KeyChordTranslator::WindowKind focusedWindowKind(const KeyChordTranslator& translator);
    void sendKey(quint32 evdevCode, bool pressed);

    TerminalClasses m_terminalClasses;
    Workspace* m_workspace = nullptr;
    AccessibilityBridge* m_accessibility = nullptr;
    int m_readyTimeoutMs = 1000;

    WaylandConnection* m_connection = nullptr;
    bool m_ownsConnection = false;
    wl_display* m_display = nullptr; // the connection's, while it is usable
    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    wl_keyboard* m_keyboard = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    wl_callback* m_sync = nullptr;
    std::unique_ptr<XkbKeymap> m_keymap;
    QList<quint32> m_pressed; // evdev codes we pressed and not yet released

    HeldShortcuts m_held;
    QList<std::function<void()>> m_waiting;
    QTimer m_readyBound;
};
