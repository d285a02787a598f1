/*
 * Tests the row objects a script sees in a meeting's attendee list: lobby headers, dial-out stubs
 * and the text form of a dial-out state. The fixture installs an application whose meeting getter
 * returns a fake controller, and tests read properties and call methods through Kit by name. The
 * controller starts without a conference, so a test must call inConference() before it can see
 * in-meeting behaviour.
 */
#include "OM/Meeting/Attendee/LobbyHeader.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/LobbyHeader.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_platform_uikit/Backend.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace row_objects_test {

using cvn::uikit::Kit;
using sciter::value;

class RowObjectsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the getter can copy an already filled controller
    // pointer.
    RowObjectsTest() {
        Application::App::Environment env;
        env.meeting = [c = controller] { return std::static_pointer_cast<Meeting::IMeetingController>(c); };
        Application::installApp(std::make_unique<Application::App>(std::move(env)));
    }
    // The body runs before the members are destroyed, so the application is reset while the fakes
    // and the loop still exist.
    ~RowObjectsTest() override { Application::resetForTesting(); }
    void inConference() { controller->conference = conference; }
    static value get(som_asset_t* o, const char* p) { return Kit::getProperty(o, p); }

    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    // Both fakes take the log in their constructors, so it has to be declared above them.
    std::shared_ptr<cvn::testing::FakeMeetingController> controller =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
};

TEST_F(RowObjectsTest, LobbyHeadersNameTheirGroupAndToggleOnlyInAConference) {
    // The three arguments come back as isWaitingList, isExpanded and count: true, false and 3
    // here.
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

    // With no conference the toggle reports false, while admitAll and rejectAll return undefined
    // rather than a flag.
    EXPECT_EQ(Kit::callMethod(lobby.ptr(), "toggleExpanded", {}), value(false));
    EXPECT_TRUE(Kit::callMethod(lobby.ptr(), "admitAll", {}).is_undefined());
    EXPECT_TRUE(Kit::callMethod(lobby.ptr(), "rejectAll", {}).is_undefined());
    inConference();
    // True with a conference, whether or not its list finds the group.
    EXPECT_EQ(Kit::callMethod(lobby.ptr(), "toggleExpanded", {}), value(true));
}

TEST_F(RowObjectsTest, DialOutStatesReadAsTheirTexts) {
    // The index is the state number. States 0 and 8 lie just outside the named range 1 to 7 and
    // must read as undefined.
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

TEST_F(RowObjectsTest, StubsReadTheirEntryAndDropNothingOutsideAConference) {
    auto cy = std::make_shared<DialOutAttendeeManager::TeamChatDialOutData>();
    // This is 2^32 + 1, so its low 32 bits are 1.
    cy->id = 4294967297ull;
    cy->name = "Cy";
    cy->state = DialOutAttendeeManager::NoAnswer;
    sciter::om::hasset<OM::DialoutStub> stub(new OM::DialoutStub(cy));
    // An id above 32 bits reads as its low half.
    EXPECT_EQ(get(stub.ptr(), "id"), value(1));
    EXPECT_EQ(get(stub.ptr(), "name"), value("Cy"));
    EXPECT_EQ(get(stub.ptr(), "state"), value("no_answer"));
    // The stub shares this entry instead of copying it, so a change made after construction shows
    // at the next read.
    cy->state = DialOutAttendeeManager::Answer;
    EXPECT_EQ(get(stub.ptr(), "state"), value("answer"));
    // No attendee model: nothing to drop, and nothing reported.
    EXPECT_TRUE(Kit::callMethod(stub.ptr(), "drop", {}).is_undefined());
    // The stub keeps its entry after drop, so its properties can still be read.
    EXPECT_EQ(get(stub.ptr(), "name"), value("Cy"));
}

}  // namespace row_objects_test
