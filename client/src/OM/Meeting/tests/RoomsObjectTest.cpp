#include "OM/Meeting/Attendee/Rooms.h"

#include "OM/Meeting/Meeting.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/Room.h"
#include "Meeting/Attendee/RoomsController.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace rooms_object_test {

using cvn::uikit::Kit;
using sciter::value;

std::vector<std::string> keysIn(const value& map) {
    std::vector<std::string> keys;
    if (const auto* items = map.map_items())
        for (const auto& [key, v] : *items) keys.push_back(key);
    return keys;
}

std::string textOf(const value& v) {
    std::string s;
    sciter::getter(v, &s);
    return s;
}

class RoomsObjectTest : public ::testing::Test {
protected:
    RoomsObjectTest() {
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        meeting = new OM::Meeting(controller);
    }
    ~RoomsObjectTest() override {
        meeting = nullptr;
        Application::resetForTesting();
    }

    // A conference whose rooms controller knows the open rooms given.
    void conferenceWithRooms(std::vector<int> open) {
        conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(open);
        controller->conference = conference;
    }
    som_asset_t* rooms() { return Kit::getProperty(meeting.ptr(), "rooms").get_asset(); }
    value call(som_asset_t* o, const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(o, method, args);
    }
    value get(som_asset_t* o, const char* property) { return Kit::getProperty(o, property); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
    sciter::om::hasset<OM::Meeting> meeting;
};

TEST_F(RoomsObjectTest, OneRoomsObjectPerMeetingAndNoneOutsideAConference) {
    EXPECT_TRUE(Kit::getProperty(meeting.ptr(), "rooms").is_null());
    conferenceWithRooms({});
    // Held, so that the next meeting's object cannot take the same address.
    const value held = Kit::getProperty(meeting.ptr(), "rooms");
    som_asset_t* first = held.get_asset();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rooms(), first);
    meeting->onMeetingEnded();
    EXPECT_NE(rooms(), first);
}

TEST_F(RoomsObjectTest, ConstantsRoomsAndValidationResults) {
    conferenceWithRooms({2});
    som_asset_t* r = rooms();
    EXPECT_EQ(get(r, "NEW_ROOM_NUMBER"), value(10));
    EXPECT_EQ(get(r, "maxRoomTime"), value(360));
    EXPECT_TRUE(get(r, "lowestTimeRemainRoom").is_undefined());
    const value opened = get(r, "openedRooms");
    ASSERT_TRUE(opened.is_array());
    ASSERT_EQ(opened.length(), 1u);
    EXPECT_EQ(opened.get_item(size_t(0)), value(2));
    EXPECT_EQ(keysIn(get(r, "opening")), (std::vector<std::string>{"progress", "complete", "total", "admit"}));
    EXPECT_EQ(keysIn(call(r, "getDefaultOpenRoomsConfiguration")),
              (std::vector<std::string>{"has_timeout", "timeout", "nrooms", "allow_switch", "assign_participants",
                                        "default_add_timeout"}));

    // Numbers outside 0 to 9, and what reads as no number, give the main room; two reads, two objects.
    for (const value& arg : {value(42), value(-1), value("x"), value(2.9)}) {
        SCOPED_TRACE(textOf(arg));
        const value room = call(r, "getRoom", {arg});
        ASSERT_NE(room.get_asset(), nullptr);
        EXPECT_EQ(get(room.get_asset(), "id"), value(arg == value(2.9) ? 2 : 0));
    }
    const value mine = get(r, "myRoom");
    const value again = get(r, "myRoom");
    ASSERT_NE(mine.get_asset(), nullptr);
    EXPECT_NE(mine.get_asset(), again.get_asset());
    EXPECT_EQ(get(mine.get_asset(), "id"), get(again.get_asset(), "id"));
    EXPECT_EQ(get(mine.get_asset(), "remainTimeFormatted"), value(""));

    struct Row {
        const char* what;
        value result;
        bool valid;
        std::vector<std::pair<std::string, std::string>> fields;
    };
    value noRooms = value::make_map();
    value noTime = value::make_map();
    noTime.set_item("nrooms", value(3));
    noTime.set_item("has_timeout", value(true));
    noTime.set_item("timeout", value(0));
    const std::vector<Row> rows = {
        {"open with nothing", call(r, "openRooms", {noRooms}), false, {{"nrooms", "Invalid number of rooms"}}},
        {"open with no time", call(r, "openRooms", {noTime}), false, {{"timeout", "Invalid time"}}},
        {"a timer of 361 minutes",
         call(r, "setRoomTimeout", {value(0), value(361)}),
         false,
         {{"timeout", "Please enter valid timeout value"}}},
        {"a timer of 360 minutes", call(r, "setRoomTimeout", {value(0), value(360)}), true, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.result.get_item("valid"), value(row.valid));
        const value fields = row.result.get_item("fields");
        if (row.fields.empty()) {
            EXPECT_TRUE(fields.is_undefined());
            continue;
        }
        ASSERT_EQ(keysIn(fields).size(), row.fields.size());
        for (const auto& [field, message] : row.fields) EXPECT_EQ(fields.get_item(field), value(message));
    }

    // No rooms, no division: zeros.
    const value stat = call(r, "calcOpenRoomsStat", {value(0)});
    EXPECT_EQ(keysIn(stat), (std::vector<std::string>{"participnats", "participants_per_room"}));
    EXPECT_EQ(stat.get_item("participnats"), value(0));
    EXPECT_EQ(stat.get_item("participants_per_room"), value(0));
    EXPECT_EQ(call(r, "closeAllRooms"), value(true));
    for (const char* undefinedResult : {"cancelOpenRooms", "removeTimer", "manageTimer"})
        EXPECT_TRUE(call(r, undefinedResult).is_undefined()) << undefinedResult;
    EXPECT_TRUE(call(r, "allowSwitchRooms", {value(true)}).is_undefined());
}

TEST_F(RoomsObjectTest, RenamingReachesTheCurrentConferencesRoom) {
    conferenceWithRooms({2});
    const value room = call(rooms(), "getRoom", {value(2)});
    ASSERT_NE(room.get_asset(), nullptr);
    call(room.get_asset(), "setName", {value("Kitchen")});
    EXPECT_EQ(conference->rooms->getRoom(2)->getDisplayName(), "Kitchen");
    EXPECT_EQ(get(room.get_asset(), "name"), value("Kitchen"));
}

TEST_F(RoomsObjectTest, TimerDialogsAskForTheBoxOfAllRoomsOrOfTheirRoom) {
    conferenceWithRooms({2});
    std::vector<int> shown;
    Meeting::Attendee::RoomBoxes boxes;
    boxes.showTimer = [&](int room) { shown.push_back(room); };
    Meeting::Attendee::setRoomBoxes(boxes);
    EXPECT_TRUE(call(rooms(), "manageTimer").is_undefined());
    const value room = call(rooms(), "getRoom", {value(2)});
    ASSERT_NE(room.get_asset(), nullptr);
    call(room.get_asset(), "showTimerDialog");
    Meeting::Attendee::setRoomBoxes({});
    EXPECT_EQ(shown, (std::vector<int>{0, 2}));
}

TEST_F(RoomsObjectTest, WithoutAControllerNothingIsTouched) {
    // A conference without rooms controller.
    controller->conference = conference;
    som_asset_t* r = rooms();
    ASSERT_NE(r, nullptr);
    for (const char* p : {"opening", "openedRooms", "canAddNew", "myRoom", "lowestTimeRemainRoom", "maxRoomTime"})
        EXPECT_TRUE(get(r, p).is_undefined()) << p;
    EXPECT_EQ(get(r, "NEW_ROOM_NUMBER"), value(10));
    EXPECT_TRUE(call(r, "getRoom", {value(1)}).is_undefined());
    EXPECT_EQ(call(r, "closeAllRooms"), value(false));
    EXPECT_EQ(call(r, "openRooms", {value::make_map()}).get_item("valid"), value(false));
    EXPECT_TRUE(call(r, "calcOpenRoomsStat", {value(0)}).is_undefined());

    // A room kept from a conference that has gone: its actions find no controller and do nothing.
    meeting->onMeetingEnded();
    conferenceWithRooms({3});
    const value room = call(rooms(), "getRoom", {value(3)});
    ASSERT_NE(room.get_asset(), nullptr);
    controller->conference = nullptr;
    EXPECT_EQ(call(room.get_asset(), "joinMe"), value(false));
    EXPECT_EQ(call(room.get_asset(), "close"), value(false));
    EXPECT_EQ(call(room.get_asset(), "showManageRoomDialog"), value(false));
    EXPECT_EQ(call(room.get_asset(), "addRoomTimeoutMinutes", {value(5)}).get_item("valid"), value(false));
    EXPECT_EQ(get(room.get_asset(), "id"), value(3));
}

}  // namespace rooms_object_test
