#include "capture/ClipboardArbiter.h"

#include "capture/CaptureLog.h"

#include <QPointer>

ClipboardArbiter::ClipboardArbiter(Pasteboard& pasteboard, Scheduler scheduler, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard),
      scheduler_(scheduler ? std::move(scheduler) : qtScheduler(this))
{
}

ClipboardArbiter::~ClipboardArbiter() = default;

bool ClipboardArbiter::isWaiting(const QObject* holder) const
{
    for (const Waiter& waiter : line_) {
        if (waiter.holder == holder)
            return true;
    }
    return false;
}

void ClipboardArbiter::acquire(const QObject* holder, std::function<void()> granted)
{
    if (!holder_ || holder_ == holder) {
        holder_ = holder;
        ++grant_;
        granted();
        return;
    }
    for (Waiter& waiter : line_) {
        if (waiter.holder == holder) {
            waiter.granted = std::move(granted);
            return;
        }
    }
    qCInfo(lcCapture).noquote() << "ℹ️ The clipboard is in use by another run; waiting for it";
    line_.append({holder, std::move(granted)});
}

void ClipboardArbiter::release(const QObject* holder)
{
    if (!holder)
        return;
    line_.removeIf([holder](const Waiter& waiter) { return waiter.holder == holder; });
    if (holder_ != holder)
        return;
    holder_ = nullptr;
    ++grant_;
    grantNext();
}

void ClipboardArbiter::grantNext()
{
    if (holder_ || line_.isEmpty())
        return;
    // The next in line holds the clipboard from now on, so nobody who asks meanwhile overtakes
    // it; its callback runs on the next turn, outside the stack of the holder that gave it back.
    Waiter next = line_.takeFirst();
    holder_ = next.holder;
    const quint64 grant = ++grant_;
    QPointer<ClipboardArbiter> self(this);
    scheduler_(0, [self, grant, granted = std::move(next.granted)] {
        if (self && self->grant_ == grant)
            granted();
    });
}
