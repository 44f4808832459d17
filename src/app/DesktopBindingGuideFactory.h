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

    // Hyprland when its instance signature is set or XDG_CURRENT_DESKTOP names it; otherwise
    // sway's, which other wlroots compositors read too (sway's own socket or name only confirm
    // it).
    static Notation notationFor(const QProcessEnvironment& environment);

    // The guide for this session's desktop. The lines run `program`; preferences and prompts
    // are read each time the lines are asked for and must outlive the guide.
    static DesktopBindingGuide guide(const QProcessEnvironment& environment,
                                     const Preferences& preferences, const PromptManager& prompts,
                                     const QString& program);
};
