/*
 * Checks how MeetingEventsHelper turns the meeting's status signal and the attendee manager's
 * countChanged into "attendees-count-change" events for the UI host, and what count it reads
 * meanwhile. The helper binds to the conference's attendee manager either when it is built or when
 * a status of true arrives, depending on the meeting state. Fakes stand in for the host, the
 * controller, the conference and the SDK; the tests fire the signals by hand and count the events
 * the host received.
 */
#include "Meeting/Attendee/MeetingEventsHelper.h"

#include "Composition/Composition.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "async/SDK/RURevodore.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"
#include "cvn_testing/app/FakeMeetingSdk.h"
#include "cvn_testing/app/RecordingMeetingSession.h"
#include "cvn_testing/app/ScopedRegistry.h"

#include <boost/make_shared.hpp>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>

namespace {

using Meeting::MeetingEventsHelper;

class MeetingEventsHelperTest : public ::testing::Test {
protected:
    MeetingEventsHelperTest() {
        registry.set(&Application::Registry::uiHost, host);
        meeting->conference = conference;
        // The count comes from the session's attendee store.
        client->session = session;
        // The SDK functions are handed over before init(), so that it starts with the fakes.
        RURevodore::Sdk sdk;
        sdk.initAPI = [] { return true; };
        sdk.releaseAPI = [] { return true; };
        // The closure keeps its own reference to the fake client, and converts it to the base type
        // the SDK interface returns.
        sdk.getMeetingClient = [c = client] { return boost::shared_ptr<rz::meeting::MeetingClient>(c); };
        RURevodore::instance().setSdk(sdk);
        RURevodore::instance().init(nullptr);
    }
    ~MeetingEventsHelperTest() override { Application::resetForTesting(); }

    // Installs a new attendee manager that knows the ids 1 to count, so attendees(3) gives 1, 2
    // and 3. The session's media flags are filled with the same ids, because the count is read
    // from there and the two must agree.
    void attendees(unsigned count) {
        std::list<rz::types::SessionId> known;
        session->attendeeFeature.mediaFlags.clear();
        for (unsigned i = 1; i <= count; ++i) {
            known.emplace_back(i);
            session->attendeeFeature.mediaFlags[i] = 1;
        }
        conference->attendeeManager =
            std::make_shared<Meeting::Attendee::AttendeeManager>(rz::types::SessionId(1), known);
    }
    // Filters by name, so other events sent to the host do not disturb the count.
    size_t countEvents() const {
        size_t n = 0;
        for (const auto& e : host->events) n += e.first == "attendees-count-change" ? 1 : 0;
        return n;
    }

    // Declared first, so the loop is built before the fakes and outlives them.
    cvn::mainloop::TestMainLoop loop;
    cvn::testing::CallLog log;
    boost::shared_ptr<cvn::testing::RecordingMeetingSession> session =
        boost::make_shared<cvn::testing::RecordingMeetingSession>(log);
    boost::shared_ptr<cvn::testing::FakeMeetingClient> client =
        boost::make_shared<cvn::testing::FakeMeetingClient>(log);
    std::shared_ptr<cvn::testing::FakeUIHost> host = std::make_shared<cvn::testing::FakeUIHost>(log);
    cvn::testing::ScopedRegistry registry;
    std::shared_ptr<cvn::testing::FakeMeetingController> meeting =
        std::make_shared<cvn::testing::FakeMeetingController>(log);
    std::shared_ptr<cvn::testing::FakeConference> conference = std::make_shared<cvn::testing::FakeConference>(log);
};

TEST_F(MeetingEventsHelperTest, FollowsTheCountFromTheMeetingsStartOrAtOnceInAnActiveMeeting) {
    struct Case {
        Meeting::MeetingState state;
        // Reads before the meeting-status signal, and the events the signal's true raises.
        unsigned countBefore;
        size_t eventsAtStart;
    };
    const Case cases[] = {
        {Meeting::Idle, 0, 1},
        {Meeting::Starting, 0, 1},
        {Meeting::InMeeting, 3, 0},  // connected at once, not waiting for the signal
        {Meeting::Stopping, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        // The host is shared by all cases, so events of the case before must go.
        host->events.clear();
        attendees(3);
        meeting->state = c.state;
        // Lives for one round only; its connections are gone before the next case fires its
        // signals.
        MeetingEventsHelper helper(meeting);
        EXPECT_EQ(helper.getAttendeesCount(), c.countBefore);
        EXPECT_EQ(countEvents(), 0u);

        meeting->meetingStatus(true);
        EXPECT_EQ(countEvents(), c.eventsAtStart) << "raised at the start even though the count did not change";
        EXPECT_EQ(helper.getAttendeesCount(), 3u);

        // One more event in each state: Idle goes from 1 to 2, InMeeting from 0 to 1.
        conference->attendeeManager->countChanged();
        EXPECT_EQ(countEvents(), c.eventsAtStart + 1);

        meeting->meetingStatus(false);
        EXPECT_EQ(countEvents(), c.eventsAtStart + 1) << "the end raises nothing";
        EXPECT_EQ(helper.getAttendeesCount(), 3u) << "still bound to the manager it had";
    }
}

TEST_F(MeetingEventsHelperTest, WithoutAnAttendeeManagerItStaysWaitingAndReadsZero) {
    meeting->state = Meeting::Starting;
    MeetingEventsHelper helper(meeting);
    // The start is announced even though there is no manager to bind to, and the count then reads
    // 0.
    meeting->meetingStatus(true);
    EXPECT_EQ(helper.getAttendeesCount(), 0u);
    EXPECT_EQ(countEvents(), 1u);

    attendees(2);
    EXPECT_EQ(helper.getAttendeesCount(), 0u);
    conference->attendeeManager->countChanged();
    EXPECT_EQ(countEvents(), 1u) << "not listening yet";

    // A later start binds it.
    meeting->meetingStatus(true);
    EXPECT_EQ(helper.getAttendeesCount(), 2u);
    conference->attendeeManager->countChanged();
    // One event from each of the two starts, and one from the count change that is heard at last.
    // The change fired in between added none.
    EXPECT_EQ(countEvents(), 3u);
}

TEST_F(MeetingEventsHelperTest, ADiscardedHelperHearsNothingMore) {
    attendees(2);
    meeting->state = Meeting::Starting;
    {
        // The inner scope destroys the helper after its single event. Both kinds of signal are
        // fired afterwards, and the total must stay at 1.
        MeetingEventsHelper helper(meeting);
        meeting->meetingStatus(true);
    }
    meeting->meetingStatus(true);
    conference->attendeeManager->countChanged();
    EXPECT_EQ(countEvents(), 1u);
}

}  // namespace
