#pragma once

#include "settings/HistorySettings.h"
#include <QList>
#include <QWidget>

class AppearanceManager;
class LaunchAtLoginManager;
class MicrophoneInputSourceManager;
class Preferences;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QScrollArea;
class SettingsCard;
class Theme;

// The General page: appearance, language of corrections, microphone, launch at login. Every
// control reads and writes the preferences or calls the component that owns the setting; each
// time the page is shown it reads the login item's real state and lists the microphones afresh.
// Controls act on their state change, whoever made it (pointer, keyboard or an assistive
// technology's action); showing a stored value changes nothing.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int appearancePickerWidth = 220;
    static constexpr int languagePickerWidth = 160;
    static constexpr int microphonePickerWidth = 200;

    GeneralSettingsView(Preferences& preferences, AppearanceManager& appearance,
                        LaunchAtLoginManager& launchAtLogin,
                        MicrophoneInputSourceManager& microphones, HistorySettings history = {},
                        QWidget* parent = nullptr);
    // The retention choices of the history card, in the order shown, in days (0: off).
    static constexpr int retentionChoices[] = {0, 1, 7, 30};

    // "Auto", "Light", "Dark", in this order.
    QPushButton* appearanceButton(int index) const { return appearanceButtons_.value(index); }
    // The option shown as chosen; empty when the stored text is none of the three.
    QString selectedAppearance() const;
    QComboBox* languagePicker() const { return languagePicker_; }
    QComboBox* microphonePicker() const { return microphonePicker_; }
    QPushButton* refreshButton() const { return refreshButton_; }
    QPlainTextEdit* vocabularyEditor() const { return vocabulary_; }
    QLabel* vocabularyNote() const { return vocabularyNote_; }
    // Null without a history.
    QComboBox* retentionPicker() const { return retentionPicker_; }
    QPushButton* clearHistoryButton() const { return clearHistoryButton_; }
    QLabel* historyStatus() const { return historyStatus_; }
    // "No microphone devices found", shown when the list is empty.
    QLabel* noDevicesLabel() const { return noDevicesLabel_; }
    // "Current: <name>", shown when a device is chosen.
    QLabel* currentDeviceLabel() const { return currentDeviceLabel_; }
    QCheckBox* launchSwitch() const { return launchSwitch_; }

    void applyTheme(const Theme& theme);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStoredAppearance();
    void showStoredLanguage();
    void showDevices();
    void showStoredLaunchAtLogin();
    void showVocabularyNote();
    void appearanceChosen(int index);
    void languageChosen(int index);
    void deviceChosen(int index);
    void launchToggled(bool enabled);

    Preferences& preferences_;
    AppearanceManager& appearance_;
    LaunchAtLoginManager& launchAtLogin_;
    MicrophoneInputSourceManager& microphones_;

    QScrollArea* scrollArea_ = nullptr;
    QLabel* heading_ = nullptr;
    QList<SettingsCard*> cards_;
    QButtonGroup* appearanceGroup_ = nullptr;
    QList<QPushButton*> appearanceButtons_;
    QComboBox* languagePicker_ = nullptr;
    QLabel* inputDeviceLabel_ = nullptr;
    QComboBox* microphonePicker_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPlainTextEdit* vocabulary_ = nullptr;
    QLabel* vocabularyNote_ = nullptr;
    HistorySettings history_;
    QComboBox* retentionPicker_ = nullptr;
    QPushButton* clearHistoryButton_ = nullptr;
    QLabel* historyStatus_ = nullptr;
    QLabel* noDevicesLabel_ = nullptr;
    QLabel* currentDeviceLabel_ = nullptr;
    QCheckBox* launchSwitch_ = nullptr;
};
