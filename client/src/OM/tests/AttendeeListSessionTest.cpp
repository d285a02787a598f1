/*
 * Drives the attendee list's script objects over a real attendee manager, with a fake bridge
 * supplying two guests. The tests call methods and read properties by name, as a page would. They
 * check two paths: from a row's index through its id to an attendee object, and from an action
 * through the yes/no box to the line sent to the bridge. Background work moves only while a test
 * pumps, so results that arrive later are awaited with pumpUntil.
 */
#include "OM/Meeting/Attendee/AttendeeList.h"

#include "OM/Meeting.h"

#include "Meeting/Attendee/AttendeeListController.h"
#include "Screen/ScreenController.h"

#include "RealSessionFixture.h"
#include "cvn_meetingclient/rz/meeting/ActiveSpeakerManager.h"

#include "cvn_platform_uikit/Backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace attendee_list_session_test {

using cvn::uikit::Kit;
using sciter::value;
using Bridge = cvn::testing::FakeConferenceServer;
using namespace std::chrono_literals;

// The list objects over the real attendee model of a host's call at the fake bridge.
class AttendeeListSessionTest : public cvn::testing::RealSessionTest {
protected:
    void SetUp() override {
        RealSessionTest::SetUp();
        // The actions open their yes/no box on this screen, and the tests answer it there.
        Application::registry().app->controllers().screen = screen;
        ASSERT_TRUE(join(true));
        conference->host = true;
        manager = startAttendees(Bridge::Options().firstConnectionId);
        // With the host these two make the three attendees that the wait below expects.
        server.addAttendee({900, "Guest 900"});
        server.addAttendee({901, "Guest 901"});
        // A host's list follows the speaker ordering, which learns of a join after the store counts it.
        ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == 3 && speakersSeen(); }));
        list = std::make_shared<Meeting::Attendee::AttendeeListController>(manager);
        // The meeting's "attendeeList" property is read below, so the conference must hold the
        // list by then.
        conference->attendeeList = list;
        meeting = new OM::Meeting(controller);
        object = Kit::getProperty(meeting.ptr(), "attendeeList");
        ASSERT_TRUE(object.is_asset());
        call("show", {value(1)});
    }
    // Lets go from the outside in: the script references first, then the list is hidden and both
    // of its owners released, and a beat runs before the session itself is taken down. The check
    // on the list covers a SetUp that stopped before creating it.
    void TearDown() override {
        object = value();
        meeting = nullptr;
        if (list) list->show(false);
        conference->attendeeList.reset();
        list.reset();
        beat();
        RealSessionTest::TearDown();
    }
    bool speakersSeen() const {
        const auto& speakers = manager->getActiveSpeakerManager();
        // Without a speaker manager there is no ordering to wait for.
        if (!speakers) return true;
        const auto seen = speakers->getOrderedCollection();
        for (const uint32_t id : {900u, 901u})
            if (std::none_of(seen.begin(), seen.end(), [&](const auto& a) { return a.getId().value() == id; }))
                return false;
        return true;
    }
    value call(const char* method, std::vector<value> args = {}) {
        return Kit::callMethod(object.get_asset(), method, args);
    }
    // The panel's rows once its refresh has shown `count` of them.
    bool rowsShown(uint32_t count) {
        // Each round moves the clock on by a second, so that the panel's refresh comes due, and
        // then asks for the count again. A count that is not an integer is treated as not ready
        // yet.
        return pumpUntil([&] {
            advance(1000ms);
            int32_t n = 0;
            return call("totalItems").get_int(&n) && n == static_cast<int32_t>(count);
        });
    }
    // The client lines sent since `from` that name the session id.
    std::vector<std::string> linesNaming(size_t from, uint32_t id) const {
        // The caller passes the number of lines it saw earlier as the start, so lines from before
        // its action are not searched.
        std::vector<std::string> out;
        const auto lines = server.clientLines();
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(std::to_string(id)) != std::string::npos) out.push_back(lines[i]);
        return out;
    }

    // Shared with the application's controllers, so the box a test answers is the one the action
    // opened.
    std::shared_ptr<Screen::ScreenController> screen =
        std::make_shared<Screen::ScreenController>(Screen::ScreenServices{});
    std::shared_ptr<Meeting::Attendee::AttendeeManager> manager;
    std::shared_ptr<Meeting::Attendee::AttendeeListController> list;
    sciter::om::hasset<OM::Meeting> meeting;
    value object;
};

TEST_F(AttendeeListSessionTest, RowsWalkedByIndexNameTheirAttendees) {
    // The guests; the local user has no row of its own.
    ASSERT_TRUE(rowsShown(2)) << call("totalItems").to_json_literal();
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        // A row gives only a small map with a type and a session id; the attendee object is
        // fetched by that id in a second call.
        const value id = call("itemAt", {value(i)});
        ASSERT_TRUE(id.is_map()) << i;
        EXPECT_EQ(id.get_item("type"), value(0));
        int32_t session = 0;
        ASSERT_TRUE(id.get_item("id").get_int(&session));
        const value attendee = call("getConferenceAttendee", {value(session)});
        ASSERT_TRUE(attendee.is_asset());
        EXPECT_EQ(Kit::getProperty(attendee.get_asset(), "objectId"), value(std::to_string(session)));
        std::string name;
        sciter::getter(Kit::getProperty(attendee.get_asset(), "primaryIdentifier"), &name);
        names.push_back(name);
        // Each request is a new object over the same attendee.
        EXPECT_NE(call("getConferenceAttendee", {value(session)}).get_asset(), attendee.get_asset());
    }
    // Two rows have the indexes 0 and 1, so 2 is the first one past the end.
    EXPECT_TRUE(call("itemAt", {value(2)}).is_undefined());
    // Counted rather than compared in sequence: each guest must appear once, in either order.
    EXPECT_EQ(std::count(names.begin(), names.end(), "Guest 900"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "Guest 901"), 1);
    // The local user is missing from the rows but can still be reached through its own method.
    const value self = call("getSelfConferenceAttendee");
    ASSERT_TRUE(self.is_asset());
    EXPECT_EQ(Kit::getProperty(self.get_asset(), "isSelf"), value(true));
    EXPECT_TRUE(call("getConferenceAttendee", {value(12345)}).is_undefined());
}

TEST_F(AttendeeListSessionTest, DropAndRoleChangesSendTheirLinesOnlyAfterYes) {
    const value guest = call("getConferenceAttendee", {value(900)});
    ASSERT_TRUE(guest.is_asset());
    struct Case {
        const char* method;
        std::vector<value> args;
    };
    // The role change comes first, because a drop takes away the guest that both cases act on.
    for (const Case& c : {Case{"setExtraRole", {value(130)}}, Case{"drop", {}}}) {
        SCOPED_TRACE(c.method);
        // Taken before the first attempt and used for both answers. After "no" nothing naming the
        // guest may have been added, so a line found after "yes" comes from the second attempt.
        const size_t before = server.clientLines().size();
        Kit::callMethod(guest.get_asset(), c.method, c.args);
        ASSERT_TRUE(screen->getState().modalBox.has_value());
        screen->modalBoxResponse("no", false);
        // A line sent anyway would reach the bridge well within this.
        EXPECT_FALSE(pumpUntil([&] { return !linesNaming(before, 900).empty(); }, 300ms));

        // The refused action is started again from the beginning and must open a box of its own.
        Kit::callMethod(guest.get_asset(), c.method, c.args);
        ASSERT_TRUE(screen->getState().modalBox.has_value());
        screen->modalBoxResponse("yes", false);
        EXPECT_TRUE(pumpUntil([&] { return !linesNaming(before, 900).empty(); }));
    }
}

}  // namespace attendee_list_session_test
