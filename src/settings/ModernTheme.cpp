#include "settings/ModernTheme.h"

ModernTheme::ModernTheme()
    : background_(colorFromHex(QStringLiteral("#FFFFFF"))),
      cardBackground_(colorFromHex(QStringLiteral("#F2F2F7"))), primaryText_(Qt::black),
      secondaryText_(QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.6f)),
      accent_(colorFromHex(QStringLiteral("#FFD60A"))), accentText_(Qt::black),
      title1_(themeSystemFont(20, QFont::Bold)), body_(themeSystemFont(14, QFont::Normal)),
      caption_(themeSystemFont(12, QFont::Normal)), button_(themeSystemFont(14, QFont::DemiBold)),
      padding_(16), cornerRadius_(12), spacing_(8)
{
}
