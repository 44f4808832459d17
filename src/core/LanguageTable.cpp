#include "core/LanguageTable.h"

#include <QHash>

namespace {
constexpr const char* table[][2] = {
    {"English", "en"},       {"Spanish", "es"},     {"French", "fr"},
    {"German", "de"},        {"Italian", "it"},     {"Portuguese", "pt"},
    {"Dutch", "nl"},         {"Russian", "ru"},     {"Polish", "pl"},
    {"Czech", "cs"},         {"Swedish", "sv"},     {"Norwegian", "no"},
    {"Danish", "da"},        {"Finnish", "fi"},     {"Greek", "el"},
    {"Romanian", "ro"},      {"Bulgarian", "bg"},   {"Croatian", "hr"},
    {"Serbian", "sr"},       {"Slovak", "sk"},      {"Slovenian", "sl"},
    {"Lithuanian", "lt"},    {"Latvian", "lv"},     {"Estonian", "et"},
    {"Ukrainian", "uk"},     {"Belarusian", "be"},  {"Chinese", "zh"},
    {"Japanese", "ja"},      {"Korean", "ko"},      {"Vietnamese", "vi"},
    {"Thai", "th"},          {"Indonesian", "id"},  {"Malay", "ms"},
    {"Filipino", "tl"},      {"Hindi", "hi"},       {"Bengali", "bn"},
    {"Tamil", "ta"},         {"Telugu", "te"},      {"Marathi", "mr"},
    {"Gujarati", "gu"},      {"Urdu", "ur"},        {"Punjabi", "pa"},
    {"Nepali", "ne"},        {"Sinhala", "si"},     {"Burmese", "my"},
    {"Khmer", "km"},         {"Lao", "lo"},         {"Mongolian", "mn"},
    {"Kazakh", "kk"},        {"Uzbek", "uz"},       {"Kyrgyz", "ky"},
    {"Tajik", "tg"},         {"Turkmen", "tk"},     {"Arabic", "ar"},
    {"Hebrew", "he"},        {"Persian", "fa"},     {"Turkish", "tr"},
    {"Kurdish", "ku"},       {"Azerbaijani", "az"}, {"Armenian", "hy"},
    {"Georgian", "ka"},      {"Swahili", "sw"},     {"Yoruba", "yo"},
    {"Igbo", "ig"},          {"Hausa", "ha"},       {"Amharic", "am"},
    {"Somali", "so"},        {"Zulu", "zu"},        {"Xhosa", "xh"},
    {"Afrikaans", "af"},     {"Catalan", "ca"},     {"Basque", "eu"},
    {"Welsh", "cy"},         {"Irish", "ga"},       {"Scottish Gaelic", "gd"},
    {"Breton", "br"},        {"Corsican", "co"},    {"Galician", "gl"},
    {"Maltese", "mt"},       {"Icelandic", "is"},   {"Faroese", "fo"},
    {"Luxembourgish", "lb"}, {"Quechua", "qu"},     {"Guarani", "gn"},
    {"Nahuatl", "nah"},      {"Hungarian", "hu"},   {"Albanian", "sq"},
    {"Macedonian", "mk"},    {"Bosnian", "bs"},     {"Montenegrin", "cnr"},
    {"Moldovan", "mo"},      {"Latin", "la"},       {"Esperanto", "eo"},
    {"Yiddish", "yi"},       {"Sanskrit", "sa"},
};
} // namespace

const QList<std::pair<QString, QString>>& LanguageTable::entries()
{
    static const QList<std::pair<QString, QString>> list = [] {
        QList<std::pair<QString, QString>> pairs;
        for (const auto& row : table)
            pairs.append({QString::fromLatin1(row[0]), QString::fromLatin1(row[1])});
        return pairs;
    }();
    return list;
}

QString LanguageTable::languageCode(const QString& name)
{
    static const QHash<QString, QString> codes = [] {
        QHash<QString, QString> byName;
        for (const auto& [languageName, code] : entries())
            byName.insert(languageName, code);
        return byName;
    }();
    return codes.value(name, QStringLiteral("en"));
}
