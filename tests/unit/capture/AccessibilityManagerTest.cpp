#include "capture/AccessibilityManager.h"
#include "capture/ClipboardArbiter.h"
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeAccessibilityBridge.h"
#include "platform/fake/FakeKeySynthesizer.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWorkspace.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include "support/ManualTime.h"

#include <gtest/gtest.h>

namespace {

constexpr quint16 cKey = 8;

// Collects the messages logged while it exists.
class LogCapture {
public:
    LogCapture()
    {
        current = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        current->lines.append(message);
    }
    static inline LogCapture* current = nullptr;
    QtMessageHandler previous = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Key presses

class KeyPressTest : public ::testing::Test {
protected:
    ManualTime time;
    FakeWorkspace workspace;
    FakeAccessibilityBridge accessibility;
    FakePasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard, time.scheduler()};
    FakeKeySynthesizer keys;
    AccessibilityManager manager{workspace, accessibility, clipboard, keys, time.scheduler()};
};

TEST_F(KeyPressTest, EveryNameOfTheTablePostsItsCodeWhateverTheCase)
{
    const std::pair<const char*, quint16> table[] = {
        {"a", 0},          {"b", 11},      {"c", 8},       {"d", 2},       {"e", 14},
        {"f", 3},          {"g", 5},       {"h", 4},       {"i", 34},      {"j", 38},
        {"k", 40},         {"l", 37},      {"m", 46},      {"n", 45},      {"o", 31},
        {"p", 35},         {"q", 12},      {"r", 15},      {"s", 1},       {"t", 17},
        {"u", 32},         {"v", 9},       {"w", 13},      {"x", 7},       {"y", 16},
        {"z", 6},          {"left", 123},  {"right", 124}, {"down", 125},  {"up", 126},
        {"space", 49},     {"return", 36}, {"tab", 48},    {"delete", 51}, {"escape", 53},
        {"backspace", 51},
    };
    ASSERT_EQ(std::size(table), 36u);
    for (const auto& [name, code] : table) {
        for (const QString& spelling :
             {QString::fromLatin1(name), QString::fromLatin1(name).toUpper(),
              QString::fromLatin1(name).left(1).toUpper() + QString::fromLatin1(name).mid(1)}) {
            keys.presses.clear();
            EXPECT_TRUE(manager.simulateKeyPress(spelling)) << spelling.toStdString();
            ASSERT_EQ(keys.presses.size(), 1) << spelling.toStdString();
            EXPECT_EQ(keys.presses[0], (FakeKeySynthesizer::Press{code, 0}))
                << spelling.toStdString();
        }
    }
}

TEST_F(KeyPressTest, NamesOutsideTheTableAreRefusedWithTheNameAsPassed)
{
    for (const char* name : {"1", "F1", "enter", "", " c", "Home", "cmd"}) {
        LogCapture log;
        EXPECT_FALSE(manager.simulateKeyPress(QString::fromLatin1(name), {ModifierFlags::command}))
            << name;
        EXPECT_TRUE(log.lines.contains("❌ Invalid key: " + QString::fromLatin1(name))) << name;
    }
    EXPECT_TRUE(keys.presses.isEmpty());
}

TEST_F(KeyPressTest, FlagsAreCombinedWithOr)
{
    using namespace ModifierFlags;
    const struct {
        std::initializer_list<quint64> flags;
        quint64 mask;
    } rows[] = {
        {{}, 0},
        {{command}, 0x100000},
        {{shift, command}, 0x120000},
        {{command, command, shift}, 0x120000},
        {{shift, control, option, command}, 0x1e0000},
    };
    for (const auto& row : rows) {
        keys.presses.clear();
        ASSERT_TRUE(manager.simulateKeyPress(QStringLiteral("left"), row.flags));
        ASSERT_EQ(keys.presses.size(), 1);
        EXPECT_EQ(keys.presses[0].flags, row.mask);
    }
}

TEST_F(KeyPressTest, AFailedPostIsReportedAsFailure)
{
    keys.failingKeyCode = 9;
    EXPECT_FALSE(manager.simulateKeyPress(QStringLiteral("v"), {ModifierFlags::command}));
    EXPECT_TRUE(manager.simulateKeyPress(QStringLiteral("c"), {ModifierFlags::command}));
}

// ---------------------------------------------------------------------------------------------
// Capture

const RunningApplication editor{QStringLiteral("Mousepad"), QStringLiteral("Mousepad"), 4242,
                                0x1a00003};

PasteboardSnapshot userClipboard()
{
    return {{{QStringLiteral("text/plain"), QByteArray("user's text")},
             {QStringLiteral("text/html"), QByteArray("<b>user's text</b>")},
             {QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n\0\1\2", 11)}}};
}

class CaptureTest : public ::testing::Test {
protected:
    CaptureTest()
    {
        workspace.frontmost = editor;
        pasteboard.setExternal(userClipboard());
    }

    // The target application answers a copy by putting `text` on the clipboard.
    void copyYields(const QString& text)
    {
        keys.onPress = [this, text](const FakeKeySynthesizer::Press& press) {
            if (press.keyCode == cKey && press.flags == ModifierFlags::command)
                pasteboard.setExternal({{{QStringLiteral("text/plain"), text.toUtf8()}}});
        };
    }

    // The asynchronous reads, driven to their end on fake time.
    std::optional<QString> viaAccessibility()
    {
        std::optional<std::optional<QString>> result;
        manager.selectedTextViaAccessibility([&](std::optional<QString> text) { result = text; });
        time.advance(1.0);
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(std::nullopt);
    }
    std::optional<QString> viaClipboard()
    {
        std::optional<std::optional<QString>> result;
        manager.selectedTextViaClipboard([&](std::optional<QString> text) { result = text; });
        time.advance(1.0);
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(std::nullopt);
    }
    qsizetype selectionLength()
    {
        std::optional<qsizetype> result;
        manager.selectionLength([&](qsizetype length) { result = length; });
        time.advance(1.0);
        EXPECT_TRUE(result) << "no answer";
        return result.value_or(-1);
    }
    void capture()
    {
        bool done = false;
        manager.captureSelectedTextBeforeShowingUI([&] { done = true; });
        time.advance(1.0);
        EXPECT_TRUE(done);
    }

    ManualTime time;
    FakeWorkspace workspace;
    FakeAccessibilityBridge accessibility;
    FakePasteboard pasteboard;
    ClipboardArbiter clipboard{pasteboard, time.scheduler()};
    FakeKeySynthesizer keys;
    AccessibilityManager manager{workspace, accessibility, clipboard, keys, time.scheduler()};
};

TEST_F(CaptureTest, SelectedTextFromAccessibilityLeavesTheClipboardAlone)
{
    accessibility.focused = FakeAccessibleElement::Attributes{
        .role = QStringLiteral("text"), .selectedText = QStringLiteral(" two words ")};
    const quint64 count = pasteboard.changeCount();

    capture();

    ASSERT_TRUE(manager.lastSelectedTextInfo());
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral(" two words ")); // not trimmed
    EXPECT_EQ(manager.lastSelectedTextInfo()->sourceApp, editor);
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), count);
    ASSERT_EQ(accessibility.focusedElementQueries.size(), 1);
    EXPECT_EQ(accessibility.focusedElementQueries[0], editor);
}

TEST_F(CaptureTest, EmptySelectedTextFallsBackToTheRangeOfTheValueInUtf16)
{
    const QString value = QStringLiteral("ab😀cd"); // the emoji is two UTF-16 units
    const struct {
        TextRange range;
        std::optional<QString> expected;
    } rows[] = {
        {{2, 2}, QStringLiteral("😀")},
        {{0, 6}, value},
        {{5, 2}, std::nullopt}, // past the end: no substring, clipboard fallback
        {{-1, 2}, std::nullopt},
    };
    copyYields(QStringLiteral("from the clipboard"));
    for (const auto& row : rows) {
        accessibility.focused = FakeAccessibleElement::Attributes{
            .selectedText = QString(), .selectedTextRange = row.range, .value = value};
        keys.presses.clear();
        EXPECT_EQ(viaAccessibility(), row.expected)
            << row.range.location << "+" << row.range.length;
    }
}

TEST_F(CaptureTest, MissingAccessibilityPiecesFallBackToTheClipboard)
{
    const struct {
        const char* what;
        std::optional<FakeAccessibleElement::Attributes> focused;
    } rows[] = {
        {"no focused element", std::nullopt},
        {"no text attributes", FakeAccessibleElement::Attributes{.role = QStringLiteral("frame")}},
        {"empty range", FakeAccessibleElement::Attributes{.selectedText = QString(),
                                                          .selectedTextRange = TextRange{3, 0},
                                                          .value = QStringLiteral("hello")}},
        {"range but no value",
         FakeAccessibleElement::Attributes{.selectedTextRange = TextRange{0, 3}}},
    };
    copyYields(QStringLiteral("copied selection"));
    for (const auto& row : rows) {
        accessibility.focused = row.focused;
        pasteboard.setExternal(userClipboard());
        keys.presses.clear();

        capture();

        ASSERT_TRUE(manager.lastSelectedTextInfo()) << row.what;
        EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("copied selection"))
            << row.what;
        EXPECT_EQ(keys.presses, (QList<FakeKeySynthesizer::Press>{{cKey, ModifierFlags::command}}))
            << row.what;
        EXPECT_EQ(pasteboard.snapshot(), userClipboard()) << row.what;
    }
}

TEST_F(CaptureTest, ManualAccessibilityRequestGivesTheApplicationAMomentBeforeReading)
{
    accessibility.acceptsManualAccessibility = true;
    accessibility.focused = FakeAccessibleElement::Attributes{.selectedText = QStringLiteral("x")};
    std::optional<std::optional<QString>> result;
    manager.selectedTextViaAccessibility([&](std::optional<QString> text) { result = text; });
    EXPECT_EQ(accessibility.manualAccessibilityRequests, QList<RunningApplication>{editor});
    time.advance(0.099);
    EXPECT_FALSE(result);
    time.advance(0.001);
    EXPECT_EQ(result, std::optional<QString>(QStringLiteral("x")));
}

TEST_F(CaptureTest, ClipboardFallbackRestoresEveryFormat)
{
    copyYields(QStringLiteral("selected"));
    EXPECT_EQ(viaClipboard(), QStringLiteral("selected"));
    EXPECT_EQ(pasteboard.snapshot(), userClipboard());
}

TEST_F(CaptureTest, ClipboardFallbackWithAnEmptyClipboardLeavesItEmpty)
{
    pasteboard.setExternal({});
    copyYields(QStringLiteral("selected"));
    EXPECT_EQ(viaClipboard(), QStringLiteral("selected"));
    EXPECT_TRUE(pasteboard.snapshot().isEmpty());
}

TEST_F(CaptureTest, UnchangedClipboardMeansNoSelectionNotTheOldClipboard)
{
    // The application copies nothing (no selection): the clipboard keeps the user's text.
    const quint64 count = pasteboard.changeCount();

    capture();

    ASSERT_TRUE(manager.lastSelectedTextInfo());
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QString());
    EXPECT_EQ(manager.lastSelectedTextInfo()->sourceApp, editor);
    EXPECT_EQ(pasteboard.changeCount(), count); // the user's owner keeps the clipboard
    EXPECT_EQ(pasteboard.snapshot(), userClipboard());
}

TEST_F(CaptureTest, FailedCopyOrNonTextCopyGivesNoTextAndKeepsTheClipboard)
{
    keys.failingKeyCode = cKey;
    EXPECT_EQ(viaClipboard(), std::nullopt);
    EXPECT_EQ(pasteboard.snapshot(), userClipboard());

    keys.failingKeyCode.reset();
    keys.onPress = [this](const FakeKeySynthesizer::Press&) {
        pasteboard.setExternal({{{QStringLiteral("image/png"), QByteArray("png")}}});
    };
    EXPECT_EQ(viaClipboard(), std::nullopt);
    EXPECT_EQ(pasteboard.snapshot(), userClipboard());
}

TEST_F(CaptureTest, NoFrontmostApplicationClearsTheLastCapture)
{
    accessibility.focused = FakeAccessibleElement::Attributes{.selectedText = QStringLiteral("x")};
    capture();
    ASSERT_TRUE(manager.lastSelectedTextInfo());

    workspace.frontmost.reset();
    capture();
    EXPECT_FALSE(manager.lastSelectedTextInfo());
    EXPECT_EQ(viaAccessibility(), std::nullopt);
    EXPECT_EQ(selectionLength(), 0);
    EXPECT_TRUE(keys.presses.isEmpty());
}

TEST_F(CaptureTest, OwnWindowFrontmostChangesNothing)
{
    accessibility.focused = FakeAccessibleElement::Attributes{.selectedText = QStringLiteral("x")};
    capture();
    ASSERT_TRUE(manager.lastSelectedTextInfo());

    workspace.frontmost = RunningApplication{QStringLiteral("quillfen"), QStringLiteral("Quillfen"),
                                             QCoreApplication::applicationPid(), 0x2200001};
    workspace.ownFrontmost = true;
    accessibility.focused = FakeAccessibleElement::Attributes{.selectedText = QStringLiteral("y")};
    accessibility.focusedElementQueries.clear();
    const quint64 count = pasteboard.changeCount();

    capture();
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("x"));
    EXPECT_EQ(manager.lastSelectedTextInfo()->sourceApp, editor);
    EXPECT_EQ(viaAccessibility(), std::nullopt);
    EXPECT_EQ(selectionLength(), 0);
    EXPECT_TRUE(accessibility.focusedElementQueries.isEmpty());
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_EQ(pasteboard.changeCount(), count);
}

// ---------------------------------------------------------------------------------------------
// Selection length

TEST_F(CaptureTest, SelectionLengthPrefersTheAccessibleRangeInUtf16Units)
{
    accessibility.focused =
        FakeAccessibleElement::Attributes{.selectedTextRange = TextRange{4, 2}}; // one emoji
    EXPECT_EQ(selectionLength(), 2);
    EXPECT_TRUE(keys.presses.isEmpty());
    EXPECT_TRUE(accessibility.manualAccessibilityRequests.isEmpty());
}

// The application had no focused element while the shortcut was held (our grab of the keyboard
// looks like a focus loss to GTK applications): it is asked again once the key is up, and only
// then, when it still has none, is the selection copied.
TEST_F(CaptureTest, SelectionLengthLooksAgainOnceTheShortcutIsReleased)
{
    const struct {
        const char* what;
        std::optional<FakeAccessibleElement::Attributes> afterRelease;
        qsizetype expected;
        bool copied;
    } rows[] = {
        {"caret, nothing selected",
         FakeAccessibleElement::Attributes{.selectedText = QString(),
                                           .selectedTextRange = TextRange{2, 0}},
         0, false},
        {"a selected range",
         FakeAccessibleElement::Attributes{.selectedTextRange = TextRange{1, 3}}, 3, false},
        {"still no element", std::nullopt, 5, true},
    };
    for (const auto& row : rows) {
        accessibility.focused.reset();
        accessibility.focusedElementQueries.clear();
        keys.presses.clear();
        keys.holdingKeys = true;
        copyYields(QStringLiteral("hello"));
        std::optional<qsizetype> result;
        manager.selectionLength([&](qsizetype length) { result = length; });
        time.advance(1.0);
        EXPECT_FALSE(result) << row.what << ": answered while the key is held";
        EXPECT_TRUE(keys.presses.isEmpty()) << row.what << ": copied while the key is held";

        accessibility.focused = row.afterRelease;
        keys.releaseKeys();
        time.advance(1.0);
        EXPECT_EQ(result, row.expected) << row.what;
        EXPECT_EQ(accessibility.focusedElementQueries.size(), 2) << row.what;
        EXPECT_EQ(!keys.presses.isEmpty(), row.copied) << row.what;
        EXPECT_EQ(pasteboard.snapshot(), userClipboard()) << row.what;
    }
}

TEST_F(CaptureTest, SelectionLengthThroughTheClipboardCountsCharacters)
{
    const struct {
        const char* what;
        std::optional<FakeAccessibleElement::Attributes> focused;
        std::optional<QString> copied; // absent: the copy changes nothing
        qsizetype expected;
    } rows[] = {
        {"no element", std::nullopt, QStringLiteral("hello"), 5},
        {"no range", FakeAccessibleElement::Attributes{}, QStringLiteral("hello"), 5},
        {"empty range, text unknown",
         FakeAccessibleElement::Attributes{.selectedTextRange = TextRange{2, 0}},
         QStringLiteral("hello"), 5},
        // The application reports its caret and an empty selection: no copy is made.
        {"empty range and empty text",
         FakeAccessibleElement::Attributes{.selectedText = QString(),
                                           .selectedTextRange = TextRange{2, 0}},
         QStringLiteral("hello"), 0},
        {"emoji with modifier", std::nullopt, QStringLiteral("👍🏽"), 1},
        {"flag and letter", std::nullopt, QStringLiteral("🇫🇷a"), 2},
        {"untrimmed count", std::nullopt, QStringLiteral(" ab\n"), 4},
        {"only whitespace", std::nullopt, QStringLiteral("  \n\t "), 0},
        {"nothing selected", std::nullopt, std::nullopt, 0},
    };
    for (const auto& row : rows) {
        accessibility.focused = row.focused;
        pasteboard.setExternal(userClipboard());
        keys.onPress = nullptr;
        if (row.copied)
            copyYields(*row.copied);
        EXPECT_EQ(selectionLength(), row.expected) << row.what;
        EXPECT_EQ(pasteboard.snapshot(), userClipboard()) << row.what;
    }
}

// The palette asks for the selection's length and then captures it. Where the selection had to be
// copied, it is copied once: a terminal drops its selection as soon as another client owns the
// clipboard (the length's copy gives the user's clipboard back), so a second copy would find
// nothing. A capture on its own (a prompt shortcut) copies anew.
TEST_F(CaptureTest, PaletteCaptureAfterTheLengthCopiesOnce)
{
    int copies = 0;
    bool selected = true;
    keys.onPress = [&](const FakeKeySynthesizer::Press& press) {
        if (press.keyCode != cKey || press.flags != ModifierFlags::command)
            return;
        ++copies;
        if (selected)
            pasteboard.setExternal({{{QStringLiteral("text/plain"), QByteArray("ls -l\n")}}});
        selected = false; // the restore of the user's clipboard takes ours away
    };
    EXPECT_EQ(selectionLength(), 6);
    capture();
    EXPECT_EQ(copies, 1);
    ASSERT_TRUE(manager.lastSelectedTextInfo());
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("ls -l\n"));
    EXPECT_EQ(manager.lastSelectedTextInfo()->sourceApp, editor);
    EXPECT_EQ(pasteboard.snapshot(), userClipboard());

    selected = true;
    capture();
    EXPECT_EQ(copies, 2) << "a capture without the length before it copies";
    EXPECT_EQ(manager.lastSelectedTextInfo()->text, QStringLiteral("ls -l\n"));
}

} // namespace
