/*
 * Runs the room-grouped attendee list against a fake conference server and compares its rows,
 * flattened to text, with expected strings. The fixture joins as host, adds three attendees and
 * installs a rooms model; the tests then change rooms, reactions and filters and rebuild the list.
 * Server messages take effect only while the loop is pumped, so a test waits for them before it
 * asserts on their result.
 */
#include "Meeting/Attendee/RoomsList.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using Meeting::Attendee::Filter;
using Meeting::Attendee::IAttendeeList;
using Meeting::Attendee::RoomAttendeeList;
using Meeting::Attendee::RoomsList;
using Bridge = cvn::testing::FakeConferenceServer;
using namespace std::chrono_literals;

// Keeps the list's order. In the expected strings a type 4 row carries a room number and a type 0
// row an attendee: "4:3 0:902" is room 3 with attendee 902 under it.
std::string rows(const IAttendeeList& list) {
    std::string out;
    for (uint32_t i = 0; i < list.getItemCount(); ++i) {
        const auto id = list.getItemAt(i);
        out += (out.empty() ? "" : " ") + std::to_string(id.type) + ":" + std::to_string(id.id);
    }
    return out;
}

class RoomsListTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>());
        for (const auto& a : std::vector<Bridge::Attendee>{{901, "Ann Lee"}, {902, "Bob Stone"}, {903, "Carla Lee"}})
            server.addAttendee(a);
        // This count leaves out the host, so it stops at 3 where getTotalCount() in the tests
        // gives 4.
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCountForBreakoutRooms() == 3; }));
    }
    void TearDown() override {
        conference->rooms.reset();
        RealSessionTest::TearDown();
    }

    // Rebuilds the list until it shows these rows.
    bool shows(IAttendeeList& list, const std::string& expected) {
        // The result of update() is ignored because it is false when nothing had to be rebuilt,
        // and the rows may match already.
        return pumpUntil([&] {
            list.update();
            return rows(list) == expected;
        });
    }

    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
};

TEST_F(RoomsListTest, RowsFollowTheOpenRoomsAndWhatIsExpanded) {
    RoomsList list(manager);
    EXPECT_TRUE(list.update());
    EXPECT_EQ(rows(list), "4:0") << "the main room, collapsed";
    EXPECT_EQ(list.getTotalCount(), 4u) << "the host's own line too";
    // Index 1 is one past the only row and gives a default ID.
    EXPECT_EQ(list.getItemAt(1), Meeting::Attendee::ID{});

    EXPECT_TRUE(list.openRoom(0));
    EXPECT_TRUE(list.update());
    EXPECT_EQ(rows(list), "4:0 0:41 0:901 0:902 0:903") << "including those whose room is the main conference";
    EXPECT_TRUE(list.openRoom(-1)) << "a negative room is the main room";
    EXPECT_FALSE(list.update()) << "already expanded";

    // After 13 the list shows rooms 1 and 3; after the later 1 it keeps only room 1.
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 13");
    server.attendeeEntersRoom(902, 3);
    server.attendeeEntersRoom(903, 2);
    // Room 3 collapsed; room 2 is not open, so its attendee counts but shows nowhere.
    ASSERT_TRUE(shows(list, "4:0 0:41 0:901 4:1 4:3"));
    EXPECT_EQ(list.getTotalCount(), 4u);

    struct Toggle {
        int room;
        bool expanded;
        const char* rows;
    };
    // The steps share one list, so each starts from the rows the previous one left. Opening room 1
    // returns true but adds no attendee row, as nobody is in it.
    const Toggle toggles[] = {
        {3, true, "4:0 0:41 0:901 4:1 4:3 0:902"},
        {0, false, "4:0 4:1 4:3 0:902"},
        {1, true, "4:0 4:1 4:3 0:902"},
    };
    for (const auto& t : toggles) {
        SCOPED_TRACE(t.room);
        EXPECT_EQ(list.toggleRoom(t.room), t.expanded);
        EXPECT_TRUE(list.update());
        EXPECT_EQ(rows(list), t.rows);
    }
    EXPECT_FALSE(list.openRoom(10));
    EXPECT_FALSE(list.toggleRoom(10));
    // The rooms model learns what the list shows of each room.
    const auto room3 = conference->rooms->getRoom(3);
    EXPECT_TRUE(room3->isExpanded());
    EXPECT_EQ(room3->getCount(), 1u);

    // A room reported closed goes with its rows; its attendee still counts.
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 1");
    ASSERT_TRUE(shows(list, "4:0 4:1"));
    EXPECT_EQ(list.getTotalCount(), 4u);
}

TEST_F(RoomsListTest, SearchAndTheRoomDialogsList) {
    server.sendToAll("NOTIFY-SUBCONFERENCE-ROOMS 3");
    server.attendeeEntersRoom(902, 3);
    server.attendeeEntersRoom(903, 3);
    RoomsList list(manager);
    // Room 3 must be in the list before it can be opened; an unknown room is refused.
    ASSERT_TRUE(shows(list, "4:0 4:3"));
    list.openRoom(0);
    list.openRoom(3);

    struct Case {
        std::optional<std::string> name;
        std::optional<int32_t> reaction;
        const char* rows;
        uint32_t total;
    };
    // A name matches in part and in any letter case: "LEE" finds Ann Lee and Carla Lee. Room rows
    // stay whatever the filter, while the total counts the matching attendees only.
    const Case cases[] = {
        {"LEE", std::nullopt, "4:0 0:901 4:3 0:903", 2},
        {"stone", std::nullopt, "4:0 4:3 0:902", 1},
        {"", 2, "4:0 4:3 0:902", 1},
        {"", 0, "4:0 0:41 0:901 4:3 0:902 0:903", 4},
    };
    server.sendToAll("NOTIFY-TELEMOJI 902:2");
    // The condition never holds, so this pumps for the full 200 ms and lets the reaction arrive
    // before the filters run.
    pumpUntil([] { return false; }, 200ms);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        Filter f;
        f.name = c.name;
        f.reaction = c.reaction;
        list.setFilter(f);
        EXPECT_TRUE(list.update());
        EXPECT_EQ(rows(list), c.rows);
        EXPECT_EQ(list.getTotalCount(), c.total);
    }

    // This list has attendee rows only, without a row for the room.
    RoomAttendeeList inRoom(3);
    EXPECT_TRUE(inRoom.update());
    EXPECT_EQ(rows(inRoom), "0:902 0:903");
    Filter search;
    search.name = "carla";
    inRoom.setFilter(search);
    EXPECT_TRUE(inRoom.update());
    EXPECT_EQ(rows(inRoom), "0:903");

    // Those outside the room: rebuilt only when the filter changes.
    RoomAttendeeList outside(3);
    Filter out;
    out.in_room = false;
    outside.setFilter(out);
    EXPECT_TRUE(outside.update());
    EXPECT_EQ(rows(outside), "0:41 0:901");
    server.attendeeEntersRoom(901, 3);
    ASSERT_TRUE(shows(inRoom, "0:903")) << "the search still applies";
    // Gives the room change time to arrive, so that the false below means it was ignored and not
    // merely late.
    pumpUntil([] { return false; }, 200ms);
    EXPECT_FALSE(outside.update());
    // Setting an equal filter is enough to force the rebuild, which drops 901.
    outside.setFilter(out);
    EXPECT_TRUE(outside.update());
    EXPECT_EQ(rows(outside), "0:41");
}

}  // namespace
