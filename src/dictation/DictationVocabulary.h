#pragma once

#include <QString>
#include <QStringList>

// The user's own words and names for dictation, one per line in the settings, sent with each
// transcription as the model's prompt so that they come out spelled the user's way. The prompt
// has a limit (224 tokens for the transcription models); the words go in, in the user's order,
// while they fit, each whole: a word or name that does not fit is left out with all after it.
class DictationVocabulary final {
public:
    // The models' prompt limit, in tokens.
    static constexpr int promptLimitTokens = 224;

    struct Prompt {
        QString text;       // the words, comma separated; empty when there are none
        int wordsSent = 0;  // entries that fit
        int wordsTotal = 0; // entries the user listed (blank lines not counted)
        bool isCut() const { return wordsSent < wordsTotal; }
    };

    // The entries of the settings' text: one per line, trimmed, blank lines and repeats dropped.
    static QStringList entries(const QString& lines);
    // The prompt for those entries within `limitTokens`.
    static Prompt prompt(const QString& lines, int limitTokens = promptLimitTokens);
    // A token count no tokenizer goes over for this text (about one token per three bytes of
    // UTF-8, and one per word at least), so that what is sent stays within the limit.
    static int tokenBound(const QString& text);
};
