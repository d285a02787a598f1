/*
 * Checks the sleep guard against fake desktop services on private buses. An enabled guard must
 * hold one screen saver cookie and one logind inhibitor descriptor, and must give both back on
 * disable or destruction. The bus traffic is asynchronous, so the tests pump the main context
 * until the fakes show the expected state.
 */
#include "Desktop/linux/SleepGuardLinux.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_testing/DBusFixture.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using cvn::testing::FakeDesktopServices;
using cvn::testing::pumpMainContextUntil;

size_t linesWith(const cvn::testing::LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines()) count += line.text.find(text) != std::string::npos ? 1 : 0;
    return count;
}

class SleepGuardLinuxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cvn::testing::PrivateBuses::shared().ok());
        // Made once the buses exist.
        m_fakes = std::make_unique<FakeDesktopServices>(FakeDesktopServices::Options{true, true, false});
        ASSERT_TRUE(fakes().ready());
    }
    // Both inhibitors must be present exactly once, so a guard that took either of them twice
    // would fail here as well.
    bool held() const { return fakes().activeScreenSaverCookies() == 1 && fakes().openInhibitorDescriptors() == 1; }
    bool released() const { return fakes().activeScreenSaverCookies() == 0 && fakes().openInhibitorDescriptors() == 0; }

    FakeDesktopServices& fakes() const { return *m_fakes; }

    std::unique_ptr<FakeDesktopServices> m_fakes;
};

TEST_F(SleepGuardLinuxTest, EnableTwiceAndDisableOnceInhibitAndReleaseOnce) {
    cvn::testing::LogCapture log;
    auto guard = SleepGuard::create();
    guard->enable();
    guard->enable();
    ASSERT_TRUE(pumpMainContextUntil([&] { return held(); }));
    EXPECT_EQ(linesWith(log, "[SleepGuard] enable sleep guard"), 1u);
    ASSERT_EQ(fakes().screenSaverCalls().size(), 1u);
    EXPECT_EQ(fakes().screenSaverCalls()[0].args[1], "Media sleep guard");
    EXPECT_EQ(fakes().logindCalls().size(), 1u);

    guard->disable();
    ASSERT_TRUE(pumpMainContextUntil([&] { return released(); }));
    EXPECT_EQ(linesWith(log, "[SleepGuard] Disabling sleep guard"), 1u);
    // One call took the cookie and the second released it; the repeated enable added none.
    EXPECT_EQ(fakes().screenSaverCalls().size(), 2u);
}

TEST_F(SleepGuardLinuxTest, DisableWhileOffDoesNothing) {
    cvn::testing::LogCapture log;
    auto guard = SleepGuard::create();
    guard->disable();
    // The bare prefix matches each line the guard logs, so even a harmless message would fail the
    // test.
    EXPECT_EQ(linesWith(log, "[SleepGuard]"), 0u);
    EXPECT_TRUE(fakes().screenSaverCalls().empty());
    EXPECT_TRUE(fakes().logindCalls().empty());
}

TEST_F(SleepGuardLinuxTest, DestroyingAnEnabledGuardReleases) {
    cvn::testing::LogCapture log;
    {
        auto guard = SleepGuard::create();
        guard->enable();
        ASSERT_TRUE(pumpMainContextUntil([&] { return held(); }));
    }
    // The log line is there as soon as the destructor returns, while the release has to travel
    // over the bus and is waited for.
    EXPECT_EQ(linesWith(log, "[SleepGuard] Disabling sleep guard"), 1u);
    EXPECT_TRUE(pumpMainContextUntil([&] { return released(); }));
}

}  // namespace
