#pragma once

#include <QString>

#include <functional>

// How to bind Quillfen's shortcuts on a desktop that gives applications no global shortcuts and
// binds keys in its own configuration instead (sway and other wlroots compositors, Hyprland
// without its portal, GNOME before 48): the lines to paste and where they go, or on GNOME the
// command that adds them to GNOME's own keyboard shortcuts. The windows that teach or change
// the shortcuts show it; it is empty where the shortcuts work as usual.
struct DesktopBindingGuide {
    // The desktop as the user knows it: "sway", "Hyprland".
    QString desktopName;
    // The configuration file, as the user would type it: "~/.config/sway/config".
    QString configFile;
    // What makes the desktop read the file again, in words ("Run swaymsg reload.").
    QString reloadHint;
    // The lines for the shortcuts as they are now (read each time: they follow the user's
    // changes). Unset: the desktop does not bind the keys itself.
    std::function<QString()> lines;
    // The lines are a command to run in a terminal, which writes the bindings itself (GNOME).
    bool runInTerminal = false;
    // The desktop reports only the press of such a binding: dictation starts with one press and
    // stops with the next instead of lasting while the keys are held.
    bool dictationToggles = false;

    bool isActive() const { return bool(lines); }
};
