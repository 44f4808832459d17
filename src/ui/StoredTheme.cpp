#include "ui/StoredTheme.h"

StoredTheme::StoredTheme(Colors colors)
    : colors_(std::move(colors)), title1_(themeSystemFont(20, QFont::Bold)),
      body_(themeSystemFont(14, QFont::Normal)), caption_(themeSystemFont(12, QFont::Normal)),
      button_(themeSystemFont(14, QFont::DemiBold))
{
}
