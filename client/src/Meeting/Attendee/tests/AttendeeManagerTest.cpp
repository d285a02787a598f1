#include "Meeting/Attendee/AttendeeManager.h"

#include "Meeting/MeetingEvents.h"

#include "cvn_platform_mainloop/TestMainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Meeting::Attendee::AttendeeManager;
using Meeting::Attendee::ChangedReason;
using Flags = Meeting::Attendee::ConferenceAttendee::Flags;
using rz::types::MutePolicy;
using rz::types::SessionId;

const SessionId kMe{21};
const SessionId kOther{22};

std::string describeFlags(const Flags& f) {
    return std::string(f.muteActual ? "actual " : "") + (f.muteSelf ? "self " : "") + (f.muteStrict ? "strict " : "") +
           (f.qaTalk ? "talk " : "") + (f.qaRequest ? "request " : "") + "room" + std::to_string(f.room);
}

class AttendeeManagerTest : public ::testing::Test {
protected:
    AttendeeManagerTest() {
        connection = manager.connectAttendeeChanged(
            [this](SessionId id, ChangedReason reason) { changes.emplace_back(id.value(), reason); });
        manager.start(false);
    }

    cvn::mainloop::TestMainLoop loop;
    Meeting::MeetingEvents events;
    AttendeeManager manager{kMe, {kOther}, &events};
    boost::signals2::scoped_connection connection;
    std::vector<std::pair<uint32_t, ChangedReason>> changes;
};

TEST_F(AttendeeManagerTest, OwnFlagsFollowTheSessionWithTheirReason) {
    using Step = std::function<void(Meeting::BundledAttendeeAdaptor&)>;
    struct Case {
        const char* what;
        Step step;
        ChangedReason reason;
        const char* flags;
    };
    const Case cases[] = {
        {"self mute",
         [](auto& a) {
             a.onAttendeeMuteStateChanged(kMe, MutePolicy::Relaxed, MutePolicy::None, MutePolicy::None, true);
         },
         Meeting::Attendee::MuteState, "actual self room-1"},
        {"strict moderator mute",
         [](auto& a) {
             a.onAttendeeMuteStateChanged(kMe, MutePolicy::None, MutePolicy::None, MutePolicy::Strict, true);
         },
         Meeting::Attendee::MuteState, "actual strict room-1"},
        {"strict group mute",
         [](auto& a) {
             a.onAttendeeMuteStateChanged(kMe, MutePolicy::None, MutePolicy::Strict, MutePolicy::None, true);
         },
         Meeting::Attendee::MuteState, "actual strict room-1"},
        {"relaxed moderator mute",
         [](auto& a) {
             a.onAttendeeMuteStateChanged(kMe, MutePolicy::None, MutePolicy::None, MutePolicy::Relaxed, true);
         },
         Meeting::Attendee::MuteState, "actual room-1"},
        {"unmuted with a strict policy left",
         [](auto& a) {
             a.onAttendeeMuteStateChanged(kMe, MutePolicy::None, MutePolicy::Strict, MutePolicy::None, false);
         },
         Meeting::Attendee::MuteState, "room-1"},
        {"question", [](auto& a) { a.onAttendeeQARequestChanged(kMe, true); }, Meeting::Attendee::QARequest,
         "request room-1"},
        {"talk", [](auto& a) { a.onAttendeeQATalkChanged(kMe, true); }, Meeting::Attendee::QATalk, "talk room-1"},
        {"room entered", [](auto& a) { a.onAttendeeSubConferenceEnter(kMe, 4); }, Meeting::Attendee::SubConference,
         "room4"},
        {"room left", [](auto& a) { a.onAttendeeSubConferenceLeave(kMe, 4); }, Meeting::Attendee::SubConference,
         "room-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        manager.getSelf()->setFlags({});
        changes.clear();
        c.step(events.bundledAttendee);
        loop.runPending();
        EXPECT_EQ(changes, (std::vector<std::pair<uint32_t, ChangedReason>>{{kMe.value(), c.reason}}));
        EXPECT_EQ(describeFlags(manager.getSelf()->flags()), c.flags);
    }
}

TEST_F(AttendeeManagerTest, CountsWhoIsInAndIgnoresStrangers) {
    EXPECT_EQ(manager.getSelfId(), kMe);
    EXPECT_EQ(manager.getAttendeesCount(), 2u);
    events.bundledAttendee.onAttendeeJoined(SessionId(30));
    events.bundledAttendee.onAttendeeJoined(SessionId(30));
    events.bundledAttendee.onAttendeeLeft(kOther);
    events.bundledAttendee.onAttendeeLeft(kMe);  // the local attendee stays known
    events.bundledAttendee.onAttendeeQATalkChanged(SessionId(99), true);
    loop.runPending();
    EXPECT_EQ(manager.getAttendeesCount(), 2u);
    EXPECT_TRUE(manager.getSelf());
    EXPECT_FALSE(manager.getAttendee(kOther));
    EXPECT_TRUE(changes.empty());

    // Stopped, it hears nothing more.
    manager.stop();
    events.bundledAttendee.onAttendeeQATalkChanged(kMe, true);
    loop.runPending();
    EXPECT_TRUE(changes.empty());
    EXPECT_FALSE(manager.getSelf()->hasQATalk());
}

}  // namespace
