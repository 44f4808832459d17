#include "ui/AppearancePalette.h"

#include "ui/Theme.h"

namespace {
struct Colours {
    QColor window;
    QColor base;
    QColor alternateBase;
    QColor text;
    QColor secondaryText;
    QColor button;
    QColor light;
    QColor midlight;
    QColor mid;
    QColor dark;
    QColor shadow;
    QColor highlight;
    QColor highlightedText;
    QColor toolTipBase;
    QColor toolTipText;
    QColor link;
    QColor linkVisited;
    QColor placeholder;
};

QPalette build(const Colours& c)
{
    QPalette palette;
    auto setAll = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::Active, role, colour);
        palette.setColor(QPalette::Inactive, role, colour);
        palette.setColor(QPalette::Disabled, role, colour);
    };
    setAll(QPalette::Window, c.window);
    setAll(QPalette::WindowText, c.text);
    setAll(QPalette::Base, c.base);
    setAll(QPalette::AlternateBase, c.alternateBase);
    setAll(QPalette::Text, c.text);
    setAll(QPalette::Button, c.button);
    setAll(QPalette::ButtonText, c.text);
    setAll(QPalette::BrightText, Qt::red);
    setAll(QPalette::Light, c.light);
    setAll(QPalette::Midlight, c.midlight);
    setAll(QPalette::Mid, c.mid);
    setAll(QPalette::Dark, c.dark);
    setAll(QPalette::Shadow, c.shadow);
    setAll(QPalette::Highlight, c.highlight);
    setAll(QPalette::HighlightedText, c.highlightedText);
    setAll(QPalette::ToolTipBase, c.toolTipBase);
    setAll(QPalette::ToolTipText, c.toolTipText);
    setAll(QPalette::Link, c.link);
    setAll(QPalette::LinkVisited, c.linkVisited);
    setAll(QPalette::PlaceholderText, c.placeholder);

    // Disabled controls: dimmed text, no accent.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, c.secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Text, c.secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, c.secondaryText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, c.secondaryText);
    return palette;
}

// The theme's secondary text is translucent; an opaque mix reads the same on the window colour.
QColor over(const QColor& top, const QColor& bottom)
{
    const qreal a = top.alphaF();
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + bottom.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + bottom.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + bottom.blueF() * (1 - a)));
}
} // namespace

QPalette AppearancePalette::light()
{
    const Theme theme = Theme::light();
    Colours c;
    c.window = theme.cardBackground(); // #F2F2F7: grouped background
    c.base = theme.background();       // white fields and lists
    c.alternateBase = QColor(0xF7, 0xF7, 0xFA);
    c.text = theme.primaryText();
    c.secondaryText = over(theme.secondaryText(), c.window);
    c.button = theme.background();
    c.light = Qt::white;
    c.midlight = QColor(0xE5, 0xE5, 0xEA);
    c.mid = QColor(0xC7, 0xC7, 0xCC);
    c.dark = QColor(0x8E, 0x8E, 0x93);
    c.shadow = QColor(0x3A, 0x3A, 0x3C);
    c.highlight = theme.accent();
    c.highlightedText = theme.accentText();
    c.toolTipBase = QColor(0xFF, 0xFF, 0xFF);
    c.toolTipText = theme.primaryText();
    c.link = QColor(0x00, 0x6E, 0xD6);
    c.linkVisited = QColor(0x7A, 0x3E, 0xC8);
    c.placeholder = QColor(0x8E, 0x8E, 0x93);
    return build(c);
}

QPalette AppearancePalette::dark()
{
    const Theme theme = Theme::dark();
    Colours c;
    c.window = theme.background();   // #1A1A1A
    c.base = theme.cardBackground(); // #2C2C2C fields and lists
    c.alternateBase = QColor(0x33, 0x33, 0x33);
    c.text = theme.primaryText();
    c.secondaryText = over(theme.secondaryText(), c.window);
    c.button = QColor(0x3A, 0x3A, 0x3C);
    c.light = QColor(0x4A, 0x4A, 0x4C);
    c.midlight = QColor(0x40, 0x40, 0x42);
    c.mid = QColor(0x2A, 0x2A, 0x2C);
    c.dark = QColor(0x14, 0x14, 0x14);
    c.shadow = Qt::black;
    c.highlight = theme.accent();
    c.highlightedText = theme.accentText();
    c.toolTipBase = QColor(0x2C, 0x2C, 0x2E);
    c.toolTipText = theme.primaryText();
    c.link = QColor(0x4D, 0xA3, 0xFF);
    c.linkVisited = QColor(0xBF, 0x8C, 0xFF);
    c.placeholder = QColor(0x8E, 0x8E, 0x93);
    return build(c);
}
