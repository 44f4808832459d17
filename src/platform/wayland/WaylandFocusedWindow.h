#pragma once

#include "platform/KeyChordTranslator.h"
#include "platform/KeySynthesizer.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class AccessibilityBridge;
class Workspace;

// What the focused window of a Wayland session is, for the key synthesizers: a terminal (by its
// app id on the lists, or by what it is: a process holding a pseudo-terminal master, the role of
// its focused element) or an application. Wayland tells a background client nothing about other
// windows, so the focused application comes from the accessibility bus (the workspace).
class WaylandFocusedWindow final {
public:
    // Either may be null: the window then counts as an application.
    static KeyChordTranslator::WindowKind kind(Workspace* workspace,
                                               AccessibilityBridge* accessibility,
                                               const KeyChordTranslator& translator);
    static KeySynthesizer::Target target(KeyChordTranslator::WindowKind kind);
    // The chord to send for a key of the key model into the focused window: its keysym and
    // modifiers. Absent, and said in the log, when the key has none or the window is a terminal
    // the key must not reach (a cut, a copy that would interrupt).
    static std::optional<KeyChordTranslator::Chord>
    chord(quint16 virtualKeyCode, quint64 modifierFlags,
          const std::function<QString()>& terminalClasses, Workspace* workspace,
          AccessibilityBridge* accessibility);
    // The left-hand modifier keysyms a chord holds, in the order they go down (Ctrl, Alt,
    // Super, Shift).
    static QList<quint32> modifierKeysyms(const KeyChordTranslator::Chord& chord);
};
