#include "correction/AutoCorrector.h"

#include "ai/APIKeyProvider.h"
#include "ai/ChatCompletionService.h"
#include "capture/AccessibilityManager.h"
#include "core/Preferences.h"
#include "correction/CorrectionLog.h"
#include "correction/CursorSpinnerManager.h"
#include "correction/EngineRun.h"
#include "correction/LineCorrection.h"
#include "correction/PasteRun.h"
#include "correction/PromptBuilder.h"
#include "correction/PromptRun.h"
#include "correction/UndoRun.h"

AutoCorrector::AutoCorrector(AccessibilityManager& accessibilityManager,
                             ChatCompletionService& chatService, ClipboardArbiter& clipboard,
                             Workspace& workspace, AccessibilityBridge& accessibility,
                             Notifier& notifier, ProgressSpinner& spinner, Preferences& preferences,
                             Clock clock, QObject* parent)
    : QObject(parent), correctionCache_(clock),
      session_(spinner, notifier, clock, qtScheduler(this)),
      environment_{accessibilityManager,
                   chatService,
                   clipboard,
                   workspace,
                   accessibility,
                   accessibilityManager.keySynthesizer(),
                   session_,
                   correctionCache_,
                   preferences,
                   qtScheduler(this),
                   Timeouts{}}
{
    connect(&session_, &RunSession::finished, this,
            &AutoCorrector::autoCorrectorDidFinishProcessing);
    connect(&session_, &RunSession::aiSettingsRequested, this, &AutoCorrector::aiSettingsRequested);
    purgeTimer_.setInterval(cachePurgeIntervalMs);
    connect(&purgeTimer_, &QTimer::timeout, this, [this] { correctionCache_.clearExpired(); });
    purgeTimer_.start();
}

AutoCorrector::~AutoCorrector()
{
    if (run_)
        run_->cancel();
}

void AutoCorrector::setScheduler(Scheduler scheduler)
{
    session_.setScheduler(scheduler);
    environment_.scheduler = std::move(scheduler);
}

void AutoCorrector::launch(EngineRun* run)
{
    run_ = run;
    connect(run, &EngineRun::replaced, this, &AutoCorrector::noteReplacement);
    connect(run, &EngineRun::ended, this, [this, run] {
        if (run_ == run) {
            run_.clear();
            emit runInProgressChanged(false);
        }
        run->deleteLater();
    });
    emit runInProgressChanged(true);
    run->start();
}

bool AutoCorrector::refuseWhileBusy()
{
    if (!session_.isProcessing())
        return false;
    qCWarning(lcCorrection).noquote()
        << "⚠️ Already processing a correction; the new request is refused";
    session_.showNotification(QString::fromUtf8(busyTitle), QString::fromUtf8(busyMessage));
    return true;
}

void AutoCorrector::performCompleteCorrection()
{
    if (refuseWhileBusy())
        return;
    if (!session_.begin(QStringLiteral("🚀 Starting complete correction process...")))
        return;
    launch(new LineCorrection(environment_, this));
}

void AutoCorrector::processWithCustomPrompt(const QString& promptText, const QString& title)
{
    if (refuseWhileBusy())
        return;
    if (!session_.begin("🚀 Starting " + title + " process with custom prompt..."))
        return;
    const bool review = reviewLookup_ && reviewLookup_(promptText, title);
    launch(new PromptRun(environment_, promptText, title, review, this));
}

void AutoCorrector::noteReplacement(const Replacement& replacement)
{
    lastReplacement_ = replacement;
    emit textReplaced(replacement);
    emit undoAvailabilityChanged(true);
}

void AutoCorrector::pasteText(const QString& text)
{
    if (refuseWhileBusy())
        return;
    if (!session_.begin(QStringLiteral("📋 Pasting the last result...")))
        return;
    launch(new PasteRun(environment_, text, this));
}

void AutoCorrector::undoLastReplacement()
{
    if (refuseWhileBusy())
        return;
    if (!lastReplacement_) {
        session_.showNotification(QStringLiteral("↩️ Nothing to undo"),
                                  QStringLiteral("No replacement since Quillfen started, or the "
                                                 "last one was undone already."));
        return;
    }
    if (!session_.begin(QStringLiteral("↩️ Undoing the last replacement...")))
        return;
    auto* run = new UndoRun(environment_, *lastReplacement_, this);
    connect(run, &UndoRun::undone, this, [this] {
        lastReplacement_.reset();
        emit undoAvailabilityChanged(false);
    });
    launch(run);
}

void AutoCorrector::cancelCurrentRun()
{
    const bool wasRunning = run_;
    if (run_) {
        run_->cancel();
        run_->deleteLater();
        run_.clear();
    }
    // The run no longer listens for the answer; the request stops too, so its connection is
    // not held open for an answer nobody reads.
    environment_.chat.cancelRequests();
    session_.abort();
    if (wasRunning)
        emit runInProgressChanged(false);
}

bool AutoCorrector::cancelRunByUser()
{
    if (!run_) {
        qCInfo(lcCorrection).noquote() << "ℹ️ Cancel requested, but no run is in progress";
        return false;
    }
    qCInfo(lcCorrection).noquote() << "🛑 The user cancelled the run in progress";
    cancelCurrentRun();
    session_.showNotification(QStringLiteral("Cancelled"),
                              QStringLiteral("Nothing was replaced; your clipboard is as it was"));
    return true;
}

QString AutoCorrector::correctionSystemPrompt(const QString& languageName)
{
    return PromptBuilder::correctionSystemPrompt(languageName);
}

QString AutoCorrector::promptElementPart(const std::optional<QString>& elementIdentifier,
                                         const QString& promptText)
{
    return PromptBuilder::promptElementPart(elementIdentifier, promptText);
}
