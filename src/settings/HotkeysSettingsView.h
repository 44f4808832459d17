#pragma once

#include "hotkeys/DesktopBindingGuide.h"
#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QList>
#include <QWidget>

class BindingLinesView;
class GlobalHotkeyManager;
class Preferences;
class QLabel;
class QScrollArea;
class SettingsCard;
class ShortcutRecorder;
class Theme;

// The Hotkeys page: one recorder for each of the three fixed shortcuts. A recorded shortcut is
// stored as JSON under its preference key and the shortcuts are registered afresh; while a
// recorder records, Quillfen's own shortcuts rest so that their keys reach it. A shortcut that
// could not be registered says so beside its recorder. On a desktop that binds keys in its own
// configuration a second card has the lines to paste there, following the recorded shortcuts.
class HotkeysSettingsView final : public QWidget {
    Q_OBJECT

public:
    // An active `bindings` adds the card with the desktop's binding lines.
    HotkeysSettingsView(Preferences& preferences, GlobalHotkeyManager& hotkeys,
                        DesktopBindingGuide bindings = {}, QWidget* parent = nullptr);

    // The recorder of a fixed shortcut (GlobalHotkeyManager::correctionId, commandPaletteId or
    // dictationId); null for any other id.
    ShortcutRecorder* recorder(quint32 id) const;

    // Null unless the desktop binds keys itself.
    BindingLinesView* bindingLines() const { return bindingLines_; }
    // Shows the lines for the shortcuts as they are now.
    void refreshBindingLines();

    void applyTheme(const Theme& theme);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        quint32 id;
        const char* preferenceKey;
        QLabel* label;
        ShortcutRecorder* recorder;
    };

    void store(const Row& row, const KeyboardShortcutDescriptor& shortcut);
    void registrationFailed(quint32 id, const QString& reason);

    Preferences& preferences_;
    GlobalHotkeyManager& hotkeys_;
    QScrollArea* scrollArea_ = nullptr;
    QLabel* heading_ = nullptr;
    SettingsCard* card_ = nullptr;
    QList<Row> rows_;
    DesktopBindingGuide bindings_;
    SettingsCard* bindingsCard_ = nullptr;
    QLabel* bindingsNote_ = nullptr;
    BindingLinesView* bindingLines_ = nullptr;
};
