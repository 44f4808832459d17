#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QList>
#include <QWidget>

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
// could not be registered says so beside its recorder.
class HotkeysSettingsView final : public QWidget {
    Q_OBJECT

public:
    HotkeysSettingsView(Preferences& preferences, GlobalHotkeyManager& hotkeys,
                        QWidget* parent = nullptr);

    // The recorder of a fixed shortcut (GlobalHotkeyManager::correctionId, commandPaletteId or
    // dictationId); null for any other id.
    ShortcutRecorder* recorder(quint32 id) const;

    void applyTheme(const Theme& theme);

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
};
