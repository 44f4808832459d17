#pragma once

#include "capture/ClipboardTransaction.h"
#include "capture/Replacement.h"
#include "correction/WindowBoundKeys.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class RunEnvironment;

// What every run of the engine shares: its clipboard transaction, the way it ends (a
// notification, the session's finishing sequence, ended()), and cancellation: once cancelled,
// no continuation of the run does anything and the clipboard goes back.
class EngineRun : public QObject {
    Q_OBJECT

public:
    ~EngineRun() override = default;

    virtual void start() = 0;
    // Stops the run where it is: nothing more is typed or pasted, the clipboard goes back.
    void cancel();

signals:
    // The run has reached its end (the session is finishing it).
    void ended();
    // The run replaced text in the focused application (emitted once the target took it).
    void replaced(const Replacement& replacement);

protected:
    // name: how the log calls the run ("Correction", a prompt's title).
    EngineRun(RunEnvironment& environment, QString name, QObject* parent);

    void fail(const QString& title, const QString& message);
    // Ends the run after the chat request failed, with the reason; when it failed for want of
    // an API key, the notification offers to open the settings where one is added.
    void failRequest(const QString& title);
    // The focus is in another window than the run's: nothing is typed there, the result stays
    // on the clipboard for the user to paste by hand, and the user is told.
    void failFocusMoved(const QString& result);
    void end();
    // Says that `pasted` went in where `original` was, in the focused application as it is now.
    void recordReplacement(Replacement::Kind kind, const QString& original, const QString& pasted,
                           const QString& promptTitle = {});
    // Called once when the run ends, however it ends (cancel() included), before the session
    // finishes it: the place to undo what the run left in its target.
    virtual void ending() {}
    // Wraps a continuation so that it does nothing once the run is cancelled or gone.
    template <typename F> auto guarded(F step)
    {
        return [self = QPointer<EngineRun>(this), step](auto&&... args) {
            if (self && !self->cancelled_)
                step(std::forward<decltype(args)>(args)...);
        };
    }

    RunEnvironment& env_;
    // Every key of the run goes through here (the clipboard transaction's too): only into the
    // run's window.
    WindowBoundKeys keys_;
    ClipboardTransaction clipboard_;

private:
    QString name_;
    bool cancelled_ = false;
    bool ended_ = false;
};
