// A preferences file damaged on disk (a crash while an editor saved it, a stray binary copied
// over it, a hand edit gone wrong): Quillfen still starts with its defaults for whatever cannot be
// read, keeps every line that can, and the user's next choice is stored and read back.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/KeyboardShortcutDescriptor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

const QString modelKey = QString::fromLatin1(PreferenceKeys::chatModel);
const QString languageKey = QString::fromLatin1(PreferenceKeys::defaultLanguage);
const QString customKeyKey = QString::fromLatin1(PreferenceKeys::useCustomAPIKey);
const QString shortcutKey = QString::fromLatin1(PreferenceKeys::shortcutDictation);

struct Damage {
    const char* name;
    QByteArray bytes;
    // The chat model line a reader still finds in it, when it has a readable one.
    std::optional<QString> model;
};

QList<Damage> damages()
{
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + 13) % 256));
    const QByteArray goodLine = "quillfen_chat_model=local-model\n";
    return {
        {"binary noise with NUL bytes", noise, std::nullopt},
        {"nothing but NUL bytes (a crash during the write)", QByteArray(512, '\0'), std::nullopt},
        {"section header never closed", "[General\n" + goodLine, QStringLiteral("local-model")},
        {"quote never closed", "[General]\nquillfen_default_language=\"Eng\n" + goodLine,
         std::nullopt},
        {"invalid UTF-8 around a good line",
         "[General]\n\xff\xfe\x80=\xc3\x28\n" + goodLine + "\xed\xa0\x80 stray text\n",
         QStringLiteral("local-model")},
        {"lines without a key or a value", "[General]\n=\n===\n%%%\n" + goodLine + "\\\n",
         QStringLiteral("local-model")},
        {"one line of a megabyte", "[General]\n" + goodLine + QByteArray(1 << 20, 'x') + "\n",
         QStringLiteral("local-model")},
        {"a shortcut record that is not JSON",
         "[General]\n" + goodLine +
             "quillfen_shortcut_dictation=\"@ByteArray({\\\"keyCode\\\":\")\n",
         QStringLiteral("local-model")},
    };
}

class PreferencesFileFaultTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("quillfen.conf")); }
    bool write(const QByteArray& bytes) const
    {
        QFile file(path());
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(bytes) == bytes.size();
    }
    QTemporaryDir dir;
};

TEST_F(PreferencesFileFaultTest, DamagedFileReadsWhatItCanAndKeepsTheNextChoice)
{
    for (const Damage& damage : damages()) {
        SCOPED_TRACE(damage.name);
        ASSERT_TRUE(write(damage.bytes));
        {
            Preferences prefs(path());
            // Readers apply their defaults to whatever is absent or of the wrong type.
            if (damage.model) {
                EXPECT_EQ(prefs.stringForKey(modelKey), damage.model);
            }
            EXPECT_FALSE(prefs.boolForKey(customKeyKey));
            // A damaged shortcut record is refused by its decoder: the default shortcut applies.
            if (const auto shortcut = prefs.dataForKey(shortcutKey)) {
                EXPECT_FALSE(KeyboardShortcutDescriptor::fromJsonData(*shortcut).has_value());
            }
            prefs.setString(languageKey, QStringLiteral("German"));
            prefs.setBool(customKeyKey, true);
        }
        // A restart reads the user's choices back, and the readable lines are still there.
        Preferences again(path());
        EXPECT_EQ(again.stringForKey(languageKey), QStringLiteral("German"));
        EXPECT_TRUE(again.boolForKey(customKeyKey));
        if (damage.model) {
            EXPECT_EQ(again.stringForKey(modelKey), damage.model);
        }
        // And a third start finds the same: the rewritten file is a well-formed one.
        Preferences third(path());
        EXPECT_EQ(third.stringForKey(languageKey), QStringLiteral("German"));
        ASSERT_TRUE(QFile::remove(path()));
    }
}

TEST_F(PreferencesFileFaultTest, AFileThatCannotBeReadAtAllGivesTheDefaults)
{
    // A directory where the file should be: nothing to read, nothing to write over.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("quillfen.conf")));
    Preferences prefs(path());
    EXPECT_FALSE(prefs.contains(modelKey));
    EXPECT_EQ(prefs.stringForKey(languageKey), std::nullopt);
    prefs.setString(languageKey, QStringLiteral("German"));
    // The store answers from memory for the rest of the run; the directory is left alone.
    EXPECT_EQ(prefs.stringForKey(languageKey), QStringLiteral("German"));
    EXPECT_TRUE(QFileInfo(path()).isDir());
}

} // namespace
