// Keys through the virtual keyboard of a headless sway into a native Wayland editor (mousepad on
// GTK's Wayland backend), as the user's session runs it: sway and the editor run as the desktop's
// unprivileged user, and so does this process. The editor's text is read through the
// accessibility bus, so the clipboard is touched only where a test means it.
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/freedesktop/AtspiAccessibilityBridge.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandMechanisms.h"
#include "platform/wayland/WlrVirtualKeyboardKeySynthesizer.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startSwayForProcess);

// Key-model codes.
constexpr quint16 keyA = 0, keyC = 8, keyV = 9, keyX = 7, keyY = 16, keyZ = 6, keyQ = 12;
constexpr quint16 keyH = 4, keyE = 14, keyL = 37, keyO = 31, keyW = 13, keyR = 15, keyD = 2;
constexpr quint16 keySpace = 49, keySlash = 44, keyLeftBracket = 33;
constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;

DesktopSession& session()
{
    return DesktopSession::process();
}

class WlrVirtualKeyboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        accessibility = std::make_unique<AtspiAccessibilityBridge>();
        QElapsedTimer started;
        started.start();
        editor = session().launch(QStringLiteral("mousepad"), {QStringLiteral("--disable-server")});
        editorApplication.processIdentifier = editor->processId();
        // GTK exposes the document only while its window has the keyboard: the editor is up and
        // focused once its text can be read.
        editorReady = QTest::qWaitFor([] { return editorText().has_value(); }, 20000);
        startupMs = started.elapsed();
    }
    static void TearDownTestSuite()
    {
        session().terminate(editor);
        accessibility.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(editorReady) << "mousepad shows no focused text on the headless sway";
        connection = std::make_unique<WaylandConnection>();
        synthesizer = std::make_unique<WlrVirtualKeyboardKeySynthesizer>(*connection);
        ASSERT_TRUE(synthesizer->isAvailable());
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a BackSpace")));
        ASSERT_TRUE(waitForText(QString()));
    }

    void TearDown() override
    {
        synthesizer.reset();
        connection.reset();
    }

    static std::optional<QString> editorText()
    {
        const std::unique_ptr<AccessibleElement> element =
            accessibility->focusedElement(editorApplication);
        return element ? element->value() : std::nullopt;
    }

    static ::testing::AssertionResult waitForText(const QString& expected, int timeoutMs = 5000)
    {
        if (QTest::qWaitFor([&] { return editorText() == expected; }, timeoutMs))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the editor has \""
               << editorText().value_or(QStringLiteral("(nothing)")).toStdString() << "\", not \""
               << expected.toStdString() << "\"";
    }

    bool readyToType()
    {
        bool ready = false;
        synthesizer->whenReadyToType([&] { ready = true; });
        return EventLoopWait::eventually([&] { return ready; }, 3000, 5);
    }

    static std::optional<QByteArray> clipboard()
    {
        const DesktopSession::RunResult result =
            session().run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, {}, 2000);
        return result.ok() ? std::optional(result.standardOutput) : std::nullopt;
    }

    static inline std::unique_ptr<AtspiAccessibilityBridge> accessibility;
    static inline QProcess* editor = nullptr;
    static inline RunningApplication editorApplication{QStringLiteral("Mousepad"),
                                                       QStringLiteral("Mousepad"), 0, 0};
    static inline bool editorReady = false;
    static inline qint64 startupMs = 0;
    std::unique_ptr<WaylandConnection> connection;
    std::unique_ptr<WlrVirtualKeyboardKeySynthesizer> synthesizer;
};

TEST_F(WlrVirtualKeyboardTest, SwayGetsTheVirtualKeyboardAndTheCompositorsBindings)
{
    WaylandConnection probe;
    const WaylandMechanisms::Choice choice = WaylandMechanisms::forSession(probe);
    EXPECT_EQ(choice.keys, WaylandMechanisms::Keys::virtualKeyboard);
    EXPECT_EQ(choice.shortcuts, WaylandMechanisms::Shortcuts::compositorBindings);
}

TEST_F(WlrVirtualKeyboardTest, KeysArriveInOrderAndChordsActByKeysymWithNoModifierLeftDown)
{
    std::printf("[ figures ] mousepad showed focused text %lld ms after its launch\n",
                static_cast<long long>(startupMs));
    ASSERT_TRUE(readyToType());
    // A burst, posted without waiting in between.
    QElapsedTimer burst;
    burst.start();
    const quint16 helloWorld[] = {keyH, keyE, keyL, keyL, keyO, keySpace,
                                  keyW, keyO, keyR, keyL, keyD};
    for (const quint16 key : helloWorld)
        ASSERT_TRUE(synthesizer->postKeyPress(key, 0));
    EXPECT_TRUE(waitForText(QStringLiteral("hello world")));
    std::printf("[ figures ] 11 keys posted to seen in the editor: %lld ms\n",
                static_cast<long long>(burst.elapsed()));

    // Shift+Command+Left is Shift+Home; Command+C copies the selection.
    ASSERT_TRUE(synthesizer->postKeyPress(VirtualKeys::leftArrow, shift | command));
    ASSERT_TRUE(synthesizer->postKeyPress(keyC, command));
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboard() == QByteArray("hello world"); }, 3000))
        << clipboard().value_or("(nothing)").toStdString();
    // Command+A selects everything, and the next key replaces it: neither Shift nor Ctrl was
    // left down ("Q" or a Ctrl+Q would show).
    ASSERT_TRUE(synthesizer->postKeyPress(keyA, command));
    ASSERT_TRUE(synthesizer->postKeyPress(keyQ, 0));
    EXPECT_TRUE(waitForText(QStringLiteral("q")));
    ASSERT_TRUE(synthesizer->postKeyPress(keyV, command));
    EXPECT_TRUE(waitForText(QStringLiteral("qhello world")));

    // The user's own keyboard types its letters after ours.
    ASSERT_TRUE(session().typeText(QStringLiteral("!")));
    EXPECT_TRUE(waitForText(QStringLiteral("qhello world!")));
}

TEST_F(WlrVirtualKeyboardTest, TheAltTheUserStillHoldsDoesNotJoinThePaste)
{
    ASSERT_TRUE(session().typeText(QStringLiteral("pasted")));
    ASSERT_TRUE(waitForText(QStringLiteral("pasted")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a ctrl+c BackSpace")));
    ASSERT_TRUE(waitForText(QString()));

    // The Alt of the binding is still down: Ctrl+Alt+V would paste nothing.
    ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
    auto releaseAlt = qScopeGuard([] { session().keyUp(QStringLiteral("Alt_L")); });
    ASSERT_TRUE(readyToType());
    ASSERT_TRUE(synthesizer->postKeyPress(keyV, command));
    EXPECT_TRUE(waitForText(QStringLiteral("pasted")));
    releaseAlt.dismiss();
    ASSERT_TRUE(session().keyUp(QStringLiteral("Alt_L")));
    ASSERT_TRUE(session().typeText(QStringLiteral("b")));
    EXPECT_TRUE(waitForText(QStringLiteral("pastedb")));
}

TEST_F(WlrVirtualKeyboardTest, KeysymsTypeTheirCharacterUnderAGermanLayout)
{
    // The user's layout is German, in sway's config and on their keyboard: sway gives every
    // keyboard, ours too, the configured keymap then. Keys sent by US position would swap Y and
    // Z and type "-" and "ü" for "/" and "[".
    ASSERT_TRUE(
        session().run(QStringLiteral("swaymsg"), {QStringLiteral("input * xkb_layout de")}).ok());
    ASSERT_TRUE(session().setKeyboardLayout(QStringLiteral("de")));
    auto backToUs = qScopeGuard([] {
        session().run(QStringLiteral("swaymsg"), {QStringLiteral("input * xkb_layout us")});
        session().setKeyboardLayout(QStringLiteral("us"));
    });
    ASSERT_TRUE(session().typeText(QStringLiteral("zy")));
    ASSERT_TRUE(waitForText(QStringLiteral("zy")));

    ASSERT_TRUE(readyToType());
    for (const quint16 key : {keyZ, keyY, keySlash, keyLeftBracket})
        ASSERT_TRUE(synthesizer->postKeyPress(key, 0));
    EXPECT_TRUE(waitForText(QStringLiteral("zyzy/[")));
    // Chords act as well: select all, cut.
    ASSERT_TRUE(synthesizer->postKeyPress(keyA, command));
    ASSERT_TRUE(synthesizer->postKeyPress(keyX, command));
    EXPECT_TRUE(waitForText(QString()));
    EXPECT_TRUE(QTest::qWaitFor([] { return clipboard() == QByteArray("zyzy/["); }, 3000))
        << clipboard().value_or("(nothing)").toStdString();
}

TEST_F(WlrVirtualKeyboardTest, TerminalsGetTheirOwnClipboardKeysAndNoCut)
{
    FakeWorkspace workspace;
    synthesizer->setWorkspace(&workspace);
    struct Row {
        const char* appId;
        KeySynthesizer::Target target;
        bool cutPosted;
    };
    const Row rows[] = {
        {"foot", KeySynthesizer::Target::terminal, false},
        {"org.xfce.mousepad", KeySynthesizer::Target::application, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.appId);
        workspace.frontmost = RunningApplication{QString::fromLatin1(row.appId), {}, 0, 0};
        EXPECT_EQ(synthesizer->focusedTarget(), row.target);
        EXPECT_EQ(synthesizer->postKeyPress(keyX, command), row.cutPosted);
    }
}

TEST(WlrVirtualKeyboardWithoutCompositorTest, IsUnavailablePostsNothingAndIsReadyAtOnce)
{
    WaylandConnection nowhere(QStringLiteral("no-such-compositor"));
    WlrVirtualKeyboardKeySynthesizer synthesizer(nowhere);
    EXPECT_FALSE(synthesizer.isAvailable());
    EXPECT_FALSE(synthesizer.postKeyPress(keyA, 0));
    bool ready = false;
    synthesizer.whenReadyToType([&] { ready = true; });
    EXPECT_TRUE(ready);
}

} // namespace
