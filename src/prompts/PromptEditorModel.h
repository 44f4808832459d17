#pragma once

#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "prompts/Prompt.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class PromptManager;

// The editing rules of the prompt editor, without widgets: the sidebar search, the selected
// prompt and the form's working copy of it.
//
// Edits of the title and the instruction live in the working copy until save(). An icon or
// shortcut change stores the whole working copy at once, edits included. Leaving a form with
// unsaved title or instruction edits (another prompt, a new prompt, closing the window) asks
// first: the request answers NeedsAnswer, pendingQuestion() holds the question, and answer()
// carries it out. While a form has unsaved edits, a search that hides its row leaves it
// selected rather than throwing the edits away. Main thread only.
class PromptEditorModel final : public QObject {
    Q_OBJECT

public:
    // A shortcut held by Quillfen itself outside the prompts, with the name the user knows it by.
    struct NamedShortcut {
        QString name;
        KeyboardShortcutDescriptor shortcut;
    };

    enum class Request { Done, NeedsAnswer };
    enum class Answer { Save, Discard, Cancel };
    // What waits for the answer to the question.
    enum class Pending { None, Select, NewPrompt, Close };

    static inline const QString newPromptTitle = QStringLiteral("New Prompt");
    static inline const QString newPromptIcon = QStringLiteral("\u2728");

    explicit PromptEditorModel(PromptManager& prompts, QObject* parent = nullptr);

    // The fixed shortcuts a prompt shortcut must not repeat; unset: none.
    void setFixedShortcuts(std::function<QList<NamedShortcut>()> fixedShortcuts);
    // Whether the registration of a prompt's shortcut has failed (another application holds
    // it); unset: never.
    void setRegistrationFailed(std::function<bool(const Prompt&)> registrationFailed);

    PromptManager& promptManager() const { return prompts_; }

    // The window is shown: the store is read again and, when nothing is selected, the first
    // prompt is.
    void appear();
    // A fresh start for a window that was closed: no search, nothing selected.
    void reset();

    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    // The prompts whose title, or else whose instruction, contains the search text (ignoring
    // case), in store order; all of them for an empty search.
    QList<Prompt> filteredPrompts() const;

    std::optional<QUuid> selectedId() const { return selectedId_; }
    // The form's prompt: absent when nothing is selected or the selected prompt is no longer
    // in the store (the empty state).
    std::optional<Prompt> workingCopy() const;
    // The title or the instruction differs from the stored prompt.
    bool hasUnsavedEdits() const;

    Request requestSelect(std::optional<QUuid> id);
    Request requestNewPrompt();
    Request requestClose();
    Pending pending() const { return pending_; }
    // "Save changes to '<title>'?" while an answer is awaited, empty otherwise.
    QString pendingQuestion() const;
    // Save or Discard carry out the waiting request (a close is announced by closeApproved());
    // Cancel drops it.
    void answer(Answer answer);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    // Both store the whole working copy at once.
    void setIcon(const QString& icon);
    void setReviewBeforeReplacing(bool review);
    // The placeholder "--" without modifiers clears the shortcut.
    void setHotkey(const KeyboardShortcutDescriptor& shortcut);
    void save();
    // Deletes the selected prompt and selects the first one of the store.
    void deleteSelected();

    // What stands beside the shortcut: "Already used by '<name>'" when another prompt or a fixed
    // shortcut has the same keys, "Taken by another application" when its registration failed.
    QString conflictText() const;
    // The registration of a prompt's shortcut failed (reported by title, as the hotkey manager
    // does).
    void shortcutRegistrationFailed(const QString& promptTitle);

    // What the shortcut field shows when a prompt has none.
    static KeyboardShortcutDescriptor placeholderShortcut();

signals:
    // The filtered list, or a prompt in it, changed.
    void listChanged();
    // Another prompt (or none) is in the form, or the stored prompt under the form changed.
    void formChanged();
    // The shortcut's conflict text may have changed.
    void conflictChanged();
    // A close request may go ahead.
    void closeApproved();

private:
    void storeChanged();
    void select(std::optional<QUuid> id);
    void createPrompt();
    void applyFilter();
    bool containsId(const QList<Prompt>& list, const QUuid& id) const;
    std::optional<Prompt> stored(const QUuid& id) const;
    void saveWorkingCopy();

    PromptManager& prompts_;
    std::function<QList<NamedShortcut>()> fixedShortcuts_;
    std::function<bool(const Prompt&)> registrationFailed_;
    QString searchText_;
    std::optional<QUuid> selectedId_;
    // The working copy of the selected prompt and the stored prompt it started from.
    std::optional<Prompt> working_;
    std::optional<Prompt> original_;
    Pending pending_ = Pending::None;
    std::optional<QUuid> pendingId_;
    bool failureReported_ = false;
};
