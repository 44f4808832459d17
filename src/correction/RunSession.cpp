#include "correction/RunSession.h"

#include "correction/CorrectionLog.h"
#include "correction/ProgressSpinner.h"
#include "platform/Notifier.h"

#include <QPointer>

#include <cmath>

namespace {
QString milliseconds(double seconds)
{
    return QString::number(std::llround(seconds * 1000.0)) + QStringLiteral("ms");
}
} // namespace

RunSession::RunSession(ProgressSpinner& spinner, Notifier& notifier, Clock clock,
                       Scheduler scheduler, QObject* parent)
    : QObject(parent), spinner_(spinner), notifier_(notifier), clock_(std::move(clock)),
      scheduler_(std::move(scheduler))
{
}

bool RunSession::begin(const QString& startLine)
{
    if (isProcessing_) {
        qCWarning(lcCorrection).noquote() << "⚠️ Already processing a correction";
        return false;
    }
    qCInfo(lcCorrection).noquote() << startLine;
    isProcessing_ = true;
    finishing_ = false;
    ++runNumber_;
    startTime_ = clock_();
    spinner_.showSpinner();
    startTiming(QStringLiteral("total_correction"));
    return true;
}

void RunSession::showNotification(const QString& title, const QString& message)
{
    const quint32 id = notifier_.notify(title, message);
    QPointer<RunSession> self(this);
    Notifier* notifier = &notifier_;
    scheduler_(notificationLifetimeMs, [self, notifier, id] {
        if (self)
            notifier->close(id);
    });
    // Messages may quote the user's text.
    qCInfo(lcCorrection).noquote() << "🔔 Notification: " + title;
    qCDebug(lcCorrection).noquote() << "🔔 Notification: " + title + " - " + message;
}

void RunSession::showAPIKeyNeeded(const QString& title, const QString& message)
{
    notifier_.notifyWithAction(title, message, QString::fromLatin1(openSettingsLabel),
                               [self = QPointer<RunSession>(this)] {
                                   if (self)
                                       emit self->aiSettingsRequested();
                               });
    qCInfo(lcCorrection).noquote() << "🔔 Notification: " + title + " - " + message;
}

void RunSession::startTiming(const QString& phase)
{
    performanceTimes_[phase + QStringLiteral("_start")] = clock_();
}

double RunSession::endTiming(const QString& phase)
{
    const auto start = performanceTimes_.find(phase + QStringLiteral("_start"));
    if (start == performanceTimes_.end())
        return 0;
    const double duration = clock_() - start->second;
    performanceTimes_[phase] = duration;
    qCInfo(lcCorrection).noquote() << "⏱️ " + phase + ": " + milliseconds(duration);
    return duration;
}

void RunSession::printPerformanceSummary()
{
    qCInfo(lcCorrection).noquote() << "📊 ===== PERFORMANCE SUMMARY =====";
    const double total = startTime_ ? clock_() - *startTime_ : 0;
    qCInfo(lcCorrection).noquote() << "📊 Total Time: " + milliseconds(total);
    for (const auto& [key, seconds] : performanceTimes_) {
        if (!key.endsWith(QStringLiteral("_start")))
            qCInfo(lcCorrection).noquote() << "📊 " + key + ": " + milliseconds(seconds);
    }
    qCInfo(lcCorrection).noquote() << "📊 ===========================";
    performanceTimes_.clear();
}

void RunSession::finishCorrectionAndHideSpinner()
{
    if (!isProcessing_ || finishing_)
        return;
    finishing_ = true;
    qCInfo(lcCorrection).noquote() << "🏁 finishCorrectionAndHideSpinner called";
    const double elapsed = startTime_ ? clock_() - *startTime_ : minimumSpinnerSeconds;
    if (elapsed < minimumSpinnerSeconds) {
        const double remaining = minimumSpinnerSeconds - elapsed;
        qCInfo(lcCorrection).noquote() << "⏱️ Spinner shown for " +
                                              QString::number(elapsed, 'f', 1) + "s, waiting " +
                                              QString::number(remaining, 'f', 1) + "s more";
        QPointer<RunSession> self(this);
        const quint64 run = runNumber_;
        scheduler_(static_cast<int>(std::lround(remaining * 1000.0)), [self, run] {
            if (self && self->runNumber_ == run && self->isProcessing_)
                self->hideSpinnerAndReset();
        });
        return;
    }
    qCInfo(lcCorrection).noquote()
        << "⏱️ Spinner shown for " + QString::number(elapsed, 'f', 1) + "s, hiding now";
    hideSpinnerAndReset();
}

void RunSession::abort()
{
    if (isProcessing_)
        hideSpinnerAndReset();
}

void RunSession::hideSpinnerAndReset()
{
    spinner_.hideSpinner();
    isProcessing_ = false;
    finishing_ = false;
    startTime_.reset();
    emit finished();
    qCInfo(lcCorrection).noquote() << "🏁 Correction process completed, spinner hidden";
}
