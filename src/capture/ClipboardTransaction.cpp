#include "capture/ClipboardTransaction.h"

#include "capture/CaptureLog.h"
#include "capture/ClipboardArbiter.h"
#include "platform/KeySynthesizer.h"
#include "platform/Pasteboard.h"

#include <QPointer>

#include <memory>

namespace {
// A snapshot is taken again when the clipboard changed while it was read (the parts may come
// from two owners); after this many tries the clipboard is left alone.
constexpr int snapshotAttempts = 3;
} // namespace

ClipboardTransaction::ClipboardTransaction(ClipboardArbiter& clipboard, KeySynthesizer& keys,
                                           Scheduler scheduler, Timeouts timeouts, QObject* parent)
    : QObject(parent), arbiter_(clipboard), pasteboard_(clipboard.pasteboard()), keys_(keys),
      scheduler_(std::move(scheduler)), timeouts_(timeouts)
{
}

ClipboardTransaction::~ClipboardTransaction()
{
    cancel();
}

QString ClipboardTransaction::message(Refusal refusal)
{
    switch (refusal) {
    case Refusal::busy:
        return QStringLiteral("Quillfen is still busy with the clipboard; nothing was changed. "
                              "Try again in a moment.");
    case Refusal::notSaved:
        return QStringLiteral("Could not save your clipboard (the application that owns it did "
                              "not hand it over in time); nothing was changed.");
    case Refusal::noClipboard:
        return QStringLiteral(
            "This desktop gives Quillfen no clipboard, so it reads only text that "
            "the application offers to the accessibility bus, and this one "
            "offered none; nothing was changed.");
    }
    return {};
}

void ClipboardTransaction::takeClipboard(std::function<void()> ready,
                                         std::function<void(Refusal)> refused)
{
    stepRunning_ = true;
    refusal_.reset();
    const quint64 step = step_;
    QPointer<ClipboardTransaction> self(this);
    arbiter_.acquire(this, [self, step, ready, refused] {
        if (self && self->step_ == step)
            self->saveUserContent(step, snapshotAttempts, ready, refused);
    });
    if (step_ != step || !arbiter_.isWaiting(this))
        return;
    scheduler_(timeouts_.clipboardWaitMs, [self, step, refused] {
        if (!self || self->step_ != step || !self->arbiter_.isWaiting(self))
            return;
        qCWarning(lcCapture).noquote()
            << "⚠️ Another run kept the clipboard for too long; leaving it alone";
        refused(Refusal::busy);
    });
}

void ClipboardTransaction::saveUserContent(quint64 step, int attemptsLeft,
                                           std::function<void()> ready,
                                           std::function<void(Refusal)> refused)
{
    // While the run's own content is there, the saved content is still what goes back; when
    // nobody changed the clipboard since the run last restored it, the saved copy is still the
    // user's content.
    if (dirty_ || (saved_ && pasteboard_.changeCount() == expectedCount_)) {
        ready();
        return;
    }
    const quint64 before = pasteboard_.changeCount();
    QPointer<ClipboardTransaction> self(this);
    pasteboard_.takeSnapshot([self, step, before, attemptsLeft, ready,
                              refused](std::optional<PasteboardSnapshot> snapshot) {
        if (!self || self->step_ != step)
            return;
        if (self->pasteboard_.changeCount() != before) {
            if (attemptsLeft > 1) {
                self->saveUserContent(step, attemptsLeft - 1, ready, refused);
                return;
            }
            snapshot.reset();
        }
        if (!snapshot) {
            qCWarning(lcCapture).noquote()
                << "⚠️ The clipboard could not be saved whole; leaving it alone";
            refused(Refusal::notSaved);
            return;
        }
        self->saved_ = std::move(*snapshot);
        self->expectedCount_ = before;
        ready();
    });
}

void ClipboardTransaction::refuse(Refusal refusal)
{
    refusal_ = refusal;
    stopWaiting();
    releaseIfDone();
}

void ClipboardTransaction::releaseIfDone()
{
    if (!dirty_ && !stepRunning_)
        arbiter_.release(this);
}

void ClipboardTransaction::stopWaiting()
{
    ++step_;
    stepRunning_ = false;
    QObject::disconnect(changedConnection_);
    QObject::disconnect(requestConnection_);
    QObject::disconnect(noticeConnection_);
    pasteDone_ = nullptr;
    if (arbiter_.isWaiting(this))
        arbiter_.release(this);
}

void ClipboardTransaction::copy(KeyChord chord, std::function<void(CopyResult)> done)
{
    stopWaiting();
    if (!pasteboard_.isAvailable()) {
        // Nothing to copy into: the selection is read through the accessibility bus or not at
        // all.
        refuse(Refusal::noClipboard);
        done({false, std::nullopt, Refusal::noClipboard});
        return;
    }
    const quint64 step = step_;
    QPointer<ClipboardTransaction> self(this);
    takeClipboard(
        [self, step, chord, done] {
            self->keys_.whenReadyToType([self, step, chord, done] {
                if (self && self->step_ == step)
                    self->postCopy(chord, done);
            });
        },
        [self, done](Refusal refusal) {
            self->refuse(refusal);
            done({false, std::nullopt, refusal});
        });
}

void ClipboardTransaction::postCopy(KeyChord chord, const std::function<void(CopyResult)>& done)
{
    const quint64 step = step_;
    const quint64 before = pasteboard_.changeCount();
    auto landed = [this, done] {
        QObject::disconnect(changedConnection_);
        ++step_;
        stepRunning_ = false;
        dirty_ = true;
        expectedCount_ = pasteboard_.changeCount();
        done({true, pasteboard_.text(), std::nullopt});
    };
    changedConnection_ = connect(&pasteboard_, &Pasteboard::changed, this, [this, before, landed] {
        if (pasteboard_.changeCount() != before)
            landed();
    });
    if (!keys_.postKeyPress(chord.keyCode, chord.modifiers)) {
        stopWaiting();
        releaseIfDone();
        done({false, std::nullopt, std::nullopt});
        return;
    }
    if (step != step_)
        return; // landed while the key was posted
    QPointer<ClipboardTransaction> self(this);
    scheduler_(timeouts_.copyLandMs, [self, step, done] {
        if (!self || self->step_ != step)
            return;
        self->stopWaiting();
        self->releaseIfDone();
        qCInfo(lcCapture).noquote() << "ℹ️ The clipboard did not change after the copy";
        done({true, std::nullopt, std::nullopt});
    });
}

void ClipboardTransaction::paste(const QString& text, KeyChord chord,
                                 std::function<void(PasteOutcome)> done)
{
    stopWaiting();
    pasteDone_ = std::move(done);
    const quint64 step = step_;
    QPointer<ClipboardTransaction> self(this);
    if (!pasteboard_.isAvailable()) {
        typeInstead(text, step);
        return;
    }
    takeClipboard(
        [self, step, text, chord] {
            ClipboardTransaction& t = *self;
            t.targetNoticed_ = false;
            t.noticeConnection_ = connect(
                &t.pasteboard_, &Pasteboard::dataRequested, &t,
                [&t](bool, bool fromTarget) { t.targetNoticed_ = t.targetNoticed_ || fromTarget; });
            t.pasteboard_.setText(text);
            t.dirty_ = true;
            t.expectedCount_ = t.pasteboard_.changeCount();
            t.pasteFetched_ = false;
            t.keys_.whenReadyToType([self, step, chord] {
                if (!self || self->step_ != step)
                    return;
                // Where a paste is told from a clipboard manager's fetch by its time, the key
                // waits until a fetch can be the paste.
                const int untilPaste = self->pasteboard_.msUntilFetchesCountAsPaste();
                if (untilPaste <= 0) {
                    self->postPasteWhenNoticed(chord, step);
                    return;
                }
                self->scheduler_(untilPaste, [self, step, chord] {
                    if (self && self->step_ == step)
                        self->postPasteWhenNoticed(chord, step);
                });
            });
        },
        [self](Refusal refusal) {
            std::function<void(PasteOutcome)> finished = std::move(self->pasteDone_);
            self->refuse(refusal);
            if (finished)
                finished(PasteOutcome::refused);
        });
}

void ClipboardTransaction::typeInstead(const QString& text, quint64 step)
{
    // No clipboard on this desktop: the text goes in key by key, in turn with the other runs.
    stepRunning_ = true;
    refusal_.reset();
    QPointer<ClipboardTransaction> self(this);
    arbiter_.acquire(this, [self, step, text] {
        if (!self || self->step_ != step)
            return;
        self->keys_.whenReadyToType([self, step, text] {
            if (!self || self->step_ != step)
                return;
            if (self->keys_.typeText(text)) {
                qCInfo(lcCapture).noquote()
                    << "⌨️ Typed the text (this desktop has no clipboard)";
                self->finishPaste(PasteOutcome::served);
                return;
            }
            std::function<void(PasteOutcome)> finished = std::move(self->pasteDone_);
            self->refuse(Refusal::noClipboard);
            if (finished)
                finished(PasteOutcome::refused);
        });
    });
}

void ClipboardTransaction::postPasteWhenNoticed(KeyChord chord, quint64 step)
{
    if (targetNoticed_ || !keys_.targetIsTerminal()) {
        QObject::disconnect(noticeConnection_);
        postPaste(chord, step);
        return;
    }
    // Whichever comes first: the terminal's request, or the bound.
    const auto posted = std::make_shared<bool>(false);
    const auto post = [this, chord, step, posted] {
        if (step_ != step || *posted)
            return;
        *posted = true;
        QObject::disconnect(noticeConnection_);
        postPaste(chord, step);
    };
    QObject::disconnect(noticeConnection_);
    noticeConnection_ =
        connect(&pasteboard_, &Pasteboard::dataRequested, this, [post](bool, bool fromTarget) {
            if (fromTarget)
                post();
        });
    QPointer<ClipboardTransaction> guard(this);
    scheduler_(timeouts_.terminalNoticeMs, [guard, post] {
        if (guard)
            post();
    });
}

void ClipboardTransaction::postPaste(KeyChord chord, quint64 step)
{
    // From here on a request for the text by the focused application is the paste.
    requestConnection_ = connect(
        &pasteboard_, &Pasteboard::dataRequested, this, [this, step](bool isText, bool fromTarget) {
            // Others (clipboard managers) may fetch too; only the application we pasted into
            // decides.
            if (step_ != step || !fromTarget)
                return;
            const bool first = !pasteFetched_ && isText;
            pasteFetched_ = pasteFetched_ || isText;
            if (!pasteFetched_)
                return;
            if (first) {
                QPointer<ClipboardTransaction> guard(this);
                scheduler_(timeouts_.pasteSettleMs, [guard, step] {
                    if (!guard || guard->step_ != step)
                        return;
                    qCInfo(lcCapture).noquote()
                        << "ℹ️ The target is still fetching the paste; the clipboard goes back";
                    guard->finishPaste(PasteOutcome::served);
                });
            }
            const quint64 token = ++quietToken_;
            QPointer<ClipboardTransaction> guard(this);
            scheduler_(timeouts_.pasteQuietMs, [guard, step, token] {
                if (guard && guard->step_ == step && guard->quietToken_ == token)
                    guard->finishPaste(PasteOutcome::served);
            });
        });
    changedConnection_ = connect(&pasteboard_, &Pasteboard::changed, this, [this, step] {
        if (step_ != step || pasteboard_.changeCount() == expectedCount_)
            return;
        // Someone else owns the clipboard now; nothing more is fetched from us, and what they
        // put there stays.
        qCInfo(lcCapture).noquote()
            << "ℹ️ Another application took the clipboard during the paste";
        dirty_ = false;
        finishPaste(PasteOutcome::served);
    });
    if (!keys_.postKeyPress(chord.keyCode, chord.modifiers)) {
        restore();
        finishPaste(PasteOutcome::notPosted);
        return;
    }
    QPointer<ClipboardTransaction> guard(this);
    scheduler_(timeouts_.pasteServedMs, [guard, step] {
        if (!guard || guard->step_ != step || guard->pasteFetched_)
            return;
        qCWarning(lcCapture).noquote()
            << "⚠️ No application fetched the paste in time; the text stays on the clipboard";
        guard->dirty_ = false;
        guard->finishPaste(PasteOutcome::notFetched);
    });
}

void ClipboardTransaction::finishPaste(PasteOutcome outcome)
{
    std::function<void(PasteOutcome)> done = std::move(pasteDone_);
    stopWaiting();
    if (outcome == PasteOutcome::served)
        restore();
    releaseIfDone();
    if (done)
        done(outcome);
}

void ClipboardTransaction::restore()
{
    if (dirty_) {
        dirty_ = false;
        if (pasteboard_.changeCount() != expectedCount_) {
            qCInfo(lcCapture).noquote()
                << "ℹ️ The clipboard was written by another application "
                   "meanwhile; keeping that";
        } else {
            pasteboard_.restore(saved_.value_or(PasteboardSnapshot{}));
            expectedCount_ = pasteboard_.changeCount();
        }
    }
    releaseIfDone();
}

void ClipboardTransaction::leaveText(const QString& text, std::function<void(bool)> done)
{
    stopWaiting();
    stepRunning_ = true;
    refusal_.reset();
    const quint64 step = step_;
    QPointer<ClipboardTransaction> self(this);
    auto write = [self, step, text, done] {
        if (!self || self->step_ != step)
            return;
        ClipboardTransaction& t = *self;
        t.pasteboard_.setText(text);
        // The text is the user's content from now on: nothing goes back over it.
        t.dirty_ = false;
        t.saved_.reset();
        t.expectedCount_ = t.pasteboard_.changeCount();
        t.stopWaiting();
        t.releaseIfDone();
        if (done)
            done(true);
    };
    arbiter_.acquire(this, write);
    if (step_ != step || !arbiter_.isWaiting(this))
        return;
    scheduler_(timeouts_.clipboardWaitMs, [self, step, done] {
        if (!self || self->step_ != step || !self->arbiter_.isWaiting(self))
            return;
        qCWarning(lcCapture).noquote()
            << "⚠️ Another run kept the clipboard for too long; the text was not left on it";
        self->refuse(Refusal::busy);
        if (done)
            done(false);
    });
}

void ClipboardTransaction::cancel()
{
    stopWaiting();
    restore();
}
