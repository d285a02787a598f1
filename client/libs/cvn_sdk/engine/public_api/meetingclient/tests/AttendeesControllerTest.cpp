// The attendee store's update entry points, on a meeting client that has made its per-call objects.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/AttendeesController.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/VoIPService.h"

#include "cvn_testing/StreamTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rz {
namespace {

using cvn::testing::RecordingDelegates;
using types::SessionId;

MeetingAttendee record(uint32_t id, unsigned media = 0) {
    return MeetingAttendee(SessionId(id), "Ann", types::CallRole::Speaker, 0, 0, media, "555", "", 0, false,
                           types::MutePolicy::None, types::MutePolicy::None, types::MutePolicy::None, "u1");
}

class AttendeesControllerTest : public ::testing::Test {
protected:
    AttendeesControllerTest() {
        client = boost::make_shared<MeetingClient>(&io);
        client->setAttendeeNotificationsDelegate(delegates.getAttendeeDelegate());
        client->createMeetingObjects();
        controller = client->getAttendeesController();
        store = client->getAttendeesManager();
    }
    ~AttendeesControllerTest() override {
        controller.reset();
        store.reset();
        client->cleanUp();
        client.reset();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }

    // A call to the fake bridge, established, so that the meeting client knows its own session id.
    void establishCall() {
        server = std::make_unique<cvn::testing::FakeConferenceServer>();
        client->setSessionNotificationsDelegate(delegates.getSessionDelegate());
        client->setBundledAttendeeNotificationsDelegate(delegates.getBundledAttendeeDelegate());
        client->setChatNotificationsDelegate(delegates.getChatDelegate());
        client->setRawRTMessageNotificationsDelegate(delegates.getRawRTMessageDelegate());
        client->setBroadcasterRecordingNotificationsDelegate(delegates.getRecordingBroadcasterDelegate());
        client->setBroadcasterPresentationNotificationsDelegate(delegates.getPresentationBroadcasterDelegate());
        client->setVoIPNotificationsDelegate(delegates.getVoIPDelegate());
        client->setVideoNotificationsDelegate(delegates.getVideoDelegate());
        client->setSpeakerNotificationsDelegate(delegates.getSpeakersDelegate());
        client->setScreenSharingNotificationsDelegate(delegates.getScreenDelegate());
        client->setSPCRecordingNotificationsDelegate(delegates.getSPCRecordingDelegate());
        MeetingSessionParameters p;
        p.phoneNumber = "8005550100";
        p.wsURL = server->wsURL();
        ASSERT_GE(client->startCall(p), 0);
        ASSERT_TRUE(runUntil([&] { return delegates.count("sessionEstablished") > 0; }))
            << ::testing::PrintToString(delegates.texts());
        ASSERT_NE(client->getClientId(), SessionId());
        // The call start made the per-call objects anew.
        controller = client->getAttendeesController();
        store = client->getAttendeesManager();
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    std::unique_ptr<cvn::testing::FakeConferenceServer> server;
    RecordingDelegates delegates;
    boost::shared_ptr<MeetingClient> client;
    boost::shared_ptr<AttendeesController> controller;
    boost::shared_ptr<AttendeesManager> store;
};

TEST_F(AttendeesControllerTest, EachUpdateChangesTheRecordAndTellsTheDelegate) {
    ASSERT_TRUE(controller && store);
    controller->onAttendeeJoined(record(7, 1));
    ASSERT_NE(store->getAttendee(SessionId(7)), nullptr);
    EXPECT_FALSE(store->getAbstractAttendee(SessionId(7))->isLocalAttendee());
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"onAttendeeJoined(7)", "onAttendeeMediaChanged(7,1)"}));

    struct Case {
        std::function<void()> update;
        std::string told;
        std::function<bool(const MeetingAttendee&)> stored;
    };
    const SessionId id(7);
    const Case cases[] = {
        {[&] { controller->onAttendeeAssociate(id, 12); }, "onAttendeeAssociate(7,12)",
         [](const auto& a) { return a.getAudioKey() == 12; }},
        {[&] { controller->onAttendeeMediaChanged(id, 5); }, "onAttendeeMediaChanged(7,5)",
         [](const auto& a) { return a.hasVideo() && a.hasAudio() && !a.hasScreenSharing(); }},
        {[&] { controller->onAttendeeCustomNameChanged(id, "Bo"); }, "onAttendeeCustomNameChanged(7,Bo,1)",
         [](const auto& a) { return a.getCustomName() == "Bo"; }},
        {[&] { controller->onAttendeeCallingNumberChanged(id, "+49"); }, "onAttendeeCallingNumberChanged(7,+49)",
         [](const auto& a) { return a.getCallingNumber() == "+49"; }},
        {[&] { controller->onAttendeeRoleChanged(id, types::CallRole::Moderator); }, "onAttendeeRoleChanged(7,1)",
         [](const auto& a) { return a.getRole() == types::CallRole::Moderator; }},
        {[&] { controller->onAttendeeTagsChanged(id, 2); }, "onAttendeeTagsChanged(7,2)",
         [](const auto& a) { return a.getExtraRole() == 129; }},
        {[&] { controller->onAttendeeEmojiChanged(id, types::ReactionType::Like); }, "onAttendeeReactionChanged(7,2)",
         [](const auto& a) { return a.getReaction() == types::ReactionType::Like; }},
        {[&] {
             controller->onAttendeeMuteStateChanged(id, true, types::MutePolicy::Strict, types::MutePolicy::Relaxed,
                                                    types::MutePolicy::None);
         },
         "onAttendeeMuteStateChanged(7,1,0,2,1)",
         [](const auto& a) { return a.isActuallyMuted() && a.getModeratorMutePolicy() == types::MutePolicy::Relaxed; }},
        {[&] { controller->onAttendeeHoldStateChanged(id, true, false, true); }, "onAttendeeHoldStateChanged(7,1,0,1)",
         [](const auto& a) { return a.hasSelfHold() && !a.hasModeratorHold() && a.hasHold(); }},
        {[&] { controller->onAttendeeSubConferenceEnter(id, 3); }, "onAttendeeSubConferenceEnter(7,3)",
         [](const auto& a) { return a.getRoom() == 3; }},
        {[&] { controller->onAttendeeSubConferenceLeave(id); }, "onAttendeeSubConferenceLeave(7,3)",
         [](const auto& a) { return a.getRoom() == 0; }},
        {[&] { controller->onAttendeeLobbyAdmit(id); }, "onAttendeeLobbyAdmit(7)",
         [](const auto& a) { return !a.isInLobby(); }},
        {[&] { controller->onAttendeeLobbyReject(id); }, "onAttendeeLobbyReject(7)",
         [](const auto& a) { return !a.isInLobby(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        delegates.clear();
        c.update();
        EXPECT_EQ(delegates.texts(), std::vector<std::string>{c.told});
        EXPECT_TRUE(c.stored(*store->getAbstractAttendee(id)));
    }
}

TEST_F(AttendeesControllerTest, QAChangesAreToldOneByOneAndOnlyWhenChanged) {
    controller->onAttendeeJoined(record(4));
    delegates.clear();
    controller->onAttendeeQAStatusChanged(SessionId(4), true, true);
    controller->onAttendeeQAStatusChanged(SessionId(4), true, false);
    controller->onAttendeeQAStatusChanged(SessionId(4), true, false);
    EXPECT_EQ(delegates.texts(),
              (std::vector<std::string>{"onAttendeeQARequestChanged(4,1)", "onAttendeeQATalkChanged(4,1)",
                                        "onAttendeeQATalkChanged(4,0)"}));
}

TEST_F(AttendeesControllerTest, UnknownAttendeesChangeNothingAndLeavingTellsOnlyForStoredOnes) {
    controller->onAttendeeJoined(record(4));
    delegates.clear();
    controller->onAttendeeMediaChanged(SessionId(9), 7);
    controller->onAttendeeRoleChanged(SessionId(9), types::CallRole::Moderator);
    controller->onAttendeeSubConferenceLeave(SessionId(9));
    controller->onAttendeeLeft(SessionId(9), false);
    EXPECT_TRUE(delegates.texts().empty());
    EXPECT_EQ(store->getAttendee(SessionId(9)), nullptr);

    controller->onAttendeeLeft(SessionId(4), false);
    EXPECT_EQ(delegates.texts(), std::vector<std::string>{"onAttendeeLeft(4)"});
    EXPECT_EQ(store->getAttendeesCount(-2), 0);
}

// The own attendee is marked local, and its media reach the meeting client, which tells the VoIP delegate.
TEST_F(AttendeesControllerTest, OwnAttendeesMediaReachTheMeetingClient) {
    establishCall();
    const SessionId own = client->getClientId();
    delegates.clear();
    controller->onAttendeeJoined(record(own.value(), MeetingAttendee::Audio));
    EXPECT_TRUE(store->getAbstractAttendee(own)->isLocalAttendee());
    const std::string id = std::to_string(own.value());
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"onAttendeeJoined(" + id + ")",
                                                           "onAttendeeMediaChanged(" + id + ",1)", "voipStarted()"}));
    delegates.clear();
    controller->onAttendeeMediaChanged(own, 0);
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"onAttendeeMediaChanged(" + id + ",0)", "voipStopped()"}));
    delegates.clear();
    controller->onAttendeeMediaChanged(own, 0);
    EXPECT_EQ(delegates.texts(), std::vector<std::string>{"onAttendeeMediaChanged(" + id + ",0)"})
        << "unchanged flags tell the meeting client nothing";
}

TEST_F(AttendeesControllerTest, PresenterAndDirectorAreTheLocalClientOnlyWithASessionId) {
    auto sharing = client->getScreenSharingController();
    ASSERT_NE(sharing, nullptr);
    EXPECT_FALSE(sharing->isPresenter());
    EXPECT_FALSE(sharing->isDirector()) << "no call: no id of our own, and no director";
    establishCall();
    sharing = client->getScreenSharingController();
    const SessionId own = client->getClientId();
    EXPECT_FALSE(sharing->isDirector());
    sharing->setPresenterId(own);
    sharing->setDirectorId(own);
    EXPECT_TRUE(sharing->isPresenter());
    EXPECT_TRUE(sharing->isDirector());
    sharing->setPresenterId(SessionId(own.value() + 1));
    EXPECT_FALSE(sharing->isPresenter());
}

// The group video proposal and the rejection go to the bridge as commands; the controller stays alive until each
// is answered.
TEST_F(AttendeesControllerTest, VideoControllerSendsGroupProposalAndRejection) {
    establishCall();
    auto video = client->getVideoController();
    ASSERT_NE(video, nullptr);
    const long idle = video.use_count();
    video->promoteVideoGroup(types::CallRole::Moderator, true);
    video->promoteVideoGroup(types::CallRole::Speaker, false);
    video->rejectVideo();
    const auto sent = [&](const std::string& keyword, const std::string& tail) {
        for (const std::string& line : server->clientLines())
            if (line.rfind(keyword + " ", 0) == 0 && line.size() >= tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        return false;
    };
    EXPECT_TRUE(runUntil([&] {
        return sent("VIDEO-PROPOSAL-GROUP", " True Moderator") && sent("VIDEO-PROPOSAL-GROUP", " False Speaker") &&
               sent("VIDEO-REJECT", "");
    })) << ::testing::PrintToString(server->clientLines());
    EXPECT_TRUE(runUntil([&] { return video.use_count() == idle; })) << "every answer released its hold";
}

}  // namespace
}  // namespace rz
