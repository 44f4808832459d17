#pragma once

#include <QList>
#include <QString>

#include <utility>

// The languages the user can choose (their English names, as the preferences store them) and
// the code each one is transcribed with.
class LanguageTable final {
public:
    LanguageTable() = delete;

    // Every (name, code) pair, in the order the settings offer them.
    static const QList<std::pair<QString, QString>>& entries();
    // The code of a name; exact match (case and spaces count), "en" for any other name.
    static QString languageCode(const QString& name);
};
