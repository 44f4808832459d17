#pragma once

#include <QList>
#include <QtGlobal>

struct org_kde_kwin_fake_input;
struct wl_display;

// The test's own keyboard on the headless KWin: raw key presses by evdev code through fake
// input, on a connection apart from the code under test. Everything it pressed is released when
// it goes.
class KwinTestKeyboard final {
public:
    KwinTestKeyboard();
    ~KwinTestKeyboard();
    KwinTestKeyboard(const KwinTestKeyboard&) = delete;
    KwinTestKeyboard& operator=(const KwinTestKeyboard&) = delete;

    bool isReady() const { return m_fakeInput != nullptr; }

    // Each returns once KWin has handled the events.
    bool press(quint32 evdevCode);
    bool release(quint32 evdevCode);
    // Presses the keys in order and releases them in reverse (KEY_LEFTCTRL, KEY_A: Ctrl+A).
    bool chord(const QList<quint32>& evdevCodes);

private:
    bool send(quint32 evdevCode, bool pressed);

    wl_display* m_display = nullptr;
    org_kde_kwin_fake_input* m_fakeInput = nullptr;
    QList<quint32> m_pressed;
};
