#include "Meeting/Attendee/StatusInfo.h"

#include "RealSessionFixture.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using rz::types::SessionId;

class StatusInfoTest : public cvn::testing::RealSessionTest {};

TEST_F(StatusInfoTest, TextsForOneSeveralAndMany) {
    ASSERT_TRUE(join(true));
    server.addAttendee({951, "Ann"});
    server.addAttendee({952, "Bob"});
    ASSERT_TRUE(pumpUntil(
        [] { return RURevodore::instance().session()->attendees()->getBridgeAttendee(SessionId(952)) != nullptr; }));
    const uint32_t host = cvn::testing::FakeConferenceServer::Options().firstConnectionId;

    struct Case {
        std::set<uint32_t> ids;
        const char* text;
        const char* names;
    };
    const Case cases[] = {
        {{951}, "one:Ann", "Ann"},
        // The host adds no name; the names come in session-id order.
        {{952, host, 951}, "several:Ann, Bob", "Ann, Bob"},
        // An attendee the store does not know adds no name either.
        {{951, 999}, "several:Ann", "Ann"},
        // More than five: the count, no names looked up.
        {{951, 952, 953, 954, 955, 956}, "many:6", ""},
        {{}, "several:", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Meeting::StatusInfo info;
        for (uint32_t id : c.ids) info.ids.insert(SessionId(id));
        info.queryNames();
        EXPECT_EQ(info.getAllNamesWithComma(), c.names);
        EXPECT_EQ(info.getMessage("one:%1%", "several:%1%", "many:%1%"), c.text);
    }
}

}  // namespace
