#pragma once

#include <QtGlobal>

// Posts one synthesized key press (down, ~20 ms hold, up) to the window that has the keyboard
// focus. The key is a virtual key code of the key model and the modifiers are ModifierFlags
// masks; the implementation maps both to the platform. Returns false when nothing could be
// posted (the key has no mapping, the events could not be created, or the press is refused for
// the focused window, e.g. a cut in a terminal). True does not mean the target acted on it.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;
    virtual bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) = 0;

protected:
    KeySynthesizer() = default;
    KeySynthesizer(const KeySynthesizer&) = delete;
    KeySynthesizer& operator=(const KeySynthesizer&) = delete;
};
