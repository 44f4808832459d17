// A preferences file damaged on disk (a crash while an editor saved it, a stray binary copied
// over it, a hand edit gone wrong): Quillfen still starts with its defaults for whatever cannot be
// read, keeps every line that can, and the user's next choice is stored and read back. A file that
// QSettings cannot read whole is kept as it was beside the new one; a write that fails (a full
// disk) leaves the old file whole and is told once.
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "hotkeys/KeyboardShortcutDescriptor.h"
#include "support/FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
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
    // QSettings says it could not read it whole: it is kept before it is written over.
    bool malformed;
};

QList<Damage> damages()
{
    QByteArray noise;
    for (int i = 0; i < 4096; ++i)
        noise.append(static_cast<char>((i * 7919 + 13) % 256));
    const QByteArray goodLine = "quillfen_chat_model=local-model\n";
    return {
        {"binary noise with NUL bytes", noise, std::nullopt, true},
        {"nothing but NUL bytes (a crash during the write)", QByteArray(512, '\0'), std::nullopt,
         true},
        {"section header never closed", "[General\n" + goodLine, QStringLiteral("local-model"),
         true},
        {"quote never closed", "[General]\nquillfen_default_language=\"Eng\n" + goodLine,
         std::nullopt, false},
        {"invalid UTF-8 around a good line",
         "[General]\n\xff\xfe\x80=\xc3\x28\n" + goodLine + "\xed\xa0\x80 stray text\n",
         QStringLiteral("local-model"), true},
        {"lines without a key or a value", "[General]\n=\n===\n%%%\n" + goodLine + "\\\n",
         QStringLiteral("local-model"), true},
        {"one line of a megabyte", "[General]\n" + goodLine + QByteArray(1 << 20, 'x') + "\n",
         QStringLiteral("local-model"), true},
        {"a shortcut record that is not JSON",
         "[General]\n" + goodLine +
             "quillfen_shortcut_dictation=\"@ByteArray({\\\"keyCode\\\":\")\n",
         QStringLiteral("local-model"), false},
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
    QByteArray read(const QString& name) const
    {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Every file in the folder but the preferences file itself.
    QStringList others() const
    {
        QStringList names =
            QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral("quillfen.conf"));
        return names;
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
            QSignalSpy kept(&prefs, &Preferences::unreadableFileKept);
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

            // A file QSettings could not read whole is kept, as it was, before the first write.
            if (damage.malformed) {
                ASSERT_EQ(kept.count(), 1);
                const QString keptAs = kept.first().first().toString();
                EXPECT_EQ(others(), QStringList{QFileInfo(keptAs).fileName()});
                EXPECT_TRUE(QFileInfo(keptAs).fileName().startsWith(
                    QStringLiteral("quillfen.conf.broken-")));
                EXPECT_EQ(read(QFileInfo(keptAs).fileName()), damage.bytes);
                ASSERT_TRUE(QFile::remove(keptAs));
            } else {
                EXPECT_EQ(kept.count(), 0);
                EXPECT_TRUE(others().isEmpty()) << others().join(u' ').toStdString();
            }
            EXPECT_EQ(QSettings(path(), QSettings::IniFormat).status(), QSettings::NoError);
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
    QSignalSpy failed(&prefs, &Preferences::saveFailed);
    EXPECT_FALSE(prefs.contains(modelKey));
    EXPECT_EQ(prefs.stringForKey(languageKey), std::nullopt);
    prefs.setString(languageKey, QStringLiteral("German"));
    prefs.setBool(customKeyKey, true);
    // The store answers from memory for the rest of the run; the directory is left alone, and
    // the user is told once.
    EXPECT_EQ(prefs.stringForKey(languageKey), QStringLiteral("German"));
    EXPECT_TRUE(prefs.boolForKey(customKeyKey));
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(others().isEmpty()) << others().join(u' ').toStdString();
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(PreferencesFileFaultTest, AFullDiskLeavesTheOldFileWholeAndIsToldOnce)
{
    {
        Preferences first(path());
        first.setString(modelKey, QStringLiteral("local-model"));
        first.setString(languageKey, QStringLiteral("English"));
    }
    const QByteArray before = read(QStringLiteral("quillfen.conf"));
    Preferences prefs(path());
    QSignalSpy failed(&prefs, &Preferences::saveFailed);
    {
        // Room for a few bytes only: the new file would be cut short.
        const FileSizeLimit diskFull(16);
        prefs.setString(languageKey, QStringLiteral("German"));
        prefs.setBool(customKeyKey, true);
    }
    EXPECT_EQ(read(QStringLiteral("quillfen.conf")), before) << "the old file is whole";
    EXPECT_TRUE(others().isEmpty())
        << "no partial file left: " << others().join(u' ').toStdString();
    ASSERT_EQ(failed.count(), 1) << "told once, not at every change";
    EXPECT_FALSE(failed.first().first().toString().isEmpty());
    EXPECT_EQ(prefs.stringForKey(languageKey), QStringLiteral("German"));
    EXPECT_TRUE(prefs.boolForKey(customKeyKey));

    // With room again the next change writes everything kept in memory; a later failure is told
    // again.
    prefs.setString(QString::fromLatin1(PreferenceKeys::chatModel), QStringLiteral("other-model"));
    {
        Preferences restarted(path());
        EXPECT_EQ(restarted.stringForKey(languageKey), QStringLiteral("German"));
        EXPECT_TRUE(restarted.boolForKey(customKeyKey));
        EXPECT_EQ(restarted.stringForKey(modelKey), QStringLiteral("other-model"));
    }
    {
        const FileSizeLimit diskFull(16);
        prefs.remove(customKeyKey);
    }
    EXPECT_EQ(failed.count(), 2);
}

} // namespace
