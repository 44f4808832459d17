#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "platform/KeybindingStore.h"

#include <QList>
#include <QString>

#include <optional>

// Key binding lines for desktops that give applications no global shortcuts and bind keys in
// their own configuration instead (sway, Hyprland): each shortcut runs Quillfen's command line.
// Dictation gets a press and a release binding, so holding the key dictates.
class DesktopBindings final {
public:
    struct Shortcuts {
        KeyboardShortcutDescriptor correction;
        KeyboardShortcutDescriptor palette;
        KeyboardShortcutDescriptor dictation;
        struct Prompt {
            QString id;
            QString title;
            KeyboardShortcutDescriptor shortcut;
        };
        QList<Prompt> prompts; // those with a shortcut
    };

    // The lines for `desktop` ("sway" or "hyprland", any case), each running `program`. Absent
    // for another desktop, with the reason in *error.
    static std::optional<QString> lines(const QString& desktop, const Shortcuts& shortcuts,
                                        const QString& program, QString* error = nullptr);

    // GNOME's custom shortcuts for the same: GNOME reports only the press of such a shortcut,
    // so dictation starts with one press and stops with the next.
    static QList<KeybindingStore::Binding> gnomeBindings(const Shortcuts& shortcuts,
                                                         const QString& program);

    // `text` as one word for the shell that runs a binding's command.
    static QString shellQuoted(const QString& text);
};
