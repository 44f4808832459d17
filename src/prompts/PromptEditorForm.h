#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "prompts/Prompt.h"

#include <QWidget>

#include <memory>

class EmojiPicker;
class EmojiSearchIndex;
class QLabel;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class ShortcutRecorder;
class Theme;

// The prompt editor's form for one prompt: title, icon, global shortcut, instruction, and the
// Delete and Save buttons. It shows what it is given and reports what the user does; the
// editing rules live in PromptEditorModel.
class PromptEditorForm final : public QWidget {
    Q_OBJECT

public:
    static constexpr int iconButtonSide = 50;
    static constexpr QSize buttonSize{100, 40};

    explicit PromptEditorForm(EmojiSearchIndex& emojiIndex, QWidget* parent = nullptr);
    ~PromptEditorForm() override;

    // Shows a prompt. The fields that already show the same text are left alone, so the cursor
    // stays where it is when the store changes under an open form.
    void setPrompt(const Prompt& prompt);
    void setConflictText(const QString& text);
    void applyTheme(const Theme& theme);

    QLineEdit* titleField() const { return titleField_; }
    QToolButton* iconButton() const { return iconButton_; }
    QCheckBox* reviewBox() const { return reviewBox_; }
    ShortcutRecorder* recorder() const { return recorder_; }
    QPlainTextEdit* instructionEdit() const { return instructionEdit_; }
    QPushButton* deleteButton() const { return deleteButton_; }
    QPushButton* saveButton() const { return saveButton_; }
    // Null until the icon button was first pressed.
    EmojiPicker* emojiPicker() const { return picker_; }

signals:
    void titleEdited(const QString& title);
    void descriptionEdited(const QString& description);
    void iconChosen(const QString& icon);
    void reviewToggled(bool review);
    void hotkeyCommitted(const KeyboardShortcutDescriptor& shortcut);
    void saveRequested();
    void deleteRequested();
    void recordingStarted();
    void recordingFinished();

private:
    void openPicker();

    EmojiSearchIndex& emojiIndex_;
    QLineEdit* titleField_ = nullptr;
    QToolButton* iconButton_ = nullptr;
    QCheckBox* reviewBox_ = nullptr;
    QLabel* hotkeyLabel_ = nullptr;
    ShortcutRecorder* recorder_ = nullptr;
    QPlainTextEdit* instructionEdit_ = nullptr;
    QPushButton* deleteButton_ = nullptr;
    QPushButton* saveButton_ = nullptr;
    EmojiPicker* picker_ = nullptr;
    bool filling_ = false;
};
