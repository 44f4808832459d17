#include "correction/EngineRun.h"

#include "correction/CorrectionLog.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"

EngineRun::EngineRun(RunEnvironment& environment, QString name, QObject* parent)
    : QObject(parent), env_(environment), clipboard_(environment.clipboard, environment.keys,
                                                     environment.scheduler, environment.timeouts),
      name_(std::move(name))
{
}

void EngineRun::fail(const QString& title, const QString& message)
{
    env_.session.showNotification(title, message);
    end();
}

void EngineRun::failRequest(const QString& title)
{
    if (!env_.lastRequestNeededAPIKey()) {
        fail(title, env_.failureReason());
        return;
    }
    env_.session.showAPIKeyNeeded(title, env_.failureReason());
    end();
}

void EngineRun::end()
{
    if (ended_)
        return;
    ended_ = true;
    env_.session.finishCorrectionAndHideSpinner();
    emit ended();
}

void EngineRun::cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    qCInfo(lcCorrection).noquote() << "🛑 " + name_ + " cancelled; the clipboard goes back";
    clipboard_.cancel();
}
