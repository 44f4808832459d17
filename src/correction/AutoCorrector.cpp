#include "correction/AutoCorrector.h"

#include "ai/APIKeyProvider.h"
#include "ai/ChatCompletionService.h"
#include "ai/OpenAIService.h"
#include "capture/AccessibilityManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/UserText.h"
#include "correction/CorrectionLog.h"
#include "correction/CursorSpinnerManager.h"
#include "correction/ProgressSpinner.h"
#include "platform/AccessibilityBridge.h"
#include "platform/ModifierFlags.h"
#include "platform/Notifier.h"
#include "platform/Pasteboard.h"
#include "platform/PlatformServices.h"
#include "platform/Workspace.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>

#include <cmath>

using UserText::characterCount;
using UserText::firstCharacters;

namespace {
// What "trusted" needs on this desktop: input synthesis (XTEST) and the accessibility bus.
QString accessibilityRequiredMessage()
{
    return QStringLiteral("Quillfen needs an X11 session with the XTEST extension and the "
                          "accessibility bus (at-spi2-core) running");
}

const QString keyLeft = QStringLiteral("left");
const QString keyC = QStringLiteral("c");
const QString keyV = QStringLiteral("v");
const QString keyX = QStringLiteral("x");

// Whitespace and line breaks removed from both ends.
QString trimmed(const QString& text)
{
    return text.trimmed();
}

bool sameIgnoringCaseAndOuterSpace(const QString& a, const QString& b)
{
    return trimmed(a.toLower()) == trimmed(b.toLower());
}

QString milliseconds(double seconds)
{
    return QString::number(std::llround(seconds * 1000.0)) + QStringLiteral("ms");
}

bool isSameWindow(const RunningApplication& a, const RunningApplication& b)
{
    if (a.windowId != 0 && b.windowId != 0)
        return a.windowId == b.windowId;
    return a.processIdentifier == b.processIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}

} // namespace

AutoCorrector& AutoCorrector::shared()
{
    // Lives until the process ends, together with its own chat client.
    static AutoCorrector* instance = [] {
        PlatformServices& services = PlatformServices::process();
        if (!services.pasteboard || !services.workspace || !services.accessibility ||
            !services.notifier)
            qFatal("AutoCorrector::shared() used before the platform services were set up");
        auto* chatService = new OpenAIService(Preferences::shared(), APIKeyProvider::shared());
        return new AutoCorrector(AccessibilityManager::shared(), *chatService, *services.pasteboard,
                                 *services.workspace, *services.accessibility, *services.notifier,
                                 CursorSpinnerManager::shared(), Preferences::shared());
    }();
    return *instance;
}

AutoCorrector::AutoCorrector(AccessibilityManager& accessibilityManager,
                             ChatCompletionService& chatService, Pasteboard& pasteboard,
                             Workspace& workspace, AccessibilityBridge& accessibility,
                             Notifier& notifier, ProgressSpinner& spinner, Preferences& preferences,
                             Clock clock, QObject* parent)
    : QObject(parent), accessibilityManager_(accessibilityManager), chatService_(chatService),
      pasteboard_(pasteboard), workspace_(workspace), accessibility_(accessibility),
      notifier_(notifier), spinner_(spinner), preferences_(preferences), clock_(std::move(clock)),
      correctionCache_(clock_)
{
    scheduler_ = [this](int delayMs, std::function<void()> task) {
        QTimer::singleShot(delayMs, this, std::move(task));
    };
    purgeTimer_.setInterval(cachePurgeIntervalMs);
    connect(&purgeTimer_, &QTimer::timeout, this, [this] { correctionCache_.clearExpired(); });
    purgeTimer_.start();
}

AutoCorrector::~AutoCorrector() = default;

// MARK: - Correction run

void AutoCorrector::performCompleteCorrection()
{
    if (isProcessing_) {
        qCWarning(lcCorrection).noquote() << "⚠️ Already processing a correction";
        return;
    }
    qCInfo(lcCorrection).noquote() << "🚀 Starting complete correction process...";
    isProcessing_ = true;
    correctionStartTime_ = clock_();
    spinner_.showSpinner();
    startTiming(QStringLiteral("total_correction"));
    runCorrectionProcess();
}

void AutoCorrector::runCorrectionProcess()
{
    qCInfo(lcCorrection).noquote() << "🔥 ===== COMPLETE CORRECTION PROCESS =====";
    savedClipboard_.reset();
    clipboardRestored_ = false;
    runWindow_ = workspace_.frontmostApplication();

    if (!accessibility_.isProcessTrusted()) {
        showNotification(QStringLiteral("Accessibility permission required"),
                         accessibilityRequiredMessage());
        finishCorrectionAndHideSpinner();
        return;
    }

    startTiming(QStringLiteral("text_selection"));

    // Step 1: select from the insertion point to the start of the line.
    qCInfo(lcCorrection).noquote() << "📝 Step 1: Selecting text with Shift+Home...";
    if (!accessibilityManager_.simulateKeyPress(keyLeft,
                                                {ModifierFlags::shift, ModifierFlags::command})) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to perform Shift+Home selection";
        showNotification(QStringLiteral("❌ Selection failed"),
                         QStringLiteral("Could not perform keyboard shortcut"));
        finishCorrectionAndHideSpinner();
        return;
    }
    qCInfo(lcCorrection).noquote() << "✅ Selection performed";

    // Step 2: copy it, keeping everything the user had on the clipboard.
    qCInfo(lcCorrection).noquote() << "📋 Step 2: Copying selected text for AI...";
    savedClipboard_ = pasteboard_.snapshot();
    clipboardCountAfterSave_ = pasteboard_.changeCount();

    if (!accessibilityManager_.simulateKeyPress(keyC, {ModifierFlags::command})) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to copy selected text";
        showNotification(QStringLiteral("❌ Copy failed"),
                         QStringLiteral("Could not copy selection"));
        finishCorrectionAndHideSpinner();
        restoreSavedClipboard();
        return;
    }

    // The copy reaches the clipboard a little later; reading it at once would return the
    // user's previous content as if it were the selection.
    std::optional<QString> copied;
    if (pasteboard_.waitForChange(clipboardCountAfterSave_, timeouts_.copyLandMs))
        copied = pasteboard_.text();
    if (!copied) {
        qCWarning(lcCorrection).noquote() << "❌ No text found in clipboard";
        showNotification(QStringLiteral("❌ No text selected"),
                         QStringLiteral("Nothing was copied"));
        finishCorrectionAndHideSpinner();
        restoreSavedClipboard();
        return;
    }

    const QString originalText = trimmed(*copied);
    if (originalText.isEmpty()) {
        qCWarning(lcCorrection).noquote() << "❌ Selected text is empty";
        showNotification(QStringLiteral("❌ Empty selection"),
                         QStringLiteral("No meaningful text selected"));
        finishCorrectionAndHideSpinner();
        restoreSavedClipboard();
        return;
    }

    qCInfo(lcCorrection).noquote()
        << QStringLiteral("📝 Captured %1 characters").arg(characterCount(originalText));
    qCDebug(lcCorrection).noquote() << "📝 Captured text: '" + originalText + "'";
    endTiming(QStringLiteral("text_selection"));
    startTiming(QStringLiteral("cache_check"));

    const AppContext context = currentAppContext();
    const QString key =
        CorrectionCache::makeKey(context.bundleIdentifier, context.elementIdentifier,
                                 CorrectionCache::computeTextHash(originalText));
    if (const std::optional<CorrectionCacheEntry> entry = correctionCache_.lookup(key)) {
        endTiming(QStringLiteral("cache_check"));
        qCInfo(lcCorrection).noquote() << "💾 Found cached correction - skipping AI call!";
        useCachedCorrection(originalText, *entry);
        return;
    }

    endTiming(QStringLiteral("cache_check"));
    startTiming(QStringLiteral("ai_processing"));
    qCInfo(lcCorrection).noquote() << "🤖 Step 3: Sending to AI...";
    showNotification(QStringLiteral("🤖 Correcting..."),
                     firstCharacters(originalText, 30) + QStringLiteral("..."));

    QString userText = originalText;
    userText.replace(u'\n', u' ').replace(u'\r', u' ').replace(u'\t', u' ');
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s+"));
    userText = trimmed(userText.replace(whitespaceRun, QStringLiteral(" ")));

    QString language =
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::defaultLanguage))
            .value_or(QString::fromLatin1(PreferenceDefaults::defaultLanguage));
    const QString systemPrompt = correctionSystemPrompt(language);

    QPointer<AutoCorrector> self(this);
    chatService_.requestChatCompletion(userText, systemPrompt,
                                       [self, originalText](std::optional<QString> answer) {
                                           if (self)
                                               self->handleCorrectionAnswer(originalText, answer);
                                       });

    // The selection stays active in the target; the clipboard goes back to the user now.
    restoreSavedClipboard();
    clipboardRestored_ = true;
}

void AutoCorrector::handleCorrectionAnswer(const QString& originalText,
                                           const std::optional<QString>& answer)
{
    if (!answer) {
        qCWarning(lcCorrection).noquote() << "❌ AI correction failed";
        showNotification(QStringLiteral("❌ Correction failed"), failureReason());
        finishCorrectionAndHideSpinner();
        return;
    }
    if (trimmed(*answer).isEmpty()) {
        // An empty answer must never replace the user's text.
        qCWarning(lcCorrection).noquote() << "❌ AI correction failed: the answer was empty";
        showNotification(QStringLiteral("❌ Correction failed"),
                         QStringLiteral("No correction was received"));
        finishCorrectionAndHideSpinner();
        return;
    }

    endTiming(QStringLiteral("ai_processing"));
    qCDebug(lcCorrection).noquote() << "🤖 AI correction received: '" + *answer + "'";
    const AppContext context = currentAppContext();
    correctionCache_.store(context.bundleIdentifier, context.elementIdentifier, originalText,
                           *answer);
    performTextReplacement(originalText, *answer);
}

void AutoCorrector::useCachedCorrection(const QString& originalText,
                                        const CorrectionCacheEntry& entry)
{
    qCInfo(lcCorrection).noquote() << "💾 Using cached correction (instant)";
    if (!sameIgnoringCaseAndOuterSpace(originalText, entry.correctedText)) {
        performTextReplacement(originalText, entry.correctedText);
        return;
    }
    endTiming(QStringLiteral("total_correction"));
    showNotification(QStringLiteral("✅ Text already correct (cached)"),
                     QStringLiteral("No changes needed"));
    printPerformanceSummary();
    finishCorrectionAndHideSpinner();
    restoreSavedClipboard();
}

void AutoCorrector::performTextReplacement(const QString& originalText,
                                           const QString& correctedText)
{
    startTiming(QStringLiteral("text_replacement"));
    qCInfo(lcCorrection).noquote() << "🔄 ===== PERFORMING TEXT REPLACEMENT =====";
    qCDebug(lcCorrection).noquote() << "🔄 Original: '" + originalText + "'";
    qCDebug(lcCorrection).noquote() << "🔄 Corrected: '" + correctedText + "'";

    if (sameIgnoringCaseAndOuterSpace(originalText, correctedText)) {
        showNotification(QStringLiteral("✅ Text is already correct!"),
                         QStringLiteral("No changes needed"));
        finishCorrectionAndHideSpinner();
        if (!clipboardRestored_)
            restoreSavedClipboard();
        return;
    }

    qCInfo(lcCorrection).noquote() << "🔄 Step 4: Replacing selected text...";
    // After an AI answer the clipboard is the user's again (possibly something copied while
    // waiting); after a cache hit it still holds our copy, and the saved content goes back.
    const PasteboardSnapshot previous = clipboardRestored_
                                            ? pasteboard_.snapshot()
                                            : savedClipboard_.value_or(PasteboardSnapshot{});

    const bool windowActive = ensureRunWindowActive();
    if (!windowActive || !pasteAndRestore(correctedText, previous)) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to paste corrected text";
        showNotification(QStringLiteral("❌ Replacement failed"),
                         QStringLiteral("Could not replace selected text"));
        finishCorrectionAndHideSpinner();
        if (windowActive)
            pasteboard_.restore(previous); // our text is on the clipboard, nothing was pasted
        else if (!clipboardRestored_)
            restoreSavedClipboard();
        return;
    }

    qCInfo(lcCorrection).noquote() << "✅ Text replaced successfully!";
    showNotification(QStringLiteral("✅ Text corrected!"),
                     "'" + firstCharacters(originalText, 20) + "...' → '" +
                         firstCharacters(correctedText, 20) + "...'");
    endTiming(QStringLiteral("text_replacement"));
    endTiming(QStringLiteral("total_correction"));
    if (correctionStartTime_) {
        qCInfo(lcCorrection).noquote()
            << "✅ Complete correction finished in " +
                   QString::number(clock_() - *correctionStartTime_, 'f', 2) + "s";
    }
    printPerformanceSummary();
    finishCorrectionAndHideSpinner();
    qCInfo(lcCorrection).noquote() << "🔄 ===== TEXT REPLACEMENT COMPLETE =====";
}

// MARK: - Prompt run

void AutoCorrector::processWithCustomPrompt(const QString& promptText, const QString& title)
{
    if (isProcessing_) {
        qCWarning(lcCorrection).noquote() << "⚠️ Already processing a correction";
        return;
    }
    qCInfo(lcCorrection).noquote() << "🚀 Starting " + title + " process with custom prompt...";
    isProcessing_ = true;
    correctionStartTime_ = clock_();
    spinner_.showSpinner();
    startTiming(QStringLiteral("total_correction"));
    runCustomPromptProcess(promptText, title);
}

void AutoCorrector::runCustomPromptProcess(const QString& promptText, const QString& title)
{
    qCInfo(lcCorrection).noquote() << "🔥 ===== " + title.toUpper() + " PROCESS =====";
    savedClipboard_.reset();
    runWindow_.reset();

    if (!accessibility_.isProcessTrusted()) {
        showNotification(QStringLiteral("Accessibility permission required"),
                         accessibilityRequiredMessage());
        finishCorrectionAndHideSpinner();
        return;
    }

    const AppContext context = currentAppContext();
    qCInfo(lcCorrection).noquote()
        << "🎯 Current app context: " + context.bundleIdentifier +
               ", element: " + context.elementIdentifier.value_or(QStringLiteral("none"));

    startTiming(QStringLiteral("text_selection"));
    qCInfo(lcCorrection).noquote()
        << "📋 Step 1: Getting user's selected text from focused application...";

    const std::optional<SelectedTextInfo>& capture = accessibilityManager_.lastSelectedTextInfo();
    if (!capture) {
        qCWarning(lcCorrection).noquote() << "❌ No text selected in focused application";
        showNotification(QStringLiteral("❌ No text selected"),
                         QStringLiteral("Please select text in the target app first"));
        finishCorrectionAndHideSpinner();
        return;
    }

    const QString originalText = trimmed(capture->text);
    qCInfo(lcCorrection).noquote()
        << QStringLiteral("📋 Selected text: %1 characters, only whitespace: %2")
               .arg(capture->text.size())
               .arg(originalText.isEmpty() ? QStringLiteral("yes") : QStringLiteral("no"));
    qCDebug(lcCorrection).noquote() << "📋 Raw selected text: '" + capture->text + "'";
    if (originalText.isEmpty()) {
        qCWarning(lcCorrection).noquote() << "❌ Selected text is empty or only whitespace";
        showNotification(QStringLiteral("❌ Empty selection"),
                         QStringLiteral("Please select some text first"));
        finishCorrectionAndHideSpinner();
        return;
    }

    qCDebug(lcCorrection).noquote() << "✅ Captured selected text for " + title + ": '" +
                                           firstCharacters(originalText, 50) + "...'";
    endTiming(QStringLiteral("text_selection"));

    const qsizetype length = characterCount(originalText);
    showNotification(title + QStringLiteral("..."),
                     QStringLiteral("Processing %1 characters").arg(length));

    const QString elementPart = promptElementPart(context.elementIdentifier, promptText);
    const QString key = CorrectionCache::makeKey(context.bundleIdentifier, elementPart,
                                                 CorrectionCache::computeTextHash(originalText));
    if (const std::optional<CorrectionCacheEntry> entry = correctionCache_.lookup(key)) {
        qCInfo(lcCorrection).noquote() << "💾 Found cached result for " + title;
        performPromptReplacement(originalText, entry->correctedText, title, true);
        return;
    }

    startTiming(QStringLiteral("ai_processing"));
    qCInfo(lcCorrection).noquote() << "🤖 Sending to AI with custom prompt for " + title + "...";
    QPointer<AutoCorrector> self(this);
    const QString bundleIdentifier = context.bundleIdentifier;
    chatService_.requestChatCompletion(
        originalText, promptText,
        [self, title, bundleIdentifier, elementPart, originalText](std::optional<QString> answer) {
            if (self)
                self->handlePromptAnswer(title, bundleIdentifier, elementPart, originalText,
                                         answer);
        });
}

void AutoCorrector::handlePromptAnswer(const QString& title, const QString& bundleIdentifier,
                                       const QString& elementPart, const QString& originalText,
                                       const std::optional<QString>& answer)
{
    if (!answer || trimmed(*answer).isEmpty()) {
        qCWarning(lcCorrection).noquote()
            << "❌ AI " + title + " failed" +
                   (answer ? QStringLiteral(": the answer was empty") : QString());
        showNotification("❌ " + title + " failed",
                         answer ? QStringLiteral("No result was received") : failureReason());
        finishCorrectionAndHideSpinner();
        return;
    }

    endTiming(QStringLiteral("ai_processing"));
    qCDebug(lcCorrection).noquote()
        << "🤖 AI " + title + " received: '" + firstCharacters(*answer, 50) + "...'";
    correctionCache_.store(bundleIdentifier, elementPart, originalText, *answer);
    performPromptReplacement(originalText, *answer, title, false);
}

void AutoCorrector::performPromptReplacement(const QString& originalText,
                                             const QString& processedText, const QString& title,
                                             bool fromCache)
{
    startTiming(QStringLiteral("text_replacement"));
    qCInfo(lcCorrection).noquote()
        << "🔄 ===== PERFORMING " + title.toUpper() + " REPLACEMENT =====";
    qCDebug(lcCorrection).noquote() << "🔄 Original: '" + originalText + "'";
    qCDebug(lcCorrection).noquote() << "🔄 Processed: '" + processedText + "'";

    const std::optional<SelectedTextInfo>& capture = accessibilityManager_.lastSelectedTextInfo();
    if (!capture || !capture->sourceApp) {
        qCWarning(lcCorrection).noquote()
            << "❌ Could not determine the source application for text replacement.";
        showNotification(QStringLiteral("❌ Replacement Failed"),
                         QStringLiteral("Could not find the original application."));
        finishCorrectionAndHideSpinner();
        return;
    }

    const RunningApplication sourceApp = *capture->sourceApp;
    const QString name = sourceApp.localizedName.isEmpty() ? QStringLiteral("original app")
                                                           : sourceApp.localizedName;
    qCInfo(lcCorrection).noquote() << "🚀 Activating " + name + " to perform text replacement...";
    if (!workspace_.activate(sourceApp)) {
        // Cutting now would remove text from whatever window is active instead.
        qCWarning(lcCorrection).noquote()
            << "❌ Could not activate " + name + " for text replacement.";
        showNotification(QStringLiteral("❌ Replacement Failed"),
                         QStringLiteral("Could not find the original application."));
        finishCorrectionAndHideSpinner();
        return;
    }

    QPointer<AutoCorrector> self(this);
    scheduler_(reactivationDelayMs, [self, originalText, processedText, title, fromCache] {
        if (!self)
            return;
        qCInfo(lcCorrection).noquote() << "🗑️ Step 1: Deleting selected text...";
        const PasteboardSnapshot previous = self->pasteboard_.snapshot();
        if (!self->accessibilityManager_.simulateKeyPress(keyX, {ModifierFlags::command})) {
            qCWarning(lcCorrection).noquote() << "❌ Failed to delete selected text";
            self->showNotification(QStringLiteral("❌ Delete failed"),
                                   QStringLiteral("Could not delete selected text"));
            self->finishCorrectionAndHideSpinner();
            return;
        }
        self->scheduler_(cutToPasteDelayMs,
                         [self, originalText, processedText, title, fromCache, previous] {
                             if (self)
                                 self->finishPromptReplacement(originalText, processedText, title,
                                                               fromCache, previous);
                         });
    });
}

void AutoCorrector::finishPromptReplacement(const QString& originalText,
                                            const QString& processedText, const QString& title,
                                            bool fromCache,
                                            const PasteboardSnapshot& previousClipboard)
{
    qCInfo(lcCorrection).noquote() << "📋 Step 2: Pasting processed text...";
    if (!pasteAndRestore(processedText, previousClipboard)) {
        // The selection is already cut: the processed text stays on the clipboard so the user
        // can paste it by hand.
        qCWarning(lcCorrection).noquote() << "❌ Failed to paste processed text";
        showNotification(QStringLiteral("❌ Paste failed"),
                         QStringLiteral("Could not paste processed text"));
        finishCorrectionAndHideSpinner();
        return;
    }

    qCInfo(lcCorrection).noquote() << "✅ Text replacement completed successfully!";
    showNotification("✅ " + title + " complete" + (fromCache ? " (cached)" : "") + "!",
                     QStringLiteral("%1 → %2 characters")
                         .arg(characterCount(originalText))
                         .arg(characterCount(processedText)));
    endTiming(QStringLiteral("text_replacement"));
    endTiming(QStringLiteral("total_correction"));
    if (correctionStartTime_) {
        qCInfo(lcCorrection).noquote()
            << "✅ " + title + " completed in " +
                   QString::number(clock_() - *correctionStartTime_, 'f', 2) + "s";
    }
    printPerformanceSummary();
    finishCorrectionAndHideSpinner();
    qCInfo(lcCorrection).noquote() << "🔄 ===== " + title.toUpper() + " REPLACEMENT COMPLETE =====";
}

// MARK: - Finishing

void AutoCorrector::finishCorrectionAndHideSpinner()
{
    qCInfo(lcCorrection).noquote() << "🏁 finishCorrectionAndHideSpinner called";
    const double elapsed =
        correctionStartTime_ ? clock_() - *correctionStartTime_ : minimumSpinnerSeconds;
    if (elapsed < minimumSpinnerSeconds) {
        const double remaining = minimumSpinnerSeconds - elapsed;
        qCInfo(lcCorrection).noquote() << "⏱️ Spinner shown for " +
                                              QString::number(elapsed, 'f', 1) + "s, waiting " +
                                              QString::number(remaining, 'f', 1) + "s more";
        QPointer<AutoCorrector> self(this);
        scheduler_(static_cast<int>(std::lround(remaining * 1000.0)), [self] {
            if (self)
                self->hideSpinnerAndReset();
        });
        return;
    }
    qCInfo(lcCorrection).noquote()
        << "⏱️ Spinner shown for " + QString::number(elapsed, 'f', 1) + "s, hiding now";
    hideSpinnerAndReset();
}

void AutoCorrector::hideSpinnerAndReset()
{
    spinner_.hideSpinner();
    isProcessing_ = false;
    correctionStartTime_.reset();
    savedClipboard_.reset();
    runWindow_.reset();
    emit autoCorrectorDidFinishProcessing();
    qCInfo(lcCorrection).noquote() << "🏁 Correction process completed, spinner hidden";
}

// MARK: - Clipboard and windows

void AutoCorrector::restoreSavedClipboard()
{
    if (!savedClipboard_)
        return;
    // Untouched since it was saved: it is still the user's, served by its own owner.
    if (pasteboard_.changeCount() == clipboardCountAfterSave_)
        return;
    pasteboard_.restore(*savedClipboard_);
}

bool AutoCorrector::pasteAndRestore(const QString& text, const PasteboardSnapshot& previous)
{
    pasteboard_.setText(text);
    if (!accessibilityManager_.simulateKeyPress(keyV, {ModifierFlags::command}))
        return false;
    if (pasteboard_.waitForPasteServed(timeouts_.pasteServedMs)) {
        pasteboard_.restore(previous);
    } else {
        qCWarning(lcCorrection).noquote()
            << "⚠️ The paste was not fetched in time; the text stays on the clipboard";
    }
    return true;
}

bool AutoCorrector::ensureRunWindowActive()
{
    if (!runWindow_)
        return true;
    const std::optional<RunningApplication> frontmost = workspace_.frontmostApplication();
    if (frontmost && isSameWindow(*frontmost, *runWindow_))
        return true;
    qCInfo(lcCorrection).noquote()
        << "ℹ️ Focus moved during the correction, reactivating " +
               (runWindow_->localizedName.isEmpty() ? runWindow_->bundleIdentifier
                                                    : runWindow_->localizedName);
    if (workspace_.activate(*runWindow_))
        return true;
    qCWarning(lcCorrection).noquote() << "❌ Could not reactivate the window of the correction";
    return false;
}

QString AutoCorrector::failureReason() const
{
    const std::optional<QString> error = chatService_.errorMessage();
    // Nothing here reads that environment variable: say where the key really goes.
    if (error == QLatin1String(ChatCompletionService::missingKeyError))
        return QStringLiteral("No API key is set up: store yours with secret-tool and set "
                              "quillfen_use_custom_api_key=true (see the README)");
    if (error && !trimmed(*error).isEmpty())
        return *error;
    return QStringLiteral("Please check your API key");
}

// MARK: - Context, notifications, prompts

AutoCorrector::AppContext AutoCorrector::currentAppContext()
{
    const std::optional<RunningApplication> app = workspace_.frontmostApplication();
    if (!app)
        return {QStringLiteral("unknown"), std::nullopt};
    const QString bundleIdentifier =
        app->bundleIdentifier.isEmpty() ? QStringLiteral("unknown") : app->bundleIdentifier;

    const std::unique_ptr<AccessibleElement> element = accessibility_.focusedElement(*app);
    if (!element)
        return {bundleIdentifier, std::nullopt};
    const QString role = element->role().value_or(QStringLiteral("unknown"));
    const QString title = element->title().value_or(QString());
    return {bundleIdentifier, role + u':' + firstCharacters(title, 20)};
}

void AutoCorrector::showNotification(const QString& title, const QString& message)
{
    const quint32 id = notifier_.notify(title, message);
    QPointer<AutoCorrector> self(this);
    Notifier* notifier = &notifier_;
    scheduler_(notificationLifetimeMs, [self, notifier, id] {
        if (self)
            notifier->close(id);
    });
    // Messages may quote the user's text.
    qCInfo(lcCorrection).noquote() << "🔔 Notification: " + title;
    qCDebug(lcCorrection).noquote() << "🔔 Notification: " + title + " - " + message;
}

QString AutoCorrector::correctionSystemPrompt(const QString& languageName)
{
    const QString language = languageName.isEmpty() ? QStringLiteral("English") : languageName;
    static const char* const pieces[] = {
        "You are a spelling and grammar correction assistant. Your task is to identify and "
        "correct typos, spelling errors, and basic grammatical mistakes in the given text while "
        "preserving the original meaning and tone.\n\nIMPORTANT LANGUAGE SETTING:\n- The user's "
        "preferred language is: ",
        "\n- Process the text according to ",
        " language rules and conventions\n- If the input text is in ",
        ", correct it according to ",
        " grammar and spelling\n- If the input text is in a different language, still apply ",
        " language corrections unless it's clearly intentional multilingual content\n\n"
        "Instructions:\n- Correct spelling errors and typos according to ",
        " standards\n- Fix grammatical mistakes following ",
        " grammar rules\n- Preserve the original meaning, style, and tone\n- Maintain the same "
        "level of formality as the original text\n- Do not make unnecessary changes to correctly "
        "written text\n- For ",
        " text, use standard ",
        " spelling conventions\n- For unclear or ambiguous corrections, provide the corrected "
        "version followed by [uncertain] if you're not completely confident\n\nOutput format:\n"
        "- Provide only the corrected text\n- Do not explain the changes unless specifically "
        "requested\n- Maintain the original formatting and structure\n- Ensure output follows ",
        " language conventions\n\nExample for ",
        ":\nInput: Text with spelling/grammar errors\nOutput: The same text corrected according "
        "to ",
        " standards",
    };
    QString prompt;
    const int count = static_cast<int>(std::size(pieces));
    for (int i = 0; i < count; ++i) {
        prompt += QString::fromUtf8(pieces[i]);
        if (i < count - 1)
            prompt += language;
    }
    return prompt;
}

QString AutoCorrector::promptElementPart(const std::optional<QString>& elementIdentifier,
                                         const QString& promptText)
{
    return elementIdentifier.value_or(QString()) + u'_' +
           QString::number(static_cast<quint64>(qHash(promptText)));
}

// MARK: - Timing

void AutoCorrector::startTiming(const QString& phase)
{
    performanceTimes_[phase + QStringLiteral("_start")] = clock_();
}

double AutoCorrector::endTiming(const QString& phase)
{
    const auto start = performanceTimes_.find(phase + QStringLiteral("_start"));
    if (start == performanceTimes_.end())
        return 0;
    const double duration = clock_() - start->second;
    performanceTimes_[phase] = duration;
    qCInfo(lcCorrection).noquote() << "⏱️ " + phase + ": " + milliseconds(duration);
    return duration;
}

void AutoCorrector::printPerformanceSummary()
{
    qCInfo(lcCorrection).noquote() << "📊 ===== PERFORMANCE SUMMARY =====";
    const double total = correctionStartTime_ ? clock_() - *correctionStartTime_ : 0;
    qCInfo(lcCorrection).noquote() << "📊 Total Time: " + milliseconds(total);
    for (const auto& [key, seconds] : performanceTimes_) {
        if (!key.endsWith(QStringLiteral("_start")))
            qCInfo(lcCorrection).noquote() << "📊 " + key + ": " + milliseconds(seconds);
    }
    qCInfo(lcCorrection).noquote() << "📊 ===========================";
    performanceTimes_.clear();
}
