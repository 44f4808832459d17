#pragma once

#include <QDateTime>
#include <QString>

// One finished run as the history keeps it.
struct HistoryEntry {
    // Given by HistoryStore::add(); 0 for an entry not stored yet.
    qint64 id = 0;
    // When the run finished; an invalid time is taken from the store's clock when it is added.
    QDateTime time;
    enum class Kind { correction, prompt, dictation } kind = Kind::correction;
    // The application the text came from or went to (its name as the user knows it).
    QString application;
    // The prompt's title for a prompt run; empty for the others.
    QString promptTitle;
    // The selected text, or for a dictation empty.
    QString original;
    // What the run produced: the corrected or transformed text, the transcript.
    QString result;
    // A dictation's recording, kept as long as the entry. Only a file inside the history's
    // recordings folder is ever deleted with the entry.
    QString recordingPath;

    bool operator==(const HistoryEntry&) const = default;
};
