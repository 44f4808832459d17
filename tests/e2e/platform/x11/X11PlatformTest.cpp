// Key synthesis, the clipboard and window activation against real applications (mousepad, xterm)
// on the private desktop.
#include "capture/ClipboardArbiter.h"
#include "capture/ClipboardTransaction.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/ModifierFlags.h"
#include "platform/x11/X11KeySynthesizer.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11Properties.h"
#include "platform/x11/X11Workspace.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

constexpr quint16 keyC = 8, keyV = 9, keyX = 7;
constexpr quint64 command = ModifierFlags::command;
constexpr quint64 shift = ModifierFlags::shift;

DesktopSession& session()
{
    return DesktopSession::process();
}

using EventLoopWait::eventually;
using EventLoopWait::spin;

// Keys the server currently considers down, among the modifier keys (Lock excluded).
int modifierKeysDown()
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return -1;
    xcb_connection_t* c = display->connection;
    auto* mapping = xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    auto* keymap = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    int down = 0;
    if (mapping && keymap) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(mapping);
        for (int m = 0; m < 8; ++m) {
            if (m == XCB_MAP_INDEX_LOCK)
                continue;
            for (int i = 0; i < mapping->keycodes_per_modifier; ++i) {
                const xcb_keycode_t code = codes[m * mapping->keycodes_per_modifier + i];
                if (code && (keymap->keys[code / 8] & (1 << (code % 8))))
                    ++down;
            }
        }
    }
    std::free(mapping);
    std::free(keymap);
    return down;
}

QByteArray redPng()
{
    QImage image(8, 5, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

class X11PlatformTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        files = std::make_unique<QTemporaryDir>();
        preferences =
            std::make_unique<Preferences>(files->filePath(QStringLiteral("preferences.conf")));
        editorWindow = session().launchAndWaitForWindow(
            QStringLiteral("mousepad"),
            {QStringLiteral("--disable-server"), files->filePath(QStringLiteral("draft.txt"))},
            QStringLiteral("Mousepad"));
    }
    static void TearDownTestSuite()
    {
        preferences.reset();
        files.reset();
    }

    void SetUp() override
    {
        ASSERT_NE(editorWindow, 0u) << "mousepad did not show a window";
        ASSERT_TRUE(session().activateWindow(editorWindow));
        synthesizer = std::make_unique<X11KeySynthesizer>([p = preferences.get()] {
            return p->stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses))
                .value_or(QString());
        });
        pasteboard = std::make_unique<X11Pasteboard>();
        arbiter = std::make_unique<ClipboardArbiter>(*pasteboard);
    }
    void TearDown() override { EXPECT_EQ(modifierKeysDown(), 0) << "a modifier was left down"; }

    // Replaces the editor's text and leaves the caret at its end (input from xdotool, not us).
    static void setEditorText(const QString& text)
    {
        ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
        if (!text.isEmpty()) {
            ASSERT_TRUE(session().typeText(text));
        }
    }

    // The editor's whole text, read through a copy made by xdotool.
    static QString editorText()
    {
        session().pressKeys(QStringLiteral("ctrl+a"));
        session().pressKeys(QStringLiteral("ctrl+c"));
        spin(100);
        session().pressKeys(QStringLiteral("ctrl+End"));
        return session().clipboardText().value_or(QStringLiteral("(no text)"));
    }

    // The clipboard changed owner or content after `before` (a copy landed).
    bool changedSince(quint64 before, int timeoutMs)
    {
        return eventually([&] { return pasteboard->changeCount() != before; }, timeoutMs, 5);
    }

    bool readyToType()
    {
        bool ready = false;
        synthesizer->whenReadyToType([&] { ready = true; });
        return eventually([&] { return ready; }, 5000, 5);
    }

    // Synthesized Shift+Cmd+Left then Cmd+C once keys can be typed; true when the copy landed.
    bool selectLineAndCopy()
    {
        const quint64 before = pasteboard->changeCount();
        return readyToType() &&
               synthesizer->postKeyPress(VirtualKeys::leftArrow, shift | command) &&
               synthesizer->postKeyPress(keyC, command) && changedSince(before, 3000);
    }

    // A paste through the run's clipboard transaction, to its end.
    std::optional<ClipboardTransaction::PasteOutcome> pasteThroughTransaction(const QString& text,
                                                                              int servedMs = 2000)
    {
        ClipboardTransaction::Timeouts timeouts;
        timeouts.pasteServedMs = servedMs;
        ClipboardTransaction transaction(*arbiter, *synthesizer, qtScheduler(pasteboard.get()),
                                         timeouts);
        std::optional<ClipboardTransaction::PasteOutcome> outcome;
        transaction.paste(text, KeyChord::paste(), [&](auto result) { outcome = result; });
        eventually([&] { return outcome.has_value(); }, servedMs + 3000, 5);
        return outcome;
    }

    // A snapshot through the asynchronous interface, to its end; absent when incomplete.
    std::optional<PasteboardSnapshot> takeSnapshot()
    {
        bool finished = false;
        std::optional<PasteboardSnapshot> result;
        pasteboard->takeSnapshot([&](std::optional<PasteboardSnapshot> snapshot) {
            finished = true;
            result = std::move(snapshot);
        });
        EXPECT_TRUE(eventually([&] { return finished; }, 5000, 5));
        return result;
    }

    static inline std::unique_ptr<QTemporaryDir> files;
    static inline std::unique_ptr<Preferences> preferences;
    static inline quint64 editorWindow = 0;
    std::unique_ptr<X11KeySynthesizer> synthesizer;
    std::unique_ptr<X11Pasteboard> pasteboard;
    std::unique_ptr<ClipboardArbiter> arbiter;
};

// Another client that owns the clipboard through raw XCB and serves it as a test asks
// (tests/support/tools/RawClipboardOwner), with what it reports on its output.
class RawClipboardOwner {
public:
    explicit RawClipboardOwner(const QStringList& arguments)
    {
        m_process.setProcessEnvironment(session().environment());
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLFEN_RAW_CLIPBOARD_OWNER), arguments);
        m_ready = eventually(
            [&] {
                readOutput();
                return m_output.contains("ready\n");
            },
            5000, 5);
    }
    ~RawClipboardOwner()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
            m_process.waitForFinished(3000);
        }
    }
    bool ready() const { return m_ready; }
    QByteArray output()
    {
        readOutput();
        return m_output;
    }

private:
    void readOutput() { m_output += m_process.readAllStandardOutput(); }

    QProcess m_process;
    QByteArray m_output;
    bool m_ready = false;
};

TEST_F(X11PlatformTest, SelectToLineStartThenCopyPutsTheLineInTheClipboard)
{
    setEditorText(QStringLiteral("first line\nsecond line"));
    ASSERT_TRUE(selectLineAndCopy());
    EXPECT_EQ(session().clipboardText(), QStringLiteral("second line"));
    EXPECT_EQ(pasteboard->text(), QStringLiteral("second line"));
}

TEST_F(X11PlatformTest, CopyWithNothingSelectedLeavesTheClipboardAlone)
{
    ASSERT_TRUE(session().setClipboardFromOtherProcess({{"text/plain", "untouched"}}));
    setEditorText(QStringLiteral("no selection here"));
    const quint64 before = pasteboard->changeCount();
    ASSERT_TRUE(synthesizer->postKeyPress(keyC, command));
    EXPECT_FALSE(changedSince(before, 500));
    EXPECT_EQ(session().clipboardText(), QStringLiteral("untouched"));
}

// The user still holds Alt of the shortcut that started the run: either they let go during the
// bounded wait, or the modifier is released around the synthesized keys. Both must copy the
// line (not Alt+Shift+Home, not Ctrl+Alt+C).
TEST_F(X11PlatformTest, CopiesWhileTheUserStillHoldsAlt)
{
    for (const bool releasedDuringWait : {true, false}) {
        SCOPED_TRACE(releasedDuringWait ? "released during the wait" : "held throughout");
        const QString line =
            releasedDuringWait ? QStringLiteral("let go soon") : QStringLiteral("held all along");
        setEditorText(QStringLiteral("above\n") + line);
        session().pressKeys(QStringLiteral("Escape")); // nothing pending in the editor
        synthesizer->setModifierReleaseTimeout(releasedDuringWait ? 3000 : 300);
        ASSERT_TRUE(session().keyDown(QStringLiteral("Alt_L")));
        if (releasedDuringWait)
            QTimer::singleShot(150, [] { session().keyUp(QStringLiteral("Alt_L")); });

        EXPECT_TRUE(selectLineAndCopy());
        EXPECT_EQ(session().clipboardText(), line);
        EXPECT_EQ(modifierKeysDown(), 0);
        session().keyUp(QStringLiteral("Alt_L")); // the user's eventual release
        // The editor text is intact: no Alt shortcut ran and nothing was typed over.
        EXPECT_EQ(editorText(), QStringLiteral("above\n") + line);
    }
}

// Paste through the run's clipboard transaction: it writes the text, pastes it and puts the
// user's clipboard (text and image from another application) back once the paste was served.
// The editor gets the new text every time and the clipboard ends with the user's content.
// Repeated with the other core busy.
TEST_F(X11PlatformTest, PasteRoundTripRestoresTheUsersClipboardEveryTime)
{
    const QByteArray png = redPng();
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "other core busy" : "idle");
        QProcess* burner = nullptr;
        if (busy)
            burner =
                session().launch(QStringLiteral("sh"),
                                 {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        ASSERT_TRUE(session().setClipboardFromOtherProcess(
            {{"text/plain", "users old clipboard"}, {"image/png", png}}));
        setEditorText(QString());

        QString expected;
        for (int i = 0; i < 20; ++i) {
            SCOPED_TRACE(i);
            const QString text = QStringLiteral("new%1 ").arg(i);
            ASSERT_EQ(pasteThroughTransaction(text), ClipboardTransaction::PasteOutcome::served);
            expected += text;

            EXPECT_EQ(session().clipboardText(), QStringLiteral("users old clipboard"));
            EXPECT_EQ(session().clipboardData(QStringLiteral("image/png")), png);
        }
        session().terminate(burner);
        EXPECT_EQ(editorText(), expected);
    }
}

// A window that ignores Ctrl+V: the paste is not reported as served, and the text stays on
// the clipboard for the user.
TEST_F(X11PlatformTest, PasteNobodyAsksForIsNotReportedAsServed)
{
    QWidget deaf;
    deaf.setWindowTitle(QStringLiteral("ignores pastes"));
    deaf.resize(200, 100);
    deaf.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&deaf));
    ASSERT_TRUE(session().activateWindow(deaf.winId()));
    EXPECT_EQ(pasteThroughTransaction(QStringLiteral("never pasted"), 300),
              ClipboardTransaction::PasteOutcome::notFetched);
    EXPECT_EQ(session().clipboardText(), QStringLiteral("never pasted"));
    deaf.close();
}

// Another client reading our text counts as a text request; asking for the list of formats
// does not.
TEST_F(X11PlatformTest, RequestsForOurContentAreReportedWithTheirKind)
{
    pasteboard->setText(QStringLiteral("ours"));
    QList<bool> requests;
    QObject::connect(pasteboard.get(), &Pasteboard::dataRequested, [&](bool text, bool focused) {
        requests.append(text);
        EXPECT_FALSE(focused) << "xclip is not the focused application";
    });
    session().run(QStringLiteral("xclip"),
                  {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o"),
                   QStringLiteral("-t"), QStringLiteral("TARGETS")});
    ASSERT_TRUE(eventually([&] { return !requests.isEmpty(); }, 3000, 5));
    EXPECT_EQ(requests, QList<bool>{false});
    EXPECT_EQ(session().clipboardText(), QStringLiteral("ours"));
    ASSERT_TRUE(eventually([&] { return requests.contains(true); }, 3000, 5));
}

TEST_F(X11PlatformTest, SnapshotKeepsEveryFormatOfAnotherApplicationWithinTheLimit)
{
    const QByteArray png = redPng();
    ASSERT_TRUE(session().setClipboardFromOtherProcess(
        {{"text/plain", "caption"}, {"text/html", "<b>caption</b>"}, {"image/png", png}}));
    const std::optional<PasteboardSnapshot> taken = takeSnapshot();
    ASSERT_TRUE(taken);
    const PasteboardSnapshot full = *taken;
    QStringList formats;
    for (const auto& [format, bytes] : full.formats)
        formats.append(format);
    EXPECT_EQ(formats.last(), QStringLiteral("image/png"));
    EXPECT_TRUE(formats.contains(QStringLiteral("text/plain")));
    EXPECT_TRUE(formats.contains(QStringLiteral("text/html")));
    for (const QString& meta : {QStringLiteral("TARGETS"), QStringLiteral("TIMESTAMP")})
        EXPECT_FALSE(formats.contains(meta));

    pasteboard->setText(QStringLiteral("something else"));
    pasteboard->restore(full);
    EXPECT_EQ(session().clipboardText(), QStringLiteral("caption"));
    EXPECT_EQ(session().clipboardData(QStringLiteral("text/html")), "<b>caption</b>");
    EXPECT_EQ(session().clipboardData(QStringLiteral("image/png")), png);

    // Over the limit the image is left out, the text kept.
    pasteboard->setSnapshotLimit(100);
    const std::optional<PasteboardSnapshot> bounded = takeSnapshot();
    ASSERT_TRUE(bounded);
    for (const auto& [format, bytes] : bounded->formats)
        EXPECT_NE(format, QStringLiteral("image/png"));
    EXPECT_FALSE(bounded->isEmpty());

    // Our own content is read as it is, without asking the X server.
    pasteboard->setSnapshotLimit(X11Pasteboard::defaultSnapshotLimit);
    pasteboard->setText(QStringLiteral("ours"));
    const std::optional<PasteboardSnapshot> own = takeSnapshot();
    ASSERT_TRUE(own);
    ASSERT_EQ(own->formats.size(), 1);
    EXPECT_EQ(own->formats.first().second, QByteArray("ours"));

    // Nobody owns the clipboard: a complete, empty snapshot, and putting it back clears.
    pasteboard->restore({});
    EXPECT_EQ(session().clipboardText(), std::nullopt);
    const std::optional<PasteboardSnapshot> empty = takeSnapshot();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

// An owner that never answers one of its formats: the snapshot is reported incomplete within
// its one bound, the GUI keeps running meanwhile, and a paste through a transaction writes and
// presses nothing, so the user's clipboard stays theirs.
TEST_F(X11PlatformTest, OwnerThatDoesNotAnswerAFormatGivesAnIncompleteSnapshotInTime)
{
    RawClipboardOwner owner({QStringLiteral("--text"), QStringLiteral("the user's words"),
                             QStringLiteral("--silent"), QStringLiteral("application/x-stuck")});
    ASSERT_TRUE(owner.ready());
    setEditorText(QStringLiteral("kept"));
    ASSERT_TRUE(session().activateWindow(editorWindow));

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(20);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_FALSE(takeSnapshot());
    const qint64 took = elapsed.elapsed();
    ticker.stop();
    // The bound is a coarse timer, which may fire up to 5 % early.
    EXPECT_GE(took, X11Pasteboard::defaultSnapshotTimeoutMs * 9 / 10);
    EXPECT_LT(took, X11Pasteboard::defaultSnapshotTimeoutMs + 1000);
    EXPECT_GE(ticks, took / 20 / 2) << "the event loop was blocked while the owner was asked";

    EXPECT_EQ(pasteThroughTransaction(QStringLiteral("must not land")),
              ClipboardTransaction::PasteOutcome::refused);
    EXPECT_EQ(session().clipboardText(), QStringLiteral("the user's words"));
    EXPECT_EQ(editorText(), QStringLiteral("kept"));
}

// A format sent in INCR pieces: over the budget it is left out by its announced size without a
// byte of it being sent; within the budget it is read whole.
TEST_F(X11PlatformTest, IncrFormatIsSkippedByItsAnnouncedSizeOrReadWhole)
{
    constexpr int size = 300 * 1024;
    RawClipboardOwner owner({QStringLiteral("--text"), QStringLiteral("caption"),
                             QStringLiteral("--incr"), QStringLiteral("image/png"),
                             QString::number(size)});
    ASSERT_TRUE(owner.ready());

    pasteboard->setSnapshotLimit(size / 2);
    const std::optional<PasteboardSnapshot> bounded = takeSnapshot();
    ASSERT_TRUE(bounded);
    ASSERT_EQ(bounded->formats.size(), 1);
    EXPECT_EQ(bounded->formats.first(),
              std::make_pair(QStringLiteral("text/plain"), QByteArray("caption")));
    spin(200);
    EXPECT_FALSE(owner.output().contains("sent image/png")) << owner.output().toStdString();

    pasteboard->setSnapshotLimit(X11Pasteboard::defaultSnapshotLimit);
    const std::optional<PasteboardSnapshot> whole = takeSnapshot();
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->formats.size(), 2);
    EXPECT_EQ(whole->formats.last().first, QStringLiteral("image/png"));
    const QByteArray& image = whole->formats.last().second;
    ASSERT_EQ(image.size(), size);
    bool patternKept = true;
    for (int i = 0; i < size && patternKept; ++i)
        patternKept = quint8(image.at(i)) == i % 251;
    EXPECT_TRUE(patternKept);
}

TEST_F(X11PlatformTest, WorkspaceReportsAndReactivatesTheEditor)
{
    X11Workspace workspace;
    const auto editor = workspace.frontmostApplication();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->bundleIdentifier, QStringLiteral("Mousepad"));
    EXPECT_EQ(editor->windowId, editorWindow);
    const auto pid = session().run(QStringLiteral("xdotool"),
                                   {QStringLiteral("getwindowpid"), QString::number(editorWindow)});
    EXPECT_EQ(editor->processIdentifier, pid.standardOutput.trimmed().toLongLong());
    EXPECT_FALSE(workspace.isOwnApplicationFrontmost());

    QWidget own;
    own.setWindowTitle(QStringLiteral("own window"));
    own.resize(200, 100);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    ASSERT_TRUE(session().activateWindow(own.winId()));
    EXPECT_TRUE(workspace.isOwnApplicationFrontmost());

    std::optional<bool> activated;
    workspace.activate(*editor, [&](bool active) { activated = active; });
    ASSERT_TRUE(eventually([&] { return activated.has_value(); }, 3000, 5));
    EXPECT_TRUE(*activated);
    EXPECT_EQ(session().activeWindow(), editorWindow);
    EXPECT_FALSE(workspace.isOwnApplicationFrontmost());
    own.close();

    RunningApplication gone = *editor;
    gone.windowId = 0x7fffff0; // no such window
    workspace.setActivationTimeout(300);
    activated.reset();
    workspace.activate(gone, [&](bool active) { activated = active; });
    ASSERT_TRUE(eventually([&] { return activated.has_value(); }, 3000, 5));
    EXPECT_FALSE(*activated);
    EXPECT_EQ(session().activeWindow(), editorWindow);
}

// In a terminal Ctrl+C would interrupt the running program: the copy must use the terminal's
// own chord, and a cut is refused.
TEST_F(X11PlatformTest, TerminalGetsItsOwnCopyChordAndNoInterrupt)
{
    const QString pidFile = files->filePath(QStringLiteral("shell.pid"));
    // xterm has no Ctrl+Shift+C binding of its own; users add it like this.
    const QString translations = QStringLiteral("XTerm*VT100.Translations: #override \\n"
                                                "Ctrl Shift <Key>C: copy-selection(CLIPBOARD) \\n"
                                                "Ctrl Shift <Key>V: insert-selection(CLIPBOARD)");
    const quint64 terminal = session().launchAndWaitForWindow(
        QStringLiteral("xterm"),
        {QStringLiteral("-geometry"), QStringLiteral("60x8+40+40"), QStringLiteral("-xrm"),
         translations, QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("echo $$ > '%1'; echo terminal-words; sleep 300").arg(pidFile)},
        QStringLiteral("XTerm"));
    ASSERT_NE(terminal, 0u);
    ASSERT_TRUE(session().activateWindow(terminal));
    ASSERT_TRUE(eventually([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t shellPid = file.readAll().trimmed().toInt();
    ASSERT_GT(shellPid, 0);

    // Select the first line with a triple click, as a user would. (xterm takes the clipboard
    // with the time of the selection, so another owner must come before it.)
    ASSERT_TRUE(session().setClipboardFromOtherProcess({{"text/plain", "before"}}));
    ASSERT_TRUE(session()
                    .run(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QStringLiteral("--window"),
                          QString::number(terminal), QStringLiteral("20"), QStringLiteral("8"),
                          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                          QStringLiteral("1")})
                    .ok());

    EXPECT_TRUE(synthesizer->targetIsTerminal());
    // Out of the box xterm binds no clipboard keys (Ctrl+Shift+C would be ^C): nothing is posted.
    EXPECT_FALSE(synthesizer->postKeyPress(keyC, command));
    EXPECT_FALSE(synthesizer->postKeyPress(keyV, command));
    // A user who bound them lists xterm in the preference.
    preferences->setString(QString::fromLatin1(PreferenceKeys::terminalClasses),
                           QStringLiteral("xterm"));
    const quint64 before = pasteboard->changeCount();
    ASSERT_TRUE(synthesizer->postKeyPress(keyC, command));
    EXPECT_TRUE(changedSince(before, 3000));
    EXPECT_EQ(session().clipboardText().value_or(QString()).trimmed(),
              QStringLiteral("terminal-words"));
    EXPECT_FALSE(synthesizer->postKeyPress(keyX, command));

    spin(300); // an interrupt would have ended the shell by now
    EXPECT_EQ(::kill(shellPid, 0), 0) << "the running program was interrupted";

    // A class from the preference counts as a terminal too: mousepad then gets Ctrl+Shift+C,
    // which it does not bind, so nothing is copied.
    preferences->setString(QString::fromLatin1(PreferenceKeys::terminalClasses),
                           QStringLiteral("someterm, Mousepad"));
    ASSERT_TRUE(session().activateWindow(editorWindow));
    EXPECT_FALSE(synthesizer->postKeyPress(keyX, command));
    preferences->remove(QString::fromLatin1(PreferenceKeys::terminalClasses));
    EXPECT_TRUE(synthesizer->postKeyPress(keyC, command)); // no selection: harmless
    ::kill(shellPid, SIGTERM);
}

} // namespace
