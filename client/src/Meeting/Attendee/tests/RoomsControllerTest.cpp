/*
 * Tests breakout rooms from the host's side: opening and closing them, spreading attendees over
 * them, their close timers, and the messages and boxes shown to the local user. The controller
 * sends requests to a fake conference server and changes its table of rooms when the conference
 * reports back, so the tests wait for the report before they check. Time runs on the test loop's
 * clock and is moved on by hand. Lines the client sent are counted to prove that a refused or
 * needless request sent nothing. A recording notification center keeps each text with the moment
 * it was shown.
 */
#include "Meeting/Attendee/RoomsController.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/SubconferencePolicy.h"
#include "Notifications/Center/NotificationCenter.h"
#include "Notifications/NotificationController.h"

#include "RealSessionFixture.h"

#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_testing/app/RecordingCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Meeting::Attendee::RoomBoxes;
using Meeting::Attendee::RoomsController;
using Meeting::Attendee::setRoomBoxes;
using rz::types::SessionId;
using namespace std::chrono_literals;
using cvn::testing::RecordingCenter;

// Puts the recording center behind the notification controller. The manager and rooms pointers
// stay null until a test calls hostWith().
class RoomsControllerTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        Notifications::QueueServices services;
        // The service hands out the address of a fixture member, so it must not stay registered
        // once the fixture is gone.
        services.center = [this]() -> Notifications::NotificationCenter* { return &center; };
        Notifications::NotificationController::instance().setServices(services);
        Notifications::NotificationController::instance().start();
    }
    void TearDown() override {
        // Stopped before the services are taken away, and both before the session of the base
        // fixture ends.
        Notifications::NotificationController::instance().stop();
        Notifications::NotificationController::instance().setServices({});
        RealSessionTest::TearDown();
    }

    // Moves the clock on in small steps, beating after each, so that what is due runs close to its moment.
    void runFor(std::chrono::milliseconds total) {
        // The total is rounded up to whole steps: 25 ms would run three steps, 30 ms in all.
        for (auto done = 0ms; done < total; done += 10ms) advance(10ms);
    }

    static uint32_t selfId() { return cvn::testing::FakeConferenceServer::Options().firstConnectionId; }

    // The attendees are in before the controller is built, so it starts with the full number to
    // assign.
    void hostWith(uint32_t attendees) {
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(cvn::testing::FakeConferenceServer::Options().firstConnectionId);
        addAttendees(attendees);
        rooms = std::make_shared<RoomsController>(std::vector<int>());
        // A fixed seed makes the assignment the same in every run.
        rooms->setSeedSourceForTesting([] { return 7u; });
        connections.emplace_back(rooms->roomsChanged.connect([this] { ++roomsChanges; }));
    }

    // Ids go on from 900 over several calls: ten attendees get 900 to 909, and the next call
    // starts at 910. The wait compares with the total added so far, which does not include the
    // local user.
    void addAttendees(uint32_t count) {
        const uint32_t first = 900 + uint32_t(added);
        for (uint32_t i = 0; i < count; ++i) server.addAttendee({first + i, "Guest " + std::to_string(first + i)});
        added += count;
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCountForBreakoutRooms() == added; }));
    }

    // How many attendees the store has in each breakout room.
    std::map<int, int> occupancy() {
        // Numbers of 0 and below are not breakout rooms and are left out, so an attendee in the
        // main room does not appear in the map. Returning true keeps the walk going to the last
        // attendee.
        std::map<int, int> out;
        Meeting::Attendee::queryAttendees([&](const rz::MeetingAttendeeReadonly& a) {
            if (a.conferenceRoom() > 0) ++out[a.conferenceRoom()];
            return true;
        });
        return out;
    }

    // Counts the client's lines that begin with the keyword. The space after it matters: without
    // it "SUBCONFERENCE", which moves an attendee, would also match every "SUBCONFERENCE-ROOMS"
    // line.
    size_t sent(const std::string& keyword) const {
        const auto lines = server.clientLines();
        return size_t(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(keyword + " ", 0) == 0; }));
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<RoomsController> rooms;
    // Declared after the controller, so the connections are cut before the fixture lets go of it.
    std::vector<boost::signals2::scoped_connection> connections;
    RecordingCenter center;
    uint32_t added = 0;
    int roomsChanges = 0;
};

TEST_F(RoomsControllerTest, OpeningCreatesRoomsWithTimersAndAssignsEveryoneTenPerStep) {
    hostWith(10);
    RoomsController::OpenRoomsConfiguration c;
    c.nrooms = 4;
    c.has_timeout = true;
    c.timeout = 5;
    ASSERT_TRUE(rooms->openRooms(c).valid);
    // The opening counts as running at once, with none of the ten attendees moved yet.
    EXPECT_EQ(rooms->getOpening(), (Meeting::Attendee::BatchStatus{true, 0, 10, false}));
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == std::vector<int>{1, 2, 3, 4}; }));
    const auto lines = server.clientLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("SUBCONFERENCE-ROOMS ", 0) == 0 && l.find(" +4") != std::string::npos;
    }));
    // Each room's close timer comes back from the conference and is shown on its room.
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(4)->hasTimer(); }));
    const auto timers = server.timers();
    ASSERT_EQ(timers.size(), 4u);
    for (int room = 1; room <= 4; ++room) {
        SCOPED_TRACE(room);
        // The timeout is given in minutes and sent in seconds: 5 * 60 = 300, which the room shows
        // as 05:00.
        EXPECT_NE(timers[size_t(room - 1)].find(" 300 SUBCONF-ROOM-CLOSE " + std::to_string(room)), std::string::npos);
        EXPECT_EQ(rooms->getRoom(room)->getTimer()->getRemainTimeFormatted(), "05:00");
    }

    // Nothing moves before the first pause is over; then all ten go at once, three, three, two and two.
    beat();
    // 900 ms are still inside the first pause and another 60 ms bring the moves, so the pause is
    // checked from both sides.
    advance(900ms);
    EXPECT_EQ(sent("SUBCONFERENCE"), 0u);
    advance(60ms);
    ASSERT_TRUE(pumpUntil([&] { return sent("SUBCONFERENCE") == 10; }));
    ASSERT_TRUE(pumpUntil([&] { return occupancy() == std::map<int, int>{{1, 3}, {2, 3}, {3, 2}, {4, 2}}; }));
    EXPECT_FALSE(rooms->getOpening().progress);
    EXPECT_TRUE(rooms->hasRoomsReady());

    // A second opening while rooms are open sends nothing.
    const size_t before = sent("SUBCONFERENCE-ROOMS");
    // The result speaks only of the configuration, so it is valid even though nothing is sent.
    EXPECT_TRUE(rooms->openRooms(c).valid);
    EXPECT_EQ(sent("SUBCONFERENCE-ROOMS"), before);
}

// Past the first ten the moves go on in groups of ten, each group's end shown; the whole count ends the opening,
// which then reads all zero. The first rooms take one more each when the attendees do not divide evenly.
TEST_F(RoomsControllerTest, MoreThanTenAreMovedInGroupsOfTenWithAReportAfterEach) {
    hostWith(25);
    std::vector<uint32_t> reports;
    connections.emplace_back(rooms->roomsChanged.connect([this, &reports] {
        const auto opening = rooms->getOpening();
        // The signal also fires when rooms change, so a value equal to the last one is not
        // recorded again.
        if (reports.empty() || reports.back() != opening.complete) reports.push_back(opening.complete);
    }));
    RoomsController::OpenRoomsConfiguration c;
    c.nrooms = 4;
    ASSERT_TRUE(rooms->openRooms(c).valid);
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == std::vector<int>{1, 2, 3, 4}; }));
    // 25 attendees make groups of 10, 10 and 5. Four pauses are more than enough, and the loop
    // ends early once the opening is done.
    for (int pause = 0; pause < 4 && rooms->getOpening().progress; ++pause) runFor(1000ms);
    ASSERT_TRUE(pumpUntil([&] { return sent("SUBCONFERENCE") == 25; }));
    // 25 over 4 rooms is 6 each with 1 left over, and room 1 takes that one.
    ASSERT_TRUE(pumpUntil([&] { return occupancy() == std::map<int, int>{{1, 7}, {2, 6}, {3, 6}, {4, 6}}; }));
    EXPECT_FALSE(rooms->getOpening().progress);
    // 25 does not show up as a report: the last group of five ends the opening, and the reset to 0
    // is seen in its place.
    EXPECT_EQ(reports, (std::vector<uint32_t>{0, 10, 20, 0}));
}

TEST_F(RoomsControllerTest, OpeningValidatesItsConfiguration) {
    hostWith(0);
    struct Case {
        uint32_t nrooms;
        bool hasTimeout;
        uint32_t timeout;
        std::vector<std::string> fields;
    };
    // The rows sit on the edges. 1 to 9 rooms are allowed, so 0 and 10 fail while 9 passes. A
    // timeout counts only if one is asked for and must then be 1 to 360, so 0 and 361 fail. With
    // both wrong, both are reported, nrooms first.
    const Case cases[] = {
        {0, false, 0, {"nrooms"}},
        {10, false, 15, {"nrooms"}},
        {4, true, 0, {"timeout"}},
        {4, true, 361, {"timeout"}},
        {0, true, 0, {"nrooms", "timeout"}},
        {4, false, 0, {}},  // no timeout asked: any value
        {9, true, 360, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nrooms) + " rooms, timeout " + std::to_string(c.timeout));
        RoomsController::OpenRoomsConfiguration configuration;
        configuration.nrooms = c.nrooms;
        configuration.has_timeout = c.hasTimeout;
        configuration.timeout = c.timeout;
        // Only the check of the configuration is of interest, so no moves are started.
        configuration.assign_participants = false;
        const auto result = rooms->openRooms(configuration);
        std::vector<std::string> fields;
        for (const auto& e : result.errors) fields.push_back(e.field);
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(result.valid, c.fields.empty());
    }
}

TEST_F(RoomsControllerTest, PerRoomFigureFollowsWhoCanBeAssigned) {
    hostWith(0);
    struct Case {
        uint32_t attendees;
        unsigned rooms;
        uint32_t perRoom;
    };
    // In the order the attendees arrive.
    const Case cases[] = {{0, 4, 0}, {0, 0, 0}, {3, 4, 1}, {8, 4, 2}, {9, 8, 1}, {10, 4, 3}, {10, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attendees) + " attendees, " + std::to_string(c.rooms) + " rooms");
        // Attendees are added and not removed, so the rows must not go down in number: from 3 to 8
        // five more join.
        if (c.attendees > added) addAttendees(c.attendees - added);
        const auto stat = rooms->calcOpenRoomsStat(c.rooms);
        // The rows agree with rounding to the nearest whole number, halves up: 9 / 8 = 1.125 gives
        // 1, 3 / 4 gives 1 and 10 / 4 = 2.5 gives 3. No rooms gives 0 instead of a division by
        // zero.
        EXPECT_EQ(stat.participants_per_room, c.perRoom);
        // Without rooms the attendee figure reads 0 as well, even with ten people there.
        EXPECT_EQ(stat.participnats, c.rooms == 0 ? 0u : c.attendees);
    }
}

TEST_F(RoomsControllerTest, MalformedReportsLeaveTheTableIntact) {
    hostWith(0);
    // One number per character of the report: ':' would be room 10.
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 2:");
    ASSERT_TRUE(pumpUntil([&] { return roomsChanges > 0; }));
    // The colon follows '9' in ASCII, hence the 10, which lies past the last room. It is dropped
    // alone, and the valid 2 beside it still opens.
    EXPECT_EQ(rooms->getOpenedRooms(), std::vector<int>{2});
    EXPECT_TRUE(rooms->getRoom(2)->isOpened());

    // Not a number, the main room, one past the last room, a negative number, and a number with
    // text behind it: none of them may put a timer on a room.
    for (const char* room : {"x", "0", "10", "-3", "2x"}) {
        SCOPED_TRACE(room);
        server.sendToAll(std::string("NOTIFY-SET-TIMER 77 30 SUBCONF-ROOM-CLOSE ") + room);
    }
    // Sent after the malformed lines, so once this timer shows, they have been handled too.
    server.sendToAll("NOTIFY-SET-TIMER 78 90 SUBCONF-ROOM-CLOSE 2");
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(2)->hasTimer(); }));
    for (int n = 0; n < RoomsController::kRooms; ++n) EXPECT_EQ(rooms->getRoom(n)->hasTimer(), n == 2) << n;
    EXPECT_EQ(rooms->getRoom(2)->getTimer()->getId(), 78u);
    EXPECT_EQ(rooms->getRoom(2)->getTimer()->getRemainTimeFormatted(), "01:30");
    // A number out of range gives the main room's object, not null.
    EXPECT_EQ(rooms->getRoom(12), rooms->getRoom(0));

    // The timer ticks on the loop's clock and stops at zero; the conference's end of it removes it.
    advance(30s);
    EXPECT_EQ(rooms->getRoom(2)->getTimer()->getRemainTimeFormatted(), "01:00");
    // Only 60 s were left, so the remaining time has to stop at zero and not wrap around.
    advance(120s);
    EXPECT_EQ(rooms->getRoom(2)->getTimer()->getRemainTimeFormatted(), "00:00");
    server.sendToAll("NOTIFY-EXEC-TIMER 78");
    ASSERT_TRUE(pumpUntil([&] { return !rooms->getRoom(2)->hasTimer(); }));
}

TEST_F(RoomsControllerTest, MovesTimeoutsAndClosing) {
    hostWith(2);
    // Into a new room while none is open: the conference is asked for room 1.
    const auto guest = manager->getConferenceAttendee(SessionId(900));
    ASSERT_TRUE(guest);
    // True means that the move was set going. The open room and the guest's place in it come
    // later, with the conference's reports.
    EXPECT_TRUE(rooms->moveToRoom(guest, RoomsController::NEW_ROOM_NUMBER));
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == std::vector<int>{1}; }));
    ASSERT_TRUE(pumpUntil([&] { return guest->conferenceRoom() == 1; }));
    // Who may switch follows the conference's attribute.
    const auto policy = rooms->getPolicy();
    EXPECT_FALSE(policy->isAllowAttendeesSwitchRooms());
    server.sendToAll("NOTIFY-ATTRIBUTES conference_subconf_policy=hpl");
    // The policy object fetched once follows later attribute reports, so it need not be fetched
    // again.
    ASSERT_TRUE(pumpUntil([&] { return policy->isAllowAttendeesSwitchRooms(); }));
    EXPECT_TRUE(policy->isAllowMeSwitchRoom(false));
    server.sendToAll("NOTIFY-ATTRIBUTES conference_subconf_policy=h");
    ASSERT_TRUE(pumpUntil([&] { return !policy->isAllowAttendeesSwitchRooms(); }));

    // Timeouts: 1 to 360 minutes; a prolongation may not pass 360 in all.
    EXPECT_FALSE(rooms->setRoomTimeout(1, 0).valid);
    EXPECT_FALSE(rooms->setRoomTimeout(1, 361).valid);
    EXPECT_TRUE(rooms->setRoomTimeout(1, 359).valid);
    // The prolongations below add to the running timer, so it has to be there first.
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(1)->hasTimer(); }));
    // 359 + 2 = 361 passes the limit, while 359 + 1 = 360 just meets it.
    EXPECT_FALSE(rooms->addRoomTimeoutMinutes(1, 2).valid);
    EXPECT_TRUE(rooms->addRoomTimeoutMinutes(1, 1).valid);
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(1)->getTimer()->getRemain() == 360u * 60; }));
    // Six hours left count as no deadline to show.
    EXPECT_EQ(rooms->getLowestTimeRemainRoom(), nullptr);
    // Two seconds later less than six hours are left, and room 1, the only one with a timer, now
    // has the lowest time.
    advance(2s);
    EXPECT_EQ(rooms->getLowestTimeRemainRoom(), rooms->getRoom(1));
    rooms->deleteTimer(1);
    ASSERT_TRUE(pumpUntil([&] { return !rooms->getRoom(1)->hasTimer(); }));

    // Closing the only open room closes them all.
    rooms->closeRoom(5);
    // Room 5 is not open, so this is the call that has a room to close.
    rooms->closeRoom(1);
    ASSERT_TRUE(pumpUntil([&] { return !rooms->hasRooms(); }));
    // A lone dash is how the list is written when no room is open.
    EXPECT_EQ(server.rooms(), "-");
}

TEST_F(RoomsControllerTest, ANewRoomIsTheLowestClosedOneAndNoneIsLeftWithNineOpen) {
    hostWith(1);
    const auto guest = manager->getConferenceAttendee(SessionId(900));
    ASSERT_TRUE(guest);
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 13");
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == std::vector<int>{1, 3}; }));
    // With 1 and 3 open the lowest closed number is 2. The choice looks at the rooms reported
    // open, not at what has been requested, so a second call in a row gives 2 again.
    EXPECT_EQ(rooms->addNewRoom(), 2);
    EXPECT_EQ(rooms->addNewRoom(), 2) << "the same number until the conference reports it open";
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == std::vector<int>{1, 2, 3}; }));

    // The client's own list goes after both of those, so its answer is the last report.
    rooms->updateRooms({1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms().size() == 9; }));
    // Both are noted before the refused calls, to show afterwards that those sent no list and
    // moved nobody.
    const size_t lists = sent("SUBCONFERENCE-ROOMS");
    const int mainRoom = guest->conferenceRoom();
    // -1 means that no number is free, and a move into a new room is then refused too.
    EXPECT_EQ(rooms->addNewRoom(), -1);
    EXPECT_FALSE(rooms->moveToRoom(guest, RoomsController::NEW_ROOM_NUMBER));
    // A list the client does send afterwards shows that nothing went before it.
    rooms->closeRoom(9);
    ASSERT_TRUE(pumpUntil([&] { return server.rooms() == "12345678"; }));
    // The one extra list is the one from closing room 9.
    EXPECT_EQ(sent("SUBCONFERENCE-ROOMS"), lists + 1);
    EXPECT_EQ(sent("SUBCONFERENCE"), 0u) << "the guest was not moved";
    EXPECT_EQ(guest->conferenceRoom(), mainRoom);
}

TEST_F(RoomsControllerTest, TheLocalUsersRoomAndItsTimeDisplay) {
    hostWith(0);
    int myRoomChanges = 0;
    connections.emplace_back(rooms->myRoomChanged.connect([&] { ++myRoomChanges; }));
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 12");
    server.sendToAll("NOTIFY-SET-TIMER 80 40 SUBCONF-ROOM-CLOSE 2");
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(2)->hasTimer(); }));
    // Room 2 has a timer by now, but the display follows the room the local user is in.
    EXPECT_FALSE(rooms->getTimeUIShown()) << "the main room has no timer";
    EXPECT_TRUE(rooms->getMyRoom()->isMainRoom());

    rooms->joinMeToRoom(2);
    ASSERT_TRUE(pumpUntil([&] { return rooms->getMyRoom()->getRoomNumber() == 2; }));
    EXPECT_TRUE(rooms->getRoom(2)->isMyRoom());
    EXPECT_FALSE(rooms->getRoom(0)->isMyRoom());
    EXPECT_TRUE(rooms->getTimeUIShown());
    EXPECT_GT(myRoomChanges, 0);

    // Back in the main room the time display goes.
    rooms->joinMeToRoom(2);
    // Asking for the room one is already in means leaving it, so the same call that led into room
    // 2 leads back to the main room.
    ASSERT_TRUE(pumpUntil([&] { return rooms->getMyRoom()->isMainRoom(); }));
    EXPECT_FALSE(rooms->getTimeUIShown());
    EXPECT_TRUE(rooms->getRoom(0)->isMyRoom());
    // The deferred main-room step finds its controller gone without harm.
    rooms.reset();
    // Long enough for the main-room step, which was put off when the user came back, to fall due
    // after the controller has been destroyed.
    advance(400ms);
}

TEST_F(RoomsControllerTest, MainRoomMessageComesLateAndOnlyWhenNoRoomWasEnteredMeanwhile) {
    hostWith(0);
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 123");
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms().size() == 3; }));
    const std::string host = "Host has moved you to Breakout room ";
    // Read from the rooms themselves, so the expected texts do not depend on how a room is named.
    const std::string name2 = rooms->getRoom(2)->getDisplayName(), name3 = rooms->getRoom(3)->getDisplayName();
    ASSERT_FALSE(name2.empty());

    // 'E': the conference puts me in a room; 'L': it takes me back to the main room; 'J': I leave my room myself.
    struct Step {
        char what;
        int room;
        std::chrono::milliseconds wait;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> texts;
        bool mainRoomMessageAfterLastStep;
    };
    // The waits decide the outcome. 400 ms after an enter lets everything pending run out. 100 ms
    // after a leave is inside the 300 ms delay, so the enter that follows leaves no main-room
    // text. A last step with no wait leaves the delay to be measured below. The two closing texts
    // differ by who caused the move, the host or the user.
    const Case cases[] = {
        {"the enter before the leave stands for it", {{'E', 2, 400ms}, {'L', 0, 0ms}}, {host + name2}, false},
        {"a leave and an enter within 300 ms",
         {{'E', 2, 400ms}, {'L', 0, 100ms}, {'E', 3, 400ms}},
         {host + name2, host + name3},
         false},
        {"moved by the host after a room change",
         {{'E', 2, 400ms}, {'L', 0, 100ms}, {'E', 3, 400ms}, {'L', 0, 0ms}},
         {host + name2, host + name3, "Host has moved you to the Main room"},
         true},
        {"leaving myself after a room change",
         {{'E', 2, 400ms}, {'L', 0, 100ms}, {'E', 3, 400ms}, {'J', 3, 0ms}},
         {host + name2, host + name3, "You have joined the Main room"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts in the main room with a controller of its own.
        if (!rooms->getMyRoom()->isMainRoom()) {
            server.attendeeLeavesRoom(selfId());
            ASSERT_TRUE(pumpUntil([&] { return rooms->getMyRoom()->isMainRoom(); }));
        }
        rooms.reset();
        // Lets a main-room step left over from the old controller fall due before the new one
        // exists, so that it cannot mix into this case.
        runFor(400ms);
        // Rooms 1 to 3 were reported open at the start of the test, and the new controller is
        // given them to begin with.
        rooms = std::make_shared<RoomsController>(std::vector<int>{1, 2, 3});
        ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms().size() == 3; }));
        // Cleared last, so texts caused by the return to the main room are not counted.
        center.shown.clear();

        uint64_t lastStepAt = 0;
        for (const auto& step : c.steps) {
            const size_t before = center.shown.size();
            if (step.what == 'E') server.attendeeEntersRoom(selfId(), step.room);
            if (step.what == 'L') server.attendeeLeavesRoom(selfId());
            if (step.what == 'J') rooms->joinMeToRoom(step.room);
            // Both ways of leaving end in the main room, which is number 0.
            const int expected = step.what == 'E' ? step.room : 0;
            ASSERT_TRUE(pumpUntil([&] { return rooms->getMyRoom()->getRoomNumber() == expected; }));
            if (step.what == 'E') {
                // The text for entering must be out before the next step. Leaving is not waited
                // for, because its text comes late or not at all.
                ASSERT_TRUE(pumpUntil([&] { return center.shown.size() > before; }));
            }
            // Overwritten at each step, so after the loop it holds the moment the last change of
            // room was seen.
            lastStepAt = cvn::mainloop::nowMs();
            runFor(step.wait);
        }
        const size_t before = center.shown.size();
        // When the last step had no wait, this stops 20 ms short of the delay. The 400 ms that
        // follow carry the clock past it.
        runFor(280ms);
        EXPECT_EQ(center.shown.size(), before) << "nothing before 300 ms";
        runFor(400ms);
        EXPECT_EQ(center.texts(), c.texts);
        if (c.mainRoomMessageAfterLastStep && !center.shown.empty()) {
            const uint64_t at = center.shown.back().atMs;
            // Checked from both sides: not before the full delay has passed since the last step,
            // and at most 240 ms after that.
            EXPECT_GE(at, lastStepAt + RoomsController::kMainRoomMessageDelayMs);
            EXPECT_LE(at, lastStepAt + RoomsController::kMainRoomMessageDelayMs + 2 * 120);
        }
    }
}

TEST_F(RoomsControllerTest, CloseWarningOnceBelowThirtySecondsForMyRoomOnly) {
    hostWith(0);
    const std::string warning = "This room will close in 30 seconds";
    const auto warnings = [&] {
        const auto texts = center.texts();
        return std::count(texts.begin(), texts.end(), warning);
    };
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 23");
    ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms().size() == 2; }));

    // Where I am against which room's time runs out: only my own breakout room warns.
    struct Case {
        int myRoom;
        int timedRoom;
        bool warned;
    };
    const Case cases[] = {{2, 3, false}, {0, 2, false}, {2, 2, true}};
    // Counted up before use, so the rows get timers 101, 102 and 103, and each row deletes its
    // own.
    unsigned long long timerId = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE("in room " + std::to_string(c.myRoom) + ", timer on room " + std::to_string(c.timedRoom));
        if (c.myRoom > 0)
            server.attendeeEntersRoom(selfId(), c.myRoom);
        else
            server.attendeeLeavesRoom(selfId());
        // The user's room has to be settled before the timer arrives, since it decides whether the
        // warning is due.
        ASSERT_TRUE(pumpUntil([&] { return rooms->getMyRoom()->getRoomNumber() == c.myRoom; }));
        server.sendToAll("NOTIFY-SET-TIMER " + std::to_string(++timerId) + " 40 SUBCONF-ROOM-CLOSE " +
                         std::to_string(c.timedRoom));
        ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(c.timedRoom)->hasTimer(); }));
        // Lets the messages about changing rooms come out, so that they can be cleared before the
        // warnings are counted.
        runFor(1000ms);
        center.shown.clear();

        // The warning comes at the first tick with less than 30 s left, and names 30 s whatever is left.
        const auto room = rooms->getRoom(c.timedRoom);
        bool warnedAt29 = false;
        // From about 39 s down to 29 s takes about 1000 steps of 10 ms, so 1500 is only a bound
        // that keeps the loop from running on. It ends at the first warning, or when the remaining
        // time falls below 29 s.
        for (int step = 0; step < 1500 && warnings() == 0 && room->getTimer()->getRemain() >= 29; ++step) {
            advance(10ms);
            // Noted in the very step that brings the warning, because the remaining time goes on
            // falling afterwards.
            if (warnings() == 1) warnedAt29 = room->getTimer()->getRemain() == 29;
        }
        EXPECT_EQ(warnings(), c.warned ? 1 : 0);
        EXPECT_EQ(warnedAt29, c.warned);
        // Not again while the time display stays.
        runFor(3s);
        EXPECT_EQ(warnings(), c.warned ? 1 : 0);
        // Ends this row's timer, so the next row starts with no room timed.
        server.sendToAll("NOTIFY-DELETE-TIMER " + std::to_string(timerId));
        ASSERT_TRUE(pumpUntil([&] { return !room->hasTimer(); }));
    }

    // The display hidden and shown again: a new short timer warns at once, at its first tick.
    center.shown.clear();
    server.sendToAll("NOTIFY-SET-TIMER 200 20 SUBCONF-ROOM-CLOSE 2");
    // The user is still in room 2 from the last row, so this timer belongs to their own room and
    // starts out below 30 s.
    ASSERT_TRUE(pumpUntil([&] { return rooms->getRoom(2)->hasTimer(); }));
    EXPECT_TRUE(rooms->getTimeUIShown());
    // One timer period and 240 ms to spare: enough for the first tick, which must bring exactly
    // one text.
    runFor(RoomsController::kTimerPeriodMs * 1ms + 2 * 120ms);
    EXPECT_EQ(center.texts(), std::vector<std::string>{warning});
}

TEST_F(RoomsControllerTest, TimerBoxOpensForItsRoomAndARoomBoxGoesOnceItsRoomCloses) {
    hostWith(0);
    std::vector<int> shown;
    std::optional<int> box;
    int cancels = 0;
    RoomBoxes boxes;
    boxes.showTimer = [&](int room) { shown.push_back(room); };
    // No value means that no room box is shown, 0 is the box for all rooms, and any other number
    // is the box of that room.
    boxes.shownRoom = [&] { return box; };
    // Takes the box away as a real cancel would, so a later look finds none, and counts the calls
    // to catch a second one.
    boxes.cancel = [&] {
        ++cancels;
        box.reset();
    };
    // The callbacks refer to local variables of this test, so they are replaced with empty ones
    // before it ends.
    setRoomBoxes(boxes);
    rooms->showTimerDialog(2);
    rooms->showTimerDialog(0);
    EXPECT_EQ(shown, (std::vector<int>{2, 0}));

    // Each report differs from the one before, so that its arrival shows in the open rooms.
    struct Case {
        const char* what;
        std::optional<int> box;
        const char* report;
        std::vector<int> opened;
        bool cancelled;
    };
    // The box for room 2 stays while 2 is in the report and is cancelled when only 3 is left. The
    // box for all rooms stays as long as one room is open, and goes with the empty list.
    const Case cases[] = {
        {"its room opens beside another", 2, "23", {2, 3}, false},
        {"another room closes", 2, "2", {2}, false},
        {"its room closes", 2, "3", {3}, true},
        {"every room's box, rooms open", 0, "13", {1, 3}, false},
        {"no room box shown", std::nullopt, "-", {}, false},
        {"every room's box, one room left", 0, "1", {1}, false},
        {"every room's box, the last room closes", 0, "-", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the report is sent, since the controller asks for the shown box while
        // handling it.
        box = c.box;
        cancels = 0;
        server.sendToAll(std::string("NOTIFY-SUBCONFERENCE-ROOMS ") + c.report);
        ASSERT_TRUE(pumpUntil([&] { return rooms->getOpenedRooms() == c.opened; }));
        // Checked as soon as the new list of rooms is seen, so the box must be gone by then, and
        // cancelled once only.
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
    }
    setRoomBoxes({});
}

}  // namespace
