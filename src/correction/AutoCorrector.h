#pragma once

#include "core/Clock.h"
#include "correction/CorrectionCache.h"
#include "platform/PasteboardSnapshot.h"
#include "platform/RunningApplication.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>

class AccessibilityBridge;
class AccessibilityManager;
class ChatCompletionService;
class Notifier;
class Pasteboard;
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
    // Runs a task on the main thread after a delay (tests drive time themselves).
    using Scheduler = std::function<void(int delayMs, std::function<void()> task)>;

    struct AppContext {
        QString bundleIdentifier;
        std::optional<QString> elementIdentifier;
    };

    // How long the waits on other applications may take.
    struct Timeouts {
        int copyLandMs = 1000;    // the copied text must reach the clipboard within this
        int pasteServedMs = 2000; // the target must fetch a paste within this
    };

    static constexpr double minimumSpinnerSeconds = 1.0;
    static constexpr int notificationLifetimeMs = 2000;
    static constexpr int cachePurgeIntervalMs = 300 * 1000;
    static constexpr int reactivationDelayMs = 200;
    static constexpr int cutToPasteDelayMs = 50;

    static AutoCorrector& shared();

    AutoCorrector(AccessibilityManager& accessibilityManager, ChatCompletionService& chatService,
                  Pasteboard& pasteboard, Workspace& workspace, AccessibilityBridge& accessibility,
                  Notifier& notifier, ProgressSpinner& spinner, Preferences& preferences,
                  Clock clock = systemClockSeconds, QObject* parent = nullptr);
    ~AutoCorrector() override;

    void setScheduler(Scheduler scheduler) { scheduler_ = std::move(scheduler); }
    void setTimeouts(Timeouts timeouts) { timeouts_ = timeouts; }

    // Corrects the text between the insertion point and the start of the line in the focused
    // application.
    void performCompleteCorrection();
    // Transforms the last captured selection with an instruction and replaces it in the
    // application it came from. title is the short name shown to the user.
    void processWithCustomPrompt(const QString& promptText, const QString& title);

    bool isProcessing() const { return isProcessing_; }
    CorrectionCache& correctionCache() { return correctionCache_; }
    const QTimer& cachePurgeTimer() const { return purgeTimer_; }

    // The focused application's id and its focused element's "role:title" (title cut to 20
    // characters).
    AppContext currentAppContext();
    // Shows a notification and removes it 2 seconds later.
    void showNotification(const QString& title, const QString& message);

    static QString correctionSystemPrompt(const QString& languageName);
    // Element part of a prompt run's cache key: the element identifier (or "") + "_" + the
    // prompt's hash, so different prompts on the same text never share an entry.
    static QString promptElementPart(const std::optional<QString>& elementIdentifier,
                                     const QString& promptText);

    void startTiming(const QString& phase);
    double endTiming(const QString& phase);
    void printPerformanceSummary();

signals:
    void autoCorrectorDidFinishProcessing();

private:
    void runCorrectionProcess();
    void handleCorrectionAnswer(const QString& originalText, const std::optional<QString>& answer);
    void useCachedCorrection(const QString& originalText, const CorrectionCacheEntry& entry);
    void performTextReplacement(const QString& originalText, const QString& correctedText);

    void runCustomPromptProcess(const QString& promptText, const QString& title);
    void handlePromptAnswer(const QString& title, const QString& bundleIdentifier,
                            const QString& elementPart, const QString& originalText,
                            const std::optional<QString>& answer);
    void performPromptReplacement(const QString& originalText, const QString& processedText,
                                  const QString& title, bool fromCache);
    void finishPromptReplacement(const QString& originalText, const QString& processedText,
                                 const QString& title, bool fromCache,
                                 const PasteboardSnapshot& previousClipboard);

    void finishCorrectionAndHideSpinner();
    void hideSpinnerAndReset();

    // Puts the clipboard of before the copy back, unless nothing has changed it since.
    void restoreSavedClipboard();
    // Writes text to the clipboard and pastes it; once the target has fetched it, `previous`
    // goes back on the clipboard. False when the paste could not be posted.
    bool pasteAndRestore(const QString& text, const PasteboardSnapshot& previous);
    // Makes sure the window the run started in is still the active one, reactivating it when
    // the user moved on. False when it could not be brought back.
    bool ensureRunWindowActive();
    // The failure text of the last chat request, or the general advice when there is none.
    QString failureReason() const;

    AccessibilityManager& accessibilityManager_;
    ChatCompletionService& chatService_;
    Pasteboard& pasteboard_;
    Workspace& workspace_;
    AccessibilityBridge& accessibility_;
    Notifier& notifier_;
    ProgressSpinner& spinner_;
    Preferences& preferences_;
    Clock clock_;
    Scheduler scheduler_;
    Timeouts timeouts_;

    CorrectionCache correctionCache_;
    bool isProcessing_ = false;
    std::optional<double> correctionStartTime_;
    std::map<QString, double> performanceTimes_;
    QTimer purgeTimer_;

    // State of the current correction run.
    std::optional<PasteboardSnapshot> savedClipboard_;
    quint64 clipboardCountAfterSave_ = 0;
    bool clipboardRestored_ = false;
    std::optional<RunningApplication> runWindow_;
};
