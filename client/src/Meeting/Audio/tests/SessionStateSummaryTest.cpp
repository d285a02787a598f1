/*
 * Runs SessionStateSummary in a joined session with a fake conference server and checks the
 * notices that come out of the notification queue. The queue is the real NotificationController,
 * which SetUp points at a recording center. told() makes one change, lets time pass and returns
 * the texts that were added, so an empty list means the user was told nothing.
 */
#include "Meeting/Audio/SessionStateSummary.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace session_state_summary_test {

using namespace std::chrono_literals;

class StateNotices : public Notifications::NotificationCenter {
public:
    // Stores a copy, so the recorded notice stays as it was when displayed.
    void displayNotification(std::shared_ptr<Notifications::Notification> n) override { shown.push_back(*n); }
    std::vector<Notifications::Notification> shown;
};

class SessionStateSummaryTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        Notifications::QueueServices services;
        services.center = [this]() -> Notifications::NotificationCenter* { return &center; };
        Notifications::NotificationController::instance().setServices(services);
        Notifications::NotificationController::instance().start();
    }
    void TearDown() override {
        // The controller is a singleton that outlives the test, and its center function captures
        // this fixture. It is stopped and its services are emptied before the fixture goes away.
        Notifications::NotificationController::instance().stop();
        Notifications::NotificationController::instance().setServices({});
        RealSessionTest::TearDown();
    }
    void start(bool host) {
        ASSERT_TRUE(join(host));
        manager = startAttendees(selfId());
        ASSERT_TRUE(manager->getSelf());
    }
    // What the desktop shows for one change, after the queue has asked.
    std::vector<std::string> told(const std::function<void()>& change) {
        const size_t before = center.shown.size();
        change();
        // Fifty steps of 120 ms make up the 6 seconds; the queue gets to run between them instead
        // of facing one big jump.
        for (auto done = 0ms; done < 6s; done += 120ms) advance(120ms);
        std::vector<std::string> out;
        for (size_t i = before; i < center.shown.size(); ++i) out.push_back(center.shown[i].text);
        return out;
    }
    static uint32_t selfId() { return cvn::testing::FakeConferenceServer::Options().firstConnectionId; }

    StateNotices center;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<Meeting::SessionStateSummary> summary = std::make_shared<Meeting::SessionStateSummary>();
};

TEST_F(SessionStateSummaryTest, MutedByTheHostIsToldOnlyInTheMainMeeting) {
    start(false);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(told([&] { summary->muteStateChanged(true); }), Texts{"You've been muted by host"});
    EXPECT_EQ(told([&] { summary->muteStateChanged(false); }), Texts{"You have been unmuted by host"});
    EXPECT_EQ(told([&] { summary->qaStateChanged(true); }), Texts{"Q&A session has started"});
    ASSERT_FALSE(center.shown.empty());
    EXPECT_TRUE(center.shown.back().sound);
    EXPECT_EQ(center.shown.back().action, 0);

    // Inside room 2 the same two kinds of change must stay silent.
    server.attendeeEntersRoom(selfId(), 2);
    ASSERT_TRUE(pumpUntil([&] { return manager->getSelf()->conferenceRoom() == 2; }));
    EXPECT_EQ(told([&] { summary->muteStateChanged(true); }), Texts{});
    EXPECT_EQ(told([&] { summary->qaStateChanged(false); }), Texts{});

    summary->stop();
    server.attendeeLeavesRoom(selfId());
    // A room number below 1 means the main meeting again. Notices were shown there before, so the
    // silence that follows comes from stop() and not from the room.
    ASSERT_TRUE(pumpUntil([&] { return manager->getSelf()->conferenceRoom() < 1; }));
    EXPECT_EQ(told([&] { summary->muteStateChanged(true); }), Texts{});
}

TEST_F(SessionStateSummaryTest, AModeratorHearsNothingOfQA) {
    start(true);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(told([&] { summary->qaStateChanged(true); }), Texts{});
    EXPECT_EQ(told([&] { summary->qaStateChanged(false); }), Texts{});
    // The mute notice still arrives for a host, which shows that the silence above concerns Q&A
    // and not a queue that delivers nothing.
    EXPECT_EQ(told([&] { summary->muteStateChanged(false); }), Texts{"You have been unmuted by host"});
}

}  // namespace session_state_summary_test
