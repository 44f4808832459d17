#include "ai/APIKeyProvider.h"
#include "ai/ConnectionTest.h"
#include "autostart/LaunchAtLoginManager.h"
#include "core/LanguageTable.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "hotkeys/GlobalHotkeyManager.h"
#include "hotkeys/ShortcutRecorder.h"
#include "platform/LoginItems.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/fake/FakeCredentialStore.h"
#include "platform/fake/FakeHotkeyBackend.h"
#include "platform/fake/FakeWorkspace.h"
#include "settings/AISettingsView.h"
#include "settings/AboutSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/HotkeysSettingsView.h"
#include "settings/SettingsTabBar.h"
#include "settings/SettingsView.h"
#include "settings/SettingsWindowController.h"
#include "support/EventLoopWait.h"
#include "support/ManualTime.h"
#include "ui/AppearanceManager.h"
#include "ui/BindingLinesView.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Descriptor = KeyboardShortcutDescriptor;
using EventLoopWait::eventually;

// The desktop's login items in memory.
class MemoryLoginItems final : public LoginItems {
public:
    bool setRegistered(bool value, QString* error) override
    {
        if (!refusal.isEmpty()) {
            if (error)
                *error = refusal;
            return false;
        }
        registered = value;
        return true;
    }
    bool isRegistered() const override { return registered; }
    bool registered = false;
    QString refusal;
};

// A dark palette as the appearance switch sets one.
QPalette darkPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, QColor("#1A1A1A"));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor("#2C2C2C"));
    palette.setColor(QPalette::Text, Qt::white);
    return palette;
}

const QString keyService = QString::fromLatin1(APIKeyProvider::keychainService);
const QString keyAccount = QString::fromLatin1(APIKeyProvider::keychainAccount);

// Everything the window talks to, built on fakes over preferences in a temporary file.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest()
    {
        lightPalette = QApplication::palette();
        hotkeys.registerHotkeys();
        dependencies.preferences = &prefs;
        dependencies.appearance = &appearance;
        dependencies.launchAtLogin = &launchAtLogin;
        dependencies.microphones = &microphones;
        dependencies.hotkeys = &hotkeys;
        dependencies.credentials = &credentials;
        dependencies.keys = &keys;
        dependencies.workspace = &workspace;
    }
    ~SettingsWindowTest() override { QApplication::setPalette(lightPalette); }

    // The window through its controller, shown.
    SettingsView& open(const QString& feedbackURL = {})
    {
        controller = std::make_unique<SettingsWindowController>(dependencies, feedbackURL);
        controller->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        return *controller->window();
    }

    QString key(const char* name) const { return QString::fromLatin1(name); }

    QPalette lightPalette;
    QTemporaryDir dir;
    Preferences prefs{dir.filePath(QStringLiteral("quillfen.conf"))};
    AppearanceManager appearance{prefs, nullptr};
    MemoryLoginItems loginItems;
    LaunchAtLoginManager launchAtLogin{prefs, loginItems};
    FakeAudioInput audio;
    MicrophoneInputSourceManager microphones{audio, prefs};
    FakeHotkeyBackend backend;
    ManualTime time;
    GlobalHotkeyManager hotkeys{backend, prefs, time.scheduler()};
    FakeCredentialStore credentials;
    APIKeyProvider keys{prefs, credentials, QString()};
    FakeWorkspace workspace;
    SettingsDependencies dependencies;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, FirstOpeningWithEmptyPreferencesShowsTheDefaults)
{
    loginItems.registered = true; // changed in the desktop's own settings
    SettingsView& view = open();

    ASSERT_EQ(view.tabBar()->count(), 4);
    const QStringList tabs{QStringLiteral("General"), QStringLiteral("Hotkeys"),
                           QStringLiteral("AI"), QStringLiteral("About")};
    for (int index = 0; index < tabs.size(); ++index)
        EXPECT_EQ(view.tabBar()->button(index)->text(), tabs[index]);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::general);

    GeneralSettingsView& general = *view.generalPage();
    EXPECT_EQ(general.selectedAppearance(), QStringLiteral("Auto"));
    EXPECT_EQ(general.languagePicker()->currentText(), QStringLiteral("English"));
    EXPECT_EQ(general.languagePicker()->count(), LanguageTable::entries().size());
    // The switch shows the desktop's state, and the preference follows it.
    EXPECT_TRUE(general.launchSwitch()->isChecked());
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::launchAtLogin)));
    // Nothing is written merely by looking.
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::appearanceOverride)));
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::defaultLanguage)));

    HotkeysSettingsView& page = *view.hotkeysPage();
    EXPECT_EQ(page.recorder(GlobalHotkeyManager::correctionId)->shortcut(),
              Descriptor::defaultCorrection());
    EXPECT_EQ(page.recorder(GlobalHotkeyManager::commandPaletteId)->shortcut(),
              Descriptor::defaultCommandPalette());
    EXPECT_EQ(page.recorder(GlobalHotkeyManager::dictationId)->shortcut(),
              Descriptor::defaultDictation());
}

// Every page in both appearances, checked by its pixels; with QUILLFEN_SCREENSHOT_DIR set, the
// pictures are written there to be looked at.
TEST_F(SettingsWindowTest, EveryPageDrawsWithTheThemeOfTheAppearance)
{
    audio.setDevices({{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Microphone")}},
                     std::nullopt);
    SettingsView& view = open(QStringLiteral("https://feedback.example.com/form"));
    const QString directory = qEnvironmentVariable("QUILLFEN_SCREENSHOT_DIR");
    for (const bool dark : {false, true}) {
        appearance.setAppearance(
            dark ? AppearanceManager::Mode::dark : AppearanceManager::Mode::light, false);
        QCoreApplication::processEvents();
        EXPECT_EQ(view.isDarkTheme(), dark);
        const Theme theme = Theme::forAppearance(dark);
        for (const SettingsView::Tab tab : {SettingsView::Tab::general, SettingsView::Tab::hotkeys,
                                            SettingsView::Tab::ai, SettingsView::Tab::about}) {
            view.setCurrentTab(tab);
            QCoreApplication::processEvents();
            const QImage image = view.grab().toImage();
            const QString name = SettingsView::label(tab).toLower() +
                                 (dark ? QStringLiteral("-dark") : QStringLiteral("-light"));
            SCOPED_TRACE(name.toStdString());
            const qreal ratio = image.devicePixelRatio();
            // The tab bar's corner and the page's margin are on the window background.
            EXPECT_EQ(image.pixelColor(QPoint(2, 2) * ratio), theme.background());
            EXPECT_EQ(image.pixelColor(QPoint(4, view.height() - 4) * ratio), theme.background());
            if (!directory.isEmpty())
                image.save(directory + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }
}

TEST_F(SettingsWindowTest, ClosingHidesTheSameWindowWhichComesBackOnItsLastTab)
{
    SettingsView& view = open();
    QTest::mouseClick(view.tabBar()->button(2), Qt::LeftButton);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::ai);
    // The keyboard moves between the tabs too.
    QTest::keyClick(&view, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::about);
    QTest::keyClick(&view, Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::general);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::about);
    QTest::keyClick(&view, Qt::Key_PageUp, Qt::ControlModifier);
    view.close();
    EXPECT_FALSE(controller->isWindowVisible());
    controller->show();
    EXPECT_EQ(controller->window(), &view);
    EXPECT_TRUE(controller->isWindowVisible());
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::ai);
}

TEST_F(SettingsWindowTest, EveryControlHasAnAccessibleName)
{
    SettingsView& view = open();
    int checked = 0;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        if (!qobject_cast<QAbstractButton*>(widget) && !qobject_cast<QComboBox*>(widget) &&
            !qobject_cast<QLineEdit*>(widget) && !qobject_cast<ShortcutRecorder*>(widget))
            continue;
        // Parts that Qt makes inside its own controls (a combo's line edit, scroll buttons).
        if (widget->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++checked;
        EXPECT_FALSE(widget->accessibleName().isEmpty())
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
    EXPECT_GT(checked, 15);
}

TEST_F(SettingsWindowTest, ChoosingDarkStoresItAndRestylesTheWindowAtOnce)
{
    SettingsView& view = open();
    EXPECT_FALSE(view.isDarkTheme());
    QTest::mouseClick(view.generalPage()->appearanceButton(2), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::appearanceOverride)), QStringLiteral("Dark"));
    EXPECT_TRUE(view.isDarkTheme());

    // A palette replaced by anyone else restyles it as well.
    QApplication::setPalette(lightPalette);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.isDarkTheme());
    QApplication::setPalette(darkPalette(lightPalette));
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.isDarkTheme());
}

TEST_F(SettingsWindowTest, AStoredAppearanceOrLanguageOutsideTheListsStaysStoredAndNothingIsChosen)
{
    prefs.setString(key(PreferenceKeys::appearanceOverride), QStringLiteral("dark"));
    prefs.setString(key(PreferenceKeys::defaultLanguage), QStringLiteral("Klingon"));
    SettingsView& view = open();
    GeneralSettingsView& general = *view.generalPage();
    EXPECT_TRUE(general.selectedAppearance().isEmpty());
    EXPECT_EQ(general.languagePicker()->currentIndex(), -1);
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::defaultLanguage)), QStringLiteral("Klingon"));

    const int german = general.languagePicker()->findText(QStringLiteral("German"));
    ASSERT_GE(german, 0);
    general.languagePicker()->setCurrentIndex(german);
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::defaultLanguage)), QStringLiteral("German"));
}

TEST_F(SettingsWindowTest, MicrophonesAreListedChosenAndRefreshed)
{
    SettingsView& view = open();
    GeneralSettingsView& general = *view.generalPage();
    EXPECT_TRUE(general.noDevicesLabel()->isVisible());
    EXPECT_EQ(general.noDevicesLabel()->text(), QStringLiteral("No microphone devices found"));
    EXPECT_EQ(general.microphonePicker()->count(), 0);
    EXPECT_FALSE(general.currentDeviceLabel()->isVisible());

    const AudioInputDevice usb{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Mic")};
    const AudioInputDevice built{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in")};
    audio.setDevices({usb, built}, built);
    QTest::mouseClick(general.refreshButton(), Qt::LeftButton);
    ASSERT_EQ(general.microphonePicker()->count(), 2);
    EXPECT_EQ(general.microphonePicker()->itemText(0), QStringLiteral("Built-in"));
    EXPECT_FALSE(general.noDevicesLabel()->isVisible());
    EXPECT_EQ(general.currentDeviceLabel()->text(), QStringLiteral("Current: Built-in"));

    general.microphonePicker()->setCurrentIndex(1);
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::selectedMicrophoneDevice)),
              QStringLiteral("alsa_input.usb"));
    EXPECT_EQ(general.currentDeviceLabel()->text(), QStringLiteral("Current: USB Mic"));
}

TEST_F(SettingsWindowTest, TheLaunchSwitchAsksTheDesktop)
{
    SettingsView& view = open();
    QCheckBox* launch = view.generalPage()->launchSwitch();
    EXPECT_FALSE(launch->isChecked());
    launch->click();
    EXPECT_TRUE(loginItems.registered);
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::launchAtLogin)));

    // A change the desktop refuses: the switch goes back to what the desktop says.
    loginItems.refusal = QStringLiteral("cannot write the entry");
    launch->click();
    EXPECT_TRUE(launch->isChecked());
    EXPECT_TRUE(loginItems.registered);
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::launchAtLogin)));
}

// What a screen reader does through the accessibility layer: the Toggle action of a switch, an
// appearance segment or a tab. Each acts on the setting, not only on the box on screen.
TEST_F(SettingsWindowTest, SwitchesAndChoicesActOnAnAssistiveTechnologysActions)
{
    SettingsView& view = open();
    GeneralSettingsView& general = *view.generalPage();
    const auto act = [](QWidget* widget, const QString& action) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_TRUE(accessible && accessible->actionInterface());
        ASSERT_TRUE(accessible->actionInterface()->actionNames().contains(action))
            << accessible->actionInterface()->actionNames().join(u',').toStdString();
        accessible->actionInterface()->doAction(action);
    };
    const QString toggle = QAccessibleActionInterface::toggleAction();

    act(general.launchSwitch(), toggle);
    EXPECT_TRUE(general.launchSwitch()->isChecked());
    EXPECT_TRUE(loginItems.registered);
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::launchAtLogin)));
    act(general.launchSwitch(), toggle);
    EXPECT_FALSE(loginItems.registered);
    EXPECT_FALSE(prefs.boolForKey(key(PreferenceKeys::launchAtLogin)));

    act(general.appearanceButton(1), toggle);
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::appearanceOverride)), QStringLiteral("Light"));
    EXPECT_EQ(general.selectedAppearance(), QStringLiteral("Light"));

    // Qt gives a picker no action that steps it: a screen reader opens its list (ShowMenu) and
    // the user chooses with the keyboard (see the desktop test); an index set by anyone counts.
    const int french = general.languagePicker()->findText(QStringLiteral("French"));
    general.languagePicker()->setCurrentIndex(french);
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::defaultLanguage)), QStringLiteral("French"));

    act(view.tabBar()->button(int(SettingsView::Tab::ai)), toggle);
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::ai);
    AISettingsView& ai = *view.aiPage();
    act(ai.ownKeySwitch(), toggle);
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::useCustomAPIKey)));
    act(ai.ownKeySwitch(), toggle);
    EXPECT_FALSE(prefs.boolForKey(key(PreferenceKeys::useCustomAPIKey)));
}

TEST_F(SettingsWindowTest, ShowingStoredValuesWritesNothingBack)
{
    // Values the window would write if loading them counted as choosing them.
    prefs.setBool(key(PreferenceKeys::useCustomAPIKey), true);
    prefs.setString(key(PreferenceKeys::defaultLanguage), QStringLiteral("German"));
    SettingsView& view = open();
    view.setCurrentTab(SettingsView::Tab::ai);
    prefs.remove(key(PreferenceKeys::useCustomAPIKey));
    prefs.remove(key(PreferenceKeys::defaultLanguage));
    // Shown again: the pages read the preferences afresh.
    view.close();
    controller->show(SettingsView::Tab::general);
    controller->show(SettingsView::Tab::ai);
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::useCustomAPIKey)));
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::defaultLanguage)));
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::appearanceOverride)));
    EXPECT_FALSE(view.aiPage()->ownKeySwitch()->isChecked());
}

// The history card shows the kept retention, changes it, and clears with a word on the outcome.
TEST_F(SettingsWindowTest, TheHistoryCardSetsTheRetentionAndClears)
{
    int days = 7;
    QList<int> chosen;
    int clears = 0;
    bool clearWorks = true;
    dependencies.history.retentionDays = [&days] { return days; };
    dependencies.history.setRetentionDays = [&](int value) {
        chosen.append(value);
        days = value;
    };
    dependencies.history.clear = [&] {
        ++clears;
        return clearWorks;
    };
    SettingsView& view = open();
    GeneralSettingsView* general = view.generalPage();
    ASSERT_TRUE(general->retentionPicker());
    EXPECT_EQ(general->retentionPicker()->currentText(), QStringLiteral("7 days"));
    EXPECT_TRUE(chosen.isEmpty()) << "showing the stored choice chooses nothing";

    general->retentionPicker()->setCurrentIndex(0);
    EXPECT_EQ(chosen, QList<int>{0});
    EXPECT_EQ(general->retentionPicker()->currentText(), QStringLiteral("Off"));

    general->clearHistoryButton()->click();
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(general->historyStatus()->text(), QStringLiteral("The history is empty."));
    clearWorks = false;
    general->clearHistoryButton()->click();
    EXPECT_TRUE(general->historyStatus()->text().contains(QStringLiteral("could not")));
}

// The dictation words are stored as typed, and a list longer than the model takes says so.
TEST_F(SettingsWindowTest, TheVocabularyIsStoredAndACutIsSaid)
{
    SettingsView& view = open();
    GeneralSettingsView* general = view.generalPage();
    general->vocabularyEditor()->setPlainText(QStringLiteral("Quillfen\nAnneliese"));
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::dictationVocabulary)),
              QStringLiteral("Quillfen\nAnneliese"));
    EXPECT_TRUE(general->vocabularyNote()->isHidden());

    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("Name%1").arg(i));
    general->vocabularyEditor()->setPlainText(many.join(u'\n'));
    EXPECT_FALSE(general->vocabularyNote()->isHidden());
    EXPECT_TRUE(general->vocabularyNote()->text().contains(QStringLiteral("of 300 entries")))
        << general->vocabularyNote()->text().toStdString();
}

TEST_F(SettingsWindowTest, ItOpensOnTheAskedPage)
{
    SettingsView& view = open();
    view.close();
    controller->show(SettingsView::Tab::ai);
    EXPECT_TRUE(controller->isWindowVisible());
    EXPECT_EQ(view.currentTab(), SettingsView::Tab::ai);
    EXPECT_TRUE(view.aiPage()->isVisible());
    // Also when it had not been made yet.
    controller = std::make_unique<SettingsWindowController>(dependencies, QString());
    controller->show(SettingsView::Tab::ai);
    EXPECT_EQ(controller->window()->currentTab(), SettingsView::Tab::ai);
}

class HotkeysPageTest : public SettingsWindowTest {
protected:
    ShortcutRecorder* recorder(quint32 id)
    {
        SettingsView& view = controller ? *controller->window() : open();
        view.setCurrentTab(SettingsView::Tab::hotkeys);
        ShortcutRecorder* shown = view.hotkeysPage()->recorder(id);
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        return shown;
    }
};

TEST_F(HotkeysPageTest, ARecordedShortcutIsStoredAndRegisteredHalfASecondLater)
{
    ShortcutRecorder* dictation = recorder(GlobalHotkeyManager::dictationId);
    ASSERT_TRUE(hotkeys.hotkeysWorking());

    dictation->startRecording();
    // Our own shortcuts rest while the recorder listens.
    EXPECT_TRUE(backend.registrations.isEmpty());
    QTest::keyClick(dictation, Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_FALSE(dictation->isRecording());

    const Descriptor recorded = dictation->shortcut();
    EXPECT_NE(recorded, Descriptor::defaultDictation());
    const std::optional<QByteArray> stored =
        prefs.dataForKey(key(PreferenceKeys::shortcutDictation));
    ASSERT_TRUE(stored);
    EXPECT_EQ(Descriptor::fromJsonData(*stored), recorded);
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::shortcutCorrectText)));
    // The old shortcut is gone at once; the new one follows after the reset delay.
    EXPECT_TRUE(hotkeys.isResetPending());
    EXPECT_FALSE(hotkeys.isRegistered(GlobalHotkeyManager::dictationId));
    time.advance(GlobalHotkeyManager::resetDelayMs / 1000.0 - 0.001);
    EXPECT_FALSE(hotkeys.isRegistered(GlobalHotkeyManager::dictationId));
    time.advance(0.001);
    ASSERT_TRUE(hotkeys.isRegistered(GlobalHotkeyManager::dictationId));
    bool found = false;
    for (const FakeHotkeyBackend::Registration& registration : backend.registrations)
        if (registration.id == GlobalHotkeyManager::dictationId) {
            found = true;
            EXPECT_EQ(registration.keyCode, recorded.keyCode);
        }
    EXPECT_TRUE(found);
}

TEST_F(HotkeysPageTest, EscapeLeavesTheStoredShortcutAndTheRegistration)
{
    ShortcutRecorder* correction = recorder(GlobalHotkeyManager::correctionId);
    const int before = backend.successfulRegistrations;
    correction->startRecording();
    QTest::keyClick(correction, Qt::Key_Escape);
    EXPECT_FALSE(correction->isRecording());
    EXPECT_EQ(correction->shortcut(), Descriptor::defaultCorrection());
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::shortcutCorrectText)));
    EXPECT_FALSE(hotkeys.isResetPending());
    // Registered again as before, right away.
    EXPECT_TRUE(hotkeys.hotkeysWorking());
    EXPECT_EQ(backend.successfulRegistrations, before + 3);
}

TEST_F(HotkeysPageTest, AStoredShortcutThatDoesNotDecodeShowsTheDefault)
{
    prefs.setData(key(PreferenceKeys::shortcutCommandPalette), "{\"keyCode\": \"x\"}");
    ShortcutRecorder* palette = recorder(GlobalHotkeyManager::commandPaletteId);
    EXPECT_EQ(palette->shortcut(), Descriptor::defaultCommandPalette());
    EXPECT_EQ(prefs.dataForKey(key(PreferenceKeys::shortcutCommandPalette)),
              QByteArray("{\"keyCode\": \"x\"}"));
}

TEST_F(HotkeysPageTest, AShortcutThatCannotBeRegisteredSaysSoBesideItsRecorder)
{
    ShortcutRecorder* dictation = recorder(GlobalHotkeyManager::dictationId);
    EXPECT_TRUE(dictation->conflictText().isEmpty());
    backend.failingKeyCodes.insert(Descriptor::defaultDictation().keyCode,
                                   HotkeyBackend::StatusTaken);
    hotkeys.registerHotkeys();
    EXPECT_FALSE(dictation->conflictText().isEmpty());
    EXPECT_TRUE(dictation->conflictText().contains(QStringLiteral("Ctrl+Alt+Space")))
        << dictation->conflictText().toStdString();
    EXPECT_TRUE(recorder(GlobalHotkeyManager::correctionId)->conflictText().isEmpty());
}

TEST_F(HotkeysPageTest, AFailureFromBeforeTheWindowOpenedIsShownToo)
{
    // Ctrl+Alt+Space was taken when the app started, long before the settings were opened.
    backend.failingKeyCodes.insert(Descriptor::defaultDictation().keyCode,
                                   HotkeyBackend::StatusTaken);
    hotkeys.registerHotkeys();
    ShortcutRecorder* dictation = recorder(GlobalHotkeyManager::dictationId);
    EXPECT_TRUE(dictation->conflictText().contains(QStringLiteral("Ctrl+Alt+Space")))
        << dictation->conflictText().toStdString();
    EXPECT_TRUE(recorder(GlobalHotkeyManager::correctionId)->conflictText().isEmpty());

    // Free again at the next registration: the failure is no longer remembered.
    backend.failingKeyCodes.clear();
    hotkeys.registerHotkeys();
    EXPECT_TRUE(hotkeys.registrationFailure(GlobalHotkeyManager::dictationId).isEmpty());
}

// On a desktop that binds keys itself the recorders still choose the keys, and a card beside
// them has the lines for the desktop's configuration, following each recorded shortcut.
TEST_F(HotkeysPageTest, ADesktopThatBindsKeysGetsItsLinesFollowingTheRecordedShortcuts)
{
    recorder(GlobalHotkeyManager::correctionId);
    EXPECT_EQ(controller->window()->hotkeysPage()->bindingLines(), nullptr);
    controller.reset();

    dependencies.bindings.desktopName = QStringLiteral("sway");
    dependencies.bindings.configFile = QStringLiteral("~/.config/sway/config");
    dependencies.bindings.reloadHint = QStringLiteral("Run swaymsg reload.");
    dependencies.bindings.lines = [this] {
        return QStringLiteral("bindsym %1 exec quillfen --dictate-start\n")
            .arg(GlobalHotkeyManager::storedShortcut(prefs, key(PreferenceKeys::shortcutDictation),
                                                     Descriptor::defaultDictation())
                     .displayString(Descriptor::Style::Linux));
    };
    ShortcutRecorder* dictation = recorder(GlobalHotkeyManager::dictationId);
    ASSERT_NE(dictation, nullptr);
    HotkeysSettingsView& page = *controller->window()->hotkeysPage();
    BindingLinesView* lines = page.bindingLines();
    ASSERT_NE(lines, nullptr);
    EXPECT_TRUE(lines->isVisible());
    EXPECT_TRUE(lines->textView()->isReadOnly());
    EXPECT_EQ(lines->lines(),
              QStringLiteral("bindsym Ctrl+Alt+Space exec quillfen --dictate-start\n"));
    QStringList texts;
    for (QLabel* label : page.findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.join(u'\n').contains(QStringLiteral("~/.config/sway/config")));

    dictation->startRecording();
    QTest::keyClick(dictation, Qt::Key_D, Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_FALSE(dictation->isRecording());
    EXPECT_EQ(lines->lines(), dependencies.bindings.lines());
    EXPECT_EQ(lines->lines(),
              QStringLiteral("bindsym Alt+Shift+D exec quillfen --dictate-start\n"));

    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    lines->copyButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines->lines());
    EXPECT_FALSE(lines->copyButton()->accessibleName().isEmpty());
}

class AIPageTest : public SettingsWindowTest {
protected:
    AISettingsView& page()
    {
        SettingsView& view = controller ? *controller->window() : open();
        view.setCurrentTab(SettingsView::Tab::ai);
        return *view.aiPage();
    }
    static void enter(QLineEdit* field, const QString& text)
    {
        field->setText(text);
        emit field->editingFinished();
    }
    QByteArray preferencesFile()
    {
        prefs.sync();
        QFile file(prefs.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(AIPageTest, AnAddressIsStoredOnlyWhenTheKeyWouldNotTravelInClear)
{
    struct Case {
        const char* address;
        bool stored;
        const char* message;
    };
    const Case cases[] = {
        {"http://api.example.com/v1", false, "Insecure URL: use https for remote servers"},
        {"http://10.0.0.7:8080/v1", false, "Insecure URL: use https for remote servers"},
        {"ftp://api.example.com/v1", false, "Invalid URL"},
        {"not an address", false, "Invalid URL"},
        {"https://api.example.com/v1", true, ""},
        {"http://127.0.0.1:8080/v1", true, ""},
        {"http://localhost:11434/v1", true, ""},
        {"http://[::1]:8080/v1", true, ""},
    };
    AISettingsView& ai = page();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        prefs.remove(key(PreferenceKeys::apiBaseURL));
        enter(ai.addressField(), QString::fromLatin1(c.address));
        EXPECT_EQ(prefs.contains(key(PreferenceKeys::apiBaseURL)), c.stored);
        EXPECT_EQ(ai.addressError()->isVisible(), !c.stored);
        if (!c.stored) {
            EXPECT_EQ(ai.addressError()->text(), QString::fromLatin1(c.message));
        }
    }
    // Emptied: back to the default.
    enter(ai.addressField(), QString());
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::apiBaseURL)));
}

TEST_F(AIPageTest, ModelsAreStoredWhenEditingFinishesNotOnEveryKeystroke)
{
    AISettingsView& ai = page();
    ai.chatModelField()->setFocus();
    QTest::keyClicks(ai.chatModelField(), "local-model");
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::chatModel)));
    emit ai.chatModelField()->editingFinished();
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::chatModel)), QStringLiteral("local-model"));
    enter(ai.transcriptionModelField(), QStringLiteral("  whisper-large  "));
    EXPECT_EQ(prefs.stringForKey(key(PreferenceKeys::transcriptionModel)),
              QStringLiteral("whisper-large"));
    enter(ai.chatModelField(), QStringLiteral("   "));
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::chatModel)));
}

TEST_F(AIPageTest, AKeyGoesToTheKeyringOnlyAndIsNeverShown)
{
    AISettingsView& ai = page();
    const QString secret = QStringLiteral("sk-proj-Zq81xTopSecret");
    EXPECT_EQ(ai.keyField()->echoMode(), QLineEdit::Password);
    enter(ai.keyField(), QStringLiteral("  ") + secret + QStringLiteral(" "));
    EXPECT_TRUE(ai.keyField()->text().isEmpty());
    ASSERT_TRUE(eventually([&] { return credentials.contains(keyService, keyAccount); }, 2000));
    EXPECT_EQ(credentials.readData(keyService, keyAccount), secret.toUtf8());
    ASSERT_TRUE(eventually([&] { return ai.ownKeySwitch()->isChecked(); }, 2000));
    EXPECT_TRUE(prefs.boolForKey(key(PreferenceKeys::useCustomAPIKey)));
    EXPECT_EQ(ai.keyStatus()->text(), QString::fromLatin1(AISettingsView::keyStoredText));
    EXPECT_EQ(ai.keyField()->placeholderText(), QString::fromLatin1(AISettingsView::keyStoredText));
    EXPECT_TRUE(ai.removeKeyButton()->isEnabled());
    EXPECT_FALSE(preferencesFile().contains("Zq81x"));

    // Shown again: the page only says that a key is there.
    controller->window()->close();
    controller->show();
    QApplication::processEvents();
    EXPECT_TRUE(ai.keyField()->text().isEmpty());
    ASSERT_TRUE(eventually([&] {
        return ai.keyStatus()->text() == QString::fromLatin1(AISettingsView::keyStoredText);
    }));
    for (QLabel* label : controller->window()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("Zq81x")));

    QTest::mouseClick(ai.removeKeyButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !credentials.contains(keyService, keyAccount); }, 2000));
    ASSERT_TRUE(eventually(
        [&] { return ai.keyStatus()->text() == QString::fromLatin1(AISettingsView::noKeyText); }));
    EXPECT_FALSE(prefs.boolForKey(key(PreferenceKeys::useCustomAPIKey)));
}

TEST_F(AIPageTest, AKeyWithALineBreakOrControlCharacterIsRefused)
{
    AISettingsView& ai = page();
    for (const QString& bad : {QStringLiteral("sk-one\nsk-two"), QStringLiteral("sk-\tkey"),
                               QStringLiteral("sk-key\x1b[2J")}) {
        enter(ai.keyField(), bad);
        EXPECT_TRUE(ai.keyField()->text().isEmpty());
        EXPECT_EQ(ai.keyStatus()->text(), QString::fromLatin1(AISettingsView::badKeyText));
    }
    EventLoopWait::spin(50);
    EXPECT_FALSE(credentials.contains(keyService, keyAccount));
    EXPECT_FALSE(prefs.contains(key(PreferenceKeys::useCustomAPIKey)));
}

TEST_F(AIPageTest, AKeyringThatRefusesSaysSoAndStoresNothing)
{
    credentials.setReadOnly(true);
    AISettingsView& ai = page();
    enter(ai.keyField(), QStringLiteral("sk-refused"));
    ASSERT_TRUE(
        eventually([&] { return ai.keyStatus()->text().startsWith("The keyring refused"); }, 2000));
    EXPECT_FALSE(prefs.boolForKey(key(PreferenceKeys::useCustomAPIKey)));
    EXPECT_TRUE(ai.keyField()->isEnabled());
}

TEST_F(AIPageTest, TestingARemoteHttpServerIsRefusedBeforeAnythingIsSent)
{
    // Stored by hand (the field would have refused it).
    prefs.setString(key(PreferenceKeys::apiBaseURL), QStringLiteral("http://api.example.com/v1"));
    credentials.writeData(keyService, keyAccount, "sk-test");
    prefs.setBool(key(PreferenceKeys::useCustomAPIKey), true);
    AISettingsView& ai = page();
    QTest::mouseClick(ai.testButton(), Qt::LeftButton);
    EXPECT_FALSE(ai.testButton()->isEnabled());
    ASSERT_TRUE(eventually([&] { return ai.testButton()->isEnabled(); }, 2000));
    EXPECT_EQ(ai.testResult()->text(),
              QStringLiteral("Insecure URL: use https for remote servers"));
}

TEST_F(SettingsWindowTest, SendFeedbackOpensTheBuildsFormOrIsDisabledWithoutOne)
{
    {
        AboutSettingsView about(&workspace, QString());
        EXPECT_FALSE(about.feedbackButton()->isEnabled());
        EXPECT_FALSE(about.feedbackButton()->toolTip().isEmpty());
        EXPECT_TRUE(about.nameLabel()->text() == QStringLiteral("Quillfen"));
        EXPECT_TRUE(about.versionLabel()->text().startsWith(QStringLiteral("Version: ")));
        EXPECT_TRUE(about.buildLabel()->text().startsWith(QStringLiteral("Build: ")));
    }
    SettingsView& view = open(QStringLiteral("https://feedback.example.com/form"));
    view.setCurrentTab(SettingsView::Tab::about);
    QPushButton* feedback = view.aboutPage()->feedbackButton();
    ASSERT_TRUE(feedback->isEnabled());
    QTest::mouseClick(feedback, Qt::LeftButton);
    ASSERT_EQ(workspace.openedURLs.size(), 1);
    EXPECT_EQ(workspace.openedURLs.first(),
              QUrl(QStringLiteral("https://feedback.example.com/form")));
}

} // namespace
