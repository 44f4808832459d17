#pragma once

#include <QString>

#include <optional>

// The texts a run sends and the rules it applies to what comes back; pure functions.
class PromptBuilder final {
public:
    PromptBuilder() = delete;

    // The system prompt of a line correction in the user's language ("English" when empty).
    static QString correctionSystemPrompt(const QString& languageName);
    // The user text of a line correction: line breaks, tabs and runs of white space become one
    // space, outer white space removed.
    static QString correctionUserText(const QString& originalText);
    // Element part of a prompt run's cache key: the element identifier (or "") + "_" + the
    // prompt's hash, so different prompts on the same text never share an entry.
    static QString promptElementPart(const std::optional<QString>& elementIdentifier,
                                     const QString& promptText);

    // Equal once stripped of outer white space. Letter case counts: a correction of case alone
    // ("i live in paris" -> "I live in Paris") is a correction.
    static bool sameIgnoringOuterSpace(const QString& a, const QString& b);
    // A line correction's answer without the line breaks a model likes to end with.
    static QString withoutTrailingLineBreaks(QString answer);
};
