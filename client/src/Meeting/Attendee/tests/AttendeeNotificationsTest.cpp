#include "Meeting/Attendee/AttendeeNotifications.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceLobbyController.h"
#include "Meeting/Attendee/QAQueue.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"

#include "RealSessionFixture.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"

#include <gtest/gtest.h>
#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace attendee_notifications_test {

using rz::types::SessionId;
using namespace std::chrono_literals;

// A group of n attendees; the names, when given, are the ones its text uses.
Meeting::StatusInfo group(uint32_t first, size_t n, std::vector<std::string> names = {}) {
    Meeting::StatusInfo info;
    for (size_t i = 0; i < n; ++i) info.ids.insert(SessionId(first + uint32_t(i)));
    info.names = std::move(names);
    return info;
}

// What reached the desktop.
class ShownNotifications : public Notifications::NotificationCenter {
public:
    void displayNotification(std::shared_ptr<Notifications::Notification> n) override { shown.push_back(*n); }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : shown) out.push_back(s.text);
        return out;
    }
    std::vector<Notifications::Notification> shown;
};

class AttendeeNotificationsTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        Notifications::QueueServices services;
        services.center = [this]() -> Notifications::NotificationCenter* { return &center; };
        Notifications::NotificationController::instance().setServices(services);
        Notifications::NotificationController::instance().start();
    }
    void TearDown() override {
        if (manager) manager->stop();
        manager.reset();
        Notifications::NotificationController::instance().stop();
        Notifications::NotificationController::instance().setServices({});
        conference->lobby.reset();
        RealSessionTest::TearDown();
    }

    // Joins with the attendees the bridge has now, all of them known to the model as present.
    void joinWithPresent(bool host) {
        ASSERT_TRUE(join(host));
        std::list<SessionId> present;
        for (const auto& a : bridgeAttendees) present.push_back(SessionId(a));
        ASSERT_TRUE(pumpUntil([&] {
            const auto session = RURevodore::instance().session();
            for (const auto& id : present)
                if (!session->attendees()->getAttendee(id)) return false;
            return true;
        }));
        conference->lobby =
            std::make_shared<Meeting::Attendee::ConferenceLobbyController>(nullptr, host, rz::types::LobbyMode::Wait);
        conference->lobby->waitingListHost = host;
        manager = std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(selfId()), present);
        conference->attendeeManager = manager;
        manager->start(host);
    }
    void addPresent(uint32_t id, const std::string& name, bool inLobby = false) {
        server.addAttendee({id, name, "Speaker", "audio", "5550100", inLobby});
        bridgeAttendees.push_back(id);
    }
    static uint32_t selfId() { return cvn::testing::FakeConferenceServer::Options().firstConnectionId; }

    // Waits until the session has seen what the bridge sent, without delivering it, so that a burst reaches the
    // model in one delivery.
    bool sdkSees(const std::function<bool(rz::meeting::MeetingAttendeeFeature&)>& seen) {
        const auto session = RURevodore::instance().session();
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (seen(*session->attendees())) return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    void runFor(std::chrono::milliseconds total) {
        for (auto done = 0ms; done < total; done += 120ms) advance(120ms);
    }

    ShownNotifications center;
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::vector<uint32_t> bridgeAttendees;
};

TEST_F(AttendeeNotificationsTest, SummaryTextsForOneSeveralAndMany) {
    using Info = Meeting::AttendeeSummary::AttendeesInfo;
    struct Row {
        const char* what;
        bool first;
        Meeting::StatusInfo joined, left, waiting;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"first, three present", true, group(1, 3, {"Ann", "Bob", "Cy"}), {}, {}, "Ann, Bob, Cy are in the meeting."},
        {"first, one present", true, group(1, 1, {"Ann"}), {}, {}, "Ann is in the meeting."},
        {"first, seven present", true, group(1, 7), {}, {}, "7 participants are in the meeting."},
        {"first, one waiting", true, {}, {}, group(9, 1, {"Gus"}), "Gus is waiting in the Meeting lobby."},
        {"first, eight waiting", true, {}, {}, group(9, 8), "8 attendees are waiting in the Meeting lobby."},
        {"first, as many left as joined", true, group(1, 2, {"A", "B"}), group(5, 2), {}, ""},
        {"first, more left than joined", true, group(1, 1, {"A"}), group(5, 3), {}, ""},
        {"joins and a leave",
         false,
         group(1, 2, {"Dan", "Eve"}),
         group(5, 1, {"Fay"}),
         {},
         "Dan, Eve joined the meeting and Fay left the meeting."},
        {"four join, three leave", false, group(1, 4), group(5, 3), {}, "4 attendees joined and 3 attendees left."},
        {"two join, four leave",
         false,
         group(1, 2),
         group(5, 4),
         {},
         "2 attendees joined the meeting and 4 attendees left."},
        {"one waits", false, {}, {}, group(9, 1, {"Gus"}), "Gus are waiting in the Meeting lobby."},
        {"one waits, five join",
         false,
         group(1, 5),
         {},
         group(9, 1),
         "1 attendee is waiting in the Meeting lobby and 5 attendees joined."},
        {"all three kinds named", false, group(1, 1, {"Ann"}), group(5, 1, {"Bob"}), group(9, 1, {"Cy"}),
         "Cy are waiting in the Meeting lobby and Ann joined the meeting and Bob left the meeting."},
        {"names as typed", false, group(1, 1, {"<b>Ann</b> & co"}), {}, {}, "<b>Ann</b> & co joined the meeting."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Info info{row.joined, row.left, row.waiting};
        EXPECT_EQ(info.getMessage(row.first), row.text);
    }

    using Lobby = Meeting::AttendeeLobbySummary::AttendeesInfo;
    struct LobbyRow {
        Meeting::StatusInfo admitted, rejected;
        const char* text;
    };
    const std::vector<LobbyRow> lobbyRows = {
        {group(1, 3), group(5, 1, {"Hal"}),
         "3 attendees were moved to the meeting and Hal was removed from the Meeting lobby."},
        {group(1, 1, {"Ann"}), {}, "Ann was moved to the meeting."},
        {{}, group(5, 2), "2 attendees were removed from the Meeting lobby."},
        {group(1, 1), {}, " was moved to the meeting."},
    };
    for (const auto& row : lobbyRows) {
        SCOPED_TRACE(row.text);
        Lobby info{row.admitted, row.rejected};
        EXPECT_EQ(info.getMessage(), row.text);
    }
    EXPECT_EQ(Meeting::QAQueueSummary::createNotification(2)->text, "You have 2 pending questions");
    EXPECT_EQ(Meeting::QAQueueSummary::createNotification(1)->text, "You have 1 pending question");
    EXPECT_EQ(Meeting::QAQueueSummary::createNotification(1)->title, "Q&A Questions");
}

TEST_F(AttendeeNotificationsTest, WhoIsThereFirstThenMergedBurstsOfJoinsAndLeaves) {
    addPresent(901, "Ann");
    addPresent(902, "Bob");
    addPresent(903, "Cy");
    joinWithPresent(true);
    runFor(1s);
    EXPECT_EQ(center.texts(), (std::vector<std::string>{"Ann, Bob, Cy are in the meeting."}));
    EXPECT_EQ(center.shown[0].action, 1);
    EXPECT_FALSE(center.shown[0].sound);
    runFor(6s);

    // Joins and leaves are followed once the meeting has started; a burst is told in one text.
    controller->meetingStatus(true);
    std::vector<SessionId> joined;
    const boost::signals2::scoped_connection watch =
        manager->participantJoined.connect([&](SessionId id) { joined.push_back(id); });
    server.addAttendee({904, "Dan"});
    server.addAttendee({905, "Eve"});
    ASSERT_TRUE(sdkSees([](auto& a) { return a.getAttendee(SessionId(905)) != nullptr; }));
    // The session may list Eve a moment before it posts her join, and may post the two joins apart: both reach the
    // model before the notification queue's next round, so that they fall in one gathering.
    ASSERT_TRUE(deliverUntil([&] { return joined.size() >= 2; }));
    runFor(8s);
    ASSERT_EQ(center.texts().size(), 2u);
    EXPECT_EQ(center.texts()[1], "Dan, Eve joined the meeting.");

    // The first event of an attendee within one gathering decides: one who joins and leaves is told as joined.
    auto& summary = *manager->getNotifications()->attendeeSummary();
    summary.joined(SessionId(904));
    summary.left(SessionId(904));
    summary.left(SessionId(901));
    runFor(8s);
    ASSERT_EQ(center.texts().size(), 3u);
    EXPECT_EQ(center.texts()[2], "Dan joined the meeting and Ann left the meeting.");
}

TEST_F(AttendeeNotificationsTest, NothingIsToldWhileTheUserWaitsInTheLobby) {
    addPresent(901, "Ann");
    joinWithPresent(true);
    conference->lobby->selfInLobby = true;
    runFor(12s);
    EXPECT_TRUE(center.shown.empty());
    // Admitted, the user is told everything gathered at the next ask.
    conference->lobby->selfInLobby = false;
    manager->getNotifications()->attendeeSummary()->start();
    runFor(6s);
    EXPECT_EQ(center.texts(), (std::vector<std::string>{"Ann is in the meeting."}));
}

TEST_F(AttendeeNotificationsTest, HostIsToldOfTheLobbyInOneMergedText) {
    addPresent(901, "Ann");
    addPresent(911, "Ivy", true);
    addPresent(912, "Jo", true);
    addPresent(913, "Kim", true);
    addPresent(914, "Hal", true);
    joinWithPresent(true);
    runFor(6s);
    center.shown.clear();
    for (uint32_t id : {911u, 912u, 913u}) ASSERT_TRUE(server.admitFromLobby(id));
    // Hal hangs up while waiting: removed from the lobby.
    server.dropAttendee(914);
    ASSERT_TRUE(sdkSees([](auto& a) {
        const auto hal = a.getAttendee(SessionId(914));
        return !hal || !hal->isAlive();
    }));
    ASSERT_TRUE(sdkSees([](auto& a) {
        const auto kim = a.getAttendee(SessionId(913));
        return kim && !kim->isInLobby();
    }));
    // The session's io thread queues its notices for the main thread after it has taken the lines in; let them all be
    // queued before the clock moves, so that they reach the model in one delivery.
    std::this_thread::sleep_for(200ms);
    controller->meetingStatus(true);
    runFor(8s);
    EXPECT_EQ(center.texts(),
              (std::vector<std::string>{
                  "3 attendees were moved to the meeting and Hal was removed from the Meeting lobby."}));
    ASSERT_FALSE(center.shown.empty());
    EXPECT_TRUE(center.shown.back().sound);
}

TEST_F(AttendeeNotificationsTest, HostIsToldOfEveryNewNonZeroCountOfPendingQuestions) {
    addPresent(901, "Ann");
    addPresent(902, "Bob");
    addPresent(903, "Cy");
    joinWithPresent(true);
    runFor(6s);
    center.shown.clear();
    const auto raise = [&](uint32_t id, bool on) {
        server.send("NOTIFY-QA_STATUS " + std::to_string(id) + (on ? " True" : " False") + " False 0");
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        // Who has a raised question once the bridge's lines are in: Ann, Bob, Cy.
        std::array<bool, 3> raised;
        std::vector<std::string> told;
    };
    const std::vector<Step> steps = {
        {"two raise",
         [&] { raise(901, true), raise(902, true); },
         {true, true, false},
         {"You have 2 pending questions"}},
        {"one lowers, another raises", [&] { raise(901, false), raise(903, true); }, {false, true, true}, {}},
        {"down to one", [&] { raise(902, false); }, {false, false, true}, {"You have 1 pending question"}},
        {"none", [&] { raise(903, false); }, {false, false, false}, {}},
        {"one again", [&] { raise(901, true); }, {true, false, false}, {"You have 1 pending question"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const size_t before = center.shown.size();
        step.change();
        // The session has all of the step's lines before the model is given any, so a step is one gathering.
        ASSERT_TRUE(sdkSees([&](auto& a) {
            for (uint32_t i = 0; i < 3; ++i) {
                const auto x = a.getAttendee(SessionId(901 + i));
                if (!x || x->hasQARequest() != step.raised[i]) return false;
            }
            return true;
        }));
        // The session queues its notices for the main thread after it has taken the lines in: the clock moves only
        // once the model's queue has them.
        ASSERT_TRUE(pumpUntil([&] {
            const auto queue = manager->getQAQueue();
            if (!queue) return false;
            const auto& items = queue->getItems();
            for (uint32_t i = 0; i < 3; ++i) {
                const SessionId id(901 + i);
                const bool queued = std::find(items.begin(), items.end(), id) != items.end();
                if (queued != step.raised[i]) return false;
            }
            return true;
        }));
        // A source pinged again waits 5 s after its last ping, then for the queue's next round.
        runFor(9s);
        std::vector<std::string> told;
        for (size_t i = before; i < center.shown.size(); ++i) told.push_back(center.shown[i].text);
        EXPECT_EQ(told, step.told);
        for (size_t i = before; i < center.shown.size(); ++i) {
            EXPECT_EQ(center.shown[i].title, "Q&A Questions");
            EXPECT_TRUE(center.shown[i].sound);
        }
    }
}

// The plain attendee notice and the bundled one the question queue follows reach the main thread apart; here the
// plain one is asked about before the queue has changed, every time.
TEST_F(AttendeeNotificationsTest, ACountIsToldAlsoWhenTheQueueChangesAfterThePlainNoticeWasAsked) {
    addPresent(901, "Ann");
    addPresent(902, "Bob");
    joinWithPresent(true);
    runFor(6s);
    center.shown.clear();
    auto& events = Meeting::getMeetingEvents();
    struct Row {
        const char* what;
        uint32_t id;
        bool on;
        std::vector<std::string> told;
    };
    const std::vector<Row> rows = {
        {"the first question", 901, true, {"You have 1 pending question"}},
        {"a second one", 902, true, {"You have 2 pending questions"}},
        {"down to one", 901, false, {"You have 1 pending question"}},
        {"none", 902, false, {}},
        {"one again", 902, true, {"You have 1 pending question"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t before = center.shown.size();
        const auto queue = manager->getQAQueue();
        const unsigned countBefore = queue->getCount();
        events.attendee.onAttendeeQARequestChanged(SessionId(row.id), row.on);
        // Delivered and asked about at once, with the queue as it was.
        beat();
        beat();
        EXPECT_EQ(queue->getCount(), countBefore);
        events.bundledAttendee.onAttendeeQARequestChanged(SessionId(row.id), row.on);
        ASSERT_TRUE(pumpUntil([&] { return queue->getCount() != countBefore; }));
        runFor(9s);
        std::vector<std::string> told;
        for (size_t i = before; i < center.shown.size(); ++i) told.push_back(center.shown[i].text);
        EXPECT_EQ(told, row.told);
    }
}

TEST_F(AttendeeNotificationsTest, AParticipantIsNeverToldOfTheLobbyOrTheQuestions) {
    addPresent(911, "Ivy", true);
    joinWithPresent(false);
    runFor(6s);
    center.shown.clear();
    auto& notifications = *manager->getNotifications();
    notifications.lobbySummary()->admitted(SessionId(911));
    notifications.lobbySummary()->rejected(SessionId(912));
    notifications.qaQueueSummary()->qaQueueChanged();
    runFor(8s);
    EXPECT_TRUE(center.shown.empty());
    // Made host, the lobby is told again.
    notifications.setRole(true);
    notifications.lobbySummary()->rejected(SessionId(912));
    runFor(6s);
    EXPECT_EQ(center.texts(), (std::vector<std::string>{" was removed from the Meeting lobby."}));
}

}  // namespace attendee_notifications_test
