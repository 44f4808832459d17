#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QString>
#include <Qt>

#include <optional>

// What one key press means while a shortcut is being recorded, before any widget is involved.
//
// Modifier keys pressed on their own are ignored (the user is still building the chord). A key
// without Ctrl, Alt, Super or Shift is ignored, except Escape, which cancels. A key with Shift as
// its only modifier is refused when it types a character (Shift+A would take the capital A away
// from every application on the desktop); Shift with a key that types nothing (F5, arrows,
// Escape, Tab) is accepted. Any key with Ctrl, Alt or Super is accepted, Escape included.
//
// Qt's modifiers map onto the key model as Ctrl -> Command, Alt -> Option, Super (Meta) ->
// Control, Shift -> Shift; Caps Lock, Num Lock, the keypad and group switches never reach the
// stored modifiers. Keys map onto the key model's virtual key codes through their key symbols.
class ShortcutCapture final {
public:
    enum class Verdict {
        ignore,  // keep recording, nothing to say
        cancel,  // stop recording, keep the old shortcut
        refuse,  // keep recording and show `message`
        capture, // stop recording with `shortcut`
    };

    struct Result {
        Verdict verdict = Verdict::ignore;
        KeyboardShortcutDescriptor shortcut; // set for capture
        QString message;                     // set for refuse

        bool operator==(const Result&) const = default;
    };

    // A key press while recording: the event's Qt key and keyboard modifiers.
    static Result evaluate(int qtKey, Qt::KeyboardModifiers modifiers);

    // The key model's modifier flags of Qt's keyboard modifiers (other bits dropped).
    static quint64 modifierFlags(Qt::KeyboardModifiers modifiers);
    // The key model's virtual key code of a Qt key; absent for keys it cannot name (media keys,
    // letters outside the US layout, F16 and above...). Shifted symbols of the US layout
    // ("!", "@", "{") name the key they are on.
    static std::optional<quint16> virtualKeyCode(int qtKey);
    // True for Qt's own modifier keys (Shift, Ctrl, Alt, AltGr, Super, Caps Lock...).
    static bool isModifierKey(int qtKey);

    static QString shiftOnlyMessage();
    static QString unsupportedKeyMessage();
};
