#pragma once

#include "platform/ModifierFlags.h"

#include <QtGlobal>

// One key with its modifiers, in the key model (virtual key code, ModifierFlags masks).
struct KeyChord {
    quint16 keyCode = 0;
    quint64 modifiers = 0;

    // The editing chords the engine types (Linux: Ctrl stands for Command; the platform layer
    // turns copy and paste into Ctrl+Shift+C/V in terminals, and Shift+Command+Left into
    // Shift+Home).
    static constexpr KeyChord selectToLineStart()
    {
        return {VirtualKeys::leftArrow, ModifierFlags::shift | ModifierFlags::command};
    }
    static constexpr KeyChord copy() { return {8, ModifierFlags::command}; }
    static constexpr KeyChord cut() { return {7, ModifierFlags::command}; }
    static constexpr KeyChord paste() { return {9, ModifierFlags::command}; }

    bool operator==(const KeyChord&) const = default;
};
