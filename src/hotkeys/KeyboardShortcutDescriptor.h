#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>

#include <optional>

// One keyboard shortcut as stored, compared, shown and registered: the key model's virtual key
// code, its modifier flags (ModifierFlags masks; other bits are kept but ignored) and the
// characters the key produced without modifiers when it was recorded.
struct KeyboardShortcutDescriptor {
    quint16 keyCode = 0;
    quint64 modifiers = 0;
    QString characters;

    enum class Style {
        Symbols, // "⌥S", "⌘⇧K": the symbols of the key model
        Linux,   // "Alt+S", "Ctrl+Shift+K": what the Linux desktop shows
    };

    bool operator==(const KeyboardShortcutDescriptor&) const = default;

    QString displayString(Style style = Style::Symbols) const;
    // The mask of HotkeyModifiers that registers this shortcut.
    quint32 carbonModifiers() const { return carbonModifiers(modifiers); }
    static quint32 carbonModifiers(quint64 modifierFlags);

    // The stored JSON form: {"keyCode": n, "modifiers": n, "characters": "..."}.
    QJsonObject toJson() const;
    QByteArray toJsonData() const;
    // Absent when "keyCode" is missing or not an unsigned 16-bit integer, or "modifiers" is
    // missing or not an unsigned integer. A missing or non-string "characters" reads as "".
    // Other keys are ignored.
    static std::optional<KeyboardShortcutDescriptor> fromJson(const QJsonObject& object);
    static std::optional<KeyboardShortcutDescriptor> fromJsonData(const QByteArray& data);

    // The defaults of the three fixed shortcuts: Alt+S, Alt+J and Ctrl+Alt+Space (Option + S,
    // Option + J and Command + Option + Space in the key model).
    static KeyboardShortcutDescriptor defaultCorrection();
    static KeyboardShortcutDescriptor defaultCommandPalette();
    static KeyboardShortcutDescriptor defaultDictation();
};
