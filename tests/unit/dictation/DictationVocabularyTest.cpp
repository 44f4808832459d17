// The user's dictation words as the model's prompt: one entry per line, in order, each whole,
// while they fit the model's limit, and the cut said.
#include "dictation/DictationVocabulary.h"

#include <gtest/gtest.h>

namespace {

TEST(DictationVocabularyTest, EntriesGoInWholeWhileTheyFit)
{
    struct Case {
        const char* name;
        QString lines;
        int limit;
        QString prompt;
        int sent;
        int total;
    };
    const QString many = QStringLiteral("Alpha\nBravo\nCharlie\nDelta");
    for (const Case& c : {
             Case{"nothing", QString(), 224, QString(), 0, 0},
             Case{"blank lines and spaces", QStringLiteral(" \n\n  \t\n"), 224, QString(), 0, 0},
             Case{"trimmed, repeats once, order kept",
                  QStringLiteral("  Zoë Müller \nQuillfen\nZoë Müller\n"), 224,
                  QStringLiteral("Zoë Müller, Quillfen"), 2, 2},
             Case{"all fit", many, 224, QStringLiteral("Alpha, Bravo, Charlie, Delta"), 4, 4},
             // "Alpha, Bravo" is 12 bytes: 4 tokens at most; one more entry would not fit.
             Case{"cut after whole entries", many, 5, QStringLiteral("Alpha, Bravo"), 2, 4},
             Case{"a first entry too long sends nothing",
                  QStringLiteral("Pneumonoultramicroscopicsilicovolcanoconiosis\nok"), 4, QString(),
                  0, 2},
         }) {
        SCOPED_TRACE(c.name);
        const DictationVocabulary::Prompt prompt = DictationVocabulary::prompt(c.lines, c.limit);
        EXPECT_EQ(prompt.text, c.prompt);
        EXPECT_EQ(prompt.wordsSent, c.sent);
        EXPECT_EQ(prompt.wordsTotal, c.total);
        EXPECT_EQ(prompt.isCut(), c.sent < c.total);
        EXPECT_LE(DictationVocabulary::tokenBound(prompt.text), c.limit);
    }
}

TEST(DictationVocabularyTest, TheBoundCountsBytesNotCharacters)
{
    // Three bytes a character in Japanese: one token each at least.
    EXPECT_GE(DictationVocabulary::tokenBound(QStringLiteral("東京都")), 3);
    EXPECT_GE(DictationVocabulary::tokenBound(QStringLiteral("a b c d")), 4) << "a token a word";
    EXPECT_EQ(DictationVocabulary::tokenBound(QString()), 0);
}

} // namespace
