/*
 * Checks that SleepInhibitor takes one inhibitor from the ScreenSaver service and one from logind,
 * and gives both back. Fakes of the two services record the calls and count what is still held.
 * Requests are answered asynchronously, so the tests pump the main loop until the counts fit
 * before they look at the calls. Covered are repeated calls, a release or destruction before the
 * answer has come, and a missing bus or service.
 */
#include "cvn_platform_desktop/SleepInhibitor.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace cvn::desktop {
namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

size_t warnings(const cvn::testing::LogCapture& log) {
    size_t count = 0;
    for (const auto& line : log.lines()) count += line.level == Log::WRN ? 1 : 0;
    return count;
}

class SleepInhibitorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok()); }
    // ScreenSaver and logind are on; the third service isn't needed here.
    FakeDesktopServices::Options inhibitorsOnly{true, true, false};

    // Exactly one of each, so a doubled inhibitor doesn't pass as held.
    static bool held(const FakeDesktopServices& fakes) {
        return fakes.activeScreenSaverCookies() == 1 && fakes.openInhibitorDescriptors() == 1;
    }
    static bool released(const FakeDesktopServices& fakes) {
        return fakes.activeScreenSaverCookies() == 0 && fakes.openInhibitorDescriptors() == 0;
    }
};

TEST_F(SleepInhibitorTest, InhibitTwiceReleaseOnceTakesAndGivesBackOneOfEach) {
    FakeDesktopServices fakes(inhibitorsOnly);
    ASSERT_TRUE(fakes.ready());
    auto inhibitor = SleepInhibitor::create("Corvana");
    inhibitor->inhibit("Media sleep guard");
    inhibitor->inhibit("Media sleep guard");
    ASSERT_TRUE(pumpMainContextUntil([&] { return held(fakes); }));

    const auto screenSaver = fakes.screenSaverCalls();
    // The second inhibit must not reach the bus: a second cookie would need a release of its own.
    ASSERT_EQ(screenSaver.size(), 1u);
    EXPECT_EQ(screenSaver[0].method, "Inhibit");
    EXPECT_EQ(screenSaver[0].args[0], "Corvana");
    EXPECT_EQ(screenSaver[0].args[1], "Media sleep guard");
    const auto logind = fakes.logindCalls();
    ASSERT_EQ(logind.size(), 1u);
    // logind's arguments are what to block, who asks, why, and the mode; "block" holds sleep off
    // entirely, where "delay" would merely postpone it.
    EXPECT_EQ(logind[0].args, (std::vector<std::string>{"sleep:idle", "Corvana", "Media sleep guard", "block"}));

    inhibitor->release();
    // With nothing left to release this must do nothing, so the call count below stays at two.
    inhibitor->release();
    ASSERT_TRUE(pumpMainContextUntil([&] { return released(fakes); }));
    const auto after = fakes.screenSaverCalls();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].method, "UnInhibit");
    // The fake records the cookie it returned as the third entry of Inhibit; UnInhibit must hand
    // back that same cookie.
    EXPECT_EQ(after[1].args[0], screenSaver[0].args[2]);
}

TEST_F(SleepInhibitorTest, AReleaseBeforeTheAnswerGivesTheInhibitorBackOnArrival) {
    FakeDesktopServices fakes(inhibitorsOnly);
    ASSERT_TRUE(fakes.ready());
    auto inhibitor = SleepInhibitor::create("Corvana");
    // A first round connects both buses.
    inhibitor->inhibit("Media sleep guard");
    ASSERT_TRUE(pumpMainContextUntil([&] { return held(fakes); }));
    inhibitor->release();
    ASSERT_TRUE(pumpMainContextUntil([&] { return released(fakes); }));

    inhibitor->inhibit("Media sleep guard");
    // The loop doesn't run between these two calls, so the release comes while the answers are
    // still outstanding.
    inhibitor->release();
    // Both services' second calls must have arrived: before logind's does, nothing is held there either.
    ASSERT_TRUE(pumpMainContextUntil([&] {
        // Two rounds make four ScreenSaver calls, Inhibit and UnInhibit twice, but two logind
        // calls, since a logind inhibitor is given back by closing its descriptor. Checking
        // released alone would succeed too early, before the requests arrive.
        return fakes.screenSaverCalls().size() == 4 && fakes.logindCalls().size() == 2 && released(fakes);
    })) << fakes.logindCalls().size()
        << " logind calls";
}

TEST_F(SleepInhibitorTest, DestroyingAnInhibitingObjectReleases) {
    FakeDesktopServices fakes(inhibitorsOnly);
    ASSERT_TRUE(fakes.ready());
    {
        auto inhibitor = SleepInhibitor::create("Corvana");
        inhibitor->inhibit("Media sleep guard");
        ASSERT_TRUE(pumpMainContextUntil([&] { return held(fakes); }));
    }
    EXPECT_TRUE(pumpMainContextUntil([&] { return released(fakes); }));
    // Destroyed while the first answer is still on its way: it is given back when it comes.
    {
        auto inhibitor = SleepInhibitor::create("Corvana");
        inhibitor->inhibit("Media sleep guard");
        // The third call is this block's Inhibit, after the pair from the first block. Waiting for
        // the call and not for held lets the object go before its answer is sure to have been
        // handled.
        ASSERT_TRUE(pumpMainContextUntil([&] { return fakes.screenSaverCalls().size() == 3; }));
    }
    EXPECT_TRUE(pumpMainContextUntil([&] { return fakes.screenSaverCalls().size() == 4 && released(fakes); }));
}

TEST_F(SleepInhibitorTest, AMissingBusOrServiceIsLoggedOnceAndSkipped) {
    struct Row {
        const char* name;
        bool sessionBus;
        FakeDesktopServices::Options services;
        const char* warning;
    };
    // The first two flags switch ScreenSaver and logind. In the first row both run, but
    // ScreenSaver is out of reach because it lives on the session bus; logind is on the system bus
    // and still answers.
    const Row rows[] = {
        {"no session bus", false, {true, true, false}, "no session bus"},
        {"no ScreenSaver service", true, {false, true, false}, "org.freedesktop.ScreenSaver unavailable"},
        {"no logind service", true, {true, false, false}, "org.freedesktop.login1 unavailable"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDesktopServices fakes(row.services);
        ASSERT_TRUE(fakes.ready());
        // Set once the fakes are ready and before the inhibitor is created, so the unusable
        // address is there when the inhibitor looks for its bus.
        cvn::testing::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", row.sessionBus
                                                                        ? ::getenv("DBUS_SESSION_BUS_ADDRESS")
                                                                        : "unix:path=/nonexistent/bus");
        cvn::testing::LogCapture log;
        auto inhibitor = SleepInhibitor::create("Corvana");
        for (int round = 0; round < 3; ++round) {
            inhibitor->inhibit("Media sleep guard");
            // The service that is there is still used.
            ASSERT_TRUE(pumpMainContextUntil([&] {
                // The sum is 1 whichever service is left. The warning and the working answer may
                // come in either order, so both are awaited.
                return warnings(log) >= 1 && (fakes.activeScreenSaverCookies() + fakes.openInhibitorDescriptors()) == 1;
            }));
            inhibitor->release();
            ASSERT_TRUE(pumpMainContextUntil(
                [&] { return fakes.activeScreenSaverCookies() + fakes.openInhibitorDescriptors() == 0; }));
        }
        // Three rounds meet the same gap, but it is logged in the first one only.
        EXPECT_EQ(warnings(log), 1u);
        EXPECT_TRUE(log.contains(Log::WRN, row.warning));
    }
}

}  // namespace
}  // namespace cvn::desktop
