#include "correction/WindowBoundKeys.h"

#include "correction/CorrectionLog.h"
#include "platform/Workspace.h"

WindowBoundKeys::WindowBoundKeys(KeySynthesizer& keys, Workspace& workspace)
    : keys_(keys), workspace_(workspace)
{
}

bool WindowBoundKeys::isSameWindow(const RunningApplication& a, const RunningApplication& b)
{
    if (a.windowId != 0 && b.windowId != 0)
        return a.windowId == b.windowId;
    return a.processIdentifier == b.processIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

bool WindowBoundKeys::targetHasFocus()
{
    if (!window_)
        return true;
    const std::optional<RunningApplication> frontmost = workspace_.frontmostApplication();
    return frontmost && isSameWindow(*frontmost, *window_);
}

bool WindowBoundKeys::postKeyPress(quint16 virtualKeyCode, quint64 modifierFlags)
{
    focusMoved_ = !targetHasFocus();
    if (focusMoved_) {
        qCWarning(lcCorrection).noquote()
            << "🚫 The focus is no longer in the run's window; nothing is typed";
        return false;
    }
    return keys_.postKeyPress(virtualKeyCode, modifierFlags);
}

void WindowBoundKeys::whenReadyToType(std::function<void()> ready)
{
    keys_.whenReadyToType(std::move(ready));
}
