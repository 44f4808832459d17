#pragma once

#include "capture/ClipboardTransaction.h"
#include "capture/SelectedTextInfo.h"
#include "core/Scheduler.h"

#include <QObject>
#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class AccessibilityBridge;
class ClipboardArbiter;
class KeySynthesizer;
class Workspace;

// Reads the selection of the frontmost application (accessibility first, clipboard fallback)
// and posts synthesized key presses. The reads that wait (for an application to build its
// accessibility tree, for a copy to land) complete through a callback; nothing blocks. Main
// thread only.
class AccessibilityManager final : public QObject {
    Q_OBJECT

public:
    // Empty scheduler: Qt timers.
    AccessibilityManager(Workspace& workspace, AccessibilityBridge& accessibility,
                         ClipboardArbiter& clipboard, KeySynthesizer& keys,
                         Scheduler scheduler = {}, ClipboardTransaction::Timeouts timeouts = {});
    ~AccessibilityManager() override;

    // Posts one key press by name ("c", "left", "v", ...; case-insensitive) with the OR of the
    // ModifierFlags masks, now. False for an unknown name or when nothing could be posted.
    bool simulateKeyPress(const QString& keyName, std::initializer_list<quint64> flags = {});
    // The virtual key code of a key name of the table, absent for any other name.
    static std::optional<quint16> keyCodeForName(const QString& keyName);

    // Stores the frontmost application's selection in lastSelectedTextInfo, then calls done.
    // A capture started while another one runs replaces it (the earlier one's done never runs).
    void captureSelectedTextBeforeShowingUI(std::function<void()> done = {});
    void selectedTextViaAccessibility(std::function<void(std::optional<QString>)> done);
    void selectedTextViaClipboard(std::function<void(std::optional<QString>)> done);
    // The length of the frontmost application's selection. When it had to be copied, the
    // capture that follows at once (the palette's) takes that copy instead of copying again: a
    // terminal drops its selection once another client owns the clipboard.
    void selectionLength(std::function<void(qsizetype)> done);
    const std::optional<SelectedTextInfo>& lastSelectedTextInfo() const
    {
        return lastSelectedTextInfo_;
    }

    // Ends a capture in progress: its callback never runs and the clipboard is put back.
    void cancel();

    Workspace& workspace() { return workspace_; }
    AccessibilityBridge& accessibility() { return accessibility_; }
    ClipboardArbiter& clipboard() { return clipboard_; }
    KeySynthesizer& keySynthesizer() { return keys_; }
    const Scheduler& scheduler() const { return scheduler_; }

private:
    std::optional<QString> readSelectedTextNow(const RunningApplication& app);
    // shortcutKeysUp: the shortcut's key is known to be up (the first lookup came too early).
    void selectionLength(std::function<void(qsizetype)> done, bool shortcutKeysUp);

    Workspace& workspace_;
    AccessibilityBridge& accessibility_;
    ClipboardArbiter& clipboard_;
    KeySynthesizer& keys_;
    Scheduler scheduler_;
    ClipboardTransaction::Timeouts timeouts_;
    std::unique_ptr<ClipboardTransaction> transaction_;
    std::optional<SelectedTextInfo> lastSelectedTextInfo_;
    // The selection selectionLength() copied, for the capture called from its callback.
    std::optional<SelectedTextInfo> copiedForLength_;
    quint64 generation_ = 0;
};
