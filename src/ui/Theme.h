#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <memory>

// The colours, fonts and measures every Quillfen window draws with. Two themes exist, one for
// the dark appearance and one for the light; they share fonts and measures.
class Theme {
public:
    virtual ~Theme() = default;

    virtual QColor background() const = 0;
    virtual QColor cardBackground() const = 0;
    virtual QColor primaryText() const = 0;
    virtual QColor secondaryText() const = 0;
    virtual QColor accent() const = 0;
    virtual QColor accentText() const = 0;
    virtual QFont title1() const = 0;
    virtual QFont body() const = 0;
    virtual QFont caption() const = 0;
    virtual QFont button() const = 0;
    virtual qreal padding() const = 0;
    virtual qreal cornerRadius() const = 0;
    virtual qreal spacing() const = 0;

    // True when the palette is a dark one (its window colour is darker than its text).
    static bool isDarkAppearance(const QPalette& palette);
    // True when the application's palette in effect is dark.
    static bool isDarkAppearance();
    // DarkTheme for a dark appearance, ModernTheme otherwise.
    static std::unique_ptr<Theme> forAppearance(bool dark);
    static std::unique_ptr<Theme> current();

protected:
    Theme() = default;
    Theme(const Theme&) = default;
    Theme& operator=(const Theme&) = default;
};

// A colour from hexadecimal text: "#RGB", "#RRGGBB" or "#AARRGGBB" (the leading "#" and any
// other non-alphanumeric characters at either end are ignored). Any other length gives opaque
// black.
QColor colorFromHex(const QString& hex);

// The system font at a point size and weight.
QFont themeSystemFont(qreal pointSize, QFont::Weight weight);
