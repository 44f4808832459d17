#pragma once

#include <QtGlobal>

// Modifier masks of the key model (the macOS event-flag masks), used throughout the key and
// shortcut code. The platform layer translates them: Command -> Ctrl, Option -> Alt,
// Control -> Super.
namespace ModifierFlags {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 all = shift | control | option | command;
} // namespace ModifierFlags

// Virtual key codes of the key model that the platform layer must know by name.
namespace VirtualKeys {
inline constexpr quint16 leftArrow = 123;
inline constexpr quint16 rightArrow = 124;
} // namespace VirtualKeys
