#include "settings/GeneralSettingsView.h"

#include "autostart/LaunchAtLoginManager.h"
#include "core/LanguageTable.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "dictation/DictationVocabulary.h"
#include "dictation/MicrophoneInputSourceManager.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsStyle.h"
#include "ui/AppearanceManager.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString appearanceKey = QString::fromLatin1(PreferenceKeys::appearanceOverride);
const QString languageKey = QString::fromLatin1(PreferenceKeys::defaultLanguage);
const QString launchKey = QString::fromLatin1(PreferenceKeys::launchAtLogin);
const QString vocabularyKey = QString::fromLatin1(PreferenceKeys::dictationVocabulary);

const AppearanceManager::Mode appearanceModes[] = {AppearanceManager::Mode::automatic,
                                                   AppearanceManager::Mode::light,
                                                   AppearanceManager::Mode::dark};
} // namespace

GeneralSettingsView::GeneralSettingsView(Preferences& preferences, AppearanceManager& appearance,
                                         LaunchAtLoginManager& launchAtLogin,
                                         MicrophoneInputSourceManager& microphones,
                                         HistorySettings history, QWidget* parent)
    : QWidget(parent), preferences_(preferences), appearance_(appearance),
      launchAtLogin_(launchAtLogin), microphones_(microphones), history_(std::move(history))
{
    setAccessibleName(QStringLiteral("General"));
    QVBoxLayout* column = SettingsStyle::makeScrollingColumn(this, &scrollArea_, &heading_,
                                                             QStringLiteral("General Settings"));

    // Appearance: a segmented picker.
    auto* appearanceCard = new SettingsCard(QStringLiteral("Appearance"));
    auto* segments = new QWidget;
    segments->setAccessibleName(QStringLiteral("Appearance"));
    segments->setFixedWidth(SettingsStyle::points(this, appearancePickerWidth));
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    appearanceGroup_ = new QButtonGroup(this);
    appearanceGroup_->setExclusive(true);
    for (int index = 0; index < 3; ++index) {
        const QString text = AppearanceManager::text(appearanceModes[index]);
        auto* button = new QPushButton(text, segments);
        button->setCheckable(true);
        button->setAccessibleName(text);
        button->setAccessibleDescription(QStringLiteral("Appearance"));
        button->setObjectName(index == 0   ? QStringLiteral("segmentFirst")
                              : index == 2 ? QStringLiteral("segmentLast")
                                           : QStringLiteral("segmentMiddle"));
        appearanceGroup_->addButton(button, index);
        appearanceButtons_.append(button);
        segmentRow->addWidget(button);
    }
    // The state change, not the click: a screen reader's Toggle action and the keyboard change
    // the choice without one.
    connect(appearanceGroup_, &QButtonGroup::idToggled, this, [this](int index, bool checked) {
        if (checked)
            appearanceChosen(index);
    });
    appearanceCard->contentLayout()->addWidget(segments);
    cards_.append(appearanceCard);

    // Language of corrections and dictation.
    auto* languageCard = new SettingsCard(QStringLiteral("Default Language"));
    languagePicker_ = new QComboBox;
    languagePicker_->setAccessibleName(QStringLiteral("Language"));
    languagePicker_->setFixedWidth(SettingsStyle::points(this, languagePickerWidth));
    languagePicker_->setMaxVisibleItems(15);
    for (const auto& [name, code] : LanguageTable::entries())
        languagePicker_->addItem(name);
    connect(languagePicker_, &QComboBox::currentIndexChanged, this,
            &GeneralSettingsView::languageChosen);
    languageCard->contentLayout()->addWidget(languagePicker_);
    cards_.append(languageCard);

    // Microphone.
    auto* microphoneCard = new SettingsCard(QStringLiteral("Microphone Input Source"));
    auto* deviceRow = new QHBoxLayout;
    inputDeviceLabel_ = new QLabel(QStringLiteral("Input Device"));
    microphonePicker_ = new QComboBox;
    microphonePicker_->setAccessibleName(QStringLiteral("Microphone"));
    microphonePicker_->setFixedWidth(SettingsStyle::points(this, microphonePickerWidth));
    inputDeviceLabel_->setBuddy(microphonePicker_);
    refreshButton_ = new QPushButton(QStringLiteral("Refresh"));
    refreshButton_->setAccessibleName(QStringLiteral("Refresh"));
    refreshButton_->setAccessibleDescription(QStringLiteral("List the microphones again"));
    deviceRow->addWidget(inputDeviceLabel_);
    deviceRow->addWidget(microphonePicker_);
    deviceRow->addWidget(refreshButton_);
    deviceRow->addStretch(1);
    microphoneCard->contentLayout()->addLayout(deviceRow);
    noDevicesLabel_ = new QLabel(QStringLiteral("No microphone devices found"));
    noDevicesLabel_->setAccessibleName(noDevicesLabel_->text());
    currentDeviceLabel_ = new QLabel;
    // The device's name comes from the sound system: shown as it is, never read as markup.
    currentDeviceLabel_->setTextFormat(Qt::PlainText);
    microphoneCard->contentLayout()->addWidget(noDevicesLabel_);
    microphoneCard->contentLayout()->addWidget(currentDeviceLabel_);
    connect(microphonePicker_, &QComboBox::currentIndexChanged, this,
            &GeneralSettingsView::deviceChosen);
    connect(refreshButton_, &QPushButton::clicked, this, [this] { microphones_.refreshDevices(); });
    connect(&microphones_, &MicrophoneInputSourceManager::availableInputDevicesChanged, this,
            &GeneralSettingsView::showDevices);
    connect(&microphones_, &MicrophoneInputSourceManager::selectedInputDeviceChanged, this,
            &GeneralSettingsView::showDevices);
    cards_.append(microphoneCard);

    // The user's words for dictation.
    auto* vocabularyCard = new SettingsCard(QStringLiteral("Dictation Vocabulary"));
    auto* vocabularyHint = new QLabel(QStringLiteral(
        "Words and names dictation should spell your way, one per line. They are sent with "
        "each recording."));
    vocabularyHint->setWordWrap(true);
    vocabulary_ = new QPlainTextEdit;
    vocabulary_->setAccessibleName(QStringLiteral("Dictation vocabulary"));
    vocabulary_->setTabChangesFocus(true);
    vocabulary_->setFixedHeight(SettingsStyle::points(this, 90));
    vocabulary_->setPlainText(preferences_.stringForKey(vocabularyKey).value_or(QString()));
    vocabularyNote_ = new QLabel;
    vocabularyNote_->setWordWrap(true);
    connect(vocabulary_, &QPlainTextEdit::textChanged, this, [this] {
        preferences_.setString(vocabularyKey, vocabulary_->toPlainText());
        showVocabularyNote();
    });
    vocabularyCard->contentLayout()->addWidget(vocabularyHint);
    vocabularyCard->contentLayout()->addWidget(vocabulary_);
    vocabularyCard->contentLayout()->addWidget(vocabularyNote_);
    showVocabularyNote();
    cards_.append(vocabularyCard);

    // Launch at login.
    auto* launchCard = new SettingsCard(QStringLiteral("Launch at Login"));
    launchSwitch_ = new QCheckBox(QStringLiteral("Launch app at login"));
    launchSwitch_->setAccessibleName(QStringLiteral("Launch app at login"));
    connect(launchSwitch_, &QCheckBox::toggled, this, &GeneralSettingsView::launchToggled);
    launchCard->contentLayout()->addWidget(launchSwitch_);
    cards_.append(launchCard);

    // How long finished runs are kept, and clearing them.
    if (history_.isActive()) {
        auto* historyCard = new SettingsCard(QStringLiteral("History"));
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(QStringLiteral("Keep finished runs"));
        retentionPicker_ = new QComboBox;
        retentionPicker_->setAccessibleName(QStringLiteral("Keep finished runs"));
        label->setBuddy(retentionPicker_);
        for (const int days : retentionChoices)
            retentionPicker_->addItem(days == 0   ? QStringLiteral("Off")
                                      : days == 1 ? QStringLiteral("1 day")
                                                  : QStringLiteral("%1 days").arg(days));
        const int stored = history_.retentionDays();
        for (int i = 0; i < int(std::size(retentionChoices)); ++i) {
            if (retentionChoices[i] == stored)
                retentionPicker_->setCurrentIndex(i);
        }
        connect(retentionPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0 && index < int(std::size(retentionChoices)))
                history_.setRetentionDays(retentionChoices[index]);
            historyStatus_->clear();
        });
        clearHistoryButton_ = new QPushButton(QStringLiteral("Clear History"));
        clearHistoryButton_->setAccessibleName(QStringLiteral("Clear History"));
        connect(clearHistoryButton_, &QPushButton::clicked, this, [this] {
            historyStatus_->setText(history_.clear()
                                        ? QStringLiteral("The history is empty.")
                                        : QStringLiteral("The history could not be cleared."));
        });
        row->addWidget(label);
        row->addWidget(retentionPicker_);
        row->addWidget(clearHistoryButton_);
        row->addStretch(1);
        historyCard->contentLayout()->addLayout(row);
        historyStatus_ = new QLabel;
        historyCard->contentLayout()->addWidget(historyStatus_);
        auto* note = new QLabel(QStringLiteral(
            "Kept only on this computer, readable only by you. Off: nothing is recorded."));
        note->setWordWrap(true);
        historyCard->contentLayout()->addWidget(note);
        cards_.append(historyCard);
    }

    for (SettingsCard* card : cards_)
        column->addWidget(card);
    column->addStretch(1);

    showStoredAppearance();
    showStoredLanguage();
    showDevices();
    showStoredLaunchAtLogin();
    applyTheme(Theme::current());
}

QString GeneralSettingsView::selectedAppearance() const
{
    const int id = appearanceGroup_->checkedId();
    return id < 0 ? QString() : AppearanceManager::text(appearanceModes[id]);
}

void GeneralSettingsView::showStoredAppearance()
{
    // Showing the stored value is not choosing it.
    const QSignalBlocker quiet(appearanceGroup_);
    const QString stored =
        preferences_.stringForKey(appearanceKey).value_or(QStringLiteral("Auto"));
    int match = -1;
    for (int index = 0; index < 3; ++index)
        if (stored == AppearanceManager::text(appearanceModes[index]))
            match = index;
    if (match >= 0) {
        appearanceButtons_[match]->setChecked(true);
        return;
    }
    // A text that is none of the three: nothing is shown as chosen.
    appearanceGroup_->setExclusive(false);
    for (QPushButton* button : appearanceButtons_)
        button->setChecked(false);
    appearanceGroup_->setExclusive(true);
}

void GeneralSettingsView::showStoredLanguage()
{
    const QString stored = preferences_.stringForKey(languageKey)
                               .value_or(QString::fromLatin1(PreferenceDefaults::defaultLanguage));
    // A name that is not in the list stays stored; the picker then shows no entry.
    const QSignalBlocker quiet(languagePicker_);
    languagePicker_->setCurrentIndex(languagePicker_->findText(stored, Qt::MatchExactly));
}

void GeneralSettingsView::showDevices()
{
    const QList<AVAudioDevice>& devices = microphones_.availableInputDevices();
    const std::optional<AVAudioDevice>& selected = microphones_.selectedInputDevice();
    {
        const QSignalBlocker quiet(microphonePicker_);
        microphonePicker_->clear();
        for (const AVAudioDevice& device : devices)
            microphonePicker_->addItem(device.name, device.deviceID);
        microphonePicker_->setCurrentIndex(selected ? int(devices.indexOf(*selected)) : -1);
    }
    microphonePicker_->setEnabled(!devices.isEmpty());

    noDevicesLabel_->setVisible(devices.isEmpty());
    const QString current = selected ? QStringLiteral("Current: ") + selected->name : QString();
    currentDeviceLabel_->setText(current);
    currentDeviceLabel_->setAccessibleName(current);
    currentDeviceLabel_->setVisible(selected.has_value());
}

void GeneralSettingsView::showStoredLaunchAtLogin()
{
    const QSignalBlocker quiet(launchSwitch_);
    launchSwitch_->setChecked(preferences_.boolForKey(launchKey));
}

void GeneralSettingsView::appearanceChosen(int index)
{
    const QString text = AppearanceManager::text(appearanceModes[index]);
    if (preferences_.stringForKey(appearanceKey).value_or(QStringLiteral("Auto")) == text &&
        preferences_.contains(appearanceKey))
        return;
    appearance_.setAppearance(appearanceModes[index], true);
}

void GeneralSettingsView::languageChosen(int index)
{
    if (index < 0)
        return;
    preferences_.setString(languageKey, languagePicker_->itemText(index));
}

void GeneralSettingsView::deviceChosen(int index)
{
    const QList<AVAudioDevice> devices = microphones_.availableInputDevices();
    if (index < 0 || index >= devices.size())
        return;
    microphones_.setSelectedInputDevice(devices[index]);
    microphones_.saveSelectedDevice();
    microphones_.logSelectedDevice();
}

void GeneralSettingsView::launchToggled(bool enabled)
{
    // A refusal shows at once: the switch goes back to what the desktop says.
    if (!launchAtLogin_.setEnabled(enabled))
        showStoredLaunchAtLogin();
}

void GeneralSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The desktop is the authority: the user may have changed the login item elsewhere.
    launchAtLogin_.readDesktopChoice();
    showStoredLaunchAtLogin();
    showStoredAppearance();
    showStoredLanguage();
    microphones_.refreshDevices();
    showDevices();
}

void GeneralSettingsView::applyTheme(const Theme& theme)
{
    using StyleColor::css;
    SettingsStyle::styleScrollArea(scrollArea_, theme);
    SettingsStyle::styleHeading(heading_, theme);
    for (SettingsCard* card : cards_)
        card->applyTheme(theme);

    const int radius = 6;
    const QString segmentStyle =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                       " padding: 4px 0; }"
                       " QPushButton:checked { background: %4; color: %5; border-color: %4; }"
                       " QPushButton:focus { border-color: %4; }"
                       " #segmentFirst { border-top-left-radius: %6px;"
                       " border-bottom-left-radius: %6px; }"
                       " #segmentLast { border-top-right-radius: %6px;"
                       " border-bottom-right-radius: %6px; }")
            .arg(css(theme.background()), css(theme.primaryText()),
                 css(StyleColor::withAlpha(theme.secondaryText(), 0.4)), css(theme.accent()),
                 css(theme.accentText()))
            .arg(radius);
    for (QPushButton* button : appearanceButtons_) {
        button->setFont(theme.body());
        button->setStyleSheet(segmentStyle);
    }
    languagePicker_->setFont(theme.body());
    microphonePicker_->setFont(theme.body());
    SettingsStyle::styleBodyLabel(inputDeviceLabel_, theme);
    refreshButton_->setFont(theme.button());
    refreshButton_->setStyleSheet(SettingsStyle::buttonStyleSheet(theme));
    SettingsStyle::styleCaption(noDevicesLabel_, theme);
    SettingsStyle::styleCaption(currentDeviceLabel_, theme);
    launchSwitch_->setFont(theme.body());
    launchSwitch_->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; }").arg(css(theme.primaryText())));
}

void GeneralSettingsView::showVocabularyNote()
{
    const DictationVocabulary::Prompt prompt =
        DictationVocabulary::prompt(vocabulary_->toPlainText());
    vocabularyNote_->setText(
        prompt.isCut()
            ? QStringLiteral("Only the first %1 of %2 entries fit in what the transcription "
                             "model takes; the rest are not sent.")
                  .arg(prompt.wordsSent)
                  .arg(prompt.wordsTotal)
            : QString());
    vocabularyNote_->setVisible(prompt.isCut());
}
