// Global shortcuts on the private desktop: real key grabs on the X server, real key presses
// through XTEST while another application (a GTK editor) has the focus.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "platform/ModifierFlags.h"
#include "platform/x11/X11HotkeyBackend.h"
#include "support/DesktopSession.h"
#include "support/EventLoopWait.h"
#include "support/TestEnvironment.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

const TestEnvironment::Registration desktop(DesktopSession::startForProcess);

using EventLoopWait::eventually;
using EventLoopWait::spin;

xcb_connection_t* connection()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

// The modifier and lock state of the keyboard as the server has it.
uint16_t modifierState()
{
    std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
        xcb_query_pointer_reply(connection(), xcb_query_pointer(connection(), root()), nullptr),
        &std::free);
    return reply ? reply->mask : 0;
}

xcb_keycode_t keycodeOf(xcb_keysym_t keysym)
{
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection());
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return code;
}

// Sees the raw key events of one key before the backend does (a filter installed later runs
// first).
class KeyEventCounter final : public QAbstractNativeEventFilter {
public:
    explicit KeyEventCounter(xcb_keycode_t keycode) : keycode_(keycode)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~KeyEventCounter() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        const uint8_t kind = event->response_type & 0x7f;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (kind == XCB_KEY_PRESS && key->detail == keycode_)
            ++presses;
        if (kind == XCB_KEY_RELEASE && key->detail == keycode_)
            ++releases;
        return false;
    }

    int presses = 0;
    int releases = 0;

private:
    xcb_keycode_t keycode_;
};

// Another X client holding a key combination for as long as it lives.
class OtherGrabber final {
public:
    OtherGrabber(xcb_keysym_t keysym, uint16_t modifiers)
    {
        process_.setProcessEnvironment(DesktopSession::process().environment());
        process_.start(QStringLiteral(QUILLFEN_KEY_GRABBER),
                       {QString::number(keysym, 16), QString::number(modifiers, 16)});
        eventually([this] {
            output_ += process_.readAllStandardOutput();
            return output_.contains('\n') || process_.state() == QProcess::NotRunning;
        });
    }
    ~OtherGrabber()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
    bool holdsGrab() const { return output_.startsWith("grabbed"); }
    QByteArray output() const { return output_; }

private:
    QProcess process_;
    QByteArray output_;
};

class GlobalHotkeysDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The window manager keeps its stock configuration: the default dictation shortcut is
        // one it leaves free.
        files = std::make_unique<QTemporaryDir>();
        editorWindow = session().launchAndWaitForWindow(
            QStringLiteral("mousepad"),
            {QStringLiteral("--disable-server"), files->filePath(QStringLiteral("notes.txt"))},
            QStringLiteral("Mousepad"));
    }
    static void TearDownTestSuite() { files.reset(); }

    GlobalHotkeysDesktopTest()
    {
        HotkeyQueries queries;
        queries.selectionLength = [](std::function<void(qsizetype)> done) { done(0); };
        manager.setQueries(std::move(queries));
        QObject::connect(&manager, &GlobalHotkeyManager::correctionRequested,
                         [this] { calls << "correct"; });
        QObject::connect(&manager, &GlobalHotkeyManager::commandPaletteRequested,
                         [this] { calls << "palette"; });
        QObject::connect(&manager, &GlobalHotkeyManager::dictationStartRequested,
                         [this] { calls << "start"; });
        QObject::connect(&manager, &GlobalHotkeyManager::dictationStopRequested,
                         [this] { calls << "stop"; });
    }

    void SetUp() override
    {
        ASSERT_NE(editorWindow, 0u) << "mousepad did not show a window";
        ASSERT_TRUE(session().activateWindow(editorWindow));
    }

    static DesktopSession& session() { return DesktopSession::process(); }

    // The editor's whole text, read through the clipboard.
    static std::optional<QString> editorText()
    {
        if (!session().pressKeys(QStringLiteral("ctrl+a")) ||
            !session().pressKeys(QStringLiteral("ctrl+c")))
            return std::nullopt;
        spin(200);
        const auto text = session().clipboardText();
        session().pressKeys(QStringLiteral("ctrl+End"));
        return text;
    }

    static inline std::unique_ptr<QTemporaryDir> files;
    static inline quint64 editorWindow = 0;

    QTemporaryDir preferencesDir;
    Preferences preferences{preferencesDir.filePath(QStringLiteral("quillfen.conf"))};
    X11HotkeyBackend backend;
    GlobalHotkeyManager manager{backend, preferences};
    QStringList calls;
};

TEST_F(GlobalHotkeysDesktopTest, AltSInAnotherApplicationStartsOneCorrection)
{
    manager.registerHotkeys();
    ASSERT_TRUE(manager.hotkeysWorking());

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    ASSERT_TRUE(eventually([&] { return !calls.isEmpty(); }));
    spin(500);

    EXPECT_EQ(calls, QStringList{QStringLiteral("correct")});
    EXPECT_EQ(session().activeWindow(), editorWindow);
}

TEST_F(GlobalHotkeysDesktopTest, HeldDictationGivesOneStartAndOneStopWhateverLocksAreOn)
{
    manager.registerHotkeys();
    ASSERT_TRUE(manager.hotkeysWorking());
    ASSERT_TRUE(backend.detectableAutoRepeat());
    const xcb_keycode_t space = keycodeOf(0x20);

    // Each lock key is toggled on before the hold and off after it.
    for (const char* lockKey : {static_cast<const char*>(nullptr), "Num_Lock", "Caps_Lock"}) {
        SCOPED_TRACE(lockKey ? lockKey : "no lock");
        calls.clear();
        const uint16_t before = modifierState();
        if (lockKey) {
            ASSERT_TRUE(session().pressKeys(QString::fromLatin1(lockKey)));
            ASSERT_TRUE(eventually([&] { return modifierState() != before; }));
        }
        KeyEventCounter counter(space);

        ASSERT_TRUE(session().keyDown(QStringLiteral("ctrl+alt+space")));
        spin(2000);
        EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
        // The modifiers go up first, so the key's release arrives without them.
        ASSERT_TRUE(session().keyUp(QStringLiteral("alt")));
        ASSERT_TRUE(session().keyUp(QStringLiteral("ctrl")));
        spin(200);
        EXPECT_EQ(calls, QStringList{QStringLiteral("start")});
        ASSERT_TRUE(session().keyUp(QStringLiteral("space")));
        EXPECT_TRUE(eventually([&] { return calls.size() == 2; }));
        spin(300);

        EXPECT_EQ(calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
        EXPECT_FALSE(manager.isDictationActive());
        // The key did repeat while held, with one release at the end.
        EXPECT_GT(counter.presses, 1);
        EXPECT_EQ(counter.releases, 1);

        if (lockKey) {
            ASSERT_TRUE(session().pressKeys(QString::fromLatin1(lockKey)));
            ASSERT_TRUE(eventually([&] { return modifierState() == before; }));
        }
    }
}

TEST_F(GlobalHotkeysDesktopTest, CombinationHeldByAnotherClientFailsAloneAndIsRolledBack)
{
    OtherGrabber other(0x6a, XCB_MOD_MASK_1); // Alt+J
    ASSERT_TRUE(other.holdsGrab()) << other.output().constData();

    manager.registerHotkeys();

    EXPECT_TRUE(manager.isRegistered(GlobalHotkeyManager::correctionId));
    EXPECT_FALSE(manager.isRegistered(GlobalHotkeyManager::commandPaletteId));
    EXPECT_TRUE(manager.isRegistered(GlobalHotkeyManager::dictationId));
    EXPECT_FALSE(manager.hotkeysWorking());
    // The lock variants that had been granted were given back.
    OtherGrabber capsVariant(0x6a, XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK);
    EXPECT_TRUE(capsVariant.holdsGrab()) << capsVariant.output().constData();

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(eventually([&] { return calls == QStringList{QStringLiteral("correct")}; }));
}

TEST_F(GlobalHotkeysDesktopTest, BackendRefusesWhatItCannotOrMustNotGrab)
{
    ASSERT_EQ(backend.installEventHandler(), HotkeyBackend::StatusOk);
    ASSERT_EQ(backend.registerHotkey(7, 1, HotkeyModifiers::option), HotkeyBackend::StatusOk);

    struct Row {
        quint32 id;
        quint16 keyCode;
        quint32 modifiers;
        int status;
    };
    const Row rows[] = {
        {8, 1, HotkeyModifiers::option, HotkeyBackend::StatusAlreadyRegistered},
        {7, 38, HotkeyModifiers::option, HotkeyBackend::StatusIdInUse},
        {9, 10, HotkeyModifiers::option, HotkeyBackend::StatusUnmappedKey}, // no such key here
        {10, 1, HotkeyModifiers::option | HotkeyModifiers::shift, HotkeyBackend::StatusOk},
    };
    for (const Row& row : rows)
        EXPECT_EQ(backend.registerHotkey(row.id, row.keyCode, row.modifiers), row.status) << row.id;

    // The refused duplicate did not take Alt+S over.
    QList<quint32> pressed;
    QObject::connect(&backend, &HotkeyBackend::pressed, [&](quint32 id) { pressed << id; });
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(eventually([&] { return !pressed.isEmpty(); }));
    spin(300);
    EXPECT_EQ(pressed, QList<quint32>{7});
}

TEST_F(GlobalHotkeysDesktopTest, UnregisteringGivesTheKeyBackToTheFocusedApplication)
{
    // Shift+Q: a shortcut whose key the editor would otherwise type.
    preferences.setData(
        PreferenceKeys::shortcutCorrectText,
        KeyboardShortcutDescriptor{12, ModifierFlags::shift, QString()}.toJsonData());
    ASSERT_TRUE(session().pressKeys(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("BackSpace")));
    ASSERT_TRUE(session().typeText(QStringLiteral("abc")));

    manager.registerHotkeys();
    ASSERT_TRUE(manager.isRegistered(GlobalHotkeyManager::correctionId));
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+q")));
    ASSERT_TRUE(eventually([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(editorText(), QStringLiteral("abc"));

    manager.unregisterAllHotkeys();
    ASSERT_TRUE(session().pressKeys(QStringLiteral("shift+q")));
    EXPECT_TRUE(eventually([] { return editorText() == QStringLiteral("abcQ"); }));
    EXPECT_EQ(calls, QStringList{QStringLiteral("correct")});
}

// Moves a keysym to another key code and back, as a layout switch does.
class KeyMove final {
public:
    KeyMove(xcb_keysym_t keysym)
    {
        const xcb_setup_t* setup = xcb_get_setup(connection());
        first_ = setup->min_keycode;
        count_ = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
            xcb_get_keyboard_mapping_reply(
                connection(), xcb_get_keyboard_mapping(connection(), first_, count_), nullptr),
            &std::free);
        perKeycode_ = map->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
        for (int i = count_ - 1; i >= 0; --i) {
            const xcb_keysym_t* row = syms + i * perKeycode_;
            if (row[0] == keysym && !from_)
                from_ = static_cast<xcb_keycode_t>(first_ + i);
            bool empty = true;
            for (int j = 0; j < perKeycode_; ++j)
                empty = empty && row[j] == 0;
            if (empty && !to_)
                to_ = static_cast<xcb_keycode_t>(first_ + i);
        }
        if (from_)
            original_.assign(syms + (from_ - first_) * perKeycode_,
                             syms + (from_ - first_ + 1) * perKeycode_);
    }

    bool valid() const { return from_ && to_; }
    xcb_keycode_t from() const { return from_; }
    xcb_keycode_t to() const { return to_; }

    void apply()
    {
        const std::vector<xcb_keysym_t> none(perKeycode_, 0);
        set(to_, original_);
        set(from_, none);
    }
    void restore()
    {
        const std::vector<xcb_keysym_t> none(perKeycode_, 0);
        set(from_, original_);
        set(to_, none);
    }

private:
    void set(xcb_keycode_t code, const std::vector<xcb_keysym_t>& syms)
    {
        xcb_change_keyboard_mapping(connection(), 1, code, perKeycode_, syms.data());
        xcb_flush(connection());
    }

    xcb_keycode_t first_ = 0;
    int count_ = 0;
    uint8_t perKeycode_ = 0;
    xcb_keycode_t from_ = 0;
    xcb_keycode_t to_ = 0;
    std::vector<xcb_keysym_t> original_;
};

TEST_F(GlobalHotkeysDesktopTest, ShortcutFollowsItsKeyAfterAKeyboardMappingChange)
{
    manager.registerHotkeys();
    ASSERT_TRUE(manager.hotkeysWorking());
    KeyMove move(0x73); // s
    ASSERT_TRUE(move.valid());

    move.apply();
    ASSERT_TRUE(eventually([&] { return keycodeOf(0x73) == move.to(); }));
    spin(500);
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(eventually([&] { return calls.size() == 1; }));

    move.restore();
    ASSERT_TRUE(eventually([&] { return keycodeOf(0x73) == move.from(); }));
    spin(500);
    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(eventually([&] { return calls.size() == 2; }));
    spin(300);
    EXPECT_EQ(calls, (QStringList{QStringLiteral("correct"), QStringLiteral("correct")}));
}

// The keyboard notifications also come when the mapping stays as it was: the same layout set
// again, or the first key of another keyboard (a tool typing through XTEST). A dictation held
// across one still stops at its release, and the next press is still ours, not the focused
// application's.
TEST_F(GlobalHotkeysDesktopTest, AKeyboardNotificationThatMovesNothingKeepsTheShortcuts)
{
    manager.registerHotkeys();
    ASSERT_TRUE(manager.hotkeysWorking());
    const auto query = session().run(QStringLiteral("setxkbmap"), {QStringLiteral("-query")});
    ASSERT_TRUE(query.ok());
    static const QRegularExpression layoutLine(QStringLiteral("layout:\\s+(\\S+)"));
    const QString layout = layoutLine.match(QString::fromUtf8(query.standardOutput)).captured(1);
    ASSERT_FALSE(layout.isEmpty()) << query.standardOutput.toStdString();

    ASSERT_TRUE(session().keyDown(QStringLiteral("ctrl+alt+space")));
    ASSERT_TRUE(eventually([&] { return calls == QStringList{QStringLiteral("start")}; }));
    ASSERT_TRUE(
        session().run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), layout}).ok());
    spin(500); // the notifications are handled
    ASSERT_TRUE(session().keyUp(QStringLiteral("alt")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("ctrl")));
    ASSERT_TRUE(session().keyUp(QStringLiteral("space")));
    EXPECT_TRUE(eventually([&] { return calls.size() == 2; }));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("start"), QStringLiteral("stop")}));
    EXPECT_FALSE(manager.isDictationActive());

    ASSERT_TRUE(session().pressKeys(QStringLiteral("alt+s")));
    EXPECT_TRUE(eventually([&] { return calls.size() == 3; }));
    EXPECT_EQ(calls.value(2), QStringLiteral("correct"));
}

} // namespace
