#include "capture/ClipboardTransaction.h"

#include "capture/ClipboardArbiter.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ClipboardTransaction::PasteOutcome;
using Refusal = ClipboardTransaction::Refusal;
const QString textPlain = QStringLiteral("text/plain");

// The user's clipboard, an application that copies and pastes, and a transaction on fake time.
class ClipboardTransactionTest : public testing::Test {
public: // the table of ways out reaches into the fixture
    ManualTime time;
    FakePasteboard pasteboard;
    ClipboardArbiter arbiter{pasteboard, time.scheduler()};
    FakeKeySynthesizer keys;
    std::unique_ptr<ClipboardTransaction> transaction;
    const PasteboardSnapshot user{{{textPlain, QByteArray("user text")},
                                   {QStringLiteral("image/png"), QByteArray("\x89PNG")}}};
    bool targetFetches = true; // the target asks for the paste when the key arrives
    QString selection = QStringLiteral("selected words");
    QStringList pasted;
    std::optional<Outcome> outcome;

    void SetUp() override
    {
        pasteboard.setExternal(user);
        keys.onPress = [this](const FakeKeySynthesizer::Press& press) {
            if (press.keyCode == KeyChord::copy().keyCode && !selection.isEmpty())
                pasteboard.setExternal({{{textPlain, selection.toUtf8()}}});
            if (press.keyCode == KeyChord::paste().keyCode && targetFetches)
                pasted << pasteboard.fetchAsClient().value_or(QString());
        };
        transaction = newTransaction();
    }

    std::unique_ptr<ClipboardTransaction> newTransaction()
    {
        return std::make_unique<ClipboardTransaction>(arbiter, keys, time.scheduler(),
                                                      ClipboardTransaction::Timeouts{});
    }

    void paste(const QString& text)
    {
        transaction->paste(text, KeyChord::paste(), [this](Outcome o) { outcome = o; });
    }
};

TEST_F(ClipboardTransactionTest, CopyReadsTheSelectionAndRestoreGivesEveryFormatBack)
{
    std::optional<ClipboardTransaction::CopyResult> copied;
    transaction->copy(KeyChord::copy(), [&](auto result) { copied = result; });
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->posted);
    EXPECT_EQ(copied->text, QStringLiteral("selected words"));
    EXPECT_TRUE(transaction->holdsRunContent());

    transaction->restore();
    EXPECT_EQ(pasteboard.snapshot(), user);
}

TEST_F(ClipboardTransactionTest, CopyOfNothingTimesOutAndLeavesTheClipboardUntouched)
{
    selection.clear();
    std::optional<ClipboardTransaction::CopyResult> copied;
    transaction->copy(KeyChord::copy(), [&](auto result) { copied = result; });
    time.advance(0.999);
    EXPECT_FALSE(copied) << "the copy may still land";
    time.advance(0.001);
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->posted);
    EXPECT_FALSE(copied->text);

    transaction.reset();
    EXPECT_EQ(pasteboard.restoreCount, 0) << "nothing to put back: it is still the user's";
}

TEST_F(ClipboardTransactionTest, ServedPasteRestoresAfterTheLastRequestQuietens)
{
    paste(QStringLiteral("corrected"));
    EXPECT_EQ(pasted, QStringList{QStringLiteral("corrected")});
    time.advance(0.05);
    pasteboard.fetchTargetsAsClient(); // the target asks again: still pasting
    time.advance(0.09);
    EXPECT_FALSE(outcome);
    time.advance(0.01);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

TEST_F(ClipboardTransactionTest, ATargetThatGoesOnFetchingDoesNotKeepTheClipboard)
{
    // A reader in a loop: every 50 ms, for ever. The paste ends a bounded time after the first
    // fetch, and the user's clipboard comes back.
    paste(QStringLiteral("corrected"));
    for (int i = 0; i < 59 && !outcome; ++i) {
        time.advance(0.05);
        pasteboard.fetchAsClient();
    }
    EXPECT_FALSE(outcome);
    time.advance(0.05);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// A desktop that gives no clipboard (GNOME on Wayland): the text is typed instead, the clipboard
// untouched and no paste key sent; a copy is refused at once, without a key; where the text
// cannot be typed either, the paste is refused and says why.
TEST_F(ClipboardTransactionTest, WithoutAClipboardTheTextIsTypedAndNothingIsCopied)
{
    pasteboard.available = false;
    keys.canType = true;
    paste(QStringLiteral("corrected"));
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(keys.typedTexts, QStringList{QStringLiteral("corrected")});
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_TRUE(pasteboard.writtenTexts.isEmpty());

    std::optional<ClipboardTransaction::CopyResult> copied;
    transaction->copy(KeyChord::copy(), [&](auto result) { copied = result; });
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->refused, Refusal::noClipboard);
    EXPECT_TRUE(keys.presses.isEmpty());

    keys.canType = false;
    outcome.reset();
    paste(QStringLiteral("again"));
    EXPECT_EQ(outcome, Outcome::refused);
    EXPECT_EQ(transaction->refusal(), Refusal::noClipboard);
    EXPECT_FALSE(ClipboardTransaction::message(Refusal::noClipboard).isEmpty());
}

// A clipboard manager fetches when the owner changes, before or after the paste key; a slow
// target asks half a second after the key. Only the target's request after the key counts.
TEST_F(ClipboardTransactionTest, OnlyTheTargetsRequestAfterThePasteKeyCounts)
{
    keys.holdingKeys = true; // the user still holds the shortcut
    targetFetches = false;
    paste(QStringLiteral("corrected"));
    EXPECT_EQ(pasteboard.fetchAsClient(), QStringLiteral("corrected")); // before the key
    time.advance(0.3);
    keys.releaseKeys();
    EXPECT_EQ(pasteboard.fetchAsClient(false), QStringLiteral("corrected")); // the manager
    time.advance(0.5);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("corrected"));

    EXPECT_EQ(pasteboard.fetchAsClient(), QStringLiteral("corrected")); // the target, late
    time.advance(0.1);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// Where the platform tells a paste from a clipboard manager's fetch only by its time (Wayland),
// the key waits until a fetch can count as the paste: the manager's early fetch is never taken
// for it, and the user's content is not put back before the target has its text.
TEST_F(ClipboardTransactionTest, PasteKeyWaitsUntilAFetchCanBeThePaste)
{
    pasteboard.pasteWindowMs = 200;
    paste(QStringLiteral("corrected"));
    EXPECT_EQ(pasteboard.fetchAsClient(false), QStringLiteral("corrected")); // the manager
    time.advance(0.19);
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_FALSE(outcome);
    time.advance(0.01);
    ASSERT_EQ(keys.presses.size(), 1);
    EXPECT_EQ(pasted, QStringList{QStringLiteral("corrected")});
    time.advance(0.1);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// GNOME Terminal looks at a new clipboard's formats when the owner changes and ignores its paste
// key until that answer is in: into a terminal, the key waits for the terminal's first request,
// at most 300 ms; into an application it goes at once.
TEST_F(ClipboardTransactionTest, PasteKeyIntoATerminalWaitsUntilTheTerminalHasLookedAtTheClipboard)
{
    keys.terminal = true;
    paste(QStringLiteral("transcript"));
    EXPECT_TRUE(keys.presses.isEmpty());
    pasteboard.fetchTargetsAsClient(false); // a clipboard manager does not count
    time.advance(0.1);
    EXPECT_TRUE(keys.presses.isEmpty());
    pasteboard.fetchTargetsAsClient(); // the terminal's look at the new owner
    ASSERT_EQ(keys.presses.size(), 1);
    EXPECT_EQ(pasted, QStringList{QStringLiteral("transcript")});
    time.advance(0.1);
    EXPECT_EQ(outcome, Outcome::served);

    // A terminal that does not look: the key goes after the bound, once.
    keys.presses.clear();
    outcome.reset();
    pasted.clear();
    transaction = newTransaction();
    paste(QStringLiteral("again"));
    time.advance(0.29);
    EXPECT_TRUE(keys.presses.isEmpty());
    time.advance(0.01);
    ASSERT_EQ(keys.presses.size(), 1);
    pasteboard.fetchTargetsAsClient();
    time.advance(0.2);
    EXPECT_EQ(keys.presses.size(), 1);
    EXPECT_EQ(pasted, QStringList{QStringLiteral("again")});
}

TEST_F(ClipboardTransactionTest, UnfetchedPasteLeavesTheTextForTheUser)
{
    targetFetches = false;
    paste(QStringLiteral("corrected"));
    pasteboard.fetchTargetsAsClient(); // asking for the formats is not fetching the text
    time.advance(2.0);
    EXPECT_EQ(outcome, Outcome::notFetched);
    transaction.reset();
    EXPECT_EQ(pasteboard.text(), QStringLiteral("corrected"));
}

TEST_F(ClipboardTransactionTest, PasteKeyThatCannotBePostedRestoresAtOnce)
{
    keys.failingKeyCode = KeyChord::paste().keyCode;
    paste(QStringLiteral("corrected"));
    EXPECT_EQ(outcome, Outcome::notPosted);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

TEST_F(ClipboardTransactionTest, NeverRestoresOverWhatSomeoneElseWroteMeanwhile)
{
    const PasteboardSnapshot copiedByUser{{{textPlain, QByteArray("copied by the user")}}};

    // During the paste.
    targetFetches = false;
    paste(QStringLiteral("corrected"));
    pasteboard.setExternal(copiedByUser);
    EXPECT_TRUE(outcome);
    time.advance(3.0);
    transaction.reset();
    EXPECT_EQ(pasteboard.snapshot(), copiedByUser);

    // Between a copy and its restore.
    transaction = newTransaction();
    transaction->copy(KeyChord::copy(), [](auto) {});
    pasteboard.setExternal(copiedByUser);
    transaction->restore();
    EXPECT_EQ(pasteboard.snapshot(), copiedByUser);
}

TEST_F(ClipboardTransactionTest, CancelOrDestructionMidWayRestoresWithoutACompletion)
{
    targetFetches = false;
    paste(QStringLiteral("corrected"));
    transaction->cancel();
    time.advance(3.0);
    EXPECT_FALSE(outcome);
    EXPECT_EQ(pasteboard.snapshot(), user);

    keys.holdingKeys = true;
    paste(QStringLiteral("corrected again"));
    transaction.reset();
    keys.releaseKeys();
    EXPECT_EQ(keys.presses.size(), 1) << "no paste key after the end";
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// Alt+J right after a correction's paste, in an editor whose copy takes the whole line when
// nothing is selected: the capture waits until the paste has been served and the user's
// clipboard is back, saves that (not the pasted text), and both runs leave the user's content.
TEST_F(ClipboardTransactionTest, CaptureRightAfterAPasteWaitsAndSavesTheUsersContent)
{
    targetFetches = false; // the target fetches a moment after the key
    paste(QStringLiteral("corrected"));
    EXPECT_TRUE(arbiter.isHeldBy(transaction.get()));

    const auto capture = newTransaction();
    std::optional<ClipboardTransaction::CopyResult> copied;
    capture->copy(KeyChord::copy(), [&](auto result) { copied = result; });
    time.advance(0.05);
    EXPECT_EQ(keys.presses.size(), 1) << "the capture's copy waits for the paste to end";
    EXPECT_EQ(pasteboard.snapshotsTaken, 1);

    EXPECT_EQ(pasteboard.fetchAsClient(), QStringLiteral("corrected"));
    time.advance(0.1); // quiet: served, the user's content back, the capture's turn
    EXPECT_EQ(outcome, Outcome::served);
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text, QStringLiteral("selected words"));
    capture->restore();
    EXPECT_EQ(pasteboard.snapshot(), user);
    EXPECT_FALSE(arbiter.isHeld());
}

// A transcript that arrives while a correction's paste waits for its target is written only
// once that paste has been served: the target gets the correction, then the transcript.
TEST_F(ClipboardTransactionTest, PasteArrivingMidPasteWaitsItsTurn)
{
    targetFetches = false;
    paste(QStringLiteral("corrected"));
    const auto dictation = newTransaction();
    std::optional<Outcome> dictated;
    dictation->paste(QStringLiteral("transcript"), KeyChord::paste(),
                     [&](Outcome o) { dictated = o; });
    EXPECT_EQ(pasteboard.writtenTexts, QStringList{QStringLiteral("corrected")});

    targetFetches = true;
    EXPECT_EQ(pasteboard.fetchAsClient(), QStringLiteral("corrected"));
    time.advance(0.1);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasted, QStringList{QStringLiteral("transcript")});
    time.advance(0.1);
    EXPECT_EQ(dictated, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// Another run keeps the clipboard past the bound: the waiting step gives up, says why, and has
// written and pressed nothing; the holder still gives the user's content back.
TEST_F(ClipboardTransactionTest, WaitPastTheBoundIsRefusedAndTouchesNothing)
{
    transaction->copy(KeyChord::copy(), [](auto) {}); // holds the copied line until restore()
    const auto other = newTransaction();
    std::optional<Outcome> otherOutcome;
    other->paste(QStringLiteral("late"), KeyChord::paste(), [&](Outcome o) { otherOutcome = o; });
    std::optional<ClipboardTransaction::CopyResult> otherCopy;
    const auto third = newTransaction();
    third->copy(KeyChord::copy(), [&](auto result) { otherCopy = result; });

    const double bound = ClipboardTransaction::Timeouts{}.clipboardWaitMs / 1000.0;
    time.advance(bound - 0.001);
    EXPECT_FALSE(otherOutcome);
    time.advance(0.001);
    EXPECT_EQ(otherOutcome, Outcome::refused);
    EXPECT_EQ(other->refusal(), Refusal::busy);
    ASSERT_TRUE(otherCopy);
    EXPECT_EQ(otherCopy->refused, Refusal::busy);
    EXPECT_FALSE(otherCopy->posted);
    EXPECT_TRUE(pasteboard.writtenTexts.isEmpty());
    EXPECT_EQ(keys.presses.size(), 1);
    EXPECT_FALSE(ClipboardTransaction::message(Refusal::busy).isEmpty());

    transaction->restore();
    EXPECT_EQ(pasteboard.snapshot(), user);
    EXPECT_FALSE(arbiter.isHeld());
}

// The clipboard is held only while a step runs or the run's content is on it: every way out
// gives it back, so that the next run gets it at once.
TEST_F(ClipboardTransactionTest, EveryWayOutGivesTheClipboardBack)
{
    struct Case {
        const char* what;
        std::function<void(ClipboardTransactionTest&)> run;
    };
    const Case cases[] = {
        {"copy, then restore while the answer is awaited",
         [](ClipboardTransactionTest& t) {
             t.transaction->copy(KeyChord::copy(), [](auto) {});
             t.transaction->restore();
         }},
        {"copy of nothing",
         [](ClipboardTransactionTest& t) {
             t.selection.clear();
             t.transaction->copy(KeyChord::copy(), [](auto) {});
             t.time.advance(1.0);
         }},
        {"copy key not posted",
         [](ClipboardTransactionTest& t) {
             t.keys.failingKeyCode = KeyChord::copy().keyCode;
             t.transaction->copy(KeyChord::copy(), [](auto) {});
         }},
        {"served paste",
         [](ClipboardTransactionTest& t) {
             t.paste(QStringLiteral("x"));
             t.time.advance(0.1);
         }},
        {"unfetched paste",
         [](ClipboardTransactionTest& t) {
             t.targetFetches = false;
             t.paste(QStringLiteral("x"));
             t.time.advance(2.0);
         }},
        {"paste key not posted",
         [](ClipboardTransactionTest& t) {
             t.keys.failingKeyCode = KeyChord::paste().keyCode;
             t.paste(QStringLiteral("x"));
         }},
        {"cancel mid-paste",
         [](ClipboardTransactionTest& t) {
             t.targetFetches = false;
             t.paste(QStringLiteral("x"));
             t.transaction->cancel();
         }},
        {"destroyed mid-paste",
         [](ClipboardTransactionTest& t) {
             t.targetFetches = false;
             t.paste(QStringLiteral("x"));
             t.transaction.reset();
         }},
        {"destroyed while saving the clipboard",
         [](ClipboardTransactionTest& t) {
             t.pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::held;
             t.paste(QStringLiteral("x"));
             t.transaction.reset();
             t.pasteboard.answerSnapshots();
         }},
        {"text left for the user",
         [](ClipboardTransactionTest& t) { t.transaction->leaveText(QStringLiteral("x")); }},
        {"clipboard that could not be saved",
         [](ClipboardTransactionTest& t) {
             t.pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::incomplete;
             t.paste(QStringLiteral("x"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        keys.failingKeyCode.reset();
        keys.presses.clear();
        SetUp();
        pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::atOnce;
        targetFetches = true;
        selection = QStringLiteral("selected words");
        c.run(*this);
        EXPECT_FALSE(arbiter.isHeld());

        // The next run has it at once.
        selection = QStringLiteral("selected words");
        keys.failingKeyCode.reset();
        pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::atOnce;
        const auto next = newTransaction();
        std::optional<ClipboardTransaction::CopyResult> copied;
        next->copy(KeyChord::copy(), [&](auto result) { copied = result; });
        ASSERT_TRUE(copied);
        EXPECT_TRUE(copied->posted);
        next->restore();
        time.advance(5.0);
        transaction.reset();
    }
}

// An owner that does not hand over a format in time: the step writes nothing and presses
// nothing, the user's clipboard stays as it is, and the caller learns why.
TEST_F(ClipboardTransactionTest, ClipboardThatCannotBeSavedWholeIsLeftAlone)
{
    pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::held;
    paste(QStringLiteral("corrected"));
    EXPECT_TRUE(pasteboard.writtenTexts.isEmpty()) << "nothing is written before the save";
    pasteboard.answerSnapshots(false);
    EXPECT_EQ(outcome, Outcome::refused);
    EXPECT_EQ(transaction->refusal(), Refusal::notSaved);

    pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::incomplete;
    std::optional<ClipboardTransaction::CopyResult> copied;
    transaction->copy(KeyChord::copy(), [&](auto result) { copied = result; });
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->refused, Refusal::notSaved);

    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_TRUE(pasteboard.writtenTexts.isEmpty());
    EXPECT_EQ(pasteboard.restoreCount, 0);
    EXPECT_EQ(pasteboard.snapshot(), user);
}

// The user copies something while their clipboard is being saved: the save is taken again, and
// what goes back afterwards is what they copied last.
TEST_F(ClipboardTransactionTest, ClipboardChangedWhileSavedIsSavedAgain)
{
    const PasteboardSnapshot copiedMeanwhile{{{textPlain, QByteArray("copied meanwhile")}}};
    pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::held;
    paste(QStringLiteral("corrected"));
    pasteboard.setExternal(copiedMeanwhile);
    pasteboard.answerSnapshots();
    EXPECT_EQ(pasteboard.snapshotsTaken, 2);
    EXPECT_TRUE(pasteboard.writtenTexts.isEmpty());
    pasteboard.answerSnapshots();
    time.advance(0.1);
    EXPECT_EQ(outcome, Outcome::served);
    EXPECT_EQ(pasteboard.snapshot(), copiedMeanwhile);
}

} // namespace
