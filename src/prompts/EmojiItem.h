#pragma once

#include <QString>

// One emoji of the picker: its symbol (exactly one Unicode scalar) and the text it is found by
// (the scalar's Unicode name in lower case, empty when it has none).
struct EmojiItem {
    QString symbol;
    QString keywords;

    bool operator==(const EmojiItem&) const = default;
};
