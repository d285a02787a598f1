/*
 * Checks with a table of cases how sessionFrom picks the session kind from two environment values:
 * x11 or wayland as session type decides, an unset or empty type leaves it to the Wayland display
 * name, and X11 is the fallback.
 */
#include "cvn_platform_privacy/Permissions.h"

#include <gtest/gtest.h>

namespace {

using cvn::privacy::Session;

TEST(PermissionsTest, SessionKindFromTheEnvironment) {
    struct Case {
        const char* sessionType;
        const char* waylandDisplay;
        Session expected;
    };
    const Case cases[] = {
        {"x11", nullptr, Session::X11},
        {"wayland", nullptr, Session::Wayland},
        {"x11", "wayland-0", Session::X11},  // an X11 session wins over a stray socket name
        {nullptr, "wayland-0", Session::Wayland},
        {"", "wayland-0", Session::Wayland},
        {"tty", nullptr, Session::X11},
        {nullptr, nullptr, Session::X11},
        {nullptr, "", Session::X11},
    };
    for (const auto& c : cases) {
        // A null pointer cannot go into a std::string, so an unset value gets its own label.
        SCOPED_TRACE(std::string(c.sessionType ? c.sessionType : "(unset)") + " / " +
                     (c.waylandDisplay ? c.waylandDisplay : "(unset)"));
        EXPECT_EQ(cvn::privacy::sessionFrom(c.sessionType, c.waylandDisplay), c.expected);
    }
}

}  // namespace
