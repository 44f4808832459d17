#include "ui/DarkTheme.h"

DarkTheme::DarkTheme()
    : StoredTheme({
          colorFromHex(QStringLiteral("#1A1A1A")),
          colorFromHex(QStringLiteral("#2C2C2C")),
          QColor(Qt::white),
          QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.6f),
          colorFromHex(QStringLiteral("#FFD60A")),
          QColor(Qt::black),
      })
{
}
