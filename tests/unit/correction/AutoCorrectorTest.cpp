#include "correction/AutoCorrector.h"
#include "CorrectionTestDoubles.h"
#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "correction/ReviewWindow.h"
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeAccessibilityBridge.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakeNotifier.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWorkspace.h"
#include "support/LogCapture.h"
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Press = FakeKeySynthesizer::Press;
constexpr quint16 keyLeft = 123;
constexpr quint16 keyRight = 124;
constexpr quint16 keyC = 8;
constexpr quint16 keyV = 9;
constexpr quint16 keyX = 7;
constexpr quint64 cmd = ModifierFlags::command;
constexpr quint64 shiftCmd = ModifierFlags::shift | ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;

const QString textPlain = QStringLiteral("text/plain");

// The focused text field of the target application, acting on the synthesized keys the way an
// editor does: select to line start, copy (nothing when nothing is selected), cut, paste.
struct FakeEditor {
    QString line; // the text before the insertion point
    QString selection;
    QStringList pasted;
    bool fetchesPastes = true; // false: a paste key does nothing (the application ignores it)
    // Set: the editor tells its selection and the line before its caret through accessibility
    // (the focused element's attributes follow every key), as GTK and Qt editors do.
    FakeAccessibilityBridge* accessible = nullptr;

    void tellAccessibility()
    {
        if (!accessible || !accessible->focused)
            return;
        accessible->focused->selectedText = selection;
        // The caret is at the end of the line; a selection to the line start puts it there.
        accessible->focused->lineBeforeCaret = selection.isEmpty() ? line : QString();
        accessible->focused->selectBeforeCaret = [this](const QString& expected) {
            if (!line.endsWith(expected))
                return false;
            selection = expected;
            tellAccessibility();
            return true;
        };
    }

    void attach(FakeKeySynthesizer& keys, FakePasteboard& pasteboard)
    {
        keys.onPress = [this, &pasteboard](const Press& press) {
            respond(press, pasteboard);
            tellAccessibility();
        };
    }

    void respond(const Press& press, FakePasteboard& pasteboard)
    {
        if (press.keyCode == keyLeft && press.flags == shiftCmd) {
            selection = line;
        } else if (press.keyCode == keyLeft && press.flags == shift) {
            selection = line.right(std::min(line.size(), selection.size() + 1));
        } else if (press.keyCode == keyRight && press.flags == 0) {
            selection.clear(); // collapsed at its end: the caret is where it was
        } else if (press.keyCode == keyC && press.flags == cmd) {
            if (!selection.isEmpty())
                pasteboard.setExternal({{{textPlain, selection.toUtf8()}}});
        } else if (press.keyCode == keyX && press.flags == cmd) {
            if (!selection.isEmpty())
                pasteboard.setExternal({{{textPlain, selection.toUtf8()}}});
            line.chop(selection.size());
            selection.clear();
        } else if (press.keyCode == keyV && press.flags == cmd) {
            if (!fetchesPastes)
                return;
            const QString text = pasteboard.fetchAsClient().value_or(QString());
            pasted.append(text);
            line.chop(selection.size());
            line += text;
            selection.clear();
        }
    }
};

class AutoCorrectorTest : public testing::Test {
public: // the failure tables reach into the fixture
    ManualTime time;
    FakeKeySynthesizer keys;
    FakePasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard, time.scheduler()};
    FakeWorkspace workspace;
    FakeAccessibilityBridge bridge;
    FakeNotifier notifier;
    ScriptedChatService chat;
    RecordingSpinner spinner{time.now};
    QTemporaryDir directory;
    std::unique_ptr<Preferences> preferences;
    AccessibilityManager accessibilityManager{workspace, bridge, clipboard, keys};
    std::unique_ptr<AutoCorrector> corrector;
    FakeEditor editor;
    int finished = 0;
    static constexpr int copyLandMs = 200;

    const RunningApplication mousepad{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), 4242,
                                      0x1200007};
    const RunningApplication terminal{QStringLiteral("XTerm"), QStringLiteral("xterm"), 5151,
                                      0x1400002};
    // What the user had copied before: text and an image.
    const PasteboardSnapshot userClipboard{
        {{textPlain, QByteArray("user text")},
         {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n")}}};

    void SetUp() override
    {
        preferences = std::make_unique<Preferences>(directory.filePath(QStringLiteral("q.conf")));
        workspace.frontmost = mousepad;
        bridge.focused =
            FakeAccessibleElement::Attributes{.role = QStringLiteral("text"), .title = QString()};
        pasteboard.setExternal(userClipboard);
        editor.attach(keys, pasteboard);
        corrector =
            std::make_unique<AutoCorrector>(accessibilityManager, chat, clipboard, workspace,
                                            bridge, notifier, spinner, *preferences, time.clock());
        corrector->setScheduler(time.scheduler());
        corrector->setTimeouts(
            {.copyLandMs = copyLandMs, .pasteServedMs = 2000, .pasteQuietMs = 100});
        QObject::connect(corrector.get(), &AutoCorrector::autoCorrectorDidFinishProcessing,
                         [this] { ++finished; });
    }

    // A run still in progress is cancelled while the editor it types into still exists.
    void TearDown() override { corrector.reset(); }

    FakeNotifier::Notification lastNotification() const
    {
        return notifier.notifications.isEmpty() ? FakeNotifier::Notification{}
                                                : notifier.notifications.last();
    }

    // The target has fetched the paste; after a quiet moment the clipboard goes back.
    void settlePaste() { time.advance(0.1); }

    std::optional<CorrectionCacheEntry>
    cachedFor(const QString& app, const std::optional<QString>& element, const QString& text)
    {
        return corrector->correctionCache().lookup(
            CorrectionCache::makeKey(app, element, CorrectionCache::computeTextHash(text)));
    }

    // Captures `text` as the selection of the focused application (accessibility path).
    void captureSelection(const QString& text)
    {
        editor.line = text;
        editor.selection = text;
        bridge.focused->selectedText = text;
        accessibilityManager.captureSelectedTextBeforeShowingUI();
    }

    // The editor tells its line through accessibility: `text`, the caret at its end, nothing
    // selected.
    void readableLine(const QString& text)
    {
        editor.accessible = &bridge;
        editor.line = text;
        editor.selection.clear();
        editor.tellAccessibility();
    }

    // The run has ended: spinner gone no earlier than a second after it appeared, flag cleared,
    // one finish signal.
    void expectFinished(double startedAt)
    {
        EXPECT_FALSE(corrector->isProcessing());
        ASSERT_EQ(spinner.shows.size(), 1);
        ASSERT_EQ(spinner.hides.size(), 1);
        EXPECT_GE(spinner.hides.first() - startedAt, 1.0 - 1e-6);
        EXPECT_EQ(finished, 1);
    }
};

// MARK: - Correction run

TEST_F(AutoCorrectorTest, CorrectsTheLineFromTheAIAndGivesTheClipboardBack)
{
    const double start = time.now;
    editor.line = QStringLiteral("Teh cat sat on teh mat");
    corrector->performCompleteCorrection();

    EXPECT_TRUE(corrector->isProcessing());
    EXPECT_TRUE(spinner.visible());
    EXPECT_EQ(keys.presses, (QList<Press>{{keyLeft, shiftCmd}, {keyC, cmd}}));
    ASSERT_EQ(chat.requests.size(), 1);
    EXPECT_EQ(chat.requests[0].text, QStringLiteral("Teh cat sat on teh mat"));
    EXPECT_EQ(chat.requests[0].systemPrompt,
              AutoCorrector::correctionSystemPrompt(QStringLiteral("English")));
    EXPECT_EQ(lastNotification().title, QStringLiteral("🤖 Correcting..."));
    EXPECT_EQ(lastNotification().message, QStringLiteral("Teh cat sat on teh mat..."));
    // The user's clipboard is back while the request runs.
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);

    time.advance(1.5);
    chat.answer(QStringLiteral("The cat sat on the mat"));
    settlePaste();

    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("The cat sat on the mat")});
    EXPECT_EQ(editor.line, QStringLiteral("The cat sat on the mat"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Text corrected!"));
    EXPECT_EQ(lastNotification().message,
              QStringLiteral("'Teh cat sat on teh m...' → 'The cat sat on the m...'"));
    expectFinished(start);
    EXPECT_EQ(spinner.hides.first(), start + 1.6); // past the minimum: hidden at once

    const auto entry = cachedFor(QStringLiteral("Mousepad"), QStringLiteral("text:"),
                                 QStringLiteral("Teh cat sat on teh mat"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->correctedText, QStringLiteral("The cat sat on the mat"));

    time.advance(2.0);
    EXPECT_TRUE(notifier.open().isEmpty()) << "every notification is removed after 2 s";
}

// MARK: - Undo Last Replacement

// The text the correction pasted is selected back from the caret and compared before the original
// goes in: an exact match is replaced, anything else is left as it is with the original on the
// clipboard. Once undone, there is nothing left to undo.
TEST_F(AutoCorrectorTest, UndoPutsTheOriginalBackOnlyWhileThePastedTextIsThere)
{
    struct Case {
        const char* name;
        bool readable; // the field offers its text to the accessibility bus
        QString typedSince;
        bool undone;
    };
    for (const Case& c :
         {Case{"by keys", false, {}, true}, Case{"through accessibility", true, {}, true},
          Case{"typed since, by keys", false, QStringLiteral("!"), false},
          Case{"typed since, through accessibility", true, QStringLiteral("!"), false}}) {
        SCOPED_TRACE(c.name);
        editor = FakeEditor{};
        keys.presses.clear();
        SetUp();
        finished = 0;
        notifier.notifications.clear();
        if (c.readable)
            readableLine(QStringLiteral("Teh cat"));
        else
            editor.line = QStringLiteral("Teh cat");
        corrector->performCompleteCorrection();
        chat.answer(QStringLiteral("The cat"));
        settlePaste();
        time.advance(2.0);
        ASSERT_EQ(editor.line, QStringLiteral("The cat"));
        ASSERT_TRUE(corrector->lastReplacement());
        EXPECT_EQ(corrector->lastReplacement()->original, QStringLiteral("Teh cat"));
        EXPECT_EQ(corrector->lastReplacement()->applicationId, QStringLiteral("Mousepad"));

        editor.line += c.typedSince;
        editor.tellAccessibility();
        keys.presses.clear();
        corrector->undoLastReplacement();
        settlePaste();
        time.advance(2.0);

        const qsizetype shiftLefts =
            std::count(keys.presses.cbegin(), keys.presses.cend(), Press{keyLeft, shift});
        EXPECT_EQ(shiftLefts, c.readable ? 0 : 7) << "one Shift+Left per character, by keys";
        EXPECT_TRUE(editor.selection.isEmpty()) << "nothing is left selected";
        if (c.undone) {
            EXPECT_EQ(editor.line, QStringLiteral("Teh cat"));
            EXPECT_EQ(pasteboard.snapshot(), userClipboard);
            EXPECT_EQ(lastNotification().title, QStringLiteral("↩️ Undone"));
            EXPECT_FALSE(corrector->lastReplacement());
            corrector->undoLastReplacement();
            EXPECT_EQ(lastNotification().title, QStringLiteral("↩️ Nothing to undo"));
        } else {
            EXPECT_EQ(editor.line, QStringLiteral("The cat!"));
            EXPECT_EQ(pasteboard.text(), QStringLiteral("Teh cat")) << "the original for the user";
            EXPECT_EQ(lastNotification().title, QStringLiteral("↩️ Nothing undone"));
            EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("no longer")));
            EXPECT_TRUE(corrector->lastReplacement()) << "still there to undo";
        }
        TearDown();
    }
}

// In another application the replaced text is not looked for: no key goes out.
TEST_F(AutoCorrectorTest, UndoInAnotherApplicationTypesNothing)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("The cat"));
    settlePaste();
    time.advance(2.0);

    workspace.frontmost = terminal;
    keys.presses.clear();
    corrector->undoLastReplacement();
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(lastNotification().title, QStringLiteral("↩️ Nothing undone"));
    EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("another field")));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("Teh cat"));
    EXPECT_EQ(editor.line, QStringLiteral("The cat"));
}

TEST_F(AutoCorrectorTest, RepeatedTextInTheSameFieldComesFromTheCache)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("The cat"));
    time.advance(1.0);

    // Same text, same field, 10 minutes later.
    time.advance(600);
    editor.line = QStringLiteral("Teh cat");
    editor.pasted.clear();
    corrector->performCompleteCorrection();
    settlePaste();

    EXPECT_EQ(chat.requests.size(), 1) << "no second request";
    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("The cat")});
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Text corrected!"));
    time.advance(1.0);
    EXPECT_FALSE(corrector->isProcessing());

    // Another field of the same application has its own entries.
    bridge.focused->title = QStringLiteral("Search");
    corrector->performCompleteCorrection();
    EXPECT_EQ(chat.requests.size(), 2);
    chat.answer(QStringLiteral("The cat"));
    time.advance(1.0);

    // After 30 minutes the AI is asked again.
    bridge.focused->title = QString();
    time.advance(1800);
    corrector->performCompleteCorrection();
    EXPECT_EQ(chat.requests.size(), 3);
}

// Letter case is part of a correction: an answer that changes only the case is pasted, and a text
// in another case is another text for the cache.
TEST_F(AutoCorrectorTest, ACorrectionOfCaseAloneIsPastedAndCachedApart)
{
    editor.line = QStringLiteral("i live in paris");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("I live in Paris"));
    settlePaste();
    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("I live in Paris")});
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Text corrected!"));
    time.advance(1.0);

    struct Row {
        const char* line;
        const char* answer; // none: answered from the cache
        const char* pasted;
    };
    const Row rows[] = {
        {"us", "us", nullptr},    // correct as it is
        {"US", "US", nullptr},    // not the cached "us": asked again
        {"us", nullptr, nullptr}, // from the cache: still nothing to paste
        {"Us", "us", "us"},       // case corrected
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line);
        editor.pasted.clear();
        editor.line = QString::fromUtf8(row.line);
        const qsizetype requests = chat.requests.size();
        corrector->performCompleteCorrection();
        if (row.answer) {
            ASSERT_EQ(chat.requests.size(), requests + 1);
            chat.answer(QString::fromUtf8(row.answer));
        } else {
            EXPECT_EQ(chat.requests.size(), requests) << "answered from the cache";
        }
        settlePaste();
        EXPECT_EQ(editor.pasted,
                  row.pasted ? QStringList{QString::fromUtf8(row.pasted)} : QStringList{});
        EXPECT_EQ(pasteboard.snapshot(), userClipboard);
        time.advance(1.0);
        EXPECT_FALSE(corrector->isProcessing());
    }
}

TEST_F(AutoCorrectorTest, CachedAnswerEqualToTheTextPastesNothing)
{
    corrector->correctionCache().store(QStringLiteral("Mousepad"), QStringLiteral("text:"),
                                       QStringLiteral("All good"), QStringLiteral(" All good\n"));
    editor.line = QStringLiteral("All good");
    corrector->performCompleteCorrection();

    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Text already correct (cached)"));
    EXPECT_EQ(lastNotification().message, QStringLiteral("No changes needed"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    time.advance(1.0);
    expectFinished(time.now - 1.0);
}

struct FailureRow {
    const char* name;
    std::function<void(AutoCorrectorTest&)> arrange;
    // Called after the run started; answers the request when the row needs one.
    std::function<void(AutoCorrectorTest&)> act;
    QString title;
    QString message;
    // Whether the line may still be selected afterwards: only when nothing tells that a
    // selection was made (a collapse key would otherwise move the caret).
    bool selectionMayStay = false;
};

class CorrectionFailureTest : public AutoCorrectorTest,
                              public testing::WithParamInterface<FailureRow> {};

TEST_P(CorrectionFailureTest, ReportsAndLeavesTextAndClipboardAlone)
{
    const FailureRow& row = GetParam();
    const double start = time.now;
    editor.line = QStringLiteral("Teh cat");
    if (row.arrange)
        row.arrange(*this);

    corrector->performCompleteCorrection();
    if (row.act)
        row.act(*this);
    time.advance(copyLandMs / 1000.0); // a copy of nothing has timed out

    EXPECT_EQ(lastNotification().title, row.title);
    EXPECT_EQ(lastNotification().message, row.message);
    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    if (!row.selectionMayStay) {
        EXPECT_TRUE(editor.selection.isEmpty()) << "the next key would replace the line";
    }

    // Ended, but the spinner stays for a full second.
    time.advance(0.999 - copyLandMs / 1000.0);
    EXPECT_TRUE(spinner.visible());
    EXPECT_TRUE(corrector->isProcessing());
    time.advance(0.001);
    expectFinished(start);
    time.advance(2.0);
    EXPECT_TRUE(notifier.open().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CorrectionFailureTest,
    testing::Values(
        FailureRow{"untrusted",
                   [](AutoCorrectorTest& t) { t.bridge.trusted = false; },
                   {},
                   QStringLiteral("Accessibility permission required"),
                   QStringLiteral("Quillfen needs an X11 session with the XTEST extension and the "
                                  "accessibility bus (at-spi2-core) running")},
        FailureRow{"selectionNotPosted",
                   [](AutoCorrectorTest& t) { t.keys.failingKeyCode = keyLeft; },
                   {},
                   QStringLiteral("❌ Selection failed"),
                   QStringLiteral("Could not perform keyboard shortcut")},
        FailureRow{"copyNotPosted",
                   [](AutoCorrectorTest& t) { t.keys.failingKeyCode = keyC; },
                   {},
                   QStringLiteral("❌ Copy failed"),
                   QStringLiteral("Could not copy selection"),
                   true},
        FailureRow{"clipboardNotSaved",
                   [](AutoCorrectorTest& t) {
                       t.pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::incomplete;
                   },
                   {},
                   QStringLiteral("❌ Correction not started"),
                   ClipboardTransaction::message(ClipboardTransaction::Refusal::notSaved),
                   true},
        FailureRow{"nothingCopied",
                   [](AutoCorrectorTest& t) { t.editor.line.clear(); },
                   {},
                   QStringLiteral("❌ No text selected"),
                   QStringLiteral("Nothing was copied")},
        FailureRow{"onlyWhitespace",
                   [](AutoCorrectorTest& t) { t.editor.line = QStringLiteral("  \n\t "); },
                   {},
                   QStringLiteral("❌ Empty selection"),
                   QStringLiteral("No meaningful text selected")},
        FailureRow{"aiFailed",
                   {},
                   [](AutoCorrectorTest& t) { t.chat.answer(std::nullopt); },
                   QStringLiteral("❌ Correction failed"),
                   QStringLiteral("Please check your API key")},
        FailureRow{"aiFailedWithReason",
                   {},
                   [](AutoCorrectorTest& t) {
                       t.chat.error = QStringLiteral("The model 'gpt-old' has been retired");
                       t.chat.answer(std::nullopt);
                   },
                   QStringLiteral("❌ Correction failed"),
                   QStringLiteral("The model 'gpt-old' has been retired")},
        // The client hands on no text of an answer that was cut off, only the reason.
        FailureRow{"answerCutOff",
                   {},
                   [](AutoCorrectorTest& t) {
                       t.chat.error = QString::fromLatin1(ChatCompletionService::answerCutOffError);
                       t.chat.answer(std::nullopt);
                   },
                   QStringLiteral("❌ Correction failed"),
                   QStringLiteral("The answer was cut off; nothing was replaced")},
        FailureRow{"emptyAnswer",
                   {},
                   [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral(" \n ")); },
                   QStringLiteral("❌ Correction failed"),
                   QStringLiteral("No correction was received")},
        FailureRow{"answerAlreadyCorrect",
                   {},
                   [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral(" Teh cat\n")); },
                   QStringLiteral("✅ Text is already correct!"),
                   QStringLiteral("No changes needed")},
        FailureRow{"pasteNotPosted", [](AutoCorrectorTest& t) { t.keys.failingKeyCode = keyV; },
                   [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("The cat")); },
                   QStringLiteral("❌ Replacement failed"),
                   QStringLiteral("Could not replace selected text")}),
    [](const testing::TestParamInfo<FailureRow>& info) { return std::string(info.param.name); });

TEST_F(AutoCorrectorTest, WithoutAKeyTheFailureOffersTheAISettingsAndStaysToBeChosen)
{
    QSignalSpy settingsRequested(corrector.get(), &AutoCorrector::aiSettingsRequested);
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.error = QString::fromLatin1(ChatCompletionService::missingKeyError);
    chat.answer(std::nullopt);
    time.advance(3.0);

    const FakeNotifier::Notification failed = lastNotification();
    EXPECT_EQ(failed.title, QStringLiteral("❌ Correction failed"));
    EXPECT_EQ(failed.message, QStringLiteral("No API key: add yours in Settings, AI"));
    EXPECT_EQ(failed.actionLabel, QStringLiteral("Open Settings"));
    // Not taken away after two seconds like the others: the user needs the time to choose it.
    EXPECT_FALSE(failed.closed);
    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_FALSE(corrector->isProcessing());

    EXPECT_EQ(settingsRequested.count(), 0);
    ASSERT_TRUE(notifier.invokeAction(failed.id));
    EXPECT_EQ(settingsRequested.count(), 1);

    // Any other failure of the request has no action.
    corrector->performCompleteCorrection();
    ASSERT_EQ(chat.requests.size(), 2);
    chat.error = QStringLiteral("The model 'gpt-old' has been retired");
    chat.answer(std::nullopt);
    EXPECT_TRUE(lastNotification().actionLabel.isEmpty());
}

TEST_F(AutoCorrectorTest, EmptyAnswerIsNotCached)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("   "));
    EXPECT_FALSE(
        cachedFor(QStringLiteral("Mousepad"), QStringLiteral("text:"), QStringLiteral("Teh cat")));
}

TEST_F(AutoCorrectorTest, SecondRunIsRefusedUntilTheSpinnerIsGone)
{
    LogCapture log;
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    const auto pressesOfFirstRun = keys.presses.size();
    const auto notificationsOfFirstRun = notifier.notifications.size();

    corrector->performCompleteCorrection(); // while waiting for the AI
    corrector->processWithCustomPrompt(QStringLiteral("Summarize"), QStringLiteral("Summarize"));
    EXPECT_EQ(keys.presses.size(), pressesOfFirstRun);
    // The user sees why nothing happens.
    ASSERT_EQ(notifier.notifications.size(), notificationsOfFirstRun + 2);
    for (const auto& refused : notifier.notifications.mid(notificationsOfFirstRun)) {
        EXPECT_EQ(refused.title, QString::fromUtf8(AutoCorrector::busyTitle));
        EXPECT_TRUE(refused.message.contains(QStringLiteral("Cancel")));
    }
    EXPECT_EQ(chat.requests.size(), 1);
    EXPECT_EQ(spinner.shows.size(), 1);
    EXPECT_EQ(log.text().count(QStringLiteral("⚠️ Already processing a correction")), 2);

    time.advance(0.3);
    chat.answer(QStringLiteral("The cat"));
    const auto pressesAfterPaste = keys.presses.size();
    corrector->performCompleteCorrection(); // in the spinner's tail
    EXPECT_EQ(keys.presses.size(), pressesAfterPaste);

    time.advance(0.7);
    EXPECT_FALSE(corrector->isProcessing());
    corrector->performCompleteCorrection();
    EXPECT_GT(keys.presses.size(), pressesAfterPaste);
}

TEST_F(AutoCorrectorTest, PasteNeverFetchedIsAFailureAndLeavesTheCorrectionOnTheClipboard)
{
    editor.fetchesPastes = false;
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("The cat"));
    time.advance(1.9);
    EXPECT_TRUE(corrector->isProcessing()) << "the target may still fetch it";

    time.advance(0.1);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Replacement failed"));
    EXPECT_EQ(lastNotification().message,
              QStringLiteral("The application did not take the corrected text. It is on the "
                             "clipboard: paste it with Ctrl+V"));
    EXPECT_FALSE(corrector->isProcessing());
}

// Runs that end before the AI once the user has held the shortcut for more than a second: the
// spinner's minimum is met, and the clipboard must still come back.
TEST_F(AutoCorrectorTest, LateEndsBeforeTheAIStillGiveTheClipboardBack)
{
    const std::function<void()> arrangements[] = {
        [this] { editor.line = QStringLiteral("   "); },
        [this] {
            editor.line = QStringLiteral("All good");
            corrector->correctionCache().store(QStringLiteral("Mousepad"), QStringLiteral("text:"),
                                               QStringLiteral("All good"),
                                               QStringLiteral("All good"));
        },
    };
    for (const auto& arrange : arrangements) {
        pasteboard.setExternal(userClipboard);
        arrange();
        keys.holdingKeys = true;
        corrector->performCompleteCorrection();
        time.advance(1.2);
        keys.releaseKeys();

        EXPECT_TRUE(editor.pasted.isEmpty());
        EXPECT_EQ(pasteboard.snapshot(), userClipboard);
        EXPECT_FALSE(corrector->isProcessing());
    }
}

TEST_F(AutoCorrectorTest, SelectionChangedWhileWaitingIsNotPastedOver)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    bridge.focused->selectedText = QString(); // the user typed: the selection is gone
    chat.answer(QStringLiteral("The cat"));
    settlePaste();

    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Replacement failed"));
    EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("on the clipboard")));
}

TEST_F(AutoCorrectorTest, CancelledRunPastesNothingAndGivesTheClipboardBack)
{
    editor.line = QStringLiteral("Teh cat");
    keys.holdingKeys = true; // cancelled while still waiting for the user's keys
    corrector->performCompleteCorrection();
    corrector->cancelCurrentRun();
    keys.releaseKeys();
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_FALSE(corrector->isProcessing());

    corrector->performCompleteCorrection(); // cancelled while the AI answers
    corrector->cancelCurrentRun();
    chat.answer(QStringLiteral("The cat"));
    time.advance(3.0);
    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_FALSE(corrector->isProcessing());
    EXPECT_EQ(finished, 2);
}

// Cancel in the menu or `quillfen --cancel`: the request is aborted, nothing is pasted, the
// clipboard is the user's, and the user is told.
TEST_F(AutoCorrectorTest, CancelByTheUserStopsTheRunAndItsRequestAndSaysSo)
{
    QList<bool> inProgress;
    QObject::connect(corrector.get(), &AutoCorrector::runInProgressChanged,
                     [&](bool running) { inProgress.append(running); });
    EXPECT_FALSE(corrector->cancelRunByUser()) << "nothing to cancel";
    EXPECT_TRUE(notifier.notifications.isEmpty());

    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    ASSERT_EQ(chat.requests.size(), 1);
    EXPECT_TRUE(corrector->isRunInProgress());
    EXPECT_TRUE(corrector->cancelRunByUser());
    EXPECT_EQ(chat.cancels, 1);
    EXPECT_FALSE(corrector->isRunInProgress());
    EXPECT_FALSE(corrector->isProcessing());
    EXPECT_EQ(lastNotification().title, QStringLiteral("Cancelled"));
    chat.answer(QStringLiteral("The cat")); // an answer that crossed the cancel
    time.advance(3.0);
    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_EQ(inProgress, (QList<bool>{true, false}));

    // A prompt run is cancelled the same way, and a run that ended is not "in progress".
    captureSelection(QStringLiteral("Teh cat"));
    corrector->processWithCustomPrompt(QStringLiteral("Fix."), QStringLiteral("Fix"));
    EXPECT_TRUE(corrector->cancelRunByUser());
    EXPECT_EQ(chat.cancels, 2);
    chat.answer(QStringLiteral("The cat"));
    time.advance(3.0);
    EXPECT_EQ(editor.line, QStringLiteral("Teh cat"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);

    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("The cat"));
    settlePaste();
    EXPECT_FALSE(corrector->isRunInProgress());
    EXPECT_FALSE(corrector->cancelRunByUser()) << "ended: only its spinner is still shown";
    EXPECT_EQ(inProgress, (QList<bool>{true, false, true, false, true, false}));
}

TEST_F(AutoCorrectorTest, WhatTheUserCopiesDuringTheRequestSurvivesThePaste)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    const PasteboardSnapshot copiedMeanwhile{{{textPlain, QByteArray("copied meanwhile")}}};
    pasteboard.setExternal(copiedMeanwhile);
    chat.answer(QStringLiteral("The cat"));
    settlePaste();

    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("The cat")});
    EXPECT_EQ(pasteboard.snapshot(), copiedMeanwhile);
}

// The user switched to another window while the AI answered: the correction is not pasted there,
// the window is not taken back from them, the answer waits on the clipboard, and no key goes to
// the other window (the line in the run's window stays selected: collapsing it would type there).
TEST_F(AutoCorrectorTest, FocusMovedDuringTheRequestPastesNothingAndLeavesTheAnswerOnTheClipboard)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    const auto pressesBefore = keys.presses.size();
    workspace.frontmost = terminal;
    chat.answer(QStringLiteral("The cat"));
    settlePaste();

    EXPECT_TRUE(workspace.activations.isEmpty());
    EXPECT_TRUE(editor.pasted.isEmpty());
    EXPECT_EQ(keys.presses.size(), pressesBefore) << "a key went to the other window";
    EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Not pasted: the window changed"));
    EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("paste it with Ctrl+V")));
    time.advance(1.0);
    EXPECT_FALSE(corrector->isProcessing());

    // Gone before the first key: nothing is typed into the other window.
    pasteboard.setExternal(userClipboard);
    workspace.frontmost = mousepad;
    keys.presses.clear();
    keys.holdingKeys = true; // the user still holds the shortcut
    corrector->performCompleteCorrection();
    workspace.frontmost = terminal;
    keys.releaseKeys();
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Correction stopped"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
}

// A run that selected the line and did not paste puts the caret back (Right collapses the
// selection at its end, where the caret was) - but only in its own window, never in a terminal
// (where the selection keys select nothing), and not when nothing is known to be selected.
TEST_F(AutoCorrectorTest, FailedRunsCollapseTheSelectionOnlyInTheRunsWindow)
{
    struct Row {
        const char* name;
        std::function<void(AutoCorrectorTest&)> arrange;
        std::function<void(AutoCorrectorTest&)> act;
        bool collapsed;
    };
    const auto aiFails = [](AutoCorrectorTest& t) { t.chat.answer(std::nullopt); };
    const Row rows[] = {
        {"aiFailed", {}, aiFails, true},
        {"alreadyCorrect",
         {},
         [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("Teh cat")); },
         true},
        {"focusMovedThenFailed",
         {},
         [aiFails](AutoCorrectorTest& t) {
             t.workspace.frontmost = t.terminal;
             aiFails(t);
         },
         false},
        {"terminal", [](AutoCorrectorTest& t) { t.keys.terminal = true; },
         [](AutoCorrectorTest&) {}, false},
        {"userTypedMeanwhile",
         {},
         [aiFails](AutoCorrectorTest& t) {
             t.bridge.focused->selectedText = QString(); // the application: nothing selected
             aiFails(t);
         },
         false},
        {"pasted",
         {},
         [](AutoCorrectorTest& t) {
             t.chat.answer(QStringLiteral("The cat"));
             t.settlePaste();
         },
         false},
        // Last: its request is never answered.
        {"cancelled", {}, [](AutoCorrectorTest& t) { t.corrector->cancelCurrentRun(); }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        corrector->correctionCache().clearAll();
        keys.terminal = false;
        workspace.frontmost = mousepad;
        bridge.focused->selectedText.reset();
        pasteboard.setExternal(userClipboard);
        editor.line = QStringLiteral("Teh cat");
        keys.presses.clear();
        if (row.arrange)
            row.arrange(*this);
        corrector->performCompleteCorrection();
        row.act(*this);
        time.advance(1.0);
        EXPECT_FALSE(corrector->isProcessing());
        EXPECT_EQ(keys.presses.count(Press{keyRight, 0}), row.collapsed ? 1 : 0);
        if (row.collapsed) {
            EXPECT_TRUE(editor.selection.isEmpty());
        }
    }

    // An empty line: nothing was selected, and Right would move the caret.
    keys.presses.clear();
    editor.line.clear();
    corrector->performCompleteCorrection();
    time.advance(1.0);
    EXPECT_FALSE(keys.presses.contains(Press{keyRight, 0}));
}

// In a terminal no key at all is typed, whether its copy and paste keys are known or not: no key
// selects a shell's line, and a copy key with nothing selected reaches its program as ^C.
TEST_F(AutoCorrectorTest, TerminalsGetNoKey)
{
    for (const bool clipboardKeys : {true, false}) {
        SCOPED_TRACE(clipboardKeys ? "clipboard keys known" : "no clipboard keys");
        keys.terminal = true;
        keys.terminalClipboardKeys = clipboardKeys;
        editor.line = QStringLiteral("git comit");
        corrector->performCompleteCorrection();
        time.advance(1.0);

        EXPECT_TRUE(keys.presses.isEmpty());
        EXPECT_TRUE(chat.requests.isEmpty());
        EXPECT_EQ(lastNotification().title,
                  QStringLiteral("❌ Correction not possible in this terminal"));
        EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("typed nothing")));
        EXPECT_EQ(pasteboard.snapshot(), userClipboard);
        EXPECT_EQ(editor.line, QStringLiteral("git comit"));
        EXPECT_FALSE(corrector->isProcessing());
    }
}

TEST_F(AutoCorrectorTest, SendsCollapsedWhitespaceInTheChosenLanguageButKeysTheOriginal)
{
    preferences->setString(QString::fromLatin1(PreferenceKeys::defaultLanguage),
                           QStringLiteral("German"));
    const QString original = QStringLiteral("Das  ist\n\tein\r\nTest");
    editor.line = QStringLiteral("  ") + original + QStringLiteral("\n");
    corrector->performCompleteCorrection();

    ASSERT_EQ(chat.requests.size(), 1);
    EXPECT_EQ(chat.requests[0].text, QStringLiteral("Das ist ein Test"));
    EXPECT_EQ(chat.requests[0].systemPrompt,
              AutoCorrector::correctionSystemPrompt(QStringLiteral("German")));

    chat.answer(QStringLiteral("Das ist ein Test."));
    EXPECT_TRUE(cachedFor(QStringLiteral("Mousepad"), QStringLiteral("text:"), original));
    EXPECT_FALSE(cachedFor(QStringLiteral("Mousepad"), QStringLiteral("text:"),
                           QStringLiteral("Das ist ein Test")));
}

TEST_F(AutoCorrectorTest, UncertainMarkerIsPastedAsReturned)
{
    editor.line = QStringLiteral("Teh cat");
    corrector->performCompleteCorrection();
    chat.answer(QStringLiteral("The cat [uncertain]"));
    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("The cat [uncertain]")});
}

// MARK: - The line read through accessibility

// Where the editor tells the line before its caret, nothing is typed and the clipboard is not
// touched until the answer is there; then Shift+Home and the paste replace the line. From the
// cache the same, once the user has let go of the shortcut.
TEST_F(AutoCorrectorTest, LineReadThroughAccessibilityLeavesKeysAndClipboardAloneUntilThePaste)
{
    LogCapture log;
    const double start = time.now;
    readableLine(QStringLiteral("Teh cat sat"));
    const quint64 changes = pasteboard.changeCount();
    corrector->performCompleteCorrection();

    ASSERT_EQ(chat.requests.size(), 1);
    EXPECT_EQ(chat.requests[0].text, QStringLiteral("Teh cat sat"));
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(pasteboard.snapshotsTaken, 0);
    EXPECT_EQ(pasteboard.changeCount(), changes);
    EXPECT_TRUE(log.text().contains(QStringLiteral("Line read through accessibility (no copy)")));
    EXPECT_FALSE(log.text().contains(QStringLiteral("Teh cat"))) << "user text above debug";

    time.advance(0.5);
    chat.answer(QStringLiteral("The cat sat"));
    settlePaste();
    EXPECT_EQ(keys.presses, (QList<Press>{{keyLeft, shiftCmd}, {keyV, cmd}}));
    EXPECT_EQ(editor.line, QStringLiteral("The cat sat"));
    EXPECT_EQ(pasteboard.writtenTexts, QStringList{QStringLiteral("The cat sat")});
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Text corrected!"));
    time.advance(1.0);
    expectFinished(start);

    keys.presses.clear();
    readableLine(QStringLiteral("Teh cat sat"));
    keys.holdingKeys = true;
    corrector->performCompleteCorrection();
    EXPECT_EQ(chat.requests.size(), 1) << "answered from the cache";
    EXPECT_TRUE(keys.presses.isEmpty()) << "the user still holds the shortcut";
    keys.releaseKeys();
    settlePaste();
    EXPECT_EQ(keys.presses, (QList<Press>{{keyLeft, shiftCmd}, {keyV, cmd}}));
    EXPECT_EQ(editor.line, QStringLiteral("The cat sat"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
}

// A run on a line read through accessibility that ends before its paste has typed nothing (so
// nothing is left to collapse) and has not touched the clipboard, unless it leaves the answer
// there for the user: when the line or the window is no longer the one read.
TEST_F(AutoCorrectorTest, ReadLineRunsThatEndBeforeThePasteTypeNothing)
{
    struct Row {
        const char* name;
        std::function<void(AutoCorrectorTest&)> act;
        QString title;
        bool answerOnTheClipboard;
    };
    const auto answer = [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("The cat")); };
    const QString replacementFailed = QStringLiteral("❌ Replacement failed");
    const Row rows[] = {
        {"aiFailed", [](AutoCorrectorTest& t) { t.chat.answer(std::nullopt); },
         QStringLiteral("❌ Correction failed"), false},
        {"emptyAnswer", [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral(" ")); },
         QStringLiteral("❌ Correction failed"), false},
        {"alreadyCorrect", [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("Teh cat")); },
         QStringLiteral("✅ Text is already correct!"), false},
        {"userTypedOn",
         [answer](AutoCorrectorTest& t) {
             t.editor.line += QStringLiteral(" sat");
             t.editor.tellAccessibility();
             answer(t);
         },
         replacementFailed, true},
        {"userSelectedAWord",
         [answer](AutoCorrectorTest& t) {
             t.bridge.focused->selectedText = QStringLiteral("cat");
             answer(t);
         },
         replacementFailed, true},
        {"lineNoLongerTold",
         [answer](AutoCorrectorTest& t) {
             t.bridge.focused->lineBeforeCaret.reset();
             answer(t);
         },
         replacementFailed, true},
        {"focusMoved",
         [answer](AutoCorrectorTest& t) {
             t.workspace.frontmost = t.terminal;
             answer(t);
         },
         QStringLiteral("❌ Not pasted: the window changed"), true},
        // Last: its request is never answered.
        {"cancelled", [](AutoCorrectorTest& t) { t.corrector->cancelRunByUser(); },
         QStringLiteral("Cancelled"), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        corrector->correctionCache().clearAll();
        workspace.frontmost = mousepad;
        pasteboard.setExternal(userClipboard);
        const quint64 changes = pasteboard.changeCount();
        keys.presses.clear();
        readableLine(QStringLiteral("Teh cat"));

        corrector->performCompleteCorrection();
        row.act(*this);
        settlePaste();

        EXPECT_TRUE(keys.presses.isEmpty());
        EXPECT_TRUE(editor.pasted.isEmpty());
        EXPECT_EQ(lastNotification().title, row.title);
        EXPECT_EQ(pasteboard.snapshotsTaken, 0);
        if (row.answerOnTheClipboard) {
            EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
            EXPECT_TRUE(lastNotification().message.contains(QStringLiteral("Ctrl+V")));
        } else {
            EXPECT_EQ(pasteboard.changeCount(), changes);
        }
        time.advance(1.0);
        EXPECT_FALSE(corrector->isProcessing());
    }
}

// The line is selected right before the paste; a paste that then cannot go ahead (the user's
// clipboard cannot be saved whole) collapses that selection again and leaves the clipboard alone.
TEST_F(AutoCorrectorTest, ReadLineWhosePasteIsRefusedIsNotLeftSelected)
{
    readableLine(QStringLiteral("Teh cat"));
    corrector->performCompleteCorrection();
    pasteboard.snapshotAnswer = FakePasteboard::SnapshotAnswer::incomplete;
    chat.answer(QStringLiteral("The cat"));
    time.advance(1.0);

    EXPECT_EQ(keys.presses, (QList<Press>{{keyLeft, shiftCmd}, {keyRight, 0}}));
    EXPECT_TRUE(editor.selection.isEmpty());
    EXPECT_EQ(editor.line, QStringLiteral("Teh cat"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Replacement failed"));
    EXPECT_EQ(lastNotification().message,
              ClipboardTransaction::message(ClipboardTransaction::Refusal::notSaved));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_FALSE(corrector->isProcessing());
}

// Where the line cannot be read, or Shift+Home would select something else than the line before
// the caret, the line is selected and copied as before.
TEST_F(AutoCorrectorTest, LineThatCannotBeReadIsSelectedAndCopied)
{
    struct Row {
        const char* name;
        std::function<void(AutoCorrectorTest&)> arrange;
    };
    const Row rows[] = {
        {"lineNotTold", [](AutoCorrectorTest& t) { t.bridge.focused->lineBeforeCaret.reset(); }},
        {"selectionUnknown", [](AutoCorrectorTest& t) { t.bridge.focused->selectedText.reset(); }},
        {"aSelection",
         [](AutoCorrectorTest& t) { t.bridge.focused->selectedText = QStringLiteral("cat"); }},
        {"noFocusedElement", [](AutoCorrectorTest& t) { t.bridge.focused.reset(); }},
        {"lineOfWhiteSpace",
         [](AutoCorrectorTest& t) { t.bridge.focused->lineBeforeCaret = QStringLiteral(" \t"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        keys.terminal = false;
        keys.presses.clear();
        bridge.focused = FakeAccessibleElement::Attributes{.role = QStringLiteral("text")};
        readableLine(QStringLiteral("Teh cat"));
        row.arrange(*this);

        corrector->performCompleteCorrection();
        ASSERT_GE(keys.presses.size(), 2);
        EXPECT_EQ(keys.presses.mid(0, 2), (QList<Press>{{keyLeft, shiftCmd}, {keyC, cmd}}));
        EXPECT_FALSE(log.text().contains(QStringLiteral("Line read through accessibility")));
        corrector->cancelCurrentRun();
        time.advance(1.0);
    }
}

// MARK: - Context, prompt, timers

TEST_F(AutoCorrectorTest, AppContextFromTheFocusedApplicationAndElement)
{
    using Attributes = FakeAccessibleElement::Attributes;
    struct Row {
        std::optional<RunningApplication> app;
        std::optional<Attributes> element;
        QString bundle;
        std::optional<QString> identifier;
    };
    const QString longTitle = QStringLiteral("A title longer than twenty characters");
    const QList<Row> rows = {
        {std::nullopt, Attributes{}, QStringLiteral("unknown"), std::nullopt},
        {RunningApplication{}, std::nullopt, QStringLiteral("unknown"), std::nullopt},
        {mousepad, std::nullopt, QStringLiteral("Mousepad"), std::nullopt},
        {mousepad, Attributes{}, QStringLiteral("Mousepad"), QStringLiteral("unknown:")},
        {mousepad, Attributes{.role = QStringLiteral("text"), .title = longTitle},
         QStringLiteral("Mousepad"), QStringLiteral("text:A title longer than ")},
    };
    for (const Row& row : rows) {
        workspace.frontmost = row.app;
        bridge.focused = row.element;
        const AutoCorrector::AppContext context = corrector->currentAppContext();
        EXPECT_EQ(context.bundleIdentifier, row.bundle);
        EXPECT_EQ(context.elementIdentifier, row.identifier);
    }
}

TEST(AutoCorrectorPromptTest, SystemPromptNamesTheLanguageTwelveTimes)
{
    const QString english = AutoCorrector::correctionSystemPrompt(QStringLiteral("English"));
    EXPECT_EQ(english.size(), 1422);
    EXPECT_EQ(english.count(QStringLiteral("English")), 12);
    EXPECT_TRUE(
        english.startsWith(QStringLiteral("You are a spelling and grammar correction assistant.")));
    EXPECT_TRUE(english.endsWith(QStringLiteral("corrected according to English standards")));
    EXPECT_EQ(AutoCorrector::correctionSystemPrompt(QString()), english);

    const QString french = AutoCorrector::correctionSystemPrompt(QStringLiteral("French"));
    EXPECT_EQ(french.count(QStringLiteral("French")), 12);
    EXPECT_EQ(french.size(), 1422 - 12);
}

TEST_F(AutoCorrectorTest, CachePurgeRunsEveryFiveMinutes)
{
    EXPECT_TRUE(corrector->cachePurgeTimer().isActive());
    EXPECT_EQ(corrector->cachePurgeTimer().interval(), 300 * 1000);
}

// MARK: - Prompt run

TEST_F(AutoCorrectorTest, PromptRunReplacesTheSelectionInItsWindow)
{
    const double start = time.now;
    captureSelection(QStringLiteral("Thsi is a tesst"));
    workspace.frontmost = terminal; // the user is elsewhere when the answer comes
    keys.presses.clear();

    corrector->processWithCustomPrompt(QStringLiteral("Fix the grammar."),
                                       QStringLiteral("Fix Grammar"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("Fix Grammar..."));
    EXPECT_EQ(lastNotification().message, QStringLiteral("Processing 15 characters"));
    ASSERT_EQ(chat.requests.size(), 1);
    EXPECT_EQ(chat.requests[0].text, QStringLiteral("Thsi is a tesst"));
    EXPECT_EQ(chat.requests[0].systemPrompt, QStringLiteral("Fix the grammar."));

    chat.answer(QStringLiteral("This test."));
    EXPECT_EQ(workspace.activations, QList<RunningApplication>{mousepad});
    EXPECT_TRUE(keys.presses.isEmpty()) << "the cut waits 0.2 s after the activation";

    time.advance(0.2);
    EXPECT_EQ(keys.presses, (QList<Press>{{keyC, cmd}, {keyV, cmd}}))
        << "the paste over the selection follows as soon as its copy has landed";
    settlePaste();
    EXPECT_EQ(editor.line, QStringLiteral("This test."));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard);
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Fix Grammar complete!"));
    EXPECT_EQ(lastNotification().message, QStringLiteral("15 → 10 characters"));

    time.advance(1.0);
    expectFinished(start);
}

// A prompt marked "Show the change before replacing": the answer waits in the review window with
// the keyboard; Return replaces, Ctrl+C leaves the answer on the clipboard, Escape leaves all.
TEST_F(AutoCorrectorTest, AReviewedPromptReplacesOnlyWhenTheUserSaysSo)
{
    corrector->setReviewLookup(
        [](const QString&, const QString& title) { return title == QStringLiteral("Shorter"); });
    const auto reviewWindow = []() -> ReviewWindow* {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* review = qobject_cast<ReviewWindow*>(widget); review && review->isVisible())
                return review;
        }
        return nullptr;
    };
    struct Case {
        const char* name;
        std::function<void(ReviewWindow&)> answer;
        QString line;
        QString clipboard;
        QString title;
    };
    for (const Case& c :
         {Case{"Return replaces", [](ReviewWindow& w) { QTest::keyClick(&w, Qt::Key_Return); },
               QStringLiteral("A short text."), QStringLiteral("user text"),
               QStringLiteral("✅ Shorter complete!")},
          Case{"Ctrl+C copies", [](ReviewWindow& w) { w.copyButton()->click(); },
               QStringLiteral("A rather long text here."), QStringLiteral("A short text."),
               QStringLiteral("📋 Copied")},
          Case{"Escape leaves it", [](ReviewWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); },
               QStringLiteral("A rather long text here."), QStringLiteral("user text"),
               QStringLiteral("Nothing replaced")},
          Case{"the close button leaves it", [](ReviewWindow& w) { w.close(); },
               QStringLiteral("A rather long text here."), QStringLiteral("user text"),
               QStringLiteral("Nothing replaced")}}) {
        SCOPED_TRACE(c.name);
        // Each asks the AI afresh (the answer is not taken from the cache).
        corrector->correctionCache().clearAll();
        pasteboard.setExternal(userClipboard);
        captureSelection(QStringLiteral("A rather long text here."));
        keys.presses.clear();
        corrector->processWithCustomPrompt(QStringLiteral("Make it shorter."),
                                           QStringLiteral("Shorter"));
        chat.answer(QStringLiteral("A short text."));
        ReviewWindow* review = reviewWindow();
        ASSERT_TRUE(review);
        EXPECT_TRUE(review->originalView()->toPlainText().contains(QStringLiteral("rather long")));
        EXPECT_EQ(review->answerView()->toPlainText(), QStringLiteral("A short text."));
        EXPECT_TRUE(keys.presses.isEmpty()) << "nothing is typed while the review is up";
        EXPECT_TRUE(workspace.activations.isEmpty()) << "the source window comes back after";

        c.answer(*review);
        time.advance(0.2);
        settlePaste();
        EXPECT_FALSE(reviewWindow());
        EXPECT_EQ(editor.line, c.line);
        EXPECT_EQ(pasteboard.text(), c.clipboard);
        EXPECT_EQ(lastNotification().title, c.title);
        time.advance(2.0);
        EXPECT_FALSE(corrector->isProcessing());
        workspace.activations.clear();
    }

    // A prompt not marked goes straight in.
    captureSelection(QStringLiteral("Teh text"));
    corrector->processWithCustomPrompt(QStringLiteral("Fix it."), QStringLiteral("Fix"));
    chat.answer(QStringLiteral("The text"));
    EXPECT_FALSE(reviewWindow());
}

TEST_F(AutoCorrectorTest, PromptAnswersAreCachedPerPrompt)
{
    captureSelection(QStringLiteral("Some text"));
    corrector->processWithCustomPrompt(QStringLiteral("Make it shorter."),
                                       QStringLiteral("Make Shorter"));
    chat.answer(QStringLiteral("Text"));
    time.advance(1.0);

    captureSelection(QStringLiteral("Some text"));
    corrector->processWithCustomPrompt(QStringLiteral("Make it shorter."),
                                       QStringLiteral("Make Shorter"));
    EXPECT_EQ(chat.requests.size(), 1);
    time.advance(0.25);
    EXPECT_EQ(editor.line, QStringLiteral("Text"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Make Shorter complete (cached)!"));
    time.advance(1.0);

    // Another prompt on the same text asks the AI.
    captureSelection(QStringLiteral("Some text"));
    corrector->processWithCustomPrompt(QStringLiteral("Summarize."), QStringLiteral("Summarize"));
    EXPECT_EQ(chat.requests.size(), 2);

    EXPECT_NE(AutoCorrector::promptElementPart(QStringLiteral("text:"), QStringLiteral("A")),
              AutoCorrector::promptElementPart(QStringLiteral("text:"), QStringLiteral("B")));
    EXPECT_TRUE(
        AutoCorrector::promptElementPart(std::nullopt, QStringLiteral("A")).startsWith(u'_'));
    EXPECT_TRUE(AutoCorrector::promptElementPart(QStringLiteral("text:"), QStringLiteral("A"))
                    .startsWith(QStringLiteral("text:_")));
}

struct PromptFailureRow {
    const char* name;
    std::function<void(AutoCorrectorTest&)> arrange;
    std::function<void(AutoCorrectorTest&)> act;
    QString title;
    QString message;
    QString lineAfter; // the editor's text afterwards
};

class PromptFailureTest : public AutoCorrectorTest,
                          public testing::WithParamInterface<PromptFailureRow> {};

TEST_P(PromptFailureTest, Reports)
{
    const PromptFailureRow& row = GetParam();
    const double start = time.now;
    if (row.arrange)
        row.arrange(*this);

    corrector->processWithCustomPrompt(QStringLiteral("Fix the grammar."),
                                       QStringLiteral("Fix Grammar"));
    if (row.act)
        row.act(*this);
    time.advance(0.25);

    EXPECT_EQ(lastNotification().title, row.title);
    EXPECT_EQ(lastNotification().message, row.message);
    EXPECT_EQ(editor.line, row.lineAfter);
    time.advance(0.75);
    expectFinished(start);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PromptFailureTest,
    testing::Values(
        PromptFailureRow{"noCapture",
                         {},
                         {},
                         QStringLiteral("❌ No text selected"),
                         QStringLiteral("Please select text in the target app first"),
                         QString()},
        PromptFailureRow{"whitespaceCapture",
                         [](AutoCorrectorTest& t) { t.captureSelection(QStringLiteral(" \n ")); },
                         {},
                         QStringLiteral("❌ Empty selection"),
                         QStringLiteral("Please select some text first"),
                         QStringLiteral(" \n ")},
        PromptFailureRow{
            "aiFailed", [](AutoCorrectorTest& t) { t.captureSelection(QStringLiteral("Teh cat")); },
            [](AutoCorrectorTest& t) {
                t.chat.error = QStringLiteral("Request timed out");
                t.chat.answer(std::nullopt);
            },
            QStringLiteral("❌ Fix Grammar failed"), QStringLiteral("Request timed out"),
            QStringLiteral("Teh cat")},
        PromptFailureRow{
            "answerCutOff",
            [](AutoCorrectorTest& t) { t.captureSelection(QStringLiteral("Teh cat")); },
            [](AutoCorrectorTest& t) {
                t.chat.error = QString::fromLatin1(ChatCompletionService::answerCutOffError);
                t.chat.answer(std::nullopt);
            },
            QStringLiteral("❌ Fix Grammar failed"),
            QStringLiteral("The answer was cut off; nothing was replaced"),
            QStringLiteral("Teh cat")},
        PromptFailureRow{
            "emptyAnswer",
            [](AutoCorrectorTest& t) { t.captureSelection(QStringLiteral("Teh cat")); },
            [](AutoCorrectorTest& t) { t.chat.answer(QString()); },
            QStringLiteral("❌ Fix Grammar failed"), QStringLiteral("No result was received"),
            QStringLiteral("Teh cat")},
        PromptFailureRow{"sourceNotActivated",
                         [](AutoCorrectorTest& t) {
                             t.captureSelection(QStringLiteral("Teh cat"));
                             t.workspace.activationSucceeds = false;
                         },
                         [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("The cat")); },
                         QStringLiteral("❌ Replacement Failed"),
                         QStringLiteral("Could not bring back Mousepad. The result is on the "
                                        "clipboard: paste it with Ctrl+V"),
                         QStringLiteral("Teh cat")},
        PromptFailureRow{"copyNotPosted",
                         [](AutoCorrectorTest& t) {
                             t.captureSelection(QStringLiteral("Teh cat"));
                             t.keys.failingKeyCode = keyC;
                         },
                         [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("The cat")); },
                         QStringLiteral("❌ Replacement Failed"),
                         QStringLiteral("The text was no longer selected, so nothing was "
                                        "replaced. The result is on the clipboard: paste it "
                                        "with Ctrl+V"),
                         QStringLiteral("Teh cat")},
        // The selection is gone when the result comes (an application without accessibility
        // cannot tell before): the copy brings nothing, nothing is pasted, and the user's text
        // stays as it is.
        PromptFailureRow{"selectionGone",
                         [](AutoCorrectorTest& t) {
                             t.captureSelection(QStringLiteral("Teh cat"));
                             t.bridge.focused.reset();
                             t.editor.selection.clear();
                         },
                         [](AutoCorrectorTest& t) {
                             t.chat.answer(QStringLiteral("The cat"));
                             t.time.advance(0.6); // the copy's wait for the clipboard ends
                             EXPECT_TRUE(t.editor.pasted.isEmpty());
                             EXPECT_EQ(t.pasteboard.text(), QStringLiteral("The cat"));
                         },
                         QStringLiteral("❌ Replacement Failed"),
                         QStringLiteral("The text was no longer selected, so nothing was "
                                        "replaced. The result is on the clipboard: paste it "
                                        "with Ctrl+V"),
                         QStringLiteral("Teh cat")},
        // A terminal's screen is not replaced; its program never sees a key.
        PromptFailureRow{"terminal",
                         [](AutoCorrectorTest& t) {
                             t.captureSelection(QStringLiteral("git comit"));
                             t.keys.terminal = true;
                             t.keys.presses.clear();
                         },
                         [](AutoCorrectorTest& t) {
                             t.chat.answer(QStringLiteral("git commit\n"));
                             t.settlePaste();
                             EXPECT_TRUE(t.keys.presses.isEmpty());
                             EXPECT_EQ(t.pasteboard.text(), QStringLiteral("git commit\n"));
                         },
                         QStringLiteral("❌ Not replaced in a terminal"),
                         QStringLiteral("Text in a terminal cannot be replaced. The result is on "
                                        "the clipboard: paste it with Ctrl+Shift+V"),
                         QStringLiteral("git comit")},
        // The user's text stays where a paste fails: the selection was copied, not cut.
        PromptFailureRow{"pasteNotPosted",
                         [](AutoCorrectorTest& t) {
                             t.captureSelection(QStringLiteral("Teh cat"));
                             t.keys.failingKeyCode = keyV;
                         },
                         [](AutoCorrectorTest& t) { t.chat.answer(QStringLiteral("The cat")); },
                         QStringLiteral("❌ Paste failed"),
                         QStringLiteral("Could not paste processed text. It is on the clipboard: "
                                        "paste it with Ctrl+V"),
                         QStringLiteral("Teh cat")}),
    [](const testing::TestParamInfo<PromptFailureRow>& info) {
        return std::string(info.param.name);
    });

// The run owns what it captured: a palette or a prompt shortcut in another window while the AI
// answers captures anew, and the answer still goes to the window its text came from.
TEST_F(AutoCorrectorTest, PromptRunPastesIntoItsOwnWindowAfterAnotherCapture)
{
    captureSelection(QStringLiteral("Thsi is a tesst"));
    corrector->processWithCustomPrompt(QStringLiteral("Fix the grammar."),
                                       QStringLiteral("Fix Grammar"));
    const RunningApplication otherEditor{QStringLiteral("Gedit"), QStringLiteral("gedit"), 6161,
                                         0x1600003};
    workspace.frontmost = otherEditor;
    bridge.focused->selectedText = QStringLiteral("other window's words");
    accessibilityManager.captureSelectedTextBeforeShowingUI();
    ASSERT_EQ(accessibilityManager.lastSelectedTextInfo()->sourceApp, otherEditor);

    bridge.focused->selectedText = QStringLiteral("Thsi is a tesst");
    chat.answer(QStringLiteral("This is a test."));
    time.advance(0.2);
    settlePaste();
    EXPECT_EQ(workspace.activations, QList<RunningApplication>{mousepad});
    EXPECT_EQ(editor.pasted, QStringList{QStringLiteral("This is a test.")});
    EXPECT_EQ(lastNotification().title, QStringLiteral("✅ Fix Grammar complete!"));
}

// Brought back, the source window loses the focus again before the cut: nothing is cut or
// pasted anywhere, the result waits on the clipboard and the user is told.
TEST_F(AutoCorrectorTest, PromptRunWhoseWindowLostTheFocusAgainPastesNothing)
{
    captureSelection(QStringLiteral("Teh cat"));
    keys.presses.clear();
    corrector->processWithCustomPrompt(QStringLiteral("Fix the grammar."),
                                       QStringLiteral("Fix Grammar"));
    chat.answer(QStringLiteral("The cat"));
    ASSERT_EQ(workspace.activations, QList<RunningApplication>{mousepad});
    workspace.frontmost = terminal; // Alt+Tab within the moment the window gets to settle
    time.advance(0.2);
    settlePaste();

    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(editor.line, QStringLiteral("Teh cat"));
    EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
    EXPECT_EQ(lastNotification().title, QStringLiteral("❌ Not pasted: the window changed"));
    time.advance(1.0);
    EXPECT_FALSE(corrector->isProcessing());
}

TEST_F(AutoCorrectorTest, PromptPasteThatCouldNotBePostedKeepsTheAnswerOnTheClipboard)
{
    captureSelection(QStringLiteral("Teh cat"));
    keys.failingKeyCode = keyV;
    corrector->processWithCustomPrompt(QStringLiteral("Fix the grammar."),
                                       QStringLiteral("Fix Grammar"));
    chat.answer(QStringLiteral("The cat"));
    time.advance(0.25);
    EXPECT_EQ(pasteboard.text(), QStringLiteral("The cat"));
}

} // namespace
