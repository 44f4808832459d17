// Keys through KWin's fake input into a native Wayland editor (mousepad on GTK's Wayland
// backend), on a headless KWin with a German layout: keys sent by position would swap Y and Z.
#include "KwinTestDesktop.h"
#include "KwinTestKeyboard.h"

#include "platform/ModifierFlags.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/wayland/KwinFakeInputKeySynthesizer.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <cstdlib>
#include <memory>

namespace {

const TestEnvironment::Registration kwin([] { KwinTestDesktop::startForProcess("de"); });

// Key-model codes.
constexpr quint16 keyA = 0, keyC = 8, keyV = 9, keyX = 7, keyY = 16, keyZ = 6, keyQ = 12;
constexpr quint16 keySlash = 44, keyLeftBracket = 33;
constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;

using EventLoopWait::eventually;

KwinTestDesktop& desktop()
{
    return KwinTestDesktop::process();
}

// The editor's whole text, copied with the test's own keys and read with wl-paste. The clipboard
// is cleared first, so an empty editor (nothing to copy) reads as empty.
QString editorText(KwinTestKeyboard& keyboard)
{
    KwinTestDesktop::run({QStringLiteral("wl-copy"), QStringLiteral("--clear")});
    keyboard.chord({KEY_LEFTCTRL, KEY_A});
    keyboard.chord({KEY_LEFTCTRL, KEY_C});
    // wl-paste waits for ever on an empty clipboard on KWin: bounded.
    std::optional<QByteArray> text;
    eventually(
        [&] {
            return (text = KwinTestDesktop::run(
                        {QStringLiteral("wl-paste"), QStringLiteral("--no-newline")}, {}, 300))
                .has_value();
        },
        600, 1);
    keyboard.chord({KEY_LEFTCTRL, KEY_END});
    return text ? QString::fromUtf8(*text) : QString();
}

// Polls the editor until its text is `expected`; the last text read otherwise.
QString waitForEditorText(KwinTestKeyboard& keyboard, const QString& expected, int timeoutMs = 5000)
{
    QString text;
    eventually([&] { return (text = editorText(keyboard)) == expected; }, timeoutMs, 50);
    return text;
}

class KwinFakeInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = std::make_unique<QTemporaryDir>();
        keyboard = std::make_unique<KwinTestKeyboard>();
        editor = desktop().launch(
            {QStringLiteral("mousepad"), QStringLiteral("--disable-server"),
             files->filePath(QStringLiteral("draft.txt"))},
            {QStringLiteral("GDK_BACKEND=wayland"), QStringLiteral("NO_AT_BRIDGE=1")});
        // The editor is up and focused once keys typed into it come back.
        QElapsedTimer started;
        started.start();
        editorReady = eventually(
            [] {
                keyboard->chord({KEY_A});
                return editorText(*keyboard).endsWith(u'a');
            },
            20000, 200);
        startupMs = started.elapsed();
    }
    static void TearDownTestSuite()
    {
        desktop().terminate(editor);
        keyboard.reset();
        files.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(keyboard->isReady()) << "the test's own fake input was not granted";
        ASSERT_TRUE(editorReady) << "mousepad did not take keys on the headless KWin";
        synthesizer = std::make_unique<KwinFakeInputKeySynthesizer>();
        ASSERT_TRUE(synthesizer->isAvailable());
        clearEditor();
    }

    static void clearEditor()
    {
        keyboard->chord({KEY_LEFTCTRL, KEY_A});
        keyboard->chord({KEY_BACKSPACE});
        ASSERT_EQ(waitForEditorText(*keyboard, QString()), QString());
    }

    bool readyToType()
    {
        bool ready = false;
        synthesizer->whenReadyToType([&] { ready = true; });
        return eventually([&] { return ready; }, 3000, 5);
    }

    static inline std::unique_ptr<QTemporaryDir> files;
    static inline std::unique_ptr<KwinTestKeyboard> keyboard;
    static inline pid_t editor = 0;
    static inline bool editorReady = false;
    static inline qint64 startupMs = 0;
    std::unique_ptr<KwinFakeInputKeySynthesizer> synthesizer;
};

TEST_F(KwinFakeInputTest, KeysAndChordsReachTheEditorByKeysymAndLeaveNoModifierDown)
{
    std::printf("[ figures ] mousepad took keys %lld ms after its launch\n",
                static_cast<long long>(startupMs));
    // The German layout is active: the key in the US layout's Y position types Z.
    ASSERT_TRUE(keyboard->chord({KEY_Y}));
    ASSERT_EQ(waitForEditorText(*keyboard, QStringLiteral("z")), QStringLiteral("z"));
    clearEditor();

    ASSERT_TRUE(readyToType());
    for (const quint16 key : {keyZ, keyY, keyA})
        ASSERT_TRUE(synthesizer->postKeyPress(key, 0));
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("zya")), QStringLiteral("zya"));

    // Shift+Command+Left is Shift+Home; Command+C copies the selection.
    ASSERT_TRUE(synthesizer->postKeyPress(VirtualKeys::rightArrow, command));
    ASSERT_TRUE(synthesizer->postKeyPress(VirtualKeys::leftArrow, shift | command));
    ASSERT_TRUE(synthesizer->postKeyPress(keyC, command));
    EXPECT_TRUE(eventually(
        [] {
            return KwinTestDesktop::run({QStringLiteral("wl-paste"), QStringLiteral("-n")}, {},
                                        2000) == QByteArray("zya");
        },
        3000, 20));
    // The selection is replaced by what comes next: Shift was let go of after the chord.
    ASSERT_TRUE(synthesizer->postKeyPress(VirtualKeys::leftArrow, shift | command));
    ASSERT_TRUE(synthesizer->postKeyPress(keyQ, 0));
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("q")), QStringLiteral("q"));

    // The user's next key types its letter: no Ctrl, Alt or Shift left down by the chords.
    ASSERT_TRUE(synthesizer->postKeyPress(keyA, command));
    ASSERT_TRUE(synthesizer->postKeyPress(VirtualKeys::rightArrow, command));
    ASSERT_TRUE(keyboard->chord({KEY_B}));
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("qb")), QStringLiteral("qb"));
}

TEST_F(KwinFakeInputTest, KeysymsOnShiftedAndAltGrLevelsTypeTheirCharacter)
{
    // German layout: "/" is Shift+7, "[" is AltGr+8.
    ASSERT_TRUE(readyToType());
    ASSERT_TRUE(synthesizer->postKeyPress(keySlash, 0));
    ASSERT_TRUE(synthesizer->postKeyPress(keyLeftBracket, 0));
    ASSERT_TRUE(synthesizer->postKeyPress(keyA, 0));
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("/[a")), QStringLiteral("/[a"));
}

TEST_F(KwinFakeInputTest, AModifierTheUserStillHoldsDoesNotJoinThePaste)
{
    // The editor's own copy of its text fills the clipboard; then the text goes.
    for (const quint32 key : {KEY_P, KEY_A, KEY_S, KEY_T, KEY_E, KEY_D})
        ASSERT_TRUE(keyboard->chord({key}));
    ASSERT_EQ(waitForEditorText(*keyboard, QStringLiteral("pasted")), QStringLiteral("pasted"));
    ASSERT_TRUE(keyboard->chord({KEY_LEFTCTRL, KEY_A}));
    ASSERT_TRUE(keyboard->chord({KEY_BACKSPACE}));

    // Alt of the shortcut is still down (KWin's Deactivated can come before its release):
    // Ctrl+Alt+V would paste nothing.
    ASSERT_TRUE(keyboard->press(KEY_LEFTALT));
    ASSERT_TRUE(readyToType());
    const bool posted = synthesizer->postKeyPress(keyV, command);
    ASSERT_TRUE(keyboard->release(KEY_LEFTALT));
    ASSERT_TRUE(posted);
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("pasted")), QStringLiteral("pasted"));

    ASSERT_TRUE(keyboard->chord({KEY_B}));
    EXPECT_EQ(waitForEditorText(*keyboard, QStringLiteral("pastedb")), QStringLiteral("pastedb"));
}

TEST_F(KwinFakeInputTest, TerminalsGetTheirOwnClipboardKeysAndNoCut)
{
    FakeWorkspace workspace;
    synthesizer->setWorkspace(&workspace);
    struct Row {
        const char* appId;
        KeySynthesizer::Target target;
        bool cutPosted;
    };
    const Row rows[] = {
        {"org.kde.konsole", KeySynthesizer::Target::terminal, false},
        {"xterm", KeySynthesizer::Target::terminalWithoutClipboardKeys, false},
        {"org.xfce.mousepad", KeySynthesizer::Target::application, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.appId);
        workspace.frontmost = RunningApplication{QString::fromLatin1(row.appId), {}, 0, 0};
        EXPECT_EQ(synthesizer->focusedTarget(), row.target);
        EXPECT_EQ(synthesizer->postKeyPress(keyX, command), row.cutPosted);
    }
}

TEST(KwinFakeInputWithoutCompositorTest, IsUnavailableAndPostsNothing)
{
    const QByteArray socket = qgetenv("WAYLAND_DISPLAY");
    qputenv("WAYLAND_DISPLAY", "no-such-compositor");
    KwinFakeInputKeySynthesizer synthesizer;
    qputenv("WAYLAND_DISPLAY", socket);
    EXPECT_FALSE(synthesizer.isAvailable());
    EXPECT_FALSE(synthesizer.postKeyPress(keyA, 0));
    bool ready = false;
    synthesizer.whenReadyToType([&] { ready = true; });
    EXPECT_TRUE(ready);
}

} // namespace
