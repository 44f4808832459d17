#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// What a key press of the key model (virtual key code + ModifierFlags) becomes, before any call to
// the display server: the keysym to press and the modifiers to hold around it (X11 and Wayland
// share keysyms).
//
// Command -> Ctrl, Option -> Alt, Control -> Super, Shift -> Shift. Command+Left/Right (line
// start/end) become Home/End, so Shift+Command+Left is Shift+Home. In a terminal window Ctrl+C
// interrupts the running program and Ctrl+V does not paste: there copy is Ctrl+Shift+C, paste
// Ctrl+Shift+V, and cut is refused (terminals have no cut). Ctrl+Shift+C copies only over a
// selection: with nothing selected Konsole hands it to the program as ^C, so it must not be sent
// to a terminal unless the user has selected text there. The xterm and rxvt families bind no
// clipboard keys at all out of the box (xterm sends Ctrl+Shift+C as ^C), so there copy, cut and
// paste are all refused, unless the user lists the class in the terminal preference (having
// bound Ctrl+Shift+C/V themselves).
class KeyChordTranslator final {
public:
    // Modifier keys of a chord, pressed in this order and released in reverse.
    enum Modifier : quint8 {
        control = 0x1,
        alt = 0x2,
        super = 0x4,
        shift = 0x8,
    };

    struct Chord {
        quint32 keysym = 0;
        quint8 modifiers = 0; // Modifier bits

        bool operator==(const Chord&) const = default;
    };

    enum class Outcome { posted, unmappedKey, refusedInTerminal };

    enum class WindowKind {
        application,
        terminal,                     // copy/paste on Ctrl+Shift+C/V
        terminalWithoutClipboardKeys, // no key copies or pastes
    };

    struct Result {
        Outcome outcome = Outcome::unmappedKey;
        Chord chord; // valid when outcome is posted

        bool operator==(const Result&) const = default;
    };

    // WM_CLASS names (lower case) of the terminals known without configuration.
    static QStringList defaultTerminalClasses();
    // Those of them whose default configuration binds no clipboard keys.
    static QStringList terminalsWithoutClipboardKeys();
    // The preference value: comma-separated WM_CLASS names; blanks ignored, case-insensitive.
    static QStringList parseTerminalClasses(const QString& preference);

    explicit KeyChordTranslator(const QStringList& extraTerminalClasses = {});

    // True when either part of a window's WM_CLASS (instance or class) names a terminal.
    bool isTerminal(const QString& instanceName, const QString& className) const;
    WindowKind classify(const QString& instanceName, const QString& className) const;

    Result translate(quint16 virtualKeyCode, quint64 modifierFlags, WindowKind kind) const;
    Result translate(quint16 virtualKeyCode, quint64 modifierFlags, bool inTerminal) const
    {
        return translate(virtualKeyCode, modifierFlags,
                         inTerminal ? WindowKind::terminal : WindowKind::application);
    }

private:
    QStringList m_terminalClasses;
    QStringList m_userTerminalClasses;
};
