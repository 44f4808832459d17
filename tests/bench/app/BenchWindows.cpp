#include "BenchWindows.h"

#include "platform/x11/X11Properties.h"

#include <QString>

bool BenchWindows::quillfenActive()
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return false;
    const xcb_window_t active = X11Properties::activeWindow(*display);
    return active != XCB_NONE &&
           X11Properties::windowClass(display->connection, active)
                   .className.compare(QStringLiteral("quillfen"), Qt::CaseInsensitive) == 0;
}
