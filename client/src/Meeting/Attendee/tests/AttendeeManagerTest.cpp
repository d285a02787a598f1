/*
 * Follows the attendee manager while notices from a fake conference server reach it through a
 * joined session. joinWithManager() starts the manager and records its signals in the fixture's
 * members, which the tests compare with what the server was told to send. Anything that arrives
 * from the server is awaited with pumpUntil(), while the delayed count signal is reached by moving
 * the clock with advance(). The last test does not join: it feeds a question queue directly from
 * its own event adaptors.
 */
#include "Meeting/Attendee/AttendeeManager.h"

#include "Meeting/Attendee/AttendeesQuery.h"
#include "Meeting/Attendee/QAQueue.h"
#include "Meeting/Attendee/WaitingList.h"
#include "Meeting/Events/MeetingEvents.h"

#include "cvn_platform_mainloop/MainThread.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

namespace {

using Meeting::Attendee::ChangedReason;
using Meeting::Attendee::ConferenceAttendee;
using rz::types::SessionId;
using namespace std::chrono_literals;

using Bridge = cvn::testing::FakeConferenceServer;

class AttendeeManagerTest : public cvn::testing::RealSessionTest {
protected:
    // The host joins and its attendee model follows the conference from then on.
    void joinWithManager(bool host = true) {
        ASSERT_TRUE(join(host));
        manager = startAttendees(Bridge::Options().firstConnectionId);
        // The handlers write into the fixture, so their connections are kept in a member and the
        // recording goes on after this helper returns.
        connections.emplace_back(manager->connectCountChanged([this] { ++countChanges; }));
        connections.emplace_back(
            manager->participantJoined.connect([this](SessionId id) { joined.push_back(id.value()); }));
        connections.emplace_back(
            manager->participantLeft.connect([this](SessionId id) { left.push_back(id.value()); }));
        connections.emplace_back(manager->attendeeChanged.connect(
            [this](SessionId id, ChangedReason reason) { changes.emplace_back(id.value(), reason); }));
    }

    void addAttendees(std::vector<Bridge::Attendee> attendees) {
        // Joins are counted from here, so the helper can be called again within a test. The list
        // passed in must not be empty, because its last element is read below.
        const size_t before = joined.size();
        // Attendees of this origin are stored but not announced, so they are taken off the number
        // of joins to wait for. With one hidden and one ordinary attendee, the wait is for a
        // single new entry in `joined`.
        const size_t hidden = size_t(
            std::count_if(attendees.begin(), attendees.end(), [](const auto& a) { return a.origin == "Private-ASD"; }));
        for (const auto& a : attendees) server.addAttendee(a);
        const auto wanted = attendees.back().id;
        // Waits for the announcements and also for the last attendee in the session's store. The
        // joins alone would not cover a hidden attendee at the end of the list.
        ASSERT_TRUE(pumpUntil([&] {
            return joined.size() == before + attendees.size() - hidden &&
                   RURevodore::instance().session()->attendees()->getAttendee(SessionId(wanted)) != nullptr;
        }));
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::vector<boost::signals2::scoped_connection> connections;
    int countChanges = 0;
    std::vector<uint32_t> joined;
    std::vector<uint32_t> left;
    std::vector<std::pair<uint32_t, ChangedReason>> changes;
};

TEST_F(AttendeeManagerTest, CountChangesOncePerBurstAtTheFirstBeatAfterItsPeriod) {
    joinWithManager();
    addAttendees({{101, "A"}, {102, "B"}, {103, "C"}, {104, "D"}, {105, "E"}});
    EXPECT_EQ(countChanges, 0);
    advance(900ms);
    EXPECT_EQ(countChanges, 0);
    // The burst's only signal falls between 900 and 960 ms after the joins.
    advance(60ms);
    EXPECT_EQ(countChanges, 1);
    // Five added attendees and the local host.
    EXPECT_EQ(manager->getAttendeesCount(), 6u);

    // Two quiet seconds bring no further signal. The next join is not signalled at once either,
    // but waits out a period of its own.
    advance(2000ms);
    EXPECT_EQ(countChanges, 1);
    addAttendees({{106, "F"}});
    advance(900ms);
    EXPECT_EQ(countChanges, 1);
    advance(60ms);
    EXPECT_EQ(countChanges, 2);
    EXPECT_EQ(manager->getAttendeesCount(), 7u);
}

TEST_F(AttendeeManagerTest, PatchesOnlyRequestedAttendeesEachWithItsReason) {
    joinWithManager();
    addAttendees({{201, "Ann"}, {202, "Bob"}});
    // Asking for the record makes the manager hold it and report its changes. The same object is
    // returned again and is patched in place, so `ann` shows the state after each case below.
    const auto ann = manager->getConferenceAttendee(SessionId(201));
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->getPrimaryIdentifier(), "Ann");
    EXPECT_EQ(manager->getConferenceAttendee(SessionId(201)), ann);

    struct Case {
        const char* what;
        std::function<void()> send;
        ChangedReason reason;
        std::function<bool(const ConferenceAttendee&)> holds;
    };
    // The cases build on each other and must stay in this order: the moderator's strict mute is
    // set before Ann's own mute notice clears it, and room 3 is entered before leaving it brings
    // the room back to -1.
    const Case cases[] = {
        {"own mute", [&] { server.sendToAll("NOTIFY-MUTE Strict False False True 201"); }, Meeting::Attendee::MuteState,
         [](const auto& a) { return a.isMuted() && a.hasMuteSelf() == rz::types::MutePolicy::Strict; }},
        {"strict by the moderator", [&] { server.sendToAll("NOTIFY-MUTE None Strict False True 201"); },
         Meeting::Attendee::MuteState, [](const auto& a) { return a.MeetingAttendeeData::hasMuteStrict(); }},
        {"own strict mute after it", [&] { server.sendToAll("NOTIFY-MUTE Strict None False True 201"); },
         Meeting::Attendee::MuteState, [](const auto& a) { return !a.MeetingAttendeeData::hasMuteStrict(); }},
        {"on hold", [&] { server.sendToAll("NOTIFY-HOLD False True True 201"); }, Meeting::Attendee::HoldState,
         [](const auto& a) { return a.hasHold() && a.hasHoldModerator() && !a.hasHoldSelf(); }},
        {"room entered", [&] { server.attendeeEntersRoom(201, 3); }, Meeting::Attendee::SubConference,
         [](const auto& a) { return a.conferenceRoom() == 3; }},
        {"room left", [&] { server.attendeeLeavesRoom(201); }, Meeting::Attendee::SubConference,
         [](const auto& a) { return a.conferenceRoom() == -1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that the comparison below sees this case's changes alone.
        changes.clear();
        // Bob was never asked for: what he does raises nothing.
        server.sendToAll("NOTIFY-MUTE Strict False False True 202");
        c.send();
        ASSERT_TRUE(pumpUntil([&] { return !changes.empty(); }));
        // Compares the whole record, so a change reported for Bob (202) or a second one for Ann
        // would fail here.
        EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, ChangedReason>>{{201, c.reason}}));
        EXPECT_TRUE(c.holds(*ann));
    }
    // Looked up in the cache only, since getConferenceAttendee() is the call that makes the
    // manager hold a record.
    EXPECT_FALSE(manager->getCachedConferenceAttendee(SessionId(202)));
}

TEST_F(AttendeeManagerTest, HidesPrivateAsdAttendeesButCountsThem) {
    joinWithManager();
    Bridge::Attendee hidden{301, "Assistant"};
    hidden.origin = "Private-ASD";
    addAttendees({hidden, {302, "Carl"}});
    EXPECT_EQ(joined, std::vector<uint32_t>{302});
    // The host, the hidden assistant and Carl: the count includes the attendee whose join was not
    // announced.
    EXPECT_EQ(manager->getAttendeesCount(), 3u);

    // The hidden attendee is dropped first, and after Carl's departure shows up another 200 ms are
    // allowed, so that a wrongly announced 301 would have time to appear in `left`.
    server.dropAttendee(301);
    server.dropAttendee(302);
    ASSERT_TRUE(pumpUntil([&] { return !left.empty(); }));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(left, std::vector<uint32_t>{302});
}

TEST_F(AttendeeManagerTest, QueriesAndQueueFollowTheStore) {
    joinWithManager();
    Bridge::Attendee waiting{401, "Wendy"};
    waiting.inLobby = true;
    addAttendees({{402, "Quinn"}, {403, "Rita"}});
    server.addAttendee(waiting);
    ASSERT_TRUE(pumpUntil([&] { return manager->isInLobby(SessionId(401)); }));
    EXPECT_EQ(Meeting::Attendee::AttendeesQuery::getInLobbyAttendees(), std::vector<SessionId>{SessionId(401)});
    // The host and the waiting attendee do not go to rooms.
    EXPECT_EQ(Meeting::Attendee::AttendeesQuery::getAttendeesForBreakoutRooms(),
              (std::vector<SessionId>{SessionId(402), SessionId(403)}));

    // Questions queue in the order they are asked; a withdrawal and a departure leave it.
    const auto queue = manager->getQAQueue();
    // Asked against the order of the ids, so that a queue sorted by id could not pass for one kept
    // in asking order.
    server.sendToAll("NOTIFY-QA_STATUS 403 True False 0");
    server.sendToAll("NOTIFY-QA_STATUS 402 True False 0");
    ASSERT_TRUE(pumpUntil([&] { return queue->getCount() == 2; }));
    EXPECT_EQ(queue->getItems(), (std::list<SessionId>{SessionId(403), SessionId(402)}));
    // The query finds the same two attendees but not in asking order: 402 comes first here
    // although 403 asked first.
    EXPECT_EQ(Meeting::Attendee::AttendeesQuery::getQAQueueAttendees(),
              (std::vector<SessionId>{SessionId(402), SessionId(403)}));
    server.sendToAll("NOTIFY-QA_STATUS 403 False False 0");
    ASSERT_TRUE(pumpUntil([&] { return queue->getCount() == 1; }));
    // 402 has not withdrawn the question, so the departure alone must empty the queue.
    server.dropAttendee(402);
    ASSERT_TRUE(pumpUntil([&] { return queue->getCount() == 0; }));

    // Admitted from the lobby: out of the waiting list at once.
    ASSERT_TRUE(server.admitFromLobby(401));
    ASSERT_TRUE(pumpUntil([&] { return !manager->isInLobby(SessionId(401)); }));
}

// The queue as the notices reach it through the main-thread adaptors: a request already queued neither moves nor
// is added again, a withdrawal or departure of someone not queued changes nothing, and every request notice is
// signalled, a departure only when it changed the queue.
TEST_F(AttendeeManagerTest, QuestionQueueKeepsOneEntryPerAttendeeAndSignalsEveryRequest) {
    Meeting::MeetingEvents events;
    // The queue starts with attendee 7 already in it and listens to this test's own events object,
    // which is declared first and so outlives it.
    Meeting::Attendee::QAQueue queue({SessionId(7)}, &events);
    int signalled = 0;
    boost::signals2::scoped_connection counting = queue.changed.connect([&] { ++signalled; });
    struct Step {
        const char* what;
        std::function<void()> notice;
        std::list<uint32_t> queued;
        int signals;
    };
    auto& adaptor = events.bundledAttendee;
    // Builds a notice without sending it; the step runs it later. The id and the flag are captured
    // by value because these parameters are gone by then. The first step calls three such notices
    // itself to make one burst.
    const auto ask = [&](uint32_t id, bool on) {
        return [&, id, on] { adaptor.onAttendeeQARequestChanged(SessionId(id), on); };
    };
    const auto leave = [&](uint32_t id) { return [&, id] { adaptor.onAttendeeLeft(SessionId(id)); }; };
    // The steps share one queue, so each expected list continues from the step before, while the
    // signal number counts that step alone. B, for instance, leaves {7, 1, 2, 3} by withdrawing
    // and comes back at the end, giving {7, 1, 3, 2}. Permission to talk neither removes A nor
    // signals.
    const std::vector<Step> steps = {
        {"A, B and C ask", [&] { ask(1, true)(), ask(2, true)(), ask(3, true)(); }, {7, 1, 2, 3}, 3},
        {"B asks again", ask(2, true), {7, 1, 2, 3}, 1},
        {"the first asks again", ask(7, true), {7, 1, 2, 3}, 1},
        {"B withdraws", ask(2, false), {7, 1, 3}, 1},
        {"someone not queued withdraws", ask(9, false), {7, 1, 3}, 1},
        {"B asks anew", ask(2, true), {7, 1, 3, 2}, 1},
        {"allowed to talk", [&] { adaptor.onAttendeeQATalkChanged(SessionId(1), true); }, {7, 1, 3, 2}, 0},
        {"C leaves", leave(3), {7, 1, 2}, 1},
        {"someone not queued leaves", leave(9), {7, 1, 2}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = signalled;
        step.notice();
        // The adaptors hand notices to the main thread in order: once this runs, the step's notices have.
        bool through = false;
        // The task writes to a local of this loop round, so the wait that follows must see it run
        // before the round ends.
        post_to_main_thread([&through] { through = true; });
        ASSERT_TRUE(pumpUntil([&] { return through; }));
        std::list<uint32_t> queued;
        for (const SessionId& id : queue.getItems()) queued.push_back(id.value());
        EXPECT_EQ(queued, step.queued);
        EXPECT_EQ(queue.getCount(), step.queued.size());
        // The counter is never reset, so the step's own signals are the difference.
        EXPECT_EQ(signalled - before, step.signals);
    }
}

}  // namespace
