#include "TeamchatController/TeamChatWiring.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/IMeetingController.h"
#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <optional>

namespace {

// The program's environment of the controller over a meeting controller of the test's, which chooses the running
// conference.
class TeamChatWiringTest : public ::testing::Test {
protected:
    void SetUp() override { meeting->conference = conference; }
    void TearDown() override {
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        loop.runPending();
    }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
};

// The team chat hears the running conference's attendee changes and reads their subscription ids from its
// attendee manager.
TEST_F(TeamChatWiringTest, TheTeamChatFollowsTheConferencesAttendees) {
    const auto env = Controllers::programTeamChatEnvironment(
        [m = meeting] { return std::static_pointer_cast<Meeting::IMeetingController>(m); });
    ASSERT_TRUE(env.connectAttendeeChanged);
    ASSERT_TRUE(env.attendeeSubscriptionId);
    EXPECT_FALSE(env.connectAttendeeChanged([](uint32_t, int) {}).connected()) << "no attendee manager yet";

    auto manager = std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(41),
                                                                        std::list<rz::types::SessionId>{});
    manager->start(false);
    conference->attendeeManager = manager;
    boost::signals2::scoped_connection connection = env.connectAttendeeChanged([](uint32_t, int) {});
    EXPECT_TRUE(connection.connected());
    EXPECT_EQ(env.attendeeSubscriptionId(99), std::nullopt) << "no such attendee";
}

}  // namespace
