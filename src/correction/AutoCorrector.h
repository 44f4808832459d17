#pragma once

#include "capture/ClipboardTransaction.h"
#include "capture/Replacement.h"
#include "core/Clock.h"
#include "core/Scheduler.h"
#include "correction/CorrectionCache.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"

#include <QObject>
#include <QPointer>

#include <QString>
#include <QTimer>
#include <functional>

#include <memory>

class AccessibilityBridge;
class AccessibilityManager;
class ChatCompletionService;
class EngineRun;
class ClipboardArbiter;
class Notifier;
class Preferences;
class ProgressSpinner;
class Workspace;

// The correction engine. One run at a time, either a correction of the current line (select to
// the line start, copy, answer from the cache or the AI, paste over the selection) or a prompt
// run on the last captured selection (reactivate its window, cut, paste the answer). Every run
// shows the spinner for at least a second, reports through notifications, leaves the user's
// clipboard as it found it, and ends with autoCorrectorDidFinishProcessing. Main thread only.
class AutoCorrector final : public QObject {
    Q_OBJECT

public:
    using Scheduler = ::Scheduler;
    using AppContext = RunEnvironment::AppContext;
    using Timeouts = ClipboardTransaction::Timeouts;

    static constexpr double minimumSpinnerSeconds = RunSession::minimumSpinnerSeconds;
    static constexpr int notificationLifetimeMs = RunSession::notificationLifetimeMs;
    static constexpr int cachePurgeIntervalMs = 300 * 1000;

    AutoCorrector(AccessibilityManager& accessibilityManager, ChatCompletionService& chatService,
                  ClipboardArbiter& clipboard, Workspace& workspace,
                  AccessibilityBridge& accessibility, Notifier& notifier, ProgressSpinner& spinner,
                  Preferences& preferences, Clock clock = systemClockSeconds,
                  QObject* parent = nullptr);
    ~AutoCorrector() override;

    void setScheduler(Scheduler scheduler);
    void setTimeouts(Timeouts timeouts) { environment_.timeouts = timeouts; }

    // Corrects the text between the insertion point and the start of the line in the focused
    // application.
    void performCompleteCorrection();
    // Transforms the last captured selection with an instruction and replaces it in the
    // application it came from. title is the short name shown to the user.
    void processWithCustomPrompt(const QString& promptText, const QString& title);
    // Puts back the text the last replacement took away, in the field it was replaced in, if
    // the replacement is still there (UndoRun); says why not otherwise.
    void undoLastReplacement();
    // Whether a prompt (by its instruction and title) wants its change shown before replacing.
    using ReviewLookup = std::function<bool(const QString& promptText, const QString& title)>;
    void setReviewLookup(ReviewLookup lookup) { reviewLookup_ = std::move(lookup); }
    // A replacement made outside the runs (a dictation's transcript): remembered as a run's.
    void noteReplacement(const Replacement& replacement);
    // Pastes text into the focused field (Paste Last Result), as a run.
    void pasteText(const QString& text);
    // The last run that replaced text, in memory only; absent once undone.
    const std::optional<Replacement>& lastReplacement() const { return lastReplacement_; }
    // Stops the run in progress (the application quits): nothing more is typed or pasted, the
    // user's clipboard goes back, its chat request is aborted, the run ends at once.
    void cancelCurrentRun();
    // The user stops the run in progress (Cancel in the menu, `quillfen --cancel`): as
    // cancelCurrentRun(), and a "Cancelled" notification. False when no run was in progress
    // (one that has ended and only shows its spinner a moment longer is not).
    bool cancelRunByUser();
    // Whether a run is under way: started and not yet ended or cancelled.
    bool isRunInProgress() const { return !run_.isNull(); }
    // While a run is in progress (its spinner included), tells the user that a new request has
    // to wait and returns true; false when nothing runs. Every way of starting a run asks this
    // first, so that nothing captures or types while a run owns its target.
    bool refuseWhileBusy();
    static constexpr const char* busyTitle = "Quillfen is still working on the last request";
    static constexpr const char* busyMessage =
        "Try again when it has finished, or choose Cancel in the Quillfen menu to stop it.";

    bool isProcessing() const { return session_.isProcessing(); }
    CorrectionCache& correctionCache() { return correctionCache_; }
    const QTimer& cachePurgeTimer() const { return purgeTimer_; }

    AppContext currentAppContext() const { return environment_.currentAppContext(); }
    void showNotification(const QString& title, const QString& message)
    {
        session_.showNotification(title, message);
    }

    static QString correctionSystemPrompt(const QString& languageName);
    static QString promptElementPart(const std::optional<QString>& elementIdentifier,
                                     const QString& promptText);

signals:
    void autoCorrectorDidFinishProcessing();
    // A run started (true), or ended or was cancelled (false): what Cancel in the menu follows.
    void runInProgressChanged(bool inProgress);
    // A run failed for want of an API key and the user chose "Open Settings" on its
    // notification: the settings should open on their AI page.
    void aiSettingsRequested();
    // A run replaced text (the last one is what undoLastReplacement() puts back).
    void textReplaced(const Replacement& replacement);
    // Whether there is a replacement to undo (lastReplacement()).
    void undoAvailabilityChanged(bool available);

private:
    void launch(EngineRun* run);
    std::optional<Replacement> lastReplacement_;
    ReviewLookup reviewLookup_;

    CorrectionCache correctionCache_;
    RunSession session_;
    RunEnvironment environment_;
    QTimer purgeTimer_;
    QPointer<EngineRun> run_;
};
