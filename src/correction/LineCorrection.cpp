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

LineCorrection::LineCorrection(RunEnvironment& environment, QObject* parent)
    : EngineRun(environment, QStringLiteral("Correction"), parent)
{
}

void LineCorrection::start()
{
    qCInfo(lcCorrection).noquote() << "🔥 ===== COMPLETE CORRECTION PROCESS =====";
    runWindow_ = env_.workspace.frontmostApplication();
    // Every key of the run goes to this window or nowhere.
    keys_.bindTo(runWindow_);
    // The request follows the capture: its connection opens meanwhile.
    env_.chat.prepareConnection();

    if (!env_.accessibility.isProcessTrusted()) {
        env_.session.showNotification(QStringLiteral("Accessibility permission required"),
                                      RunEnvironment::accessibilityRequiredMessage());
        end();
        return;
    }

    env_.session.startTiming(QStringLiteral("text_selection"));
    if (readLine())
        return;
    // While the shortcut's key is down our grab holds the keyboard, and GTK applications take
    // that for a focus loss: their text may not say it is focused until the key is up. Asked
    // again then, before the line is selected and copied.
    env_.keys.whenReadyToType(guarded([this] {
        if (readLine())
            return;
        qCInfo(lcCorrection).noquote() << "📝 Step 1: Selecting text with Shift+Home...";
        selectLine();
    }));
}

bool LineCorrection::readLine()
{
    // A terminal's text is its screen, not an editable line.
    if (!runWindow_ || keys_.targetIsTerminal())
        return false;
    std::optional<QString> line = env_.lineBeforeCaret(*runWindow_);
    if (!line || line->trimmed().isEmpty())
        return false;
    qCInfo(lcCorrection).noquote() << "📝 Step 1: Line read through accessibility (no copy)";
    lineRead_ = std::move(line);
    captured(lineRead_->trimmed());
    return true;
}

void LineCorrection::selectLine()
{
    // Decided now, as the first key goes. A terminal's line belongs to the program reading it
    // (a shell, a REPL, an editor in vi mode, a remote host), and no key selects it: Shift+Home
    // scrolls the view or types an escape sequence into the line, and a copy key with nothing
    // selected is the interrupt (Konsole hands Ctrl+Shift+C to the program as ^C). So nothing at
    // all is typed into a terminal.
    if (keys_.targetIsTerminal()) {
        qCWarning(lcCorrection).noquote()
            << "🚫 The focus is in a terminal; nothing is typed into it";
        fail(QStringLiteral("❌ Correction not possible in this terminal"),
             QStringLiteral(
                 "Quillfen does not correct lines in a terminal: it typed nothing, and "
                 "your line is as you left it. To change text in a terminal, select it and use the "
                 "command palette."));
        return;
    }
    const KeyChord select = KeyChord::selectToLineStart();
    if (!keys_.postKeyPress(select.keyCode, select.modifiers)) {
        qCWarning(lcCorrection).noquote() << "❌ Failed to perform Shift+Home selection";
        if (keys_.focusMoved())
            fail(QStringLiteral("❌ Correction stopped"),
                 QStringLiteral("The focus moved to another window before the line was "
                                "selected; nothing was changed"));
        else
            fail(QStringLiteral("❌ Selection failed"),
                 QStringLiteral("Could not perform keyboard shortcut"));
        return;
    }
    selectionPending_ = true;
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
        if (keys_.focusMoved())
            fail(QStringLiteral("❌ Correction stopped"),
                 QStringLiteral("The focus moved to another window before the line was copied; "
                                "nothing was changed"));
        else
            fail(QStringLiteral("❌ Copy failed"), QStringLiteral("Could not copy selection"));
        return;
    }
    const std::optional<QString>& copiedText = copy.text;
    selectedSomething_ = copiedText && !copiedText->isEmpty();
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
    captured(originalText);
}

void LineCorrection::captured(const QString& originalText)
{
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

    // The selection (if any) stays active in the target; the clipboard goes back to the user
    // now.
    clipboard_.restore();
}

void LineCorrection::answered(const QString& originalText, std::optional<QString> answer)
{
    if (!answer) {
        qCWarning(lcCorrection).noquote() << "❌ AI correction failed";
        failRequest(QStringLiteral("❌ Correction failed"));
        return;
    }
    // Models like to end with a line break, which is not part of the line's correction.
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
    if (!PromptBuilder::sameIgnoringOuterSpace(originalText, entry.correctedText)) {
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

    if (PromptBuilder::sameIgnoringOuterSpace(originalText, correctedText)) {
        clipboard_.restore();
        env_.session.showNotification(QStringLiteral("✅ Text is already correct!"),
                                      QStringLiteral("No changes needed"));
        end();
        return;
    }

    qCInfo(lcCorrection).noquote() << "🔄 Step 4: Replacing selected text...";
    // The user switched to another window while the AI answered: the correction is not pasted
    // there, nor is the window taken back from the user.
    if (!keys_.targetHasFocus()) {
        failFocusMoved(correctedText);
        return;
    }
    pasteCorrection(originalText, correctedText);
}

void LineCorrection::pasteCorrection(const QString& originalText, const QString& correctedText)
{
    if (lineRead_) {
        selectReadLineAndPaste(originalText, correctedText);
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
    paste(originalText, correctedText);
}

void LineCorrection::selectReadLineAndPaste(const QString& originalText,
                                            const QString& correctedText)
{
    // Read again once keys can go out, right before they do: the user may have typed, moved the
    // caret or switched windows while the AI answered.
    keys_.whenReadyToType(guarded([this, originalText, correctedText] {
        if (!keys_.targetHasFocus()) {
            failFocusMoved(correctedText);
            return;
        }
        if (!runWindow_ || env_.lineBeforeCaret(*runWindow_) != lineRead_) {
            qCWarning(lcCorrection).noquote() << "⚠️ The line changed while waiting; the "
                                                 "correction is left on the clipboard";
            clipboard_.leaveText(correctedText);
            fail(QStringLiteral("❌ Replacement failed"),
                 QStringLiteral("The line changed while the text was corrected. The corrected "
                                "text is on the clipboard: paste it with Ctrl+V"));
            return;
        }
        // The application takes keys in order: the paste that follows replaces this selection.
        const KeyChord select = KeyChord::selectToLineStart();
        if (!keys_.postKeyPress(select.keyCode, select.modifiers)) {
            qCWarning(lcCorrection).noquote() << "❌ Failed to perform Shift+Home selection";
            if (keys_.focusMoved()) {
                failFocusMoved(correctedText);
                return;
            }
            fail(QStringLiteral("❌ Selection failed"),
                 QStringLiteral("Could not perform keyboard shortcut"));
            return;
        }
        selectionPending_ = true;
        selectedSomething_ = true;
        paste(originalText, correctedText);
    }));
}

void LineCorrection::paste(const QString& originalText, const QString& correctedText)
{
    pasteStarted_ = true;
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
        pasteStarted_ = false; // the paste key did not go out: the selection is still there
        if (keys_.focusMoved()) {
            failFocusMoved(correctedText);
            return;
        }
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
        pasteStarted_ = false; // nothing was written or pressed: the selection is still there
        fail(QStringLiteral("❌ Replacement failed"),
             ClipboardTransaction::message(
                 clipboard_.refusal().value_or(ClipboardTransaction::Refusal::busy)));
        return;
    case ClipboardTransaction::PasteOutcome::served:
        selectionPending_ = false;
        break;
    }

    qCInfo(lcCorrection).noquote() << "✅ Text replaced successfully!";
    recordReplacement(Replacement::Kind::correction, originalText, correctedText);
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

void LineCorrection::ending()
{
    if (!selectionPending_)
        return;
    selectionPending_ = false;
    // The line selected at the start is still selected: the user's next key would replace it.
    // It collapses at its end, where the caret was, but only in the run's window.
    if (!keys_.targetHasFocus()) {
        qCInfo(lcCorrection).noquote() << "ℹ️ The focus is elsewhere; the selection stays";
        return;
    }
    const std::optional<bool> selected =
        runWindow_ ? env_.hasSelection(*runWindow_) : std::optional<bool>();
    if (selected == false)
        return; // the user has typed or clicked meanwhile
    if (!selected && (!selectedSomething_ || pasteStarted_))
        return; // nothing known to be selected, or the paste may have replaced it
    qCInfo(lcCorrection).noquote() << "↩️ Collapsing the selection at its end";
    keys_.postKeyPress(VirtualKeys::rightArrow, 0);
}
