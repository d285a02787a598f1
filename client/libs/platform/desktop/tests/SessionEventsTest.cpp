/*
 * Checks how SessionEvents builds logind session paths and which logind signals it passes on. A
 * fake logind emits signals on a private bus, and handlers append a word to a shared list, which
 * the test reads after pumping the main loop. The object must be following before the first signal
 * is sent. For signals that should be ignored, a second one that is heard marks the point where
 * waiting can stop.
 */
#include "cvn_platform_desktop/SessionEvents.h"

#include "cvn_testing/DBusFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace cvn::desktop {
namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

// A leading digit and characters other than letters and digits become an underscore and two hex
// digits: '2' is 0x32, giving "_32", and '-' is 0x2d, giving "_2d". In "12" just the first digit
// is escaped, hence "_312". An empty id becomes a lone underscore.
TEST(SessionEventsTest, SessionPathEscapesAsLogindDoes) {
    const std::pair<const char*, const char*> cases[] = {
        {"2", "/org/freedesktop/login1/session/_32"},   {"c1", "/org/freedesktop/login1/session/c1"},
        {"12", "/org/freedesktop/login1/session/_312"}, {"a-b", "/org/freedesktop/login1/session/a_2db"},
        {"", "/org/freedesktop/login1/session/_"},
    };
    for (const auto& [id, path] : cases) EXPECT_EQ(SessionEvents::sessionPath(id), path) << id;
}

// logind's signals reach the handler they stand for; a cancelled shutdown, another session's lock and a signal
// from another path reach none.
TEST(SessionEventsTest, LogindSignalsReachTheirHandlers) {
    ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
    FakeDesktopServices fakes(FakeDesktopServices::Options{false, true, false});
    ASSERT_TRUE(fakes.ready());
    // Makes session 7 the process's own, so it has to be set before the object is created.
    cvn::testing::ScopedEnv session("XDG_SESSION_ID", "7");
    // Declared before events, so it outlives the handlers that refer to it.
    std::vector<std::string> heard;
    SessionEvents::Handlers handlers;
    handlers.willSleep = [&] { heard.push_back("sleep"); };
    handlers.didWake = [&] { heard.push_back("wake"); };
    handlers.willPowerOff = [&] { heard.push_back("poweroff"); };
    handlers.locked = [&] { heard.push_back("locked"); };
    handlers.unlocked = [&] { heard.push_back("unlocked"); };
    auto events = SessionEvents::create(std::move(handlers));
    // D-Bus doesn't keep signals for late subscribers; one emitted before this point could be
    // lost.
    ASSERT_TRUE(pumpMainContextUntil([&] { return events->following(); }));

    const std::string manager = "/org/freedesktop/login1";
    const std::string mine = SessionEvents::sessionPath("7");
    const std::string other = SessionEvents::sessionPath("8");
    struct Case {
        std::string path;
        const char* interface;
        const char* member;
        // Empty for Lock and Unlock, which carry no argument.
        std::optional<bool> value;
        const char* expected;  // null: nothing is heard
    };
    // The boolean is true before the sleep or shutdown and false after it or when it is called
    // off. The last row has a valid interface and member, so the path alone must rule it out.
    const Case cases[] = {
        {manager, "org.freedesktop.login1.Manager", "PrepareForSleep", true, "sleep"},
        {manager, "org.freedesktop.login1.Manager", "PrepareForSleep", false, "wake"},
        {manager, "org.freedesktop.login1.Manager", "PrepareForShutdown", true, "poweroff"},
        {manager, "org.freedesktop.login1.Manager", "PrepareForShutdown", false, nullptr},
        {mine, "org.freedesktop.login1.Session", "Lock", std::nullopt, "locked"},
        {mine, "org.freedesktop.login1.Session", "Unlock", std::nullopt, "unlocked"},
        {other, "org.freedesktop.login1.Session", "Lock", std::nullopt, nullptr},
        {"/org/freedesktop/login1/user/self", "org.freedesktop.login1.Manager", "PrepareForShutdown", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.member);
        heard.clear();
        fakes.emitLogind(c.path, c.interface, c.member, c.value);
        if (c.expected) {
            ASSERT_TRUE(pumpMainContextUntil([&] { return !heard.empty(); }));
            EXPECT_EQ(heard, std::vector<std::string>{c.expected});
            continue;
        }
        // Nothing is heard: a signal that is heard after it on the same interface shows that it was passed over.
        const bool onManager = std::string(c.interface) == "org.freedesktop.login1.Manager";
        if (onManager) {
            fakes.emitLogind("/org/freedesktop/login1", c.interface, "PrepareForSleep", true);
        } else {
            fakes.emitLogind(mine, c.interface, "Lock", std::nullopt);
        }
        ASSERT_TRUE(pumpMainContextUntil([&] { return !heard.empty(); }));
        // Signals from one sender arrive in order. Had the cancelled shutdown been heard,
        // "poweroff" would come first and the comparison would fail.
        EXPECT_EQ(heard, std::vector<std::string>{onManager ? "sleep" : "locked"});
    }
}

}  // namespace
}  // namespace cvn::desktop
