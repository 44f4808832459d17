#pragma once

#include <QtGlobal>

#include <functional>

// Synthesized key presses for the window that has the keyboard focus. Keys are virtual key codes
// of the key model and modifiers are ModifierFlags masks; the implementation maps both to the
// platform. Main thread only.
class KeySynthesizer {
public:
    virtual ~KeySynthesizer() = default;

    // Posts one press and release of the key with exactly these modifiers, now. Modifiers the
    // user still holds are let go of for it. False when nothing could be posted (the key has no
    // mapping, the events were refused, or the press is refused for the focused window, e.g. a
    // cut in a terminal). True does not mean the target acted on it.
    virtual bool postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags) = 0;

    // Calls `ready` once keys can be typed into the focused application: the user's shortcut is
    // over (its key released and the application has the keyboard back, the modifiers let go
    // of). Every wait is bounded; `ready` runs on the main thread, at once when nothing is held,
    // and exactly once.
    virtual void whenReadyToType(std::function<void()> ready) = 0;

    // What the focused window is, decided afresh at every call.
    enum class Target {
        application,
        terminal,                     // copy and paste on the terminal's own keys
        terminalWithoutClipboardKeys, // a terminal where no key is known to copy or paste
    };
    virtual Target focusedTarget() = 0;

    // Types `text` into the focused window key by key, the clipboard untouched: where the desktop
    // gives no clipboard. False, with nothing typed, when this synthesizer cannot type text, or
    // the text holds a line break and the focused window is a terminal (it would run the line).
    virtual bool typeText(const QString& text)
    {
        (void)text;
        return false;
    }

    // True when synthesized keys go to a terminal window, where a pasted line break runs the
    // line as a command.
    bool targetIsTerminal() { return focusedTarget() != Target::application; }

protected:
    KeySynthesizer() = default;
    KeySynthesizer(const KeySynthesizer&) = delete;
    KeySynthesizer& operator=(const KeySynthesizer&) = delete;
};
