#include "settings/DarkTheme.h"

DarkTheme::DarkTheme()
    : background_(colorFromHex(QStringLiteral("#1A1A1A"))),
      cardBackground_(colorFromHex(QStringLiteral("#2C2C2C"))), primaryText_(Qt::white),
      secondaryText_(QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.6f)),
      accent_(colorFromHex(QStringLiteral("#FFD60A"))), accentText_(Qt::black),
      title1_(themeSystemFont(20, QFont::Bold)), body_(themeSystemFont(14, QFont::Normal)),
      caption_(themeSystemFont(12, QFont::Normal)), button_(themeSystemFont(14, QFont::DemiBold)),
      padding_(16), cornerRadius_(12), spacing_(8)
{
}
