#include "onboarding/ShortcutDisplay.h"

#include "ui/Theme.h"

ShortcutDisplay::ShortcutDisplay(const QString& shortcut, QWidget* parent)
    : QLabel(shortcut, parent)
{
    setAccessibleName(shortcut);
    setFont(themeSystemFont(12, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ShortcutDisplay::setColors(const QColor& plate, const QColor& text)
{
    QColor border = text;
    border.setAlphaF(0.25f);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border: 1px solid %3;"
                                 " border-radius: 6px; padding: 2px 8px; }")
                      .arg(plate.name(QColor::HexArgb), text.name(QColor::HexArgb),
                           border.name(QColor::HexArgb)));
}
