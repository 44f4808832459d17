#include "prompts/PromptEditorWindowController.h"

#include "prompts/EmojiSearchIndex.h"
#include "prompts/PromptEditorView.h"
#include "prompts/PromptManager.h"
#include "prompts/PromptsLog.h"
#include "ui/WindowPlacement.h"

#include <QCoreApplication>

PromptEditorWindowController::PromptEditorWindowController(
    PromptManager& prompts, std::function<EmojiSearchIndex&()> emojiIndex, QObject* parent)
    : QObject(parent), emojiIndex_(std::move(emojiIndex)), model_(prompts)
{
}

PromptEditorWindowController::~PromptEditorWindowController() = default;

void PromptEditorWindowController::setFixedShortcuts(
    std::function<QList<PromptEditorModel::NamedShortcut>()> shortcuts)
{
    model_.setFixedShortcuts(std::move(shortcuts));
}

void PromptEditorWindowController::setRegistrationFailed(
    std::function<bool(const Prompt&)> registrationFailed)
{
    model_.setRegistrationFailed(std::move(registrationFailed));
}

bool PromptEditorWindowController::isWindowVisible() const
{
    return window_ && window_->isVisible();
}

void PromptEditorWindowController::show()
{
    const bool firstShow = !window_;
    if (firstShow)
        createWindow();
    if (!window_->isVisible()) {
        // Closed before (or never shown): it opens fresh.
        model_.reset();
        qCInfo(lcPrompts).noquote() << "ℹ️ Prompt editor opened";
    }
    // Picks up edits of the prompts file made outside Quillfen.
    model_.appear();

    if (firstShow) // centred on the screen under the pointer
        WindowPlacement::centre(*window_, WindowPlacement::screenUnderPointer());
    WindowPlacement::bringToFront(*window_);
    if (firstShow)
        window_->focusList();
}

void PromptEditorWindowController::createWindow()
{
    window_ = std::make_unique<PromptEditorView>(model_, emojiIndex_());
    connect(window_.get(), &PromptEditorView::recordingStarted, this,
            &PromptEditorWindowController::recordingStarted);
    connect(window_.get(), &PromptEditorView::recordingFinished, this,
            &PromptEditorWindowController::recordingFinished);
}

void PromptEditorWindowController::promptShortcutFailed(const QString& promptTitle,
                                                        const QString& reason)
{
    Q_UNUSED(reason);
    model_.shortcutRegistrationFailed(promptTitle);
}
