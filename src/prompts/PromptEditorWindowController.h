#pragma once

#include "prompts/PromptEditorModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class EmojiSearchIndex;
class PromptEditorView;
class PromptManager;

// Owns the prompt editor window: creates it on the first show(), brings it to the front on
// later ones, and reads the prompt store again each time. A closed window is kept hidden and
// opens fresh (no search, the first prompt selected) the next time. Main thread only.
class PromptEditorWindowController final : public QObject {
    Q_OBJECT

public:
    // The emoji index is asked for when the window is first created (it builds on first use).
    PromptEditorWindowController(PromptManager& prompts,
                                 std::function<EmojiSearchIndex&()> emojiIndex,
                                 QObject* parent = nullptr);
    ~PromptEditorWindowController() override;
    PromptEditorWindowController(const PromptEditorWindowController&) = delete;
    PromptEditorWindowController& operator=(const PromptEditorWindowController&) = delete;

    void show();
    bool isWindowVisible() const;
    // The window; null before the first show().
    PromptEditorView* window() const { return window_.get(); }
    PromptEditorModel& model() { return model_; }

    // See PromptEditorModel.
    void setFixedShortcuts(std::function<QList<PromptEditorModel::NamedShortcut>()> shortcuts);
    void setRegistrationFailed(std::function<bool(const Prompt&)> registrationFailed);

public slots:
    // A prompt's shortcut could not be registered: shown beside the recorder when that prompt
    // is in the form.
    void promptShortcutFailed(const QString& promptTitle, const QString& reason);

signals:
    // A shortcut recorder of the editor starts or stops recording; the owner suspends the
    // global shortcuts in between. Every start is followed by one finish.
    void recordingStarted();
    void recordingFinished();

private:
    void createWindow();

    std::function<EmojiSearchIndex&()> emojiIndex_;
    PromptEditorModel model_;
    std::unique_ptr<PromptEditorView> window_;
};
