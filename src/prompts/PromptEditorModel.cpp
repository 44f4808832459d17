#include "prompts/PromptEditorModel.h"

#include "platform/ModifierFlags.h"
#include "prompts/PromptManager.h"
#include "prompts/PromptsLog.h"

namespace {

// The keys a shortcut is registered with: the key and the four modifiers that count.
bool sameKeys(const KeyboardShortcutDescriptor& a, const KeyboardShortcutDescriptor& b)
{
    return a.keyCode == b.keyCode &&
           (a.modifiers & ModifierFlags::all) == (b.modifiers & ModifierFlags::all);
}

} // namespace

PromptEditorModel::PromptEditorModel(PromptManager& prompts, QObject* parent)
    : QObject(parent), prompts_(prompts)
{
    connect(&prompts_, &PromptManager::promptsDidChange, this, &PromptEditorModel::storeChanged);
}

void PromptEditorModel::setFixedShortcuts(std::function<QList<NamedShortcut>()> fixedShortcuts)
{
    fixedShortcuts_ = std::move(fixedShortcuts);
    emit conflictChanged();
}

void PromptEditorModel::setRegistrationFailed(std::function<bool(const Prompt&)> registrationFailed)
{
    registrationFailed_ = std::move(registrationFailed);
    emit conflictChanged();
}

void PromptEditorModel::appear()
{
    prompts_.loadPrompts();
    if (!selectedId_) {
        const QList<Prompt>& all = prompts_.prompts();
        select(all.isEmpty() ? std::nullopt : std::optional<QUuid>(all.first().id));
        applyFilter();
    }
    emit listChanged();
}

void PromptEditorModel::reset()
{
    pending_ = Pending::None;
    pendingId_.reset();
    searchText_.clear();
    select(std::nullopt);
    emit listChanged();
}

void PromptEditorModel::setSearchText(const QString& text)
{
    if (text == searchText_)
        return;
    searchText_ = text;
    applyFilter();
    emit listChanged();
}

QList<Prompt> PromptEditorModel::filteredPrompts() const
{
    if (searchText_.isEmpty())
        return prompts_.prompts();
    const QString needle = searchText_.toLower();
    QList<Prompt> result;
    for (const Prompt& prompt : prompts_.prompts()) {
        if (prompt.title.toLower().contains(needle) ||
            prompt.description.toLower().contains(needle))
            result.append(prompt);
    }
    return result;
}

std::optional<Prompt> PromptEditorModel::workingCopy() const
{
    if (!selectedId_ || !working_ || !stored(*selectedId_))
        return std::nullopt;
    return working_;
}

bool PromptEditorModel::hasUnsavedEdits() const
{
    if (!workingCopy() || !original_)
        return false;
    return working_->title != original_->title || working_->description != original_->description;
}

PromptEditorModel::Request PromptEditorModel::requestSelect(std::optional<QUuid> id)
{
    if (id == selectedId_)
        return Request::Done;
    if (hasUnsavedEdits()) {
        pending_ = Pending::Select;
        pendingId_ = id;
        return Request::NeedsAnswer;
    }
    select(id);
    return Request::Done;
}

PromptEditorModel::Request PromptEditorModel::requestNewPrompt()
{
    if (hasUnsavedEdits()) {
        pending_ = Pending::NewPrompt;
        pendingId_.reset();
        return Request::NeedsAnswer;
    }
    createPrompt();
    return Request::Done;
}

PromptEditorModel::Request PromptEditorModel::requestClose()
{
    if (hasUnsavedEdits()) {
        pending_ = Pending::Close;
        pendingId_.reset();
        return Request::NeedsAnswer;
    }
    return Request::Done;
}

QString PromptEditorModel::pendingQuestion() const
{
    if (pending_ == Pending::None || !original_)
        return {};
    // The title as the user knows it: the stored one, or the edit when the stored is empty.
    const QString title = original_->title.isEmpty() ? working_->title : original_->title;
    return QStringLiteral("Save changes to '%1'?").arg(title);
}

void PromptEditorModel::answer(Answer answer)
{
    const Pending pending = pending_;
    const std::optional<QUuid> target = pendingId_;
    pending_ = Pending::None;
    pendingId_.reset();
    if (pending == Pending::None || answer == Answer::Cancel)
        return;

    if (answer == Answer::Save) {
        saveWorkingCopy();
    } else if (original_ && working_) {
        qCInfo(lcPrompts).noquote() << "🔄 Unsaved edits of a prompt discarded";
        working_->title = original_->title;
        working_->description = original_->description;
    }

    switch (pending) {
    case Pending::Select:
        select(target);
        break;
    case Pending::NewPrompt:
        createPrompt();
        break;
    case Pending::Close:
        emit closeApproved();
        break;
    case Pending::None:
        break;
    }
}

void PromptEditorModel::setTitle(const QString& title)
{
    if (working_)
        working_->title = title;
}

void PromptEditorModel::setDescription(const QString& description)
{
    if (working_)
        working_->description = description;
}

void PromptEditorModel::setReviewBeforeReplacing(bool review)
{
    if (!workingCopy())
        return;
    working_->reviewBeforeReplacing = review;
    saveWorkingCopy();
}

void PromptEditorModel::setIcon(const QString& icon)
{
    if (!workingCopy())
        return;
    working_->icon = icon;
    saveWorkingCopy();
}

void PromptEditorModel::setHotkey(const KeyboardShortcutDescriptor& shortcut)
{
    if (!workingCopy())
        return;
    if (shortcut.characters == QLatin1String("--") && shortcut.modifiers == 0)
        working_->hotkey.reset();
    else
        working_->hotkey = shortcut;
    failureReported_ = false;
    saveWorkingCopy();
    emit conflictChanged();
}

void PromptEditorModel::save()
{
    saveWorkingCopy();
}

void PromptEditorModel::deleteSelected()
{
    if (!selectedId_)
        return;
    const QUuid id = *selectedId_;
    pending_ = Pending::None;
    prompts_.deletePrompt(id);
    const QList<Prompt>& all = prompts_.prompts();
    select(all.isEmpty() ? std::nullopt : std::optional<QUuid>(all.first().id));
    applyFilter();
}

QString PromptEditorModel::conflictText() const
{
    const std::optional<Prompt> prompt = workingCopy();
    if (!prompt || !prompt->hotkey)
        return {};
    for (const Prompt& other : prompts_.prompts()) {
        if (other.id != prompt->id && other.hotkey && sameKeys(*other.hotkey, *prompt->hotkey))
            return QStringLiteral("Already used by '%1'").arg(other.title);
    }
    if (fixedShortcuts_) {
        for (const NamedShortcut& fixed : fixedShortcuts_()) {
            if (sameKeys(fixed.shortcut, *prompt->hotkey))
                return QStringLiteral("Already used by '%1'").arg(fixed.name);
        }
    }
    if (failureReported_ || (registrationFailed_ && registrationFailed_(*prompt)))
        return QStringLiteral("Taken by another application");
    return {};
}

void PromptEditorModel::shortcutRegistrationFailed(const QString& promptTitle)
{
    if (!workingCopy() || !original_ || original_->title != promptTitle)
        return;
    failureReported_ = true;
    emit conflictChanged();
}

KeyboardShortcutDescriptor PromptEditorModel::placeholderShortcut()
{
    return KeyboardShortcutDescriptor{0, 0, QStringLiteral("--")};
}

void PromptEditorModel::storeChanged()
{
    if (selectedId_) {
        if (const std::optional<Prompt> now = stored(*selectedId_)) {
            if (original_ && now->hotkey != original_->hotkey)
                failureReported_ = false;
            if (!working_ || !hasUnsavedEdits()) {
                working_ = now;
            } else {
                // Unsaved words stay; what is stored at once (icon, shortcut) follows the store.
                working_->icon = now->icon;
                working_->hotkey = now->hotkey;
                working_->action = now->action;
            }
            original_ = now;
        }
    }
    applyFilter();
    emit listChanged();
    emit formChanged();
    emit conflictChanged();
}

void PromptEditorModel::select(std::optional<QUuid> id)
{
    selectedId_ = id;
    working_ = id ? stored(*id) : std::nullopt;
    original_ = working_;
    failureReported_ = false;
    emit formChanged();
    emit conflictChanged();
}

void PromptEditorModel::createPrompt()
{
    const Prompt prompt =
        Prompt::create(newPromptTitle, newPromptIcon, QString(),
                       newPromptTitle.toLower().replace(QLatin1Char(' '), QLatin1Char('_')));
    // The new prompt must be visible to be edited: a search that would hide it is cleared.
    searchText_.clear();
    prompts_.addPrompt(prompt);
    select(prompt.id);
    emit listChanged();
}

void PromptEditorModel::applyFilter()
{
    if (!selectedId_)
        return;
    const QList<Prompt> filtered = filteredPrompts();
    if (containsId(filtered, *selectedId_))
        return;
    // A form with unsaved edits stays while the search hides its row.
    if (hasUnsavedEdits())
        return;
    select(filtered.isEmpty() ? std::nullopt : std::optional<QUuid>(filtered.first().id));
}

bool PromptEditorModel::containsId(const QList<Prompt>& list, const QUuid& id) const
{
    return std::any_of(list.begin(), list.end(), [&id](const Prompt& p) { return p.id == id; });
}

std::optional<Prompt> PromptEditorModel::stored(const QUuid& id) const
{
    for (const Prompt& prompt : prompts_.prompts()) {
        if (prompt.id == id)
            return prompt;
    }
    return std::nullopt;
}

void PromptEditorModel::saveWorkingCopy()
{
    if (!workingCopy())
        return;
    // The store's announcement brings the working copy and the selection up to date (a search
    // may now hide the saved prompt); nothing is announced when nothing changed.
    const Prompt copy = *working_;
    prompts_.updatePrompt(copy);
    if (selectedId_ == copy.id)
        original_ = stored(copy.id);
}
