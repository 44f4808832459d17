#include "settings/SettingsStyle.h"

#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace SettingsStyle {

int points(const QWidget* widget, qreal length)
{
    const int dpi = widget ? widget->logicalDpiY() : 72;
    return qRound(length * (dpi > 0 ? dpi : 72) / 72.0);
}

QSize points(const QWidget* widget, QSize size)
{
    return {points(widget, size.width()), points(widget, size.height())};
}

QVBoxLayout* makeScrollingColumn(QWidget* page, QScrollArea** area, QLabel** heading,
                                 const QString& headingText)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    *area = new QScrollArea(page);
    (*area)->setWidgetResizable(true);
    (*area)->setFrameShape(QFrame::NoFrame);
    (*area)->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(*area);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("settingsColumn"));
    auto* layout = new QVBoxLayout(column);
    // Cards are padded 16 points left and right.
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    *heading = new QLabel(headingText, column);
    (*heading)->setAccessibleName(headingText);
    layout->addWidget(*heading);
    (*area)->setWidget(column);
    return layout;
}

void styleHeading(QLabel* heading, const Theme& theme)
{
    heading->setFont(theme.title1());
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.primaryText())));
}

void styleScrollArea(QScrollArea* area, const Theme& theme)
{
    const QString background = StyleColor::css(theme.background());
    area->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border: none; }"
                                       " #settingsColumn { background: %1; }")
                            .arg(background));
}

void styleCaption(QLabel* label, const Theme& theme)
{
    label->setFont(theme.caption());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.secondaryText())));
}

void styleBodyLabel(QLabel* label, const Theme& theme)
{
    label->setFont(theme.body());
    label->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(theme.primaryText())));
}

QString buttonStyleSheet(const Theme& theme)
{
    return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3;"
                          " border-radius: 6px; padding: 4px 12px; }"
                          " QPushButton:hover { border-color: %4; }"
                          " QPushButton:focus { border-color: %4; }"
                          " QPushButton:disabled { color: %5; }")
        .arg(StyleColor::css(theme.background()), StyleColor::css(theme.primaryText()),
             StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.4)),
             StyleColor::css(theme.accent()),
             StyleColor::css(StyleColor::withAlpha(theme.secondaryText(), 0.7)));
}

} // namespace SettingsStyle
