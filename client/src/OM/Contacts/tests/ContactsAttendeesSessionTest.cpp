#include "OM/Contacts/ContactsOM.h"

#include "Meeting/IMeetingController.h"

#include "RealSessionFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace contacts_attendees_session_test {

using Bridge = cvn::testing::FakeConferenceServer;

// The attendees of a call at the fake bridge, whose callers are team users of subscription 1000 + their id.
class ContactsAttendeesSessionTest : public cvn::testing::RealSessionTest {};

TEST_F(ContactsAttendeesSessionTest, TheMeetingsAttendeesAreThoseWithASubscription) {
    // No active session yet.
    EXPECT_TRUE(OM::ChatUsers::getInMeetingUsers().empty());
    ASSERT_TRUE(join(true));
    conference->host = true;
    const auto manager = startAttendees(Bridge::Options().firstConnectionId);
    server.addAttendee({900, "Guest 900"});
    server.addAttendee({901, "Host 901", "Moderator"});
    ASSERT_TRUE(pumpUntil([&] { return manager->getAttendeesCount() == 3; }));
    // The local attendee has no subscription and hides nobody.
    EXPECT_EQ(OM::ChatUsers::getInMeetingUsers(), (std::set<uint64_t>{1900, 1901}));

    // Outside the meeting state or without a conference, nobody is an attendee.
    controller->state = Meeting::Stopping;
    EXPECT_TRUE(OM::ChatUsers::getInMeetingUsers().empty());
    controller->state = Meeting::InMeeting;
    controller->conference = nullptr;
    EXPECT_TRUE(OM::ChatUsers::getInMeetingUsers().empty());
    controller->conference = conference;
}

}  // namespace contacts_attendees_session_test
