#include "ui/ModernTheme.h"

ModernTheme::ModernTheme()
    : StoredTheme({
          colorFromHex(QStringLiteral("#FFFFFF")),
          colorFromHex(QStringLiteral("#F2F2F7")),
          QColor(Qt::black),
          QColor::fromRgbF(0.0f, 0.0f, 0.0f, 0.6f),
          colorFromHex(QStringLiteral("#FFD60A")),
          QColor(Qt::black),
      })
{
}
