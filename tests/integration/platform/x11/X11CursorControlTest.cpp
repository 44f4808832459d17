// X11CursorControl against a real X server (a private Xvfb).
#include "platform/x11/X11CursorControl.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// An Xvfb on a free display, ended by its PID when the test is done.
class PrivateXServer {
public:
    PrivateXServer()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        server_.setProgram(QStringLiteral("Xvfb"));
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                              QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        server_.start();
        if (server_.waitForStarted(5000) && server_.waitForReadyRead(10000))
            display_ = ":" + server_.readLine().trimmed();
    }
    ~PrivateXServer()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }

    QByteArray display() const { return display_; }

private:
    QProcess server_;
    QByteArray display_;
};

// A second client of the same server, acting as the user or another program.
class OtherClient {
public:
    explicit OtherClient(const QByteArray& display)
        : connection(xcb_connect(display.constData(), nullptr))
    {
        root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    }
    ~OtherClient() { xcb_disconnect(connection); }

    void movePointerTo(int x, int y)
    {
        xcb_warp_pointer(connection, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(x),
                         static_cast<int16_t>(y));
        xcb_aux_sync();
    }

    // Claims the compositing-manager selection of screen 0, as a compositor does.
    void becomeCompositor()
    {
        const xcb_window_t window = xcb_generate_id(connection);
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        auto* atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, sizeof(name) - 1, name), nullptr);
        xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
        std::free(atom);
        xcb_aux_sync();
    }

    xcb_connection_t* connection;
    xcb_window_t root;

private:
    void xcb_aux_sync()
    {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
};

class X11CursorControlTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (server.display().isEmpty())
            GTEST_SKIP() << "Xvfb is not available";
    }

    PrivateXServer server;
};

TEST_F(X11CursorControlTest, ReadsThePointerPosition)
{
    X11CursorControl control(server.display());
    OtherClient user(server.display());

    user.movePointerTo(123, 45);
    EXPECT_EQ(control.pointerPosition(), QPoint(123, 45));
    user.movePointerTo(600, 400);
    EXPECT_EQ(control.pointerPosition(), QPoint(600, 400));
}

TEST_F(X11CursorControlTest, HidesAndShowsThePointerInPairs)
{
    X11CursorControl control(server.display());
    ASSERT_TRUE(control.isAvailable());

    control.hidePointer();
    control.hidePointer();
    EXPECT_EQ(control.hiddenCount(), 2);
    control.showPointer();
    control.showPointer();
    control.showPointer(); // one more than hidden: nothing to undo
    EXPECT_EQ(control.hiddenCount(), 0);
}

TEST_F(X11CursorControlTest, TellsWhetherACompositorBlendsWindows)
{
    X11CursorControl control(server.display());
    EXPECT_FALSE(control.translucentWindowsSupported());

    OtherClient compositor(server.display());
    compositor.becomeCompositor();
    EXPECT_TRUE(control.translucentWindowsSupported());
}

TEST(X11CursorControlWithoutServerTest, StaysHarmlessWithoutAServer)
{
    X11CursorControl control(QByteArray(":65000"));
    EXPECT_FALSE(control.isAvailable());
    control.hidePointer();
    EXPECT_EQ(control.hiddenCount(), 0);
}

} // namespace
