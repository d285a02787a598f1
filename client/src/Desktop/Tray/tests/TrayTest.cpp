/*
 * Drives Tray with a fake controller and real Boost signals, and records the icons it pushes. A
 * test emits a meeting status or an attendee change and then checks the recorded icons, or counts
 * the slots to see which links are alive. The tray hears nothing until start() is called.
 */
#include "Desktop/Tray/Tray.h"

#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <gtest/gtest.h>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <vector>

namespace Screen {
namespace {

class RecordingTray final : public Tray {
public:
    using Tray::Tray;
    // Tray's own destructor is protected, so this public one is what lets unique_ptr delete the
    // object.
    ~RecordingTray() = default;
    void setMenu(const std::vector<MenuItem>&) override {}
    void setIcon(Icon icon) override { icons.push_back(icon); }
    std::vector<Icon> icons;
};

class TrayTest : public ::testing::Test {
protected:
    TrayTest() {
        meeting.conference = std::make_shared<cvn::testing::FakeConference>(log);
        TrayServices s;
        s.meeting = [this] { return &meeting; };
        s.isInConference = [this] { return conference; };
        s.ownSessionId = [this] { return ownId; };
        s.connectAttendeeChanged = [this](std::function<void(int, int)> slot) {
            return attendeeChanged.connect(std::move(slot));
        };
        tray = std::make_unique<RecordingTray>(MenuServices{}, std::move(s));
    }

    void setMedia(uint32_t flags) { meeting.conference->mediaFlags = flags; }

    cvn::testing::CallLog log;
    cvn::testing::FakeMeetingController meeting{log};
    boost::signals2::signal<void(int, int)> attendeeChanged;
    bool conference = true;
    int ownId = 7;
    // Declared after the signals and the fake controller, so the tray goes first and cuts its
    // links while they still exist.
    std::unique_ptr<RecordingTray> tray;
};

using Icons = std::vector<Tray::Icon>;

TEST_F(TrayTest, ConferenceIconFollowsOwnAttendeeMedia) {
    tray->start();
    EXPECT_TRUE(tray->icons.empty());
    meeting.meetingStatus(true);
    EXPECT_TRUE(tray->inMeeting());
    EXPECT_EQ(tray->icons, Icons{Tray::MeetingWithoutMedia});

    setMedia(1);
    struct Case {
        int sessionId, reason;
        bool refreshed;
    };
    // Another attendee's media change and an own change with a different reason leave the icon
    // alone; only own id 7 with reason 2 pushes one.
    const Case cases[] = {{8, 2, false}, {7, 1, false}, {7, 2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id=" << c.sessionId << " reason=" << c.reason);
        const auto before = tray->icons.size();
        attendeeChanged(c.sessionId, c.reason);
        EXPECT_EQ(tray->icons.size(), before + (c.refreshed ? 1 : 0));
    }
    EXPECT_EQ(tray->icons.back(), Tray::MeetingWithMedia);

    meeting.meetingStatus(false);
    EXPECT_FALSE(tray->inMeeting());
    EXPECT_EQ(tray->icons.back(), Tray::NoMeeting);
    EXPECT_EQ(attendeeChanged.num_slots(), 0u);
}

// Without a conference the icon still shows the media flags read at the status change, but no
// attendee link is made, so the later (7, 2) adds nothing.
TEST_F(TrayTest, MeetingOutsideConferenceIsNotFollowed) {
    conference = false;
    setMedia(1);
    tray->start();
    meeting.meetingStatus(true);
    EXPECT_EQ(tray->icons, Icons{Tray::MeetingWithMedia});
    EXPECT_EQ(attendeeChanged.num_slots(), 0u);
    attendeeChanged(7, 2);
    EXPECT_EQ(tray->icons.size(), 1u);
}

TEST_F(TrayTest, SessionNotStartedCountsAsNoMeeting) {
    ownId = 0;
    tray->start();
    meeting.meetingStatus(true);
    EXPECT_FALSE(tray->inMeeting());
    EXPECT_EQ(tray->icons, Icons{Tray::NoMeeting});
}

TEST_F(TrayTest, RepeatedStartKeepsOneAttendeeLink) {
    tray->start();
    meeting.meetingStatus(true);
    meeting.meetingStatus(true);
    EXPECT_EQ(attendeeChanged.num_slots(), 1u);
    attendeeChanged(7, 2);
    // Two status changes and one attendee change give three icons; a second attendee link would
    // have made it four.
    EXPECT_EQ(tray->icons.size(), 3u);
    meeting.meetingStatus(false);
    EXPECT_EQ(attendeeChanged.num_slots(), 0u);
}

TEST_F(TrayTest, StoppedTrayHearsNothing) {
    meeting.meetingStatus(true);
    EXPECT_TRUE(tray->icons.empty());
    tray->start();
    meeting.meetingStatus(true);
    tray->stop();
    EXPECT_EQ(attendeeChanged.num_slots(), 0u);
    EXPECT_EQ(meeting.meetingStatus.num_slots(), 0u);
    meeting.meetingStatus(false);
    attendeeChanged(7, 2);
    // The one icon comes from the status sent between start() and stop(); the status before
    // start() had no listener.
    EXPECT_EQ(tray->icons.size(), 1u);
}

}  // namespace
}  // namespace Screen
