#include "correction/EngineRun.h"

#include "correction/CorrectionLog.h"
#include "correction/RunEnvironment.h"
#include "correction/RunSession.h"

EngineRun::EngineRun(RunEnvironment& environment, QString name, QObject* parent)
    : QObject(parent), env_(environment), keys_(environment.keys, environment.workspace),
      clipboard_(environment.clipboard, keys_, environment.scheduler, environment.timeouts),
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

void EngineRun::failFocusMoved(const QString& result)
{
    qCWarning(lcCorrection).noquote()
        << "⚠️ The focus moved to another window; the result is left on the clipboard";
    clipboard_.leaveText(result);
    fail(QStringLiteral("❌ Not pasted: the window changed"),
         QStringLiteral("The focus moved to another window while Quillfen was working, so "
                        "nothing was pasted there. The result is on the clipboard: paste it with "
                        "Ctrl+V"));
}

void EngineRun::end()
{
    if (ended_)
        return;
    ended_ = true;
    ending();
    env_.session.finishCorrectionAndHideSpinner();
    emit ended();
}

void EngineRun::recordReplacement(Replacement::Kind kind, const QString& original,
                                  const QString& pasted, const QString& promptTitle)
{
    const RunEnvironment::AppContext context = env_.currentAppContext();
    Replacement replacement;
    replacement.kind = kind;
    replacement.time = QDateTime::currentDateTimeUtc();
    replacement.applicationId = context.bundleIdentifier;
    replacement.elementIdentifier = context.elementIdentifier;
    replacement.promptTitle = promptTitle;
    replacement.original = original;
    replacement.pasted = pasted;
    emit replaced(replacement);
}

void EngineRun::cancel()
{
    if (cancelled_)
        return;
    cancelled_ = true;
    qCInfo(lcCorrection).noquote() << "🛑 " + name_ + " cancelled; the clipboard goes back";
    clipboard_.cancel();
    if (!ended_) {
        ended_ = true;
        ending();
    }
}
