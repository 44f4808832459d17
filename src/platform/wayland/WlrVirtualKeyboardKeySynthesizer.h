#pragma once

#include "platform/KeyChordTranslator.h"
#include "platform/KeySynthesizer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class AccessibilityBridge;
class WaylandConnection;
class Workspace;
class XkbKeymap;
struct wl_registry;
struct wl_seat;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;

// Posts key presses to the focused window through a virtual keyboard
// (zwp_virtual_keyboard_manager_v1: sway and the other wlroots compositors), on a Wayland
// connection it is given and that outlives it.
//
// One virtual keyboard for the object's lifetime, with a fixed keymap (US layout, evdev codes)
// uploaded when it is made: every new virtual keyboard makes the compositor send the focused
// window a leave, an enter and keymaps, and GTK reads queued shortcuts with whatever keymap is
// current when it handles them. Chords are sent by keysym, looked up in that keymap, so they act
// whatever layout the user has; a keysym the keymap lacks is refused, never sent as another key.
// The same keymap is uploaded again before each chord: sway gives every keyboard, virtual ones
// too, the keymap of its own configuration when it is reloaded or an `input` command runs, and
// the key codes would then be read with the user's layout.
//
// wlroots does not derive modifiers from a virtual keyboard's keys: the chord's modifiers are sent
// explicitly (the modifiers request) along with their key presses, and taken back after the
// key. Modifier state is per keyboard there, so the user's Alt still held from Alt+S does not join
// a synthesized Ctrl+V, and there is nothing of the user's to let go of. Keys still down when the
// object goes (a connection that failed in mid-chord) are released then.
//
// whenReadyToType() waits, bounded, for a round trip: the compositor has handled every key sent
// before (the binding's command that started the run needs nothing released first, see above).
class WlrVirtualKeyboardKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    // Application ids the user treats as terminals besides the built-in list (comma separated),
    // asked at every press so that a change applies at once.
    using TerminalClasses = std::function<QString()>;
    explicit WlrVirtualKeyboardKeySynthesizer(WaylandConnection& connection,
                                              TerminalClasses terminalClasses = {},
                                              QObject* parent = nullptr);
    ~WlrVirtualKeyboardKeySynthesizer() override;

    bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) override;
    void whenReadyToType(std::function<void()> ready) override;
    Target focusedTarget() override;

    // Who is focused (its app id and process) and what its focused element is; either may be
    // null, then the window counts as an application.
    void setWorkspace(Workspace* workspace) { m_workspace = workspace; }
    void setAccessibility(AccessibilityBridge* accessibility) { m_accessibility = accessibility; }

    // The bound of whenReadyToType's wait (default 1000 ms).
    void setReadyTimeout(int milliseconds) { m_readyTimeoutMs = milliseconds; }

    // True while connected to a compositor that made us a virtual keyboard with our keymap.
    bool isAvailable() const;

private:
    static const struct wl_registry_listener registryListener;

    bool uploadKeymap();
    void sendKey(quint32 evdevCode, bool pressed);
    void sendModifiers(quint32 depressed);
    void releaseAll();
    void finishWaiting();

    WaylandConnection& m_connection;
    TerminalClasses m_terminalClasses;
    Workspace* m_workspace = nullptr;
    AccessibilityBridge* m_accessibility = nullptr;
    int m_readyTimeoutMs = 1000;

    wl_registry* m_registry = nullptr;
    wl_seat* m_seat = nullptr;
    zwp_virtual_keyboard_manager_v1* m_manager = nullptr;
    zwp_virtual_keyboard_v1* m_keyboard = nullptr;
    std::unique_ptr<XkbKeymap> m_keymap;
    int m_keymapFd = -1;
    quint32 m_keymapSize = 0;
    QList<quint32> m_pressed; // evdev codes we pressed and not yet released
    quint32 m_modifiers = 0;  // the depressed modifiers we last sent

    QList<std::function<void()>> m_waiting;
    QTimer m_readyBound;
    int m_readySerial = 0; // told apart, so that the answer to an abandoned wait does nothing
};
