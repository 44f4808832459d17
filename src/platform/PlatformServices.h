#pragma once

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
class Pasteboard;
class Workspace;

// The platform implementations this process runs with. The entry point fills it in once, before
// any manager's shared() instance is created; shared() accessors take their collaborators from
// here, while tests construct managers directly with fakes.
struct PlatformServices {
    KeySynthesizer* keySynthesizer = nullptr;
    Pasteboard* pasteboard = nullptr;
    Workspace* workspace = nullptr;
    AccessibilityBridge* accessibility = nullptr;
    HotkeyBackend* hotkeys = nullptr;
    Notifier* notifier = nullptr;
    CredentialStore* credentials = nullptr;
    CursorControl* cursor = nullptr;
    AudioInput* audioInput = nullptr;
    DesktopAppearance* desktopAppearance = nullptr;
    LoginItems* loginItems = nullptr;
    AccessibilityStatus* accessibilityStatus = nullptr;

    static PlatformServices& process();
};
