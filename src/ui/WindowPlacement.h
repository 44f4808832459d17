#pragma once

class QScreen;
class QWidget;

// Where the app's own top-level windows (settings, prompt editor, onboarding) appear, and how
// they come to the front when asked for again.
class WindowPlacement final {
public:
    // The screen under the pointer, else the primary one; null without any screen.
    static QScreen* screenUnderPointer();
    // Moves the window so that it sits in the middle of the screen's available area.
    static void centre(QWidget& window, QScreen* screen);
    // Shows the window (restored when minimized), raises it and asks for the focus.
    static void bringToFront(QWidget& window);
};
