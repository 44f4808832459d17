#pragma once

#include "hotkeys/HotkeyPrompt.h"
#include "prompts/CommandOption.h"
#include "prompts/Prompt.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class Notifier;

// The single store of prompts. The list lives in memory in display order and is written as a
// whole to its own JSON file after every change (atomically: a failed write leaves the previous
// file as it was). A missing file installs the seven built-in prompts; an unreadable one is moved
// aside as "<file>.broken-<timestamp>" before the built-in prompts replace it, and the user is
// told where it went. Main thread only.
class PromptManager final : public QObject {
    Q_OBJECT

public:
    static QString defaultFilePath(const QString& preferencesFile);

    // Loads the file at once. notifier may be null: problems are then only logged.
    explicit PromptManager(const QString& filePath, Notifier* notifier = nullptr,
                           QObject* parent = nullptr);
    ~PromptManager() override;
    PromptManager(const PromptManager&) = delete;
    PromptManager& operator=(const PromptManager&) = delete;

    QString filePath() const { return filePath_; }
    const QList<Prompt>& prompts() const { return prompts_; }

    // Replaces the list from the file, or installs the built-in prompts when there is no file or
    // it cannot be read. Announces promptsDidChange only when the list differs from before
    // (an outside edit picked up); the first load announces nothing.
    void loadPrompts();
    // Writes the whole list. False when the file could not be written; the list in memory is
    // kept either way.
    bool savePrompts();

    // Appends a prompt (no check for a duplicate id or title).
    void addPrompt(const Prompt& prompt);
    // Replaces the first prompt with the same id, keeping its position. An unknown id, or a
    // prompt equal to the stored one, changes, saves and announces nothing.
    void updatePrompt(const Prompt& prompt);
    // Removes every prompt with this id, keeping the order of the others. Saves and announces
    // even when none was removed.
    void deletePrompt(const QUuid& id);
    // Moves the first prompt with this id to position `toIndex` (clamped to the list). An
    // unknown id or a move to the same position changes nothing.
    void movePrompt(const QUuid& id, qsizetype toIndex);

    // One palette row per prompt, in list order.
    QList<CommandOption> makeCommandOptions() const;
    // What the shortcut registration needs of each prompt, in list order.
    QList<HotkeyPrompt> hotkeyPrompts() const;

    // The seven built-in prompts, each with a fresh id and no shortcut.
    static QList<Prompt> defaultPrompts();

    // The stored document: a JSON array of prompt objects, pretty-printed.
    static QByteArray encodePromptList(const QList<Prompt>& prompts);
    // Absent when the document is not a JSON array of readable prompts; one unreadable entry
    // makes the whole document unreadable. `error` then says why.
    static std::optional<QList<Prompt>> decodePromptList(const QByteArray& data,
                                                         QString* error = nullptr);

signals:
    // Emitted after every change, once the list has been saved (or the save has failed);
    // connected slots run before the changing call returns.
    void promptsDidChange();

private:
    void installDefaultPrompts();
    // Moves the unreadable file aside and tells the user where it went; false when it could not
    // be moved (reported only when reportFailure is set).
    bool moveUnreadableFileAside(const QString& reason, bool reportFailure);
    // Writes the list to the file; the reason when it failed, empty on success.
    QString writeFile();
    void notify(const QString& title, const QString& message);

    QString filePath_;
    Notifier* notifier_ = nullptr;
    QList<Prompt> prompts_;
    bool loadedOnce_ = false;
    // An unreadable file that could not be moved aside: it is not written over until it can be.
    bool unreadableFileInPlace_ = false;
    // Saving has failed and the user has been told; reset by the next successful save.
    bool saveFailureReported_ = false;
};
