#include "correction/PromptRun.h"

#include "ai/ChatCompletionService.h"
#include "capture/AccessibilityManager.h"
#include "core/UserText.h"
#include "correction/CorrectionCache.h"
#include "correction/CorrectionLog.h"
#include "correction/PromptBuilder.h"
#include "correction/ReviewWindow.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"
#include "platform/AccessibilityBridge.h"
#include "platform/KeySynthesizer.h"
#include "platform/Workspace.h"

using UserText::characterCount;
using UserText::firstCharacters;

PromptRun::PromptRun(RunEnvironment& environment, QString promptText, QString title, bool review,
                     QObject* parent)
    : EngineRun(environment, title, parent), promptText_(std::move(promptText)),
      title_(std::move(title)), reviewFirst_(review)
{
}

PromptRun::~PromptRun() = default;

void PromptRun::ending()
{
    // A run cancelled with its review up: the window goes with it.
    if (review_)
        review_->hide();
}

void PromptRun::showReview(const QString& originalText, const QString& processedText,
                           bool fromCache)
{
    qCInfo(lcCorrection).noquote() << "👀 Showing the change before replacing";
    review_ = std::make_unique<ReviewWindow>(title_, originalText, processedText);
    connect(review_.get(), &ReviewWindow::chosen, this,
            guarded([this, originalText, processedText, fromCache](ReviewWindow::Choice choice) {
                // Deleted later: its own signal is still being delivered.
                review_.release()->deleteLater();
                switch (choice) {
                case ReviewWindow::Choice::replace:
                    reviewed_ = true;
                    performPromptReplacement(originalText, processedText, fromCache);
                    return;
                case ReviewWindow::Choice::copy:
                    clipboard_.leaveText(processedText);
                    env_.session.showNotification(QStringLiteral("📋 Copied"),
                                                  QStringLiteral("The answer is on the clipboard; "
                                                                 "nothing was replaced."));
                    end();
                    return;
                case ReviewWindow::Choice::cancel:
                    env_.session.showNotification(QStringLiteral("Nothing replaced"),
                                                  QStringLiteral("The text was left as it is."));
                    end();
                    return;
                }
            }));
    review_->present();
}

void PromptRun::start()
{
    qCInfo(lcCorrection).noquote() << "🔥 ===== " + title_.toUpper() + " PROCESS =====";
    // The request follows the capture: its connection opens meanwhile.
    env_.chat.prepareConnection();

    if (!env_.accessibility.isProcessTrusted()) {
        fail(QStringLiteral("Accessibility permission required"),
             RunEnvironment::accessibilityRequiredMessage());
        return;
    }

    const RunEnvironment::AppContext context = env_.currentAppContext();
    qCInfo(lcCorrection).noquote()
        << "🎯 Current app context: " + context.bundleIdentifier +
               ", element: " + context.elementIdentifier.value_or(QStringLiteral("none"));

    env_.session.startTiming(QStringLiteral("text_selection"));
    qCInfo(lcCorrection).noquote()
        << "📋 Step 1: Getting user's selected text from focused application...";

    // The run owns its capture from here on: a palette or a shortcut after this moment captures
    // anew for itself, and the answer still goes where this text came from.
    capture_ = env_.accessibilityManager.lastSelectedTextInfo();
    const std::optional<SelectedTextInfo>& capture = capture_;
    if (!capture) {
        qCWarning(lcCorrection).noquote() << "❌ No text selected in focused application";
        fail(QStringLiteral("❌ No text selected"),
             QStringLiteral("Please select text in the target app first"));
        return;
    }

    const QString originalText = capture->text.trimmed();
    qCInfo(lcCorrection).noquote()
        << QStringLiteral("📋 Selected text: %1 characters, only whitespace: %2")
               .arg(capture->text.size())
               .arg(originalText.isEmpty() ? QStringLiteral("yes") : QStringLiteral("no"));
    qCDebug(lcCorrection).noquote() << "📋 Raw selected text: '" + capture->text + "'";
    if (originalText.isEmpty()) {
        qCWarning(lcCorrection).noquote() << "❌ Selected text is empty or only whitespace";
        fail(QStringLiteral("❌ Empty selection"), QStringLiteral("Please select some text first"));
        return;
    }

    // Every key of the run goes to the capture's window or nowhere.
    keys_.bindTo(capture->sourceApp);
    qCDebug(lcCorrection).noquote() << "✅ Captured selected text for " + title_ + ": '" +
                                           firstCharacters(originalText, 50) + "...'";
    env_.session.endTiming(QStringLiteral("text_selection"));
    env_.session.showNotification(
        title_ + QStringLiteral("..."),
        QStringLiteral("Processing %1 characters").arg(characterCount(originalText)));

    const QString elementPart =
        PromptBuilder::promptElementPart(context.elementIdentifier, promptText_);
    const QString key = CorrectionCache::makeKey(context.bundleIdentifier, elementPart,
                                                 CorrectionCache::computeTextHash(originalText));
    if (const std::optional<CorrectionCacheEntry> entry = env_.cache.lookup(key)) {
        qCInfo(lcCorrection).noquote() << "💾 Found cached result for " + title_;
        performPromptReplacement(originalText, entry->correctedText, true);
        return;
    }

    env_.session.startTiming(QStringLiteral("ai_processing"));
    qCInfo(lcCorrection).noquote() << "🤖 Sending to AI with custom prompt for " + title_ + "...";
    env_.chat.requestChatCompletion(
        originalText, promptText_,
        guarded([this, bundleIdentifier = context.bundleIdentifier, elementPart,
                 originalText](std::optional<QString> answer) {
            answered(bundleIdentifier, elementPart, originalText, answer);
        }));
}

void PromptRun::answered(const QString& bundleIdentifier, const QString& elementPart,
                         const QString& originalText, const std::optional<QString>& answer)
{
    if (!answer || answer->trimmed().isEmpty()) {
        qCWarning(lcCorrection).noquote()
            << "❌ AI " + title_ + " failed" +
                   (answer ? QStringLiteral(": the answer was empty") : QString());
        if (answer)
            fail("❌ " + title_ + " failed", QStringLiteral("No result was received"));
        else
            failRequest("❌ " + title_ + " failed");
        return;
    }

    env_.session.endTiming(QStringLiteral("ai_processing"));
    qCDebug(lcCorrection).noquote()
        << "🤖 AI " + title_ + " received: '" + firstCharacters(*answer, 50) + "...'";
    env_.cache.store(bundleIdentifier, elementPart, originalText, *answer);
    performPromptReplacement(originalText, *answer, false);
}

void PromptRun::performPromptReplacement(const QString& originalText, const QString& processedText,
                                         bool fromCache)
{
    if (reviewFirst_ && !reviewed_) {
        showReview(originalText, processedText, fromCache);
        return;
    }
    env_.session.startTiming(QStringLiteral("text_replacement"));
    qCInfo(lcCorrection).noquote()
        << "🔄 ===== PERFORMING " + title_.toUpper() + " REPLACEMENT =====";
    qCDebug(lcCorrection).noquote() << "🔄 Original: '" + originalText + "'";
    qCDebug(lcCorrection).noquote() << "🔄 Processed: '" + processedText + "'";

    const std::optional<SelectedTextInfo>& capture = capture_;
    if (!capture || !capture->sourceApp) {
        qCWarning(lcCorrection).noquote()
            << "❌ Could not determine the source application for text replacement.";
        fail(QStringLiteral("❌ Replacement Failed"),
             QStringLiteral("Could not find the original application."));
        return;
    }

    const RunningApplication sourceApp = *capture->sourceApp;
    const QString name = sourceApp.localizedName.isEmpty() ? QStringLiteral("original app")
                                                           : sourceApp.localizedName;
    qCInfo(lcCorrection).noquote() << "🚀 Activating " + name + " to perform text replacement...";
    const std::optional<RunningApplication> frontmost = env_.workspace.frontmostApplication();
    const bool alreadyActive =
        frontmost && sourceApp.windowId != 0 && frontmost->windowId == sourceApp.windowId;
    env_.workspace.activate(
        sourceApp,
        guarded([this, name, alreadyActive, originalText, processedText, fromCache](bool active) {
            if (!active) {
                // Pasting now would replace text in whatever window is active instead.
                qCWarning(lcCorrection).noquote()
                    << "❌ Could not activate " + name + " for text replacement.";
                clipboard_.leaveText(processedText);
                fail(QStringLiteral("❌ Replacement Failed"),
                     "Could not bring back " + name +
                         QStringLiteral(". The result is on the clipboard: paste it with Ctrl+V"));
                return;
            }
            // A window that has just been activated gets a moment to settle its focus.
            env_.scheduler(alreadyActive ? 0 : reactivationDelayMs,
                           guarded([this, originalText, processedText, fromCache] {
                               replaceSelection(originalText, processedText, fromCache);
                           }));
        }));
}

void PromptRun::replaceSelection(const QString& originalText, const QString& processedText,
                                 bool fromCache)
{
    // Brought back, but the focus went elsewhere since (or the window manager refused): the
    // copy and the paste would land in another window.
    if (!keys_.targetHasFocus()) {
        failFocusMoved(processedText);
        return;
    }
    const std::optional<SelectedTextInfo>& capture = capture_;
    // The user may have typed over the selection or moved on while the AI answered.
    if (capture && capture->sourceApp &&
        env_.selectionStillHolds(*capture->sourceApp, originalText) == false) {
        qCWarning(lcCorrection).noquote()
            << "⚠️ The selection changed while waiting; the result is left on the clipboard";
        clipboard_.leaveText(processedText);
        fail(QStringLiteral("❌ Replacement Failed"),
             QStringLiteral("The selection changed while the text was processed. The result is "
                            "on the clipboard: paste it with Ctrl+V"));
        return;
    }
    // A terminal's selection is its screen, which no paste replaces: the result is the user's
    // to paste where they want it.
    if (env_.keys.targetIsTerminal()) {
        qCWarning(lcCorrection).noquote()
            << "🚫 The selection is in a terminal; the result is left on the clipboard";
        clipboard_.leaveText(processedText);
        fail(QStringLiteral("❌ Not replaced in a terminal"),
             QStringLiteral("Text in a terminal cannot be replaced. The result is on the "
                            "clipboard: paste it with Ctrl+Shift+V"));
        return;
    }

    // The selection is copied, not cut: the copy shows it is still there, and the paste then
    // replaces it. A cut would take more than the selection in some editors (LibreOffice drops
    // the space before a cut word, which the paste does not bring back), and a paste that then
    // failed would leave the user's text gone.
    qCInfo(lcCorrection).noquote() << "📋 Step 1: Copying the selection to see it is still there...";
    clipboard_.copy(
        KeyChord::copy(), guarded([this, originalText, processedText,
                                   fromCache](const ClipboardTransaction::CopyResult& copied) {
            if (!copied.posted && keys_.focusMoved()) {
                failFocusMoved(processedText);
                return;
            }
            if (copied.refused) {
                qCWarning(lcCorrection).noquote()
                    << "❌ The clipboard could not be used for the copy";
                fail(QStringLiteral("❌ Replacement Failed"),
                     ClipboardTransaction::message(*copied.refused));
                return;
            }
            if (!copied.text) {
                qCWarning(lcCorrection).noquote()
                    << "❌ Nothing was selected any more; nothing is replaced";
                clipboard_.leaveText(processedText);
                fail(QStringLiteral("❌ Replacement Failed"),
                     QStringLiteral("The text was no longer selected, so nothing was replaced. "
                                    "The result is on the clipboard: paste it with Ctrl+V"));
                return;
            }
            qCInfo(lcCorrection).noquote() << "📋 Step 2: Pasting processed text...";
            clipboard_.paste(processedText, KeyChord::paste(),
                             guarded([this, originalText, processedText,
                                      fromCache](ClipboardTransaction::PasteOutcome outcome) {
                                 pasted(originalText, processedText, fromCache, outcome);
                             }));
        }));
}

void PromptRun::pasted(const QString& originalText, const QString& processedText, bool fromCache,
                       ClipboardTransaction::PasteOutcome outcome)
{
    if (outcome != ClipboardTransaction::PasteOutcome::served) {
        // The selection is still as it was: the processed text stays on the clipboard so the
        // user can paste it by hand.
        qCWarning(lcCorrection).noquote() << "❌ Failed to paste processed text";
        if (keys_.focusMoved()) {
            failFocusMoved(processedText);
            return;
        }
        clipboard_.leaveText(processedText);
        fail(QStringLiteral("❌ Paste failed"),
             QStringLiteral("Could not paste processed text. It is on the clipboard: paste it "
                            "with Ctrl+V"));
        return;
    }

    qCInfo(lcCorrection).noquote() << "✅ Text replacement completed successfully!";
    recordReplacement(Replacement::Kind::prompt, originalText, processedText, title_);
    env_.session.showNotification("✅ " + title_ + " complete" + (fromCache ? " (cached)" : "") +
                                      "!",
                                  QStringLiteral("%1 → %2 characters")
                                      .arg(characterCount(originalText))
                                      .arg(characterCount(processedText)));
    env_.session.endTiming(QStringLiteral("text_replacement"));
    env_.session.endTiming(QStringLiteral("total_correction"));
    if (const std::optional<double> start = env_.session.startTime()) {
        qCInfo(lcCorrection).noquote() << "✅ " + title_ + " completed in " +
                                              QString::number(env_.session.now() - *start, 'f', 2) +
                                              "s";
    }
    env_.session.printPerformanceSummary();
    end();
    qCInfo(lcCorrection).noquote() << "🔄 ===== " + title_.toUpper() + " REPLACEMENT COMPLETE =====";
}
