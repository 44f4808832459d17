#include "correction/LineCorrection.h"

#include "ai/ChatCompletionService.h"
#include "capture/AccessibilityManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/UserText.h"
#include "correction/CorrectionCache.h"
#include "correction/CorrectionLog.h"
#include "correction/PromptBuilder.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"
#include "platform/AccessibilityBridge.h"
#include "platform/KeySynthesizer.h"
#include "platform/ModifierFlags.h"
#include "platform/Workspace.h"

using UserText::characterCount;
using UserText::firstCharacters;

namespace {
bool isSameWindow(const RunningApplication& a, const RunningApplication& b)
{
    if (a.windowId != 0 && b.windowId != 0)
        return a.windowId == b.windowId;
    return a.processIdentifier == b.processIdentifier && a.bundleIdentifier == b.bundleIdentifier;
}
} // namespace

LineCorrection::LineCorrection(RunEnvironment& environment, QObject* parent)
    : EngineRun(environment, QStringLiteral("Correction"), parent)
{
}

void LineCorrection::start()
{
    qCInfo(lcCorrection).noquote() << "🔥 ===== COMPLETE CORRECTION PROCESS =====";
    runWindow_ = env_.workspace.frontmostApplication();
    // The request follows the capture: its connection opens meanwhile.
    env_.chat.prepareConnection();

    if (!env_.accessibility.isProcessTrusted()) {
        env_.session.showNotification(QStringLiteral("Accessibility permission required"),
                                      RunEnvironment::accessibilityRequiredMessage());
        end();
        return;
    }

    env_.session.startTiming(QStringLiteral("text_selection"));
    qCInfo(lcCorrection).noquote() << "📝 Step 1: Selecting text with Shift+Home...";
    env_.keys.whenReadyToType(guarded([this] { selectLine(); }));
}

void LineCorrection::selectLine()
{
    if (!env_.accessibilityManager.simulateKeyPress(
            QStringLiteral("left"), {ModifierFlags::shift, ModifierFlags::command})) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to perform Shift+Home selection";
        fail(QStringLiteral("❌ Selection failed"),
             QStringLiteral("Could not perform keyboard shortcut"));
        return;
    }
    qCInfo(lcCorrection).noquote() << "✅ Selection performed";

    // The copy reaches the clipboard a little later; the transaction waits for it and keeps
    // everything the user had on the clipboard.
    qCInfo(lcCorrection).noquote() << "📋 Step 2: Copying selected text for AI...";
    clipboard_.copy(KeyChord::copy(), guarded([this](const ClipboardTransaction::CopyResult& copy) {
                        copied(copy);
                    }));
}

void LineCorrection::copied(const ClipboardTransaction::CopyResult& copy)
{
    if (copy.refused) {
        qCWarning(lcCorrection).noquote() << "❌ The clipboard could not be used for the copy";
        fail(QStringLiteral("❌ Correction not started"),
             ClipboardTransaction::message(*copy.refused));
        return;
    }
    if (!copy.posted) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to copy selected text";
        fail(QStringLiteral("❌ Copy failed"), QStringLiteral("Could not copy selection"));
        return;
    }
    const std::optional<QString>& copiedText = copy.text;
    if (!copiedText) {
        qCWarning(lcCorrection).noquote() << "❌ No text found in clipboard";
        clipboard_.restore();
        fail(QStringLiteral("❌ No text selected"), QStringLiteral("Nothing was copied"));
        return;
    }
    const QString originalText = copiedText->trimmed();
    if (originalText.isEmpty()) {
        qCWarning(lcCorrection).noquote() << "❌ Selected text is empty";
        clipboard_.restore();
        fail(QStringLiteral("❌ Empty selection"), QStringLiteral("No meaningful text selected"));
        return;
    }

    qCInfo(lcCorrection).noquote()
        << QStringLiteral("📝 Captured %1 characters").arg(characterCount(originalText));
    qCDebug(lcCorrection).noquote() << "📝 Captured text: '" + originalText + "'";
    env_.session.endTiming(QStringLiteral("text_selection"));
    env_.session.startTiming(QStringLiteral("cache_check"));

    const RunEnvironment::AppContext context = env_.currentAppContext();
    const QString key =
        CorrectionCache::makeKey(context.bundleIdentifier, context.elementIdentifier,
                                 CorrectionCache::computeTextHash(originalText));
    if (const std::optional<CorrectionCacheEntry> entry = env_.cache.lookup(key)) {
        env_.session.endTiming(QStringLiteral("cache_check"));
        qCInfo(lcCorrection).noquote() << "💾 Found cached correction - skipping AI call!";
        useCachedCorrection(originalText, *entry);
        return;
    }

    env_.session.endTiming(QStringLiteral("cache_check"));
    env_.session.startTiming(QStringLiteral("ai_processing"));
    qCInfo(lcCorrection).noquote() << "🤖 Step 3: Sending to AI...";
    env_.session.showNotification(QStringLiteral("🤖 Correcting..."),
                                  firstCharacters(originalText, 30) + QStringLiteral("..."));

    const QString language =
        env_.preferences.stringForKey(QString::fromLatin1(PreferenceKeys::defaultLanguage))
            .value_or(QString::fromLatin1(PreferenceDefaults::defaultLanguage));
    env_.chat.requestChatCompletion(PromptBuilder::correctionUserText(originalText),
                                    PromptBuilder::correctionSystemPrompt(language),
                                    guarded([this, originalText](std::optional<QString> answer) {
                                        answered(originalText, std::move(answer));
                                    }));

    // The selection stays active in the target; the clipboard goes back to the user now.
    clipboard_.restore();
}

void LineCorrection::answered(const QString& originalText, std::optional<QString> answer)
{
    if (!answer) {
        qCWarning(lcCorrection).noquote() << "❌ AI correction failed";
        failRequest(QStringLiteral("❌ Correction failed"));
        return;
    }
    // Models like to end with a line break; pasted into a terminal it would run the line.
    answer = PromptBuilder::withoutTrailingLineBreaks(*answer);
    if (answer->trimmed().isEmpty()) {
        // An empty answer must never replace the user's text.
        qCWarning(lcCorrection).noquote() << "❌ AI correction failed: the answer was empty";
        fail(QStringLiteral("❌ Correction failed"), QStringLiteral("No correction was received"));
        return;
    }

    env_.session.endTiming(QStringLiteral("ai_processing"));
    qCDebug(lcCorrection).noquote() << "🤖 AI correction received: '" + *answer + "'";
    const RunEnvironment::AppContext context = env_.currentAppContext();
    env_.cache.store(context.bundleIdentifier, context.elementIdentifier, originalText, *answer);
    performTextReplacement(originalText, *answer);
}

void LineCorrection::useCachedCorrection(const QString& originalText,
                                         const CorrectionCacheEntry& entry)
{
    qCInfo(lcCorrection).noquote() << "💾 Using cached correction (instant)";
    if (!PromptBuilder::sameIgnoringCaseAndOuterSpace(originalText, entry.correctedText)) {
        performTextReplacement(originalText, entry.correctedText);
        return;
    }
    clipboard_.restore();
    env_.session.endTiming(QStringLiteral("total_correction"));
    env_.session.showNotification(QStringLiteral("✅ Text already correct (cached)"),
                                  QStringLiteral("No changes needed"));
    env_.session.printPerformanceSummary();
    end();
}

void LineCorrection::performTextReplacement(const QString& originalText,
                                            const QString& correctedText)
{
    env_.session.startTiming(QStringLiteral("text_replacement"));
    qCInfo(lcCorrection).noquote() << "🔄 ===== PERFORMING TEXT REPLACEMENT =====";
    qCDebug(lcCorrection).noquote() << "🔄 Original: '" + originalText + "'";
    qCDebug(lcCorrection).noquote() << "🔄 Corrected: '" + correctedText + "'";

    if (PromptBuilder::sameIgnoringCaseAndOuterSpace(originalText, correctedText)) {
        clipboard_.restore();
        env_.session.showNotification(QStringLiteral("✅ Text is already correct!"),
                                      QStringLiteral("No changes needed"));
        end();
        return;
    }

    qCInfo(lcCorrection).noquote() << "🔄 Step 4: Replacing selected text...";
    const std::optional<RunningApplication> frontmost = env_.workspace.frontmostApplication();
    if (!runWindow_ || (frontmost && isSameWindow(*frontmost, *runWindow_))) {
        pasteCorrection(originalText, correctedText);
        return;
    }
    qCInfo(lcCorrection).noquote()
        << "ℹ️ Focus moved during the correction, reactivating " +
               (runWindow_->localizedName.isEmpty() ? runWindow_->bundleIdentifier
                                                    : runWindow_->localizedName);
    env_.workspace.activate(*runWindow_, guarded([this, originalText, correctedText](bool active) {
        if (active) {
            pasteCorrection(originalText, correctedText);
            return;
        }
        qCWarning(lcCorrection).noquote() << "❌ Could not reactivate the window of the correction";
        clipboard_.restore();
        fail(QStringLiteral("❌ Replacement failed"),
             QStringLiteral("Could not replace selected text"));
    }));
}

void LineCorrection::pasteCorrection(const QString& originalText, const QString& correctedText)
{
    if (env_.keys.targetIsTerminal() && PromptBuilder::hasControlCharacters(correctedText)) {
        qCWarning(lcCorrection).noquote()
            << "🚫 The correction holds a line break or a control character; not pasting it "
               "into a terminal";
        clipboard_.restore();
        fail(QStringLiteral("❌ Replacement failed"),
             QStringLiteral("The correction has a line break or a control character, which would "
                            "run a command in the terminal; nothing was pasted"));
        return;
    }
    // The user may have typed over the selection or moved on while the AI answered.
    if (runWindow_ && env_.selectionStillHolds(*runWindow_, originalText) == false) {
        qCWarning(lcCorrection).noquote() << "⚠️ The selection changed while waiting; the "
                                             "correction is left on the clipboard";
        clipboard_.leaveText(correctedText);
        fail(QStringLiteral("❌ Replacement failed"),
             QStringLiteral("The selection changed while the text was corrected. The corrected "
                            "text is on the clipboard: paste it with Ctrl+V"));
        return;
    }
    clipboard_.paste(
        correctedText, KeyChord::paste(),
        guarded([this, originalText, correctedText](ClipboardTransaction::PasteOutcome outcome) {
            pasted(originalText, correctedText, outcome);
        }));
}

void LineCorrection::pasted(const QString& originalText, const QString& correctedText,
                            ClipboardTransaction::PasteOutcome outcome)
{
    switch (outcome) {
    case ClipboardTransaction::PasteOutcome::notPosted:
        qCWarning(lcCorrection).noquote() << "❌ Failed to paste corrected text";
        fail(QStringLiteral("❌ Replacement failed"),
             QStringLiteral("Could not replace selected text"));
        return;
    case ClipboardTransaction::PasteOutcome::notFetched:
        qCWarning(lcCorrection).noquote() << "❌ No application took the corrected text";
        fail(QStringLiteral("❌ Replacement failed"),
             QStringLiteral("The application did not take the corrected text. It is on the "
                            "clipboard: paste it with Ctrl+V"));
        return;
    case ClipboardTransaction::PasteOutcome::refused:
        qCWarning(lcCorrection).noquote() << "❌ The clipboard could not be used for the paste";
        fail(QStringLiteral("❌ Replacement failed"),
             ClipboardTransaction::message(
                 clipboard_.refusal().value_or(ClipboardTransaction::Refusal::busy)));
        return;
    case ClipboardTransaction::PasteOutcome::served:
        break;
    }

    qCInfo(lcCorrection).noquote() << "✅ Text replaced successfully!";
    env_.session.showNotification(QStringLiteral("✅ Text corrected!"),
                                  "'" + firstCharacters(originalText, 20) + "...' → '" +
                                      firstCharacters(correctedText, 20) + "...'");
    env_.session.endTiming(QStringLiteral("text_replacement"));
    env_.session.endTiming(QStringLiteral("total_correction"));
    if (const std::optional<double> start = env_.session.startTime()) {
        qCInfo(lcCorrection).noquote() << "✅ Complete correction finished in " +
                                              QString::number(env_.session.now() - *start, 'f', 2) +
                                              "s";
    }
    env_.session.printPerformanceSummary();
    end();
    qCInfo(lcCorrection).noquote() << "🔄 ===== TEXT REPLACEMENT COMPLETE =====";
}
