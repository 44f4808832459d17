#pragma once

#include <QString>

#include <functional>

// What the palette's rows do outside the palette, wired by the application. The palette itself
// knows nothing of the engine that runs prompts or of the windows it opens.
struct CommandPaletteActions {
    // Runs an instruction on the selection captured before the palette was shown; title is the
    // short name shown to the user. The owner reports the end of the run through
    // CommandPaletteManager::runDidFinish(). Unset: the row only logs a warning.
    std::function<void(const QString& instruction, const QString& title)> runPrompt;
    // Gives the keyboard back to the window the selection came from. Called after the palette is
    // hidden, before a prompt runs, and when the palette is dismissed with Escape.
    std::function<void()> restoreSourceFocus;
    // Follows the window manager's active window while the palette shows: the observer gets each
    // newly active window's id; an empty observer stops. Unset: only the toolkit's own focus
    // events tell the palette it lost the keyboard.
    std::function<void(std::function<void(quint64 windowId)> observer)> watchActiveWindow;
    // Bring Quillfen's own windows to the front. Unset: a notification says the window is not
    // available yet.
    std::function<void()> openSettings;
    std::function<void()> openPromptEditor;
    // Empties the correction cache. Unset: the row only logs a warning.
    std::function<void()> clearCache;
    // True when windows with an alpha channel are blended with what lies beneath (asked when the
    // palette window is created). Unset: treated as false, and the panel is painted opaque.
    std::function<bool()> translucentWindowsSupported;
};
