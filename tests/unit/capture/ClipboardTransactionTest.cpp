#include "capture/ClipboardTransaction.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "support/ManualTime.h"

#include <gtest/gtest.h>

namespace {

using Outcome = ClipboardTransaction::PasteOutcome;
const QString textPlain = QStringLiteral("text/plain");

// The user's clipboard, an application that copies and pastes, and a transaction on fake time.
class ClipboardTransactionTest : public testing::Test {
protected:
    ManualTime time;
    FakePasteboard pasteboard;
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
        transaction = std::make_unique<ClipboardTransaction>(pasteboard, keys, time.scheduler(),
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
    transaction = std::make_unique<ClipboardTransaction>(pasteboard, keys, time.scheduler(),
                                                         ClipboardTransaction::Timeouts{});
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

} // namespace
