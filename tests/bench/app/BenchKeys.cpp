#include "BenchKeys.h"

#include "platform/x11/X11Properties.h"

#include <QTest>

#include <cstdlib>
#include <ctime>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

// Waits until the server has handled everything sent so far.
void sync(xcb_connection_t* connection)
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void send(xcb_connection_t* connection, uint8_t type, xcb_keycode_t code)
{
    xcb_test_fake_input(connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    sync(connection);
}

} // namespace

double BenchKeys::monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

std::optional<BenchKeys::Times> BenchKeys::tap(const QList<xcb_keysym_t>& keysyms, int holdMs)
{
    const auto display = X11Properties::qtDisplay();
    if (!display)
        return std::nullopt;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(display->connection);
    QList<xcb_keycode_t> codes;
    for (const xcb_keysym_t keysym : keysyms) {
        xcb_keycode_t* found = xcb_key_symbols_get_keycode(symbols, keysym);
        if (found && found[0] != XCB_NO_SYMBOL)
            codes.append(found[0]);
        std::free(found);
    }
    xcb_key_symbols_free(symbols);
    if (codes.size() != keysyms.size())
        return std::nullopt;

    Times times;
    for (const xcb_keycode_t code : codes)
        send(display->connection, XCB_KEY_PRESS, code);
    times.pressed = monotonicMs();
    if (holdMs > 0)
        QTest::qWait(holdMs);
    for (auto it = codes.crbegin(); it != codes.crend(); ++it)
        send(display->connection, XCB_KEY_RELEASE, *it);
    times.released = monotonicMs();
    return times;
}
