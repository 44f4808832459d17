#pragma once

#include <QColor>
#include <QSize>
#include <QString>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class Theme;

// Small pieces every settings page shares: the scrolling column a page is made of, and the look
// of its heading and captions.
namespace SettingsStyle {
// A length in typographic points (1/72 inch), the unit of the theme's fonts, in the widget's
// pixels: measures stay in proportion to the text at any screen resolution.
int points(const QWidget* widget, qreal length);
QSize points(const QWidget* widget, QSize size);
// A scroll area filling the page, holding a column with the heading at the top; returns the
// column's layout (cards are added to it, a stretch is added last by the caller).
QVBoxLayout* makeScrollingColumn(QWidget* page, QScrollArea** area, QLabel** heading,
                                 const QString& headingText);
// The heading in title1 and primaryText; the scroll area's background.
void styleHeading(QLabel* heading, const Theme& theme);
void styleScrollArea(QScrollArea* area, const Theme& theme);
// A caption in the theme's caption font and secondaryText colour.
void styleCaption(QLabel* label, const Theme& theme);
// A label in the body font and primaryText colour.
void styleBodyLabel(QLabel* label, const Theme& theme);
// A push button on a card.
QString buttonStyleSheet(const Theme& theme);
} // namespace SettingsStyle
