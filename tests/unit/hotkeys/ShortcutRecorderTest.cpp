#include "hotkeys/ShortcutRecorder.h"
#include "hotkeys/ShortcutCapture.h"
#include "platform/ModifierFlags.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <functional>

namespace {

using Descriptor = KeyboardShortcutDescriptor;
using Verdict = ShortcutCapture::Verdict;

constexpr quint64 shift = ModifierFlags::shift;
constexpr quint64 ctrl = ModifierFlags::command;
constexpr quint64 alt = ModifierFlags::option;
constexpr quint64 super = ModifierFlags::control;

struct CaptureCase {
    const char* name;
    int key;
    Qt::KeyboardModifiers modifiers;
    Verdict verdict;
    Descriptor shortcut; // for capture
};

// What each key press does while recording.
const CaptureCase captureCases[] = {
    // A key without modifiers does nothing, except Escape, which cancels.
    {"S alone", Qt::Key_S, Qt::NoModifier, Verdict::ignore, {}},
    {"F5 alone", Qt::Key_F5, Qt::NoModifier, Verdict::ignore, {}},
    {"Escape alone", Qt::Key_Escape, Qt::NoModifier, Verdict::cancel, {}},
    {"Escape on the keypad state", Qt::Key_Escape, Qt::KeypadModifier, Verdict::cancel, {}},
    // Modifier keys on their own are ignored, whatever else is held.
    {"Ctrl key", Qt::Key_Control, Qt::ControlModifier, Verdict::ignore, {}},
    {"Alt key", Qt::Key_Alt, Qt::AltModifier, Verdict::ignore, {}},
    {"Shift key with Ctrl",
     Qt::Key_Shift,
     Qt::ShiftModifier | Qt::ControlModifier,
     Verdict::ignore,
     {}},
    {"Super key", Qt::Key_Super_L, Qt::MetaModifier, Verdict::ignore, {}},
    {"Meta key", Qt::Key_Meta, Qt::MetaModifier, Verdict::ignore, {}},
    {"AltGr key", Qt::Key_AltGr, Qt::GroupSwitchModifier, Verdict::ignore, {}},
    {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, Verdict::ignore, {}},
    // Shift alone on a key that types a character is refused; on other keys it is enough.
    {"Shift+A", Qt::Key_A, Qt::ShiftModifier, Verdict::refuse, {}},
    {"Shift+1 (!)", Qt::Key_Exclam, Qt::ShiftModifier, Verdict::refuse, {}},
    {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, Verdict::refuse, {}},
    {"Shift+E acute", Qt::Key_Eacute, Qt::ShiftModifier, Verdict::refuse, {}},
    {"Shift+F5", Qt::Key_F5, Qt::ShiftModifier, Verdict::capture, {96, shift, ""}},
    {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, Verdict::capture, {53, shift, ""}},
    {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, Verdict::capture, {48, shift, ""}},
    // Ctrl, Alt or Super make any key a shortcut, Escape included.
    {"Alt+S", Qt::Key_S, Qt::AltModifier, Verdict::capture, {1, alt, "s"}},
    {"Alt+J", Qt::Key_J, Qt::AltModifier, Verdict::capture, {38, alt, "j"}},
    {"Alt+Space", Qt::Key_Space, Qt::AltModifier, Verdict::capture, {49, alt, " "}},
    {"Alt+Escape", Qt::Key_Escape, Qt::AltModifier, Verdict::capture, {53, alt, ""}},
    {"Ctrl+Shift+K",
     Qt::Key_K,
     Qt::ControlModifier | Qt::ShiftModifier,
     Verdict::capture,
     {40, ctrl | shift, "k"}},
    {"Ctrl+Shift+1 (!)",
     Qt::Key_Exclam,
     Qt::ControlModifier | Qt::ShiftModifier,
     Verdict::capture,
     {18, ctrl | shift, "1"}},
    {"Super+Return", Qt::Key_Return, Qt::MetaModifier, Verdict::capture, {36, super, ""}},
    {"Ctrl+Alt+Super+Shift+Z",
     Qt::Key_Z,
     Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier,
     Verdict::capture,
     {6, ctrl | alt | super | shift, "z"}},
    {"Ctrl+keypad Enter",
     Qt::Key_Enter,
     Qt::ControlModifier | Qt::KeypadModifier,
     Verdict::capture,
     {76, ctrl, ""}},
    {"Alt+F12", Qt::Key_F12, Qt::AltModifier, Verdict::capture, {111, alt, ""}},
    {"Ctrl+Left", Qt::Key_Left, Qt::ControlModifier, Verdict::capture, {123, ctrl, ""}},
    {"Alt+slash", Qt::Key_Slash, Qt::AltModifier, Verdict::capture, {44, alt, "/"}},
    // Lock and group state never reaches the stored modifiers.
    {"Alt+S with Num Lock and AltGr state",
     Qt::Key_S,
     Qt::AltModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier,
     Verdict::capture,
     {1, alt, "s"}},
    // Keys the key model cannot name are refused rather than stored unusable.
    {"Ctrl+E acute", Qt::Key_Eacute, Qt::ControlModifier, Verdict::refuse, {}},
    {"Ctrl+volume up", Qt::Key_VolumeUp, Qt::ControlModifier, Verdict::refuse, {}},
    {"Alt+F20", Qt::Key_F20, Qt::AltModifier, Verdict::refuse, {}},
};

TEST(ShortcutCaptureRules, DecideEveryKeyPress)
{
    for (const CaptureCase& c : captureCases) {
        SCOPED_TRACE(c.name);
        const ShortcutCapture::Result result = ShortcutCapture::evaluate(c.key, c.modifiers);
        EXPECT_EQ(result.verdict, c.verdict);
        if (c.verdict == Verdict::capture) {
            EXPECT_EQ(result.shortcut, c.shortcut);
        }
        if (c.verdict == Verdict::refuse) {
            EXPECT_FALSE(result.message.isEmpty());
        }
    }
    EXPECT_EQ(ShortcutCapture::evaluate(Qt::Key_A, Qt::ShiftModifier).message,
              "Add Ctrl, Alt or Super");
}

TEST(ShortcutCaptureRules, CapturedShortcutsShowWithLinuxNames)
{
    const auto shown = [](int key, Qt::KeyboardModifiers modifiers) {
        return ShortcutCapture::evaluate(key, modifiers)
            .shortcut.displayString(Descriptor::Style::Linux);
    };
    EXPECT_EQ(shown(Qt::Key_S, Qt::AltModifier), "Alt+S");
    EXPECT_EQ(shown(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier), "Ctrl+Shift+K");
    EXPECT_EQ(shown(Qt::Key_Space, Qt::AltModifier), "Alt+Space");
    EXPECT_EQ(shown(Qt::Key_Escape, Qt::AltModifier), "Alt+Esc");
    EXPECT_EQ(shown(Qt::Key_Z, Qt::MetaModifier), "Super+Z");
}

// The widget in a window of its own, beside a line edit that can take the focus away.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    ShortcutRecorderTest()
    {
        auto* layout = new QVBoxLayout(&window);
        recorder = new ShortcutRecorder;
        other = new QLineEdit;
        layout->addWidget(recorder);
        layout->addWidget(other);
        recorder->setShortcut(Descriptor::defaultCorrection());
        window.resize(400, 120);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void clickControl()
    {
        QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->controlRect().center());
    }
    void press(int key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(recorder, static_cast<Qt::Key>(key), modifiers);
    }

    QWidget window;
    ShortcutRecorder* recorder = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(ShortcutRecorderTest, ClickRecordsTheFirstChordAndCommitsIt)
{
    QSignalSpy committed(recorder, &ShortcutRecorder::shortcutCommitted);
    QSignalSpy started(recorder, &ShortcutRecorder::recordingStarted);
    QSignalSpy finished(recorder, &ShortcutRecorder::recordingFinished);

    clickControl();
    ASSERT_TRUE(recorder->isRecording());
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(QWidget::keyboardGrabber(), recorder);

    press(Qt::Key_Control, Qt::ControlModifier); // modifier alone
    press(Qt::Key_K);                            // no modifier
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(committed.isEmpty());

    press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    ASSERT_EQ(committed.count(), 1);
    const Descriptor expected{40, ctrl | shift, "k"};
    EXPECT_EQ(committed.first().first().value<Descriptor>(), expected);
    EXPECT_EQ(recorder->shortcut(), expected);
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(ShortcutRecorderTest, ShiftOnlyIsRefusedInWordsAndRecordingGoesOn)
{
    QSignalSpy committed(recorder, &ShortcutRecorder::shortcutCommitted);
    clickControl();
    press(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_EQ(recorder->captionText(), "Add Ctrl, Alt or Super");
    EXPECT_TRUE(committed.isEmpty());
    EXPECT_EQ(recorder->shortcut(), Descriptor::defaultCorrection());

    press(Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_TRUE(recorder->captionText().isEmpty());
    EXPECT_EQ(committed.count(), 1);
}

TEST_F(ShortcutRecorderTest, EveryWayOutOfRecordingReleasesTheKeyboardOnce)
{
    QSignalSpy committed(recorder, &ShortcutRecorder::shortcutCommitted);
    QSignalSpy started(recorder, &ShortcutRecorder::recordingStarted);
    QSignalSpy finished(recorder, &ShortcutRecorder::recordingFinished);

    const std::pair<const char*, std::function<void()>> endings[] = {
        {"Escape", [&] { press(Qt::Key_Escape); }},
        {"close symbol",
         [&] {
             QTest::mouseClick(recorder, Qt::LeftButton, {}, recorder->closeSymbolRect().center());
         }},
        {"focus moves away", [&] { other->setFocus(Qt::MouseFocusReason); }},
        {"hidden", [&] { recorder->hide(); }},
        {"disabled", [&] { recorder->setEnabled(false); }},
    };
    for (const auto& [name, end] : endings) {
        SCOPED_TRACE(name);
        recorder->show();
        recorder->setEnabled(true);
        started.clear();
        finished.clear();
        clickControl();
        ASSERT_TRUE(recorder->isRecording());
        // A click elsewhere on the control keeps recording.
        QTest::mouseClick(recorder, Qt::LeftButton, {},
                          recorder->controlRect().topLeft() + QPoint(14, 16));
        ASSERT_TRUE(recorder->isRecording());
        end();
        EXPECT_FALSE(recorder->isRecording());
        EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
        EXPECT_EQ(started.count(), 1);
        EXPECT_EQ(finished.count(), 1);
    }
    EXPECT_TRUE(committed.isEmpty());
    EXPECT_EQ(recorder->shortcut(), Descriptor::defaultCorrection());
}

TEST_F(ShortcutRecorderTest, DestroyedWhileRecordingFinishesAndUngrabs)
{
    bool finished = false;
    QObject::connect(recorder, &ShortcutRecorder::recordingFinished, [&] { finished = true; });
    clickControl();
    ASSERT_EQ(QWidget::keyboardGrabber(), recorder);
    delete recorder;
    EXPECT_TRUE(finished);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
}

TEST_F(ShortcutRecorderTest, KeysWhileRecordingGoNowhereElse)
{
    // Tab would move the focus and an application shortcut would fire; recording takes both.
    int shortcutFired = 0;
    auto* action = new QAction(&window);
    action->setShortcut(QKeySequence(Qt::ALT | Qt::Key_S));
    QObject::connect(action, &QAction::triggered, [&] { ++shortcutFired; });
    window.addAction(action);

    clickControl();
    // Through the window, as the window system delivers keys.
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    EXPECT_TRUE(recorder->isRecording());
    EXPECT_TRUE(recorder->hasFocus());
    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(recorder->shortcut(), (Descriptor{1, alt, "s"}));
    EXPECT_EQ(shortcutFired, 0);
    // Once recorded, the application's shortcut works again.
    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::AltModifier);
    EXPECT_EQ(shortcutFired, 1);
}

TEST_F(ShortcutRecorderTest, ConflictTextIsShownBesideTheIdleControl)
{
    recorder->setShortcut({1, alt, "s"});
    recorder->setConflictText("Already used by 'Summarize'");
    EXPECT_EQ(recorder->captionText(), "Already used by 'Summarize'");
    EXPECT_GT(recorder->sizeHint().width(), ShortcutRecorder::controlWidth);

    clickControl(); // recording hides it
    EXPECT_TRUE(recorder->captionText().isEmpty());
    press(Qt::Key_Escape);
    EXPECT_EQ(recorder->captionText(), "Already used by 'Summarize'");

    recorder->setConflictText({});
    EXPECT_EQ(recorder->sizeHint().width(), ShortcutRecorder::controlWidth);
}

TEST_F(ShortcutRecorderTest, SpaceOrReturnStartsRecordingFromTheKeyboard)
{
    recorder->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    EXPECT_TRUE(recorder->isRecording());
    press(Qt::Key_Escape);
    press(Qt::Key_Return);
    EXPECT_TRUE(recorder->isRecording());
}

} // namespace
