#pragma once

#include "hotkeys/HotkeyPrompt.h"

#include <QList>
#include <QString>

#include <functional>

// What the shortcuts ask the rest of the application before they act (the acts themselves are
// GlobalHotkeyManager's signals). An unset query is answered as if nothing were there: not busy,
// no selection to capture, no prompts.
struct HotkeyQueries {
    // Asked before a shortcut that starts a run or captures (correction, palette, prompts): true
    // when a run is in progress, the user has been told, and the shortcut does nothing.
    std::function<bool()> refuseWhileBusy;
    // The palette shortcut captures the selection before the palette shows, when there is one;
    // a prompt's shortcut captures before its run. Both answer through their callback, once.
    std::function<void(std::function<void(qsizetype)>)> selectionLength;
    std::function<void(std::function<void()>)> captureSelectedTextBeforeShowingUI;
    // The current prompt list in list order (for their own shortcuts).
    std::function<QList<HotkeyPrompt>()> prompts;
};
