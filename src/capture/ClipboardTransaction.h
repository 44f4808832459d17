#pragma once

#include "capture/KeyChord.h"
#include "core/Scheduler.h"
#include "platform/PasteboardSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ClipboardArbiter;
class KeySynthesizer;
class Pasteboard;

// The user's clipboard during one run: it is saved before the run first writes it (a copy, a
// cut or a paste), and put back on every way out: after a paste has been fetched, on a failure,
// on cancel() and when the transaction is destroyed. It is never put back over content that
// another application (or the user) has written since the run's own last change.
//
// The clipboard is borrowed from the process's ClipboardArbiter for each step and given back as
// soon as the user's content is there again, so transactions of different runs never interleave;
// a step that cannot have the clipboard in time, or cannot save the user's content whole, touches
// nothing and says so (`refused`).
//
// Every step waits for evidence with a timeout of its own: a copy for the clipboard to change,
// a paste for the target to ask for the text (requests for text data by the focused application
// after the paste key only: clipboard managers fetch whenever the owner changes) followed by a
// quiet moment. The steps run one at a time and report through their completion, exactly once,
// on the main thread; after cancel() no completion runs.
class ClipboardTransaction final : public QObject {
    Q_OBJECT

public:
    struct Timeouts {
        int copyLandMs = 1000;    // the copied text must reach the clipboard within this
        int pasteServedMs = 2000; // the target must ask for a paste within this
        int pasteQuietMs = 100;   // this long without a further request: the paste is done
        // A target that goes on fetching (a reader in a loop, a manager re-reading) does not
        // keep the user's clipboard away: the paste is done this long after its first fetch.
        int pasteSettleMs = 3000;
        // A terminal may act on its paste key only once it has looked at the new clipboard
        // (GNOME Terminal asks for the formats when the owner changes and ignores the key until
        // the answer is in): the key waits for the terminal's first request, at most this long.
        int terminalNoticeMs = 300;
        // Another run must give the clipboard back within this. Its longest hold is a paste:
        // saving the clipboard (at most 1.5 s), waiting for the user's modifiers (1 s), the
        // paste key's wait where fetches are told apart by time (0.2 s), and either the served
        // wait and the quiet moment (2.1 s) or a target that goes on fetching (3 s): 5.7 s.
        int clipboardWaitMs = 6000;
    };

    // Why a step left the clipboard alone without trying.
    enum class Refusal {
        busy,        // another run kept the clipboard for longer than clipboardWaitMs
        notSaved,    // the user's clipboard could not be saved whole
        noClipboard, // the desktop gives Quillfen no clipboard (and the text could not be typed)
    };

    struct CopyResult {
        bool posted = false;            // the copy key could be posted
        std::optional<QString> text;    // what it put on the clipboard, when it was text
        std::optional<Refusal> refused; // nothing was pressed: the clipboard was not usable
    };

    enum class PasteOutcome {
        served,     // the target fetched the text; the user's clipboard is back
        notFetched, // nobody asked for the text in time; it stays on the clipboard
        notPosted,  // the paste key could not be posted; the user's clipboard is back
        refused,    // nothing was written or pressed: see refusal()
    };

    ClipboardTransaction(ClipboardArbiter& clipboard, KeySynthesizer& keys, Scheduler scheduler,
                         Timeouts timeouts, QObject* parent = nullptr);
    ~ClipboardTransaction() override;

    // Waits until keys can be typed, posts the copy (or cut) chord and reads what it put on the
    // clipboard. No text when the key could not be posted, nothing landed in time (nothing was
    // selected), what landed is not text, or the clipboard could not be used (`refused`).
    void copy(KeyChord chord, std::function<void(CopyResult)> done);
    // Writes text, waits until keys can be typed, posts the paste chord and waits until the
    // target has fetched the text.
    void paste(const QString& text, KeyChord chord, std::function<void(PasteOutcome)> done);
    // Puts the user's clipboard back now, unless the run has not changed it or someone else
    // has changed it since. The transaction stays usable.
    void restore();
    // Leaves text on the clipboard for the user to paste by hand; nothing is restored later.
    // done (optional) tells whether the text is there (false: another run kept the clipboard).
    void leaveText(const QString& text, std::function<void(bool)> done = {});
    // Ends the step in progress without its completion and restores.
    void cancel();

    // The clipboard holds what the run put there (or had copied there), not the user's content.
    bool holdsRunContent() const { return dirty_; }
    // Why the last refused step was refused.
    std::optional<Refusal> refusal() const { return refusal_; }
    // What to tell the user about a refusal.
    static QString message(Refusal refusal);

private:
    // Borrows the clipboard and saves the user's content, then `ready`; or `refused`.
    void takeClipboard(std::function<void()> ready, std::function<void(Refusal)> refused);
    void saveUserContent(quint64 step, int attemptsLeft, std::function<void()> ready,
                         std::function<void(Refusal)> refused);
    void refuse(Refusal refusal);
    // Gives the clipboard back when the user's content is on it and no step is running.
    void releaseIfDone();
    void postCopy(KeyChord chord, const std::function<void(CopyResult)>& done);
    void postPaste(KeyChord chord, quint64 step);
    // Posts the paste key once a terminal target has looked at the new clipboard (or at once
    // when the target is no terminal, or when it already has).
    void postPasteWhenNoticed(KeyChord chord, quint64 step);
    // Where the desktop gives no clipboard: the text typed key by key.
    void typeInstead(const QString& text, quint64 step);
    void stopWaiting();
    void finishPaste(PasteOutcome outcome);

    ClipboardArbiter& arbiter_;
    Pasteboard& pasteboard_;
    KeySynthesizer& keys_;
    Scheduler scheduler_;
    Timeouts timeouts_;

    std::optional<PasteboardSnapshot> saved_;
    quint64 expectedCount_ = 0; // the change count right after the run's own last change
    bool dirty_ = false;
    std::optional<Refusal> refusal_;

    // The step in progress. A new step or cancel() moves `step_`, which voids every callback of
    // the earlier one.
    quint64 step_ = 0;
    bool stepRunning_ = false;
    QMetaObject::Connection changedConnection_;
    QMetaObject::Connection requestConnection_;
    QMetaObject::Connection noticeConnection_;
    // The focused application asked for the clipboard since our text went on it.
    bool targetNoticed_ = false;
    std::function<void(PasteOutcome)> pasteDone_;
    bool pasteFetched_ = false;
    quint64 quietToken_ = 0;
};
