#include "hotkeys/GlobalHotkeyManager.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "platform/ModifierFlags.h"
#include "platform/fake/FakeHotkeyBackend.h"
#include "support/LogCapture.h"
#include "support/ManualTime.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Descriptor = KeyboardShortcutDescriptor;
using Registration = FakeHotkeyBackend::Registration;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The messages of the hot-key log captured so far.
QStringList hotkeyLog(const LogCapture& capture)
{
    QStringList lines;
    for (const LogCapture::Entry& entry : capture.entries()) {
        if (entry.category == QLatin1String("quillfen.hotkeys"))
            lines << entry.message;
    }
    return lines;
}

class GlobalHotkeyManagerTest : public ::testing::Test {
protected:
    GlobalHotkeyManagerTest()
    {
        HotkeyQueries queries;
        queries.refuseWhileBusy = [this] {
            if (busy)
                calls << "refused";
            return busy;
        };
        queries.selectionLength = [this](std::function<void(qsizetype)> done) {
            done(selectionLength);
        };
        queries.captureSelectedTextBeforeShowingUI = [this](std::function<void()> done) {
            calls << "capture";
            done();
        };
        queries.prompts = [this] { return prompts; };
        manager.setQueries(std::move(queries));
        QObject::connect(&manager, &GlobalHotkeyManager::correctionRequested,
                         [this] { calls << "correct"; });
        QObject::connect(&manager, &GlobalHotkeyManager::commandPaletteRequested,
                         [this] { calls << "palette"; });
        QObject::connect(&manager, &GlobalHotkeyManager::dictationStartRequested,
                         [this] { calls << "start"; });
        QObject::connect(&manager, &GlobalHotkeyManager::dictationStopRequested,
                         [this] { calls << "stop"; });
        QObject::connect(&manager, &GlobalHotkeyManager::promptRunRequested,
                         [this](const QString& instruction, const QString& title) {
                             calls << "prompt:" + title + ":" + instruction;
                         });
    }

    // Runs the actions the manager deferred to the event loop.
    static void runDeferred()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    static HotkeyPrompt prompt(const QString& id, std::optional<Descriptor> hotkey)
    {
        return {id, "Title " + id, "Instruction " + id, hotkey};
    }

    QTemporaryDir dir;
    Preferences preferences{dir.filePath("quillfen.conf")};
    FakeHotkeyBackend backend;
    ManualTime time;
    GlobalHotkeyManager manager{backend, preferences, time.scheduler()};
    QStringList calls;
    qsizetype selectionLength = 0;
    QList<HotkeyPrompt> prompts;
    bool busy = false; // a run is in progress
};

TEST_F(GlobalHotkeyManagerTest, RegistersTheDefaultsWithoutWritingPreferences)
{
    manager.registerHotkeys();

    EXPECT_TRUE(backend.handlerInstalled);
    EXPECT_THAT(backend.registrations,
                ElementsAre(Registration{1, 1, 2048}, Registration{2, 38, 2048},
                            Registration{3, 49, 2304}));
    EXPECT_TRUE(manager.hotkeysWorking());
    EXPECT_FALSE(preferences.contains(PreferenceKeys::shortcutCorrectText));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::shortcutCommandPalette));
    EXPECT_FALSE(preferences.contains(PreferenceKeys::shortcutDictation));
}

TEST_F(GlobalHotkeyManagerTest, StoredShortcutsReplaceDefaultsAndBadRecordsFallBack)
{
    const QByteArray bad = R"({"modifiers":524288})";
    preferences.setData(
        PreferenceKeys::shortcutCorrectText,
        Descriptor{40, ModifierFlags::command | ModifierFlags::shift, "k"}.toJsonData());
    preferences.setData(PreferenceKeys::shortcutCommandPalette, bad);
    preferences.setString(PreferenceKeys::shortcutDictation, "not data");

    manager.registerHotkeys();

    EXPECT_THAT(backend.registrations,
                ElementsAre(Registration{1, 40, 768}, Registration{2, 38, 2048},
                            Registration{3, 49, 2304}));
    EXPECT_EQ(preferences.dataForKey(PreferenceKeys::shortcutCommandPalette), bad);
    EXPECT_EQ(preferences.stringForKey(PreferenceKeys::shortcutDictation), "not data");
}

TEST_F(GlobalHotkeyManagerTest, AStoredDictationShortcutOutlivesTheNewDefault)
{
    // A user who recorded Alt+Space (the default of earlier versions) keeps it.
    const Descriptor altSpace{49, ModifierFlags::option, " "};
    preferences.setData(PreferenceKeys::shortcutDictation, altSpace.toJsonData());

    manager.registerHotkeys();

    EXPECT_THAT(backend.registrations, Contains(Registration{3, 49, 2048}));
    EXPECT_NE(Descriptor::defaultDictation(), altSpace);
    EXPECT_EQ(preferences.dataForKey(PreferenceKeys::shortcutDictation), altSpace.toJsonData());
}

TEST_F(GlobalHotkeyManagerTest, FailedHandlerInstallationRegistersNothing)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    backend.installStatus = -1;
    LogCapture log;

    manager.registerHotkeys();

    EXPECT_THAT(backend.registrations, IsEmpty());
    EXPECT_THAT(manager.promptHotkeys().keys(), IsEmpty());
    EXPECT_FALSE(manager.hotkeysWorking());
    EXPECT_TRUE(hotkeyLog(log).contains(
        "❌ Failed to install the shortcut handler: no connection to the display server"));
}

TEST_F(GlobalHotkeyManagerTest, OneFailedFixedShortcutLeavesTheOthersAndReportsNotWorking)
{
    backend.failingKeyCodes.insert(38, HotkeyBackend::StatusTaken);
    LogCapture log;

    manager.registerHotkeys();

    EXPECT_TRUE(manager.isRegistered(GlobalHotkeyManager::correctionId));
    EXPECT_FALSE(manager.isRegistered(GlobalHotkeyManager::commandPaletteId));
    EXPECT_TRUE(manager.isRegistered(GlobalHotkeyManager::dictationId));
    EXPECT_FALSE(manager.hotkeysWorking());
    EXPECT_TRUE(hotkeyLog(log).contains(
        "❌ Failed to register hotkey Alt+J: Alt+J is already taken by another application"));
    EXPECT_TRUE(hotkeyLog(log).contains("✅ Hotkey registered: Ctrl+Alt+Space"));
}

// Where the desktop binds shortcuts after accepting them (a portal), a refusal that comes later
// is reported as a failed registration: in words, naming the shortcut or the prompt.
TEST_F(GlobalHotkeyManagerTest, ARefusalThatComesLaterIsReportedAsAFailure)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    QList<QPair<quint32, QString>> fixedFailures;
    QStringList promptFailures;
    QObject::connect(&manager, &GlobalHotkeyManager::fixedShortcutFailed,
                     [&](quint32 id, const QString& reason) {
                         fixedFailures.append({id, reason});
                     });
    QObject::connect(&manager, &GlobalHotkeyManager::promptShortcutFailed,
                     [&](const QString& title, const QString& reason) {
                         promptFailures << title + u':' + reason;
                     });
    manager.registerHotkeys();
    ASSERT_TRUE(manager.hotkeysWorking());

    backend.refuseLater(GlobalHotkeyManager::commandPaletteId, HotkeyBackend::StatusTaken);
    backend.refuseLater(1000, HotkeyBackend::StatusTaken);
    backend.refuseLater(4242, HotkeyBackend::StatusTaken); // not ours: nothing

    EXPECT_FALSE(manager.hotkeysWorking());
    EXPECT_FALSE(manager.isRegistered(GlobalHotkeyManager::commandPaletteId));
    EXPECT_TRUE(manager.isRegistered(GlobalHotkeyManager::correctionId));
    ASSERT_EQ(fixedFailures.size(), 1);
    EXPECT_EQ(fixedFailures[0].first, GlobalHotkeyManager::commandPaletteId);
    EXPECT_EQ(fixedFailures[0].second,
              QStringLiteral("Alt+J is already taken by another application"));
    EXPECT_EQ(manager.registrationFailure(GlobalHotkeyManager::commandPaletteId),
              fixedFailures[0].second);
    EXPECT_TRUE(manager.promptHotkeys().isEmpty());
    EXPECT_EQ(promptFailures,
              QStringList{QStringLiteral("Title a:Alt+T is already taken by another application")});
}

TEST_F(GlobalHotkeyManagerTest, DictationPressAndReleaseSequences)
{
    // P = press, R = release of the dictation shortcut.
    struct Row {
        const char* events;
        QStringList calls;
    };
    const Row rows[] = {
        {"PR", {"start", "stop"}},
        {"PPPPPR", {"start", "stop"}},
        {"R", {}},
        {"PRR", {"start", "stop"}},
        {"RPPR", {"start", "stop"}},
        {"PRPR", {"start", "stop", "start", "stop"}},
        {"P", {"start"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.events);
        FakeHotkeyBackend fresh;
        GlobalHotkeyManager dictation(fresh, preferences);
        QStringList seen;
        QObject::connect(&dictation, &GlobalHotkeyManager::dictationStartRequested,
                         [&] { seen << "start"; });
        QObject::connect(&dictation, &GlobalHotkeyManager::dictationStopRequested,
                         [&] { seen << "stop"; });
        dictation.registerHotkeys();
        for (const char* e = row.events; *e; ++e) {
            if (*e == 'P')
                fresh.press(GlobalHotkeyManager::dictationId);
            else
                fresh.release(GlobalHotkeyManager::dictationId);
        }
        runDeferred();
        EXPECT_EQ(seen, row.calls);
        EXPECT_EQ(dictation.isDictationActive(), seen.size() % 2 == 1);
    }
}

TEST_F(GlobalHotkeyManagerTest, ActionsRunAfterTheEventHasBeenHandled)
{
    manager.registerHotkeys();

    backend.press(GlobalHotkeyManager::dictationId);
    EXPECT_TRUE(manager.isDictationActive());
    backend.press(GlobalHotkeyManager::correctionId);
    EXPECT_THAT(calls, IsEmpty());

    runDeferred();
    EXPECT_EQ(calls, (QStringList{"start", "correct"}));
}

TEST_F(GlobalHotkeyManagerTest, CorrectionAndPaletteActOnPressOnly)
{
    manager.registerHotkeys();
    LogCapture log;

    backend.press(GlobalHotkeyManager::correctionId);
    backend.release(GlobalHotkeyManager::correctionId);
    backend.press(GlobalHotkeyManager::commandPaletteId); // nothing selected
    backend.release(GlobalHotkeyManager::commandPaletteId);
    runDeferred();
    selectionLength = 12;
    backend.press(GlobalHotkeyManager::commandPaletteId);
    runDeferred();

    EXPECT_EQ(calls, (QStringList{"correct", "palette", "capture", "palette"}));
    // Their releases are expected, not errors; an id nobody registered is one.
    EXPECT_FALSE(hotkeyLog(log).contains("Unknown hotkey"));
    backend.press(77);
    EXPECT_TRUE(hotkeyLog(log).contains("❌ Unknown hotkey ID: 77 or unhandled event type"));
}

TEST_F(GlobalHotkeyManagerTest, PromptShortcutsTakeConsecutiveIdsFromSuccessfulRegistrations)
{
    const Descriptor first{17, ModifierFlags::option, ""};
    const Descriptor second{32, ModifierFlags::option | ModifierFlags::shift, ""};
    prompts = {prompt("a", first), prompt("none", std::nullopt), prompt("b", second)};

    manager.registerHotkeys();
    EXPECT_EQ(manager.promptHotkeys(), (QMap<quint32, QString>{{1000, "a"}, {1001, "b"}}));
    EXPECT_EQ(backend.registrations.mid(3),
              (QList<Registration>{{1000, 17, 2048}, {1001, 32, 2560}}));

    // A refused prompt shortcut consumes no id; one equal to a fixed shortcut is refused. Both
    // are reported in words, naming the prompt.
    QList<QPair<QString, QString>> failures;
    QObject::connect(&manager, &GlobalHotkeyManager::promptShortcutFailed,
                     [&](const QString& title, const QString& reason) {
                         failures.append({title, reason});
                     });
    backend.failingKeyCodes.insert(17, HotkeyBackend::StatusTaken);
    prompts.append(prompt("clash", Descriptor::defaultCorrection()));
    manager.registerHotkeys();
    EXPECT_EQ(manager.promptHotkeys(), (QMap<quint32, QString>{{1000, "b"}}));
    EXPECT_EQ(backend.registrations.size(), 4);
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0],
              qMakePair(QStringLiteral("Title a"),
                        QStringLiteral("Alt+T is already taken by another application")));
    EXPECT_EQ(failures[1].first, QStringLiteral("Title clash"));
    EXPECT_TRUE(failures[1].second.startsWith(QStringLiteral("Alt+S is already used")))
        << failures[1].second.toStdString();
}

TEST_F(GlobalHotkeyManagerTest, PromptPressCapturesNowAndRunsThePromptLater)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""}),
               prompt("b", Descriptor{32, ModifierFlags::option, ""})};
    manager.registerHotkeys();

    backend.press(1001);
    EXPECT_EQ(calls, QStringList{"capture"});
    // Edits made before the deferred run do not change the prompt that was pressed.
    prompts[1].description = "changed";
    runDeferred();
    EXPECT_EQ(calls, (QStringList{"capture", "prompt:Title b:Instruction b"}));

    calls.clear();
    backend.release(1001);
    backend.press(1234);
    runDeferred();
    EXPECT_THAT(calls, IsEmpty());
}

// Where the desktop binds keys in its own configuration (sway), nothing registers and nothing
// failed: the shortcuts work through the command line, which runs a prompt by its id.
TEST_F(GlobalHotkeyManagerTest, ShortcutsTheDesktopBindsItselfAreNoFailureAndPromptsRunByName)
{
    for (const quint16 key : {quint16(1), quint16(38), quint16(49), quint16(17)})
        backend.failingKeyCodes.insert(key, HotkeyBackend::StatusBoundByDesktop);
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    QSignalSpy failed(&manager, &GlobalHotkeyManager::fixedShortcutFailed);
    QSignalSpy promptFailed(&manager, &GlobalHotkeyManager::promptShortcutFailed);
    manager.registerHotkeys();

    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(promptFailed.count(), 0);
    EXPECT_TRUE(manager.hotkeysWorking());
    EXPECT_TRUE(manager.isBoundByDesktop(GlobalHotkeyManager::correctionId));
    EXPECT_FALSE(manager.isRegistered(GlobalHotkeyManager::correctionId));

    // A desktop that says so only later (a shortcuts portal found missing on GNOME) is the same.
    backend.failingKeyCodes.clear();
    manager.registerHotkeys();
    ASSERT_TRUE(manager.isRegistered(GlobalHotkeyManager::correctionId));
    backend.refuseLater(GlobalHotkeyManager::correctionId, HotkeyBackend::StatusBoundByDesktop);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(manager.isBoundByDesktop(GlobalHotkeyManager::correctionId));
    EXPECT_TRUE(manager.hotkeysWorking());

    EXPECT_TRUE(manager.runPrompt(prompts[0].id));
    runDeferred();
    EXPECT_EQ(calls, (QStringList{"capture", "prompt:Title a:Instruction a"}));
    EXPECT_FALSE(manager.runPrompt(QStringLiteral("no such id")));
}

// While a run is in progress, no shortcut captures or starts anything: the capture of the palette
// or of a prompt would replace the selection and type into the run's window.
TEST_F(GlobalHotkeyManagerTest, ShortcutsDuringARunAreRefusedBeforeAnythingIsCaptured)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    manager.registerHotkeys();
    selectionLength = 12;
    busy = true;

    backend.press(GlobalHotkeyManager::correctionId);
    backend.press(GlobalHotkeyManager::commandPaletteId);
    backend.press(1000);
    runDeferred();
    EXPECT_EQ(calls, (QStringList{"refused", "refused", "refused"}));

    // Dictation has its own flow; the run's paste and its own are serialised on the clipboard.
    backend.press(GlobalHotkeyManager::dictationId);
    runDeferred();
    EXPECT_EQ(calls.last(), QStringLiteral("start"));

    calls.clear();
    busy = false;
    backend.press(1000);
    runDeferred();
    EXPECT_EQ(calls, (QStringList{"capture", "prompt:Title a:Instruction a"}));
}

TEST_F(GlobalHotkeyManagerTest, PressOfAVanishedPromptChangesNothing)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    manager.registerHotkeys();
    prompts.clear();
    LogCapture log;

    backend.press(1000);
    runDeferred();

    EXPECT_THAT(calls, IsEmpty());
    EXPECT_TRUE(hotkeyLog(log).contains("❌ Prompt not found for hotkey id 1000"));
}

TEST_F(GlobalHotkeyManagerTest, ResetReleasesAtOnceAndRegistersOnceAfterTheDelay)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    manager.registerHotkeys();
    const int before = backend.successfulRegistrations;
    const double delay = GlobalHotkeyManager::resetDelayMs / 1000.0;

    manager.resetHotkeys();
    EXPECT_THAT(backend.registrations, IsEmpty());
    EXPECT_FALSE(backend.handlerInstalled);
    EXPECT_FALSE(manager.hotkeysWorking());
    EXPECT_TRUE(manager.isResetPending());
    // A press in between finds nothing registered.
    backend.press(1000);
    runDeferred();
    EXPECT_THAT(calls, IsEmpty());

    // Two more resets before the first one's time: one registration, a full delay after the
    // last. The superseded registrations still fall due on the way and must do nothing.
    time.advance(0.2);
    manager.promptsDidChange();
    manager.resetHotkeys();
    time.advance(delay - 0.001);
    EXPECT_FALSE(manager.hotkeysWorking()) << "the first reset's registration was superseded";
    EXPECT_EQ(backend.successfulRegistrations, before);
    EXPECT_TRUE(manager.isResetPending());
    time.advance(0.001);
    EXPECT_TRUE(manager.hotkeysWorking());
    EXPECT_FALSE(manager.isResetPending());
    time.advance(10 * delay);

    EXPECT_EQ(backend.successfulRegistrations - before, 4);
    EXPECT_EQ(backend.registrations.size(), 4);
    EXPECT_TRUE(time.pendingDelaysMs().isEmpty());
}

TEST_F(GlobalHotkeyManagerTest, ARegistrationAskedForDirectlyCancelsAPendingReset)
{
    manager.registerHotkeys();
    const int before = backend.successfulRegistrations;
    manager.resetHotkeys();
    manager.registerHotkeys();
    EXPECT_FALSE(manager.isResetPending());
    EXPECT_EQ(backend.successfulRegistrations - before, 3);

    time.advance(GlobalHotkeyManager::resetDelayMs / 1000.0);
    EXPECT_EQ(backend.successfulRegistrations - before, 3) << "no second registration";
    EXPECT_TRUE(manager.hotkeysWorking());
}

TEST_F(GlobalHotkeyManagerTest, UnregisteringCancelsAPendingReset)
{
    manager.registerHotkeys();
    manager.resetHotkeys();
    manager.unregisterAllHotkeys();
    EXPECT_FALSE(manager.isResetPending());
    time.advance(GlobalHotkeyManager::resetDelayMs / 1000.0 + 0.2);

    EXPECT_THAT(backend.registrations, IsEmpty());
    EXPECT_FALSE(backend.handlerInstalled);
}

TEST_F(GlobalHotkeyManagerTest, APendingResetOutlivedByItsSchedulerDoesNothing)
{
    ManualTime own;
    FakeHotkeyBackend fresh;
    {
        GlobalHotkeyManager gone(fresh, preferences, own.scheduler());
        gone.registerHotkeys();
        gone.resetHotkeys();
    }
    own.advance(GlobalHotkeyManager::resetDelayMs / 1000.0);
    EXPECT_THAT(fresh.registrations, IsEmpty());
}

TEST_F(GlobalHotkeyManagerTest, UnregisterReleasesEverythingAndKeepsDictationState)
{
    prompts = {prompt("a", Descriptor{17, ModifierFlags::option, ""})};
    manager.registerHotkeys();
    backend.press(GlobalHotkeyManager::dictationId);
    LogCapture log;

    manager.unregisterAllHotkeys();

    EXPECT_THAT(backend.registrations, IsEmpty());
    EXPECT_FALSE(backend.handlerInstalled);
    EXPECT_THAT(manager.promptHotkeys().keys(), IsEmpty());
    EXPECT_TRUE(manager.isDictationActive());
    EXPECT_EQ(hotkeyLog(log),
              (QStringList{"🚫 Alt + S hotkey unregistered", "🚫 Alt + J hotkey unregistered",
                           "🚫 Ctrl + Alt + Space hotkey unregistered"}));
}

} // namespace
