#pragma once

#include <QHash>
#include <QString>

class AccessibilityPermissionWatcher;
class GlobalHotkeyManager;
class MicrophonePermissionManager;
class Platform;
class Preferences;

// What `quillfen --check` and the hotkey check print: the platform and its capabilities, each
// fixed shortcut with its state, accessibility and the microphone, in words.
class StatusReport final {
public:
    StatusReport() = delete;

    // One line per fixed shortcut: registered, bound in the desktop's configuration, or why not
    // (`failures` by shortcut id, else `notRegistered`); `working` when all of them work.
    static QString shortcutRows(const Preferences& preferences, const GlobalHotkeyManager& hotkeys,
                                const QHash<quint32, QString>& failures,
                                const QString& notRegistered, bool* working);
    // The whole report; `working` when nothing the product needs is missing.
    static QString full(Platform& platform, const AccessibilityPermissionWatcher& watcher,
                        MicrophonePermissionManager& microphone, bool hotkeys,
                        const QString& hotkeyRows, bool* working);
};
