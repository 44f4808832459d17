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

// A compositor to talk to gives the Wayland implementations, an X server X11's, and the log says
// which session was seen; the user's QUILLFEN_PLATFORM wins, a value it does not know is named.
TEST(PlatformFactoryTest, ChoosesByTheSessionItRunsIn)
{
    using Kind = PlatformFactory::Kind;
    struct Row {
        QProcessEnvironment env;
        Kind kind;
        const char* reason;
    };
    const Row rows[] = {
        {environment({{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}}), Kind::x11,
         "X11 session: X11"},
        {environment({{"DISPLAY", ":0"}}), Kind::x11, "X11 session: X11"},
        {environment({{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}}),
         Kind::wayland, "Wayland session: Wayland"},
        {environment({{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}), Kind::wayland,
         "Wayland session: Wayland"},
        {environment({{"DISPLAY", ":1"},
                      {"WAYLAND_DISPLAY", "wayland-0"},
                      {"XDG_SESSION_TYPE", "wayland"}}),
         Kind::wayland, "Wayland session: Wayland"},
        {environment({{"WAYLAND_DISPLAY", "wayland-0"}}), Kind::wayland,
         "Wayland session: Wayland"},
        // A compositor nested in an X11 session.
        {environment(
             {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "nested"}, {"XDG_SESSION_TYPE", "x11"}}),
         Kind::x11, "X11 session: X11"},
        {environment({{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "wayland"}}), Kind::x11,
         "Wayland session: X11 through XWayland"},
        {environment({{"DISPLAY", ":1"},
                      {"WAYLAND_DISPLAY", "wayland-0"},
                      {"XDG_SESSION_TYPE", "wayland"},
                      {"QUILLFEN_PLATFORM", "x11"}}),
         Kind::x11, "Wayland session: X11 (QUILLFEN_PLATFORM)"},
        {environment({{"DISPLAY", ":0"}, {"QUILLFEN_PLATFORM", "Wayland"}}), Kind::wayland,
         "X11 session: Wayland (QUILLFEN_PLATFORM)"},
        {environment({{"DISPLAY", ":0"}, {"QUILLFEN_PLATFORM", "mir"}}), Kind::x11,
         "X11 session: X11 (QUILLFEN_PLATFORM=mir is neither x11 nor wayland)"},
        {environment({}), Kind::x11,
         "session of unknown type without a display: X11 (will not start)"},
    };
    for (const Row& row : rows) {
        const PlatformFactory::Choice choice = PlatformFactory::choose(row.env);
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(choice.kind, row.kind);
        EXPECT_EQ(choice.qtPlatform, QByteArray(row.kind == Kind::wayland ? "wayland" : "xcb"));
        EXPECT_EQ(choice.reason, QString::fromLatin1(row.reason));
    }
}
