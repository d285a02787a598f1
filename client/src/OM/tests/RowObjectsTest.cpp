/*
 * Checks the script objects for rows of the attendee lists: lobby group headers and dial-out
 * entries. The fixture installs an application whose meeting hook returns a fake controller, and a
 * test enters a conference by calling inConference, which creates a real attendee manager and
 * hands the conference to the controller. The stubs act through that conference, so the same call
 * is tried with and without it. Dial-out entries come in two kinds, phone calls and team chat
 * invitations, and the tests give both the same number to show that a drop picks the right one.
 */
#include "OM/Meeting/Attendee/LobbyHeader.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/LobbyHeader.h"
#include "Meeting/MeetingEvents.h"
#include "Platform/linux/Composition.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeTeamClient.h"

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

namespace row_objects_test {

using cvn::uikit::Kit;
using rz::types::SessionId;
using sciter::value;

class RowObjectsTest : public ::testing::Test {
protected:
    RowObjectsTest() {
        Application::App::Environment env;
        // Copies the shared pointer, so the application holds the same fake that the tests change,
        // and setting its conference later is seen through the hook.
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
        team.addUser(5, "Ann", "ann@example.com");
        team.addUser(1, "Bob", "bob@example.com");
        // 4294967297 is 2^32 + 1. Cut to 32 bits it becomes 1, which is Bob's id, so a drop that
        // used the shortened id would hit the wrong user.
        team.addUser(4294967297ull, "Cy", "cy@example.com");
    }
    // The manager is stopped before its last reference here goes, and work still queued on the
    // loop runs at the end, while the fakes and the loop exist. The check is needed because a test
    // without a conference never makes a manager.
    ~RowObjectsTest() override {
        if (conference->attendeeManager) conference->attendeeManager->stop();
        conference->attendeeManager.reset();
        Application::resetForTesting();
        loop.runPending();
    }
    // Until this is called the fake conference exists but the controller does not know it. The
    // manager is put in place first, so the conference is never visible without one.
    void inConference() {
        conference->attendeeManager =
            std::make_shared<Meeting::Attendee::AttendeeManager>(SessionId(41), std::list<SessionId>{}, nullptr, &team);
        controller->conference = conference;
    }
    // Valid only after inConference, since it goes straight through the manager pointer.
    std::shared_ptr<DialOutAttendeeManager> dialOut() { return conference->attendeeManager->getDialOutManager(); }
    static value get(som_asset_t* o, const char* p) { return Kit::getProperty(o, p); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    cvn::testing::FakeTeamClient team;
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
};

TEST_F(RowObjectsTest, LobbyHeadersNameTheirGroupAndToggleOnlyInAConference) {
    // The header's arguments show up in the properties: true, false, 3 reads as waiting list, not
    // expanded, count 3. The other header, with false, true, 7, has id 1 and the in-meeting name.
    sciter::om::hasset<OM::LobbyHeader> lobby(
        new OM::LobbyHeader(std::make_shared<Meeting::Attendee::LobbyHeader>(true, false, 3)));
    sciter::om::hasset<OM::LobbyHeader> inMeeting(
        new OM::LobbyHeader(std::make_shared<Meeting::Attendee::LobbyHeader>(false, true, 7)));
    EXPECT_EQ(get(lobby.ptr(), "id"), value(0));
    EXPECT_EQ(get(lobby.ptr(), "name"), value("Meeting lobby"));
    EXPECT_EQ(get(lobby.ptr(), "isWaitingList"), value(true));
    EXPECT_EQ(get(lobby.ptr(), "count"), value(3));
    EXPECT_EQ(get(lobby.ptr(), "isExpanded"), value(false));
    EXPECT_EQ(get(inMeeting.ptr(), "id"), value(1));
    EXPECT_EQ(get(inMeeting.ptr(), "name"), value("In-meeting list"));
    EXPECT_EQ(get(inMeeting.ptr(), "isWaitingList"), value(false));

    // Same call as after inConference below: false means there was no conference to act on.
    EXPECT_EQ(Kit::callMethod(lobby.ptr(), "toggleExpanded", {}), value(false));
    EXPECT_TRUE(Kit::callMethod(lobby.ptr(), "admitAll", {}).is_undefined());
    EXPECT_TRUE(Kit::callMethod(lobby.ptr(), "rejectAll", {}).is_undefined());
    inConference();
    // True with a conference, whether or not its list finds the group.
    EXPECT_EQ(Kit::callMethod(lobby.ptr(), "toggleExpanded", {}), value(true));
}

TEST_F(RowObjectsTest, DialOutStatesReadAsTheirTexts) {
    // The index is the state. 0 and 8 lie just outside the states with a text, 1 to 7, and must
    // read as undefined.
    const char* texts[] = {nullptr, "ringing", "answer", "rejected", "no_answer", "busy", "failed", "expired", nullptr};
    for (int state = 0; state <= 8; ++state) {
        SCOPED_TRACE(state);
        const value v = OM::dialOutStateValue(state);
        if (!texts[state]) {
            EXPECT_TRUE(v.is_undefined());
        } else {
            EXPECT_EQ(v, value(texts[state]));
        }
    }
}

TEST_F(RowObjectsTest, DropReachesOnlyTheStubsOwnKindOfEntry) {
    inConference();
    // Three users invited, three accepted. Ann's entry is now a team chat invitation with number
    // 5.
    ASSERT_EQ(dialOut()->dialOut({5, 1, 4294967297ull}, "{}"), 3u);
    // Starts a phone dial-out under number 5 as well, so both kinds of entry share a number. The
    // loop has to run before the entry is looked up.
    Meeting::getMeetingEvents().session.dialoutStarted(SessionId(5));
    loop.runPending();
    const auto phone = dialOut()->getPSTNDialout(SessionId(5));
    ASSERT_TRUE(phone);

    sciter::om::hasset<OM::DialoutStub> phoneStub(new OM::DialoutStub(phone));
    sciter::om::hasset<OM::DialoutStub> annStub(new OM::DialoutStub(dialOut()->getTeamChatDialout(5)));
    EXPECT_EQ(get(annStub.ptr(), "name"), value("Ann"));
    EXPECT_EQ(get(annStub.ptr(), "state"), value("ringing"));

    // Without an active session a ringing call stays listed; the invitation of the same number is untouched.
    Kit::callMethod(phoneStub.ptr(), "drop", {});
    EXPECT_TRUE(dialOut()->getPSTNDialout(SessionId(5)));
    EXPECT_TRUE(dialOut()->getTeamChatDialout(5));
    Kit::callMethod(annStub.ptr(), "drop", {});
    EXPECT_FALSE(dialOut()->getTeamChatDialout(5));
    EXPECT_TRUE(dialOut()->getPSTNDialout(SessionId(5)));
    // The stub keeps its entry: its last name and state still read.
    EXPECT_EQ(get(annStub.ptr(), "name"), value("Ann"));

    // An id above 32 bits reads as its low half, and the drop still finds its own entry, not user 1's.
    sciter::om::hasset<OM::DialoutStub> cyStub(new OM::DialoutStub(dialOut()->getTeamChatDialout(4294967297ull)));
    // 4294967297 modulo 2^32 is 1: script sees the id of user 1, while the stub still removes the
    // entry it was made for.
    EXPECT_EQ(get(cyStub.ptr(), "id"), value(1));
    Kit::callMethod(cyStub.ptr(), "drop", {});
    EXPECT_FALSE(dialOut()->getTeamChatDialout(4294967297ull));
    EXPECT_TRUE(dialOut()->getTeamChatDialout(1));

    // Outside a conference a drop does nothing.
    sciter::om::hasset<OM::DialoutStub> bobStub(new OM::DialoutStub(dialOut()->getTeamChatDialout(1)));
    // Keeps a direct way to the manager, so the entry can be checked once the controller has no
    // conference.
    const auto kept = conference->attendeeManager;
    controller->conference = nullptr;
    Kit::callMethod(bobStub.ptr(), "drop", {});
    EXPECT_TRUE(kept->getDialOutManager()->getTeamChatDialout(1));
}

}  // namespace row_objects_test
