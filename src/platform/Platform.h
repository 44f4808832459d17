#pragma once

#include <QList>
#include <QString>

class AccessibilityBridge;
class AccessibilityStatus;
class AudioInput;
class CredentialStore;
class CursorControl;
class DesktopAppearance;
class HotkeyBackend;
class KeySynthesizer;
class LoginItems;
class Notifier;
class OverlaySurfaces;
class Pasteboard;
class Workspace;

// The implementations of every platform interface for the kind of session this process runs in
// (X11 today). Made by the composition root's platform factory, which owns it; it owns what it
// hands out, and everything it hands out lives as long as it does. Managers are given the parts
// they use, never the whole.
class Platform {
public:
    Platform() = default;
    virtual ~Platform() = default;
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // The session kind, as `quillfen --check` names it ("X11", "Wayland").
    virtual QString name() const = 0;

    // A facility of the session as `quillfen --check` reports it.
    struct Capability {
        QString name; // "Keys", "Clipboard"
        bool available = false;
        QString detail;       // what was found, or what is missing and what the user can do
        bool required = true; // without it a correction, a prompt or dictation fails
    };
    // What the session gives beyond the shortcuts and the accessibility bus, which have their
    // own reports.
    virtual QList<Capability> capabilities() = 0;

    virtual KeySynthesizer& keySynthesizer() = 0;
    virtual Pasteboard& pasteboard() = 0;
    virtual Workspace& workspace() = 0;
    virtual AccessibilityBridge& accessibility() = 0;
    virtual AccessibilityStatus& accessibilityStatus() = 0;
    virtual HotkeyBackend& hotkeys() = 0;
    virtual Notifier& notifier() = 0;
    virtual CredentialStore& credentials() = 0;
    virtual CursorControl& cursor() = 0;
    virtual AudioInput& audioInput() = 0;
    virtual DesktopAppearance& desktopAppearance() = 0;
    virtual LoginItems& loginItems() = 0;
    // Click-through pictures above every window that never take the focus, where the session's
    // own windows would take it.
    virtual OverlaySurfaces& overlays() = 0;
};
