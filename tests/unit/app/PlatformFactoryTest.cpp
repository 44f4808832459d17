#include "app/PlatformFactory.h"

#include <gtest/gtest.h>

namespace {

QProcessEnvironment environment(std::initializer_list<std::pair<const char*, const char*>> vars)
{
    QProcessEnvironment env;
    for (const auto& [name, value] : vars)
        env.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    return env;
}

} // namespace

// Until Quillfen has Wayland implementations, every session runs the X11 ones on Qt's xcb plugin
// (through XWayland in a Wayland session), and the log says which session was seen.
TEST(PlatformFactoryTest, ChoosesByTheSessionItRunsIn)
{
    struct Row {
        QProcessEnvironment env;
        const char* reason;
    };
    const Row rows[] = {
        {environment({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}), "X11 session: X11"},
        {environment({{"DISPLAY", ":0"}}), "X11 session: X11"},
        {environment({{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}}),
         "Wayland session: X11 through XWayland"},
        {environment({{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}),
         "Wayland session: X11 through XWayland"},
        {environment({{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}),
         "Wayland session without XWayland: X11 (will not start)"},
    };
    for (const Row& row : rows) {
        const PlatformFactory::Choice choice = PlatformFactory::choose(row.env);
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(choice.kind, PlatformFactory::Kind::x11);
        EXPECT_EQ(choice.qtPlatform, QByteArray("xcb"));
        EXPECT_EQ(choice.reason, QString::fromLatin1(row.reason));
    }
}
