#include "capture/ClipboardTransaction.h"

#include "capture/CaptureLog.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <QPointer>

ClipboardTransaction::ClipboardTransaction(Pasteboard& pasteboard, KeySynthesizer& keys,
                                           Scheduler scheduler, Timeouts timeouts, QObject* parent)
    : QObject(parent), pasteboard_(pasteboard), keys_(keys), scheduler_(std::move(scheduler)),
      timeouts_(timeouts)
{
}

ClipboardTransaction::~ClipboardTransaction()
{
    cancel();
}

void ClipboardTransaction::saveUserContent()
{
    if (dirty_)
        return; // the saved content is still what goes back
    // Untouched since the run last restored it: the saved copy is still the user's content.
    if (saved_ && pasteboard_.changeCount() == expectedCount_)
        return;
    saved_ = pasteboard_.snapshot();
    expectedCount_ = pasteboard_.changeCount();
}

void ClipboardTransaction::stopWaiting()
{
    ++step_;
    QObject::disconnect(changedConnection_);
    QObject::disconnect(requestConnection_);
    pasteDone_ = nullptr;
}

void ClipboardTransaction::copy(KeyChord chord, std::function<void(CopyResult)> done)
{
    stopWaiting();
    const quint64 step = step_;
    QPointer<ClipboardTransaction> self(this);
    keys_.whenReadyToType([self, step, chord, done = std::move(done)] {
        if (self && self->step_ == step)
            self->postCopy(chord, done);
    });
}

void ClipboardTransaction::postCopy(KeyChord chord, const std::function<void(CopyResult)>& done)
{
    saveUserContent();
    const quint64 step = step_;
    const quint64 before = pasteboard_.changeCount();
    auto landed = [this, done] {
        QObject::disconnect(changedConnection_);
        ++step_;
        dirty_ = true;
        expectedCount_ = pasteboard_.changeCount();
        done({true, pasteboard_.text()});
    };
    changedConnection_ = connect(&pasteboard_, &Pasteboard::changed, this, [this, before, landed] {
        if (pasteboard_.changeCount() != before)
            landed();
    });
    if (!keys_.postKeyPress(chord.keyCode, chord.modifiers)) {
        stopWaiting();
        done({false, std::nullopt});
        return;
    }
    if (step != step_)
        return; // landed while the key was posted
    QPointer<ClipboardTransaction> self(this);
    scheduler_(timeouts_.copyLandMs, [self, step, done] {
        if (!self || self->step_ != step)
            return;
        self->stopWaiting();
        qCInfo(lcCapture).noquote() << "ℹ️ The clipboard did not change after the copy";
        done({true, std::nullopt});
    });
}

void ClipboardTransaction::paste(const QString& text, KeyChord chord,
                                 std::function<void(PasteOutcome)> done)
{
    stopWaiting();
    saveUserContent();
    pasteboard_.setText(text);
    dirty_ = true;
    expectedCount_ = pasteboard_.changeCount();
    pasteDone_ = std::move(done);
    pasteFetched_ = false;
    const quint64 step = step_;

    QPointer<ClipboardTransaction> self(this);
    keys_.whenReadyToType([self, step, chord] {
        if (!self || self->step_ != step)
            return;
        ClipboardTransaction& t = *self;
        // From here on a request for the text by the focused application is the paste.
        t.requestConnection_ =
            connect(&t.pasteboard_, &Pasteboard::dataRequested, &t,
                    [&t, step](bool isText, bool fromTarget) {
                        // Others (clipboard managers) may fetch too; only the application we pasted
                        // into decides.
                        if (t.step_ != step || !fromTarget)
                            return;
                        t.pasteFetched_ = t.pasteFetched_ || isText;
                        if (!t.pasteFetched_)
                            return;
                        const quint64 token = ++t.quietToken_;
                        QPointer<ClipboardTransaction> guard(&t);
                        t.scheduler_(t.timeouts_.pasteQuietMs, [guard, step, token] {
                            if (guard && guard->step_ == step && guard->quietToken_ == token)
                                guard->finishPaste(PasteOutcome::served);
                        });
                    });
        t.changedConnection_ = connect(&t.pasteboard_, &Pasteboard::changed, &t, [&t, step] {
            if (t.step_ != step || t.pasteboard_.changeCount() == t.expectedCount_)
                return;
            // Someone else owns the clipboard now; nothing more is fetched from us, and what
            // they put there stays.
            qCInfo(lcCapture).noquote()
                << "ℹ️ Another application took the clipboard during the paste";
            t.dirty_ = false;
            t.finishPaste(PasteOutcome::served);
        });
        if (!t.keys_.postKeyPress(chord.keyCode, chord.modifiers)) {
            t.restore();
            t.finishPaste(PasteOutcome::notPosted);
            return;
        }
        QPointer<ClipboardTransaction> guard(&t);
        t.scheduler_(t.timeouts_.pasteServedMs, [guard, step] {
            if (!guard || guard->step_ != step || guard->pasteFetched_)
                return;
            qCWarning(lcCapture).noquote()
                << "⚠️ No application fetched the paste in time; the "
                   "text stays on the clipboard";
            guard->dirty_ = false;
            guard->finishPaste(PasteOutcome::notFetched);
        });
    });
}

void ClipboardTransaction::finishPaste(PasteOutcome outcome)
{
    std::function<void(PasteOutcome)> done = std::move(pasteDone_);
    stopWaiting();
    if (outcome == PasteOutcome::served)
        restore();
    if (done)
        done(outcome);
}

void ClipboardTransaction::restore()
{
    if (!dirty_)
        return;
    dirty_ = false;
    if (pasteboard_.changeCount() != expectedCount_) {
        qCInfo(lcCapture).noquote()
            << "ℹ️ The clipboard was written by another application meanwhile; keeping that";
        return;
    }
    pasteboard_.restore(saved_.value_or(PasteboardSnapshot{}));
    expectedCount_ = pasteboard_.changeCount();
}

void ClipboardTransaction::leaveText(const QString& text)
{
    stopWaiting();
    saveUserContent();
    pasteboard_.setText(text);
    dirty_ = false;
    expectedCount_ = pasteboard_.changeCount();
}

void ClipboardTransaction::cancel()
{
    stopWaiting();
    restore();
}
