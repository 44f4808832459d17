#include "core/Preferences.h"
#include "core/PreferenceKeys.h"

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

} // namespace
