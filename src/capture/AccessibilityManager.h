#pragma once

#include "capture/SelectedTextInfo.h"

#include <QString>

#include <initializer_list>
#include <optional>

class AccessibilityBridge;
class KeySynthesizer;
class Pasteboard;
class Workspace;

// Reads the selection of the frontmost application (accessibility first, clipboard fallback)
// and posts synthesized key presses. Main thread only.
class AccessibilityManager final {
public:
    static AccessibilityManager& shared();

    AccessibilityManager(Workspace& workspace, AccessibilityBridge& accessibility,
                         Pasteboard& pasteboard, KeySynthesizer& keys);
    AccessibilityManager(const AccessibilityManager&) = delete;
    AccessibilityManager& operator=(const AccessibilityManager&) = delete;

    // Posts one key press by name ("c", "left", "v", ...; case-insensitive) with the OR of the
    // ModifierFlags masks. False for an unknown name or when nothing could be posted.
    bool simulateKeyPress(const QString& keyName, std::initializer_list<quint64> flags = {});
    // The virtual key code of a key name of the table, absent for any other name.
    static std::optional<quint16> keyCodeForName(const QString& keyName);

    void captureSelectedTextBeforeShowingUI();
    std::optional<QString> selectedTextViaAccessibility();
    std::optional<QString> selectedTextViaClipboard();
    qsizetype selectionLength();
    const std::optional<SelectedTextInfo>& lastSelectedTextInfo() const
    {
        return lastSelectedTextInfo_;
    }

    Workspace& workspace() { return workspace_; }
    AccessibilityBridge& accessibility() { return accessibility_; }
    Pasteboard& pasteboard() { return pasteboard_; }

private:
    Workspace& workspace_;
    AccessibilityBridge& accessibility_;
    Pasteboard& pasteboard_;
    KeySynthesizer& keys_;
    std::optional<SelectedTextInfo> lastSelectedTextInfo_;
};
