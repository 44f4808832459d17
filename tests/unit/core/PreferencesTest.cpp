#include "core/Preferences.h"
#include "core/PreferenceKeys.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(QStringLiteral("quillfen.conf")); }
    QTemporaryDir dir;
};

TEST_F(PreferencesTest, AbsentIsDistinctFromFalseEmptyStringAndEmptyData)
{
    {
        Preferences prefs(path());
        prefs.setBool(QStringLiteral("b_false"), false);
        prefs.setBool(QStringLiteral("b_true"), true);
        prefs.setString(QStringLiteral("s_empty"), QString());
        prefs.setString(QStringLiteral("s_text"), QStringLiteral("English"));
        prefs.setData(QStringLiteral("d_empty"), QByteArray());
        prefs.setData(QStringLiteral("d_json"), QByteArray(R"({"keyCode":1})"));
    }
    // A new instance on the same file is a restart.
    Preferences prefs(path());

    struct Row {
        const char* key;
        bool present;
        std::optional<bool> boolean;
        std::optional<QString> string;
        std::optional<QByteArray> data;
    };
    const Row rows[] = {
        {"absent", false, std::nullopt, std::nullopt, std::nullopt},
        {"b_false", true, false, std::nullopt, std::nullopt},
        {"b_true", true, true, std::nullopt, std::nullopt},
        {"s_empty", true, std::nullopt, QString(), std::nullopt},
        {"s_text", true, std::nullopt, QStringLiteral("English"), std::nullopt},
        {"d_empty", true, std::nullopt, std::nullopt, QByteArray()},
        {"d_json", true, std::nullopt, std::nullopt, QByteArray(R"({"keyCode":1})")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(prefs.contains(key), row.present);
        EXPECT_EQ(prefs.optionalBool(key), row.boolean);
        EXPECT_EQ(prefs.boolForKey(key), row.boolean.value_or(false));
        if (row.string) {
            EXPECT_EQ(prefs.stringForKey(key), row.string);
        }
        if (row.data) {
            EXPECT_EQ(prefs.dataForKey(key), row.data);
        }
        if (!row.present) {
            EXPECT_EQ(prefs.stringForKey(key), std::nullopt);
            EXPECT_EQ(prefs.dataForKey(key), std::nullopt);
        }
    }
}

TEST_F(PreferencesTest, RemoveMakesAKeyAbsentAcrossRestart)
{
    {
        Preferences prefs(path());
        prefs.setBool(QString::fromLatin1(PreferenceKeys::onboardingDone), true);
        prefs.remove(QString::fromLatin1(PreferenceKeys::onboardingDone));
    }
    Preferences prefs(path());
    EXPECT_FALSE(prefs.contains(QString::fromLatin1(PreferenceKeys::onboardingDone)));
}

TEST_F(PreferencesTest, HandWrittenValuesAreRead)
{
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nquillfen_api_base_url=http://127.0.0.1:8080/v1\n"
               "quillfen_use_custom_api_key=true\n"
               "quillfen_terminal_classes=someterm, XTerm,kitty\n");
    file.close();
    Preferences prefs(path());
    EXPECT_EQ(prefs.stringForKey(QString::fromLatin1(PreferenceKeys::apiBaseURL)),
              QStringLiteral("http://127.0.0.1:8080/v1"));
    // Commas make QSettings read a list; the string is still there.
    EXPECT_EQ(prefs.stringForKey(QString::fromLatin1(PreferenceKeys::terminalClasses)),
              QStringLiteral("someterm, XTerm, kitty"));
    EXPECT_TRUE(prefs.boolForKey(QString::fromLatin1(PreferenceKeys::useCustomAPIKey)));
}

TEST_F(PreferencesTest, TheWrittenFileIsOneQSettingsReadsBackAsItWas)
{
    // Keys that only a hand edit or another program puts there are kept through our writes.
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[General]\nquillfen_terminal_classes=someterm, XTerm\nhand_made=\"a;b\"\n"
               "[Group]\ninner=1\n");
    file.close();

    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(static_cast<char>(i));
    struct Row {
        const char* key;
        QVariant value;
    };
    const Row rows[] = {
        {"plain", QStringLiteral("gpt-5.4-mini")},
        {"outer_spaces", QStringLiteral("  both ends ")},
        {"separators", QStringLiteral("a, b; c = d")},
        {"quotes_and_backslashes", QStringLiteral("say \"hi\" \\ C:\\path")},
        {"control_characters", QStringLiteral("line 1\nline 2\ttab\r") + QChar(0) + u'7'},
        {"unicode", QStringLiteral("Café, 中文, emoji 😀, nbsp\u00a0")},
        {"lone_surrogate", QString(QChar(0xD800)) + QStringLiteral("ab")},
        {"at_sign", QStringLiteral("@ByteArray(not data)")},
        {"comment_signs", QStringLiteral("#hash ;semicolon")},
        {"section_like", QStringLiteral("[General]")},
        {"empty", QString()},
        {"json_data", QByteArray(R"({"keyCode":49,"modifiers":1310720,"characters":" "})")},
        {"every_byte", everyByte},
        {"empty_data", QByteArray()},
    };
    {
        Preferences prefs(path());
        for (const Row& row : rows) {
            if (row.value.typeId() == QMetaType::QByteArray)
                prefs.setData(QString::fromLatin1(row.key), row.value.toByteArray());
            else
                prefs.setString(QString::fromLatin1(row.key), row.value.toString());
        }
        prefs.setBool(QStringLiteral("flag"), true);
    }

    const QSettings reader(path(), QSettings::IniFormat);
    EXPECT_EQ(reader.status(), QSettings::NoError);
    Preferences restarted(path());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        const QString key = QString::fromLatin1(row.key);
        EXPECT_EQ(reader.value(key), row.value);
        if (row.value.typeId() == QMetaType::QByteArray)
            EXPECT_EQ(restarted.dataForKey(key), row.value.toByteArray());
        else
            EXPECT_EQ(restarted.stringForKey(key), row.value.toString());
    }
    EXPECT_EQ(reader.value(QStringLiteral("flag")).toString(), QStringLiteral("true"));
    EXPECT_EQ(reader.value(QStringLiteral("quillfen_terminal_classes")).toStringList(),
              (QStringList{QStringLiteral("someterm"), QStringLiteral("XTerm")}));
    EXPECT_EQ(reader.value(QStringLiteral("hand_made")).toString(), QStringLiteral("a;b"));
    EXPECT_EQ(reader.value(QStringLiteral("Group/inner")).toString(), QStringLiteral("1"));
}

TEST_F(PreferencesTest, ChangesMadeOutsideAreReadAndKept)
{
    Preferences running(path());
    running.setString(QStringLiteral("mine"), QStringLiteral("1"));
    {
        // Another process (the command line, a second instance) changes the file meanwhile.
        Preferences other(path());
        other.setString(QStringLiteral("theirs"), QStringLiteral("2"));
    }
    EXPECT_EQ(running.stringForKey(QStringLiteral("theirs")), QStringLiteral("2"));
    running.setString(QStringLiteral("mine"), QStringLiteral("3"));
    Preferences restarted(path());
    EXPECT_EQ(restarted.stringForKey(QStringLiteral("theirs")), QStringLiteral("2"));
    EXPECT_EQ(restarted.stringForKey(QStringLiteral("mine")), QStringLiteral("3"));
}

} // namespace
