#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QString>

#include <optional>

// What the hotkey manager needs of a stored prompt: its identity, the texts a prompt run uses
// and its optional shortcut.
struct HotkeyPrompt {
    QString id;
    QString title;
    QString description;
    std::optional<KeyboardShortcutDescriptor> hotkey;
};
