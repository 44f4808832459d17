#pragma once

#include "core/Scheduler.h"

#include <QList>
#include <QObject>

#include <functional>

class Pasteboard;

// The one clipboard of the process, lent to one holder (a clipboard transaction) at a time.
// A holder keeps it while it has a step running or has written the clipboard and not yet given
// the user's content back; everyone else waits in line, in the order they asked. So a holder
// that is granted the clipboard after waiting finds the user's content there (or a text a run
// left for the user to paste by hand), never content a run still has in flight.
//
// The arbiter bounds nothing itself: a waiting holder decides how long it waits and leaves the
// line with release().
class ClipboardArbiter final : public QObject {
    Q_OBJECT

public:
    // Empty scheduler: Qt timers.
    explicit ClipboardArbiter(Pasteboard& pasteboard, Scheduler scheduler = {},
                              QObject* parent = nullptr);
    ~ClipboardArbiter() override;

    Pasteboard& pasteboard() { return pasteboard_; }

    // Lends the clipboard to `holder`: `granted` runs before this returns when the clipboard is
    // free or already lent to holder, else on a later turn of the scheduler once every holder
    // ahead has given it back. Asking again while waiting replaces the earlier request (its
    // callback never runs).
    void acquire(const QObject* holder, std::function<void()> granted);
    // Gives the clipboard back, or leaves the line. Harmless when holder has neither.
    void release(const QObject* holder);

    bool isHeld() const { return holder_ != nullptr; }
    bool isHeldBy(const QObject* holder) const { return holder != nullptr && holder_ == holder; }
    bool isWaiting(const QObject* holder) const;

private:
    struct Waiter {
        const QObject* holder;
        std::function<void()> granted;
    };
    void grantNext();

    Pasteboard& pasteboard_;
    Scheduler scheduler_;
    const QObject* holder_ = nullptr;
    QList<Waiter> line_;
    // Moves with every grant: a grant callback still on its way checks that it is the latest.
    quint64 grant_ = 0;
};
