#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

// The colours, fonts and measures every Quillfen window draws with. A theme is a value: there is
// one for the light appearance and one for the dark; they differ in colours only. Which one a
// window uses follows the appearance in effect (the application palette, which AppearanceManager
// sets from the stored choice: "Light", "Dark" or the desktop's under "Auto").
class Theme final {
public:
    static Theme light();
    static Theme dark();
    // dark() for a dark appearance, light() otherwise.
    static Theme forAppearance(bool dark) { return dark ? Theme::dark() : light(); }
    // The theme of the appearance in effect.
    static Theme current();

    // True when the palette is a dark one (its window colour is darker than its text).
    static bool isDarkAppearance(const QPalette& palette);
    // True when the application's palette in effect is dark.
    static bool isDarkAppearance();

    bool isDark() const { return dark_; }
    QColor background() const { return background_; }
    QColor cardBackground() const { return cardBackground_; }
    QColor primaryText() const { return primaryText_; }
    QColor secondaryText() const { return secondaryText_; }
    QColor accent() const { return accent_; }
    QColor accentText() const { return accentText_; }
    QFont title1() const { return title1_; }
    QFont body() const { return body_; }
    QFont caption() const { return caption_; }
    QFont button() const { return button_; }
    qreal padding() const { return 16; }
    qreal cornerRadius() const { return 12; }
    qreal spacing() const { return 8; }

private:
    struct Colors {
        QColor background;
        QColor cardBackground;
        QColor primaryText;
        QColor secondaryText;
    };
    Theme(bool dark, const Colors& colors);

    bool dark_;
    QColor background_;
    QColor cardBackground_;
    QColor primaryText_;
    QColor secondaryText_;
    QColor accent_;
    QColor accentText_;
    QFont title1_;
    QFont body_;
    QFont caption_;
    QFont button_;
};

// A colour from hexadecimal text: "#RGB", "#RRGGBB" or "#AARRGGBB" (the leading "#" and any
// other non-alphanumeric characters at either end are ignored). Any other length gives opaque
// black.
QColor colorFromHex(const QString& hex);

// The system font at a point size and weight.
QFont themeSystemFont(qreal pointSize, QFont::Weight weight);
