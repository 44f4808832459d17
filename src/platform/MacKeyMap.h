#pragma once

#include <QtGlobal>

#include <optional>

// The key model's virtual key codes (ANSI layout codes of the stored shortcut and key-press
// model) to X keysyms and back. Only keys with a layout-independent meaning are mapped.
namespace MacKeyMap {
std::optional<quint32> keysymForKeyCode(quint16 virtualKeyCode);
std::optional<quint16> keyCodeForKeysym(quint32 keysym);
} // namespace MacKeyMap
