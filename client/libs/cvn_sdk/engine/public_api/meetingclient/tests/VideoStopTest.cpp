// Stopping the local video in a call with the fake conference bridge: the stop always reaches the transport, and a
// moderator who demotes also takes the video away from the speakers' group when that group has it.
#include "GroupDescriptor.h"
#include "MeetingClient.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/RTNotificationsController.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/call/MeetingCall.h"

#include <gtest/gtest.h>
#include <boost/make_shared.hpp>

#include <string>

namespace rz {
namespace {

using cvn::testing::LogCapture;
using cvn::testing::MeetingCall;

GroupState videoGroup(types::CallRole role, bool video) {
    GroupState state;
    state.callRole = role;
    state.groupVideo = video;
    return state;
}

TEST(VideoStopTest, DemotingModeratorTakesVideoFromTheSpeakersGroupOnly) {
    struct Row {
        const char* name;
        bool moderator;              // calls with the host PIN
        types::CallRole conference;  // the local attendee's role as the conference reports it; None: no record yet
        bool demote;
        bool speakersVideo;
        bool moderatorsVideo;
        bool proposal;  // "VIDEO-PROPOSAL-GROUP False Speaker" reaches the bridge
    };
    constexpr auto None = types::CallRole::None;
    constexpr auto Moderator = types::CallRole::Moderator;
    constexpr auto Speaker = types::CallRole::Speaker;
    const Row rows[] = {
        {"moderator demotes, speakers have video", true, None, true, true, false, true},
        {"moderator on record demotes", true, Moderator, true, true, false, true},
        {"moderator demotes, speakers have none", true, None, true, false, true, false},
        {"moderator stops without demoting", true, None, false, true, false, false},
        {"speaker asks to demote", false, Speaker, true, true, true, false},
        {"host made a speaker by the conference", true, Speaker, true, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A bridge per call: the fake gateway serves one connection in its life.
        MeetingCall call;
        ASSERT_TRUE(call.join(row.moderator));
        const auto& client = call.client();
        if (row.conference != None) {
            client->getAttendeesManager()->addAttendee(MeetingAttendee(
                client->getClientId(), "Tester", row.conference, types::AudioKey(), types::CallOrigin::Private, 1, "",
                "", 0, false, types::MutePolicy::None, types::MutePolicy::None, types::MutePolicy::None, 0));
        }
        ASSERT_EQ(client->getClientRole(), row.conference != None ? row.conference : row.moderator ? Moderator : None);
        const auto groups = client->getGroupDescriptor();
        ASSERT_TRUE(groups);
        groups->updateGroup(videoGroup(Speaker, row.speakersVideo));
        groups->updateGroup(videoGroup(Moderator, row.moderatorsVideo));

        LogCapture log;
        EXPECT_TRUE(client->stopVideo(row.demote));
        EXPECT_TRUE(log.contains(Log::EVT, "Enabling broadcasting: media=4, enable=0, presenter=0, force=0"));

        // Commands reach the bridge in order: once a later one is answered, any proposal is there.
        const auto rt = call.rtController();
        ASSERT_TRUE(rt);
        bool answered = false;
        rt->sendRTCommand("APP-MARK", "",
                          [&](uint32_t, types::RTResponseCodes, const std::string&) { answered = true; });
        ASSERT_TRUE(call.runUntil([&] { return answered; }));
        const auto sent = call.server().clientLines();
        int proposals = 0;
        for (const std::string& line : sent) {
            if (line.rfind("VIDEO-PROPOSAL-GROUP ", 0) != 0) continue;
            ++proposals;
            EXPECT_EQ(line.substr(line.size() - 14), " False Speaker") << line;
        }
        EXPECT_EQ(proposals, row.proposal ? 1 : 0) << testing::PrintToString(sent);
    }
}

}  // namespace
}  // namespace rz
