#pragma once

#include <QPoint>

struct org_kde_kwin_fake_input;
struct wl_display;

// The test's own pointer on the headless KWin, through fake input on a connection apart from the
// code under test (the program must be trusted with fake input).
class KwinTestPointer final {
public:
    KwinTestPointer();
    ~KwinTestPointer();
    KwinTestPointer(const KwinTestPointer&) = delete;
    KwinTestPointer& operator=(const KwinTestPointer&) = delete;

    bool isReady() const { return m_fakeInput != nullptr; }

    // Moves the pointer to a place in global coordinates and clicks the left button there;
    // returns once KWin has handled the events.
    bool clickAt(QPoint position);

private:
    wl_display* m_display = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
};
