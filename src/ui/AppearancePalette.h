#pragma once

#include <QPalette>

// The application palettes of the light and dark appearance, drawn from the themes' colours so
// that stock widgets (fields, lists, buttons, menus, tool tips) match Quillfen's own painting.
class AppearancePalette final {
public:
    static QPalette light();
    static QPalette dark();
    static QPalette forAppearance(bool dark) { return dark ? AppearancePalette::dark() : light(); }
};
