#pragma once

#include <QList>
#include <QString>

// A release's version: dotted numbers ("1.2", "1.2.0" and "1.2.0.0" are equal) with an optional
// pre-release text after them ("1.2.0-beta.2", "2.0rc1"), which sorts before the release itself.
class AppVersion final {
public:
    explicit AppVersion(const QString& text);

    // False when the text does not start with a number (after an optional "v").
    bool isValid() const { return valid_; }
    const QString& text() const { return text_; }

    // Negative, zero or positive as a is older than, equal to or newer than b. Invalid versions
    // are older than every valid one.
    static int compare(const AppVersion& a, const AppVersion& b);
    static int compare(const QString& a, const QString& b);

    friend bool operator<(const AppVersion& a, const AppVersion& b) { return compare(a, b) < 0; }
    friend bool operator==(const AppVersion& a, const AppVersion& b) { return compare(a, b) == 0; }

private:
    QString text_;
    QList<quint64> numbers_;
    QString preRelease_;
    bool valid_ = false;
};
