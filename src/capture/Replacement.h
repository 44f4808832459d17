#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// A run that replaced text in another application: what was there, what went in instead, and
// where. What "Undo Last Replacement" puts back, and what the history records.
struct Replacement {
    enum class Kind { correction, prompt, dictation };

    Kind kind = Kind::correction;
    QDateTime time;
    // The application and its focused element ("role:title"), as the run found them.
    QString applicationId;
    std::optional<QString> elementIdentifier;
    // The prompt's title; empty for a correction or a dictation.
    QString promptTitle;
    // The text that was replaced (empty for a dictation, which only inserts).
    QString original;
    // The text the run pasted in its place.
    QString pasted;
};
