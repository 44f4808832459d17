#pragma once

#include "hotkeys/HotkeyPrompt.h"

#include <QList>
#include <QString>

#include <functional>

// The components a shortcut acts on, wired by the entry point as they come to exist. An unset
// callback makes its shortcut log a warning and do nothing.
struct HotkeyTargets {
    // Asked before a shortcut that starts a run or captures (correction, palette, prompts): true
    // when a run is in progress, the user has been told, and the shortcut does nothing.
    std::function<bool()> refuseWhileBusy;
    // Correction shortcut: the complete correction run on the current selection.
    std::function<void()> performCompleteCorrection;
    // Command palette shortcut: capture the selection first when there is one, then show. Both
    // answer through their callback, once.
    std::function<void(std::function<void(qsizetype)>)> selectionLength;
    std::function<void(std::function<void()>)> captureSelectedTextBeforeShowingUI;
    std::function<void()> showCommandPalette;
    // Dictation shortcut, held: start on press, stop on release.
    std::function<void()> startDictation;
    std::function<void()> stopDictation;
    // Prompt shortcuts: the current prompt list in list order, and the run of one prompt on the
    // captured selection with its description as the instruction.
    std::function<QList<HotkeyPrompt>()> prompts;
    std::function<void(const QString& instruction, const QString& title)> processWithCustomPrompt;
};
