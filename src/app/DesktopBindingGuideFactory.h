#pragma once

#include "hotkeys/DesktopBindingGuide.h"

#include <QList>
#include <QProcessEnvironment>

class Preferences;
class PromptManager;

// Makes the guide the onboarding and the settings window show on a desktop that binds the
// shortcut keys in its own configuration: which notation its lines take, where they go, and the
// lines themselves from the shortcuts as they are stored when asked.
class DesktopBindingGuideFactory final {
public:
    enum class Notation { sway, hyprland };

    // sway's when sway's socket is set (checked first: a sway nested in another desktop is the
    // one Quillfen runs in), Hyprland's when its instance signature is set, then by the name in
    // XDG_CURRENT_DESKTOP; otherwise sway's, which other wlroots compositors read too.
    static Notation notationFor(const QProcessEnvironment& environment);

    // The guide for this session's desktop. The lines run `program`; preferences and prompts
    // are read each time the lines are asked for and must outlive the guide.
    // What the desktop asks of the user before the shortcuts work, for the tour's first
    // rehearsal; empty where it asks nothing. GNOME 48 and later confirm the shortcuts of the
    // portal in a dialog of their own.
    static QString shortcutsNote(const QProcessEnvironment& environment, bool waylandSession);

    static DesktopBindingGuide guide(const QProcessEnvironment& environment,
                                     const Preferences& preferences, const PromptManager& prompts,
                                     const QString& program);
};
