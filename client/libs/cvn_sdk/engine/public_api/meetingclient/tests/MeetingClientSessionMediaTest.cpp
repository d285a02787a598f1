// The session facade's audio, video and sharing operations, called from the test's thread while the meeting client
// runs on its SDK thread.
#include "SessionTesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/ScreenSharingController.h"
#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_meetingclient/rz/VideoController.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient_testing/SharingSends.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/ScreenSharingEngine.h"
#include "cvn_voip/VideoEngine.h"

#include <string>
#include <vector>

namespace cvn::testing {
namespace {

class MeetingClientSessionMediaTest : public SessionTest {
protected:
    // The local attendee as the conference reported it in the join, with the given media.
    boost::shared_ptr<rz::MeetingAttendee> ownAttendee(rz::MeetingClient& client, unsigned media) {
        // The join's end is answered with the attribute request; the own attendee is stored by then.
        EXPECT_TRUE(eventually([&] { return server.clientSent("ATTRIBUTE-GET"); }));
        boost::shared_ptr<rz::MeetingAttendee> own;
        onSdkThread([&] {
            own = client.getAttendeesManager()->getAttendee(client.getClientId());
            if (own) own->setMediaFlags(media);
        });
        EXPECT_TRUE(own);
        return own;
    }
};

// Queries that wait for the SDK thread see every change posted before them from the same thread.
TEST_F(MeetingClientSessionMediaTest, TwoStepQueriesSeeThePostedChangesInOrder) {
    session = newSession();
    EXPECT_TRUE(session->isVideoEnabled()) << "video starts switched on";
    session->disableVideo(false);
    EXPECT_FALSE(session->isVideoEnabled());
    session->enableVideo();
    EXPECT_TRUE(session->isVideoEnabled());
    session->disableVideo(false);
    EXPECT_FALSE(session->isVideoEnabled());

    EXPECT_FALSE(session->isAutoVideoReceiveEnabled());
    session->enableAutoVideoReceive(true);
    session->enableAutoVideoReceive(false);
    session->enableAutoVideoReceive(true);
    EXPECT_TRUE(session->isAutoVideoReceiveEnabled());
    EXPECT_FALSE(session->getWhiteboardPainter()) << "the controller has no painter";
}

TEST_F(MeetingClientSessionMediaTest, BlackFramesFollowTheLastFlagAndNeverLog) {
    session = newSession();
    LogCapture log;
    for (const bool flag : {true, false, true, false}) {
        SCOPED_TRACE(flag);
        session->enableBlackFrames(flag);
        EXPECT_EQ(session->blackFramesEnabled(), flag);
    }
    session->cleanUp();
    session->enableBlackFrames(true);
    EXPECT_FALSE(session->blackFramesEnabled()) << "no client after the clean-up";
    for (const CapturedLine& line : log.lines()) EXPECT_EQ(line.text.find("not configured"), std::string::npos);
}

// A call started from the pre-lobby keeps the video controller the session had before it, with what was set on it,
// and the video engine reports to that controller; any other start replaces it with a new one.
TEST_F(MeetingClientSessionMediaTest, PreLobbyStartKeepsTheVideoControllerOfTheConfiguredSession) {
    const struct {
        bool fromPreLobby;
        bool sameController;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fromPreLobby);
        session = newSession();
        rz::MeetingClient& client = *session->meetingClientForTesting();
        boost::shared_ptr<rz::VideoController> before;
        onSdkThread([&] { before = client.getVideoController(); });
        ASSERT_TRUE(before) << "the configured session has a video controller";
        session->enableAutoVideoReceive(true);
        ASSERT_TRUE(session->isAutoVideoReceiveEnabled());
        rz::MeetingSessionParameters p = parameters(server);
        p.fromPreLobby = c.fromPreLobby;
        establish(*session, p);
        boost::shared_ptr<rz::VideoController> after;
        vz::VideoEngine::Agent* agent = nullptr;
        onSdkThread([&] {
            after = client.getVideoController();
            agent = client.voipClient()->videoEngine()->agent();
        });
        ASSERT_TRUE(after);
        EXPECT_EQ(after == before, c.sameController);
        EXPECT_EQ(agent, static_cast<vz::VideoEngine::Agent*>(after.get())) << "the engine reports to the call's";
        EXPECT_EQ(session->isAutoVideoReceiveEnabled(), c.sameController);
        session.reset();
        delegates.clear();
    }
}

// Remote-control input posted from one thread reaches the sharing engine unchanged and in the order posted.
TEST_F(MeetingClientSessionMediaTest, DirectorInputArrivesInTheOrderPosted) {
    session = newSession();
    establish(*session, parameters(server));
    rz::MeetingClient& client = *session->meetingClientForTesting();
    ASSERT_TRUE(ownAttendee(client, rz::types::MEDIA_SCREEN_SHARING));
    size_t before = 0;
    onSdkThread([&] { before = sharingSends(*client.screenSharingEngine()).size(); });
    const rz::types::SessionId target(9);
    std::vector<SharingSend> expected;
    for (int i = 0; i < 30; ++i) {
        const std::string characters = i % 2 ? "a, b" : "\xc3\xa9";
        session->directorKeyboardData(target, characters, 100 + i, i % 2 == 0, i % 3 == 0, unsigned(i));
        rz::VZDirectorKeyboardEventPkt key;
        key.setCharacters(characters);
        key.setKeyCode(uint32_t(100 + i));
        key.setKeyDown(i % 2 == 0);
        key.setAutorepeat(i % 3 == 0);
        key.setModifiers(unsigned(i));
        expected.push_back(dataTo(9, key));
        session->directorMouseData(target, 1, 2, 3, -i, i * 2, 8u);
        rz::VZDirectorMouseEventPkt mouse;
        mouse.setType(1);
        mouse.setButton(2);
        mouse.setClicks(3);
        mouse.setX(-i);
        mouse.setY(i * 2);
        mouse.setModifiers(8);
        expected.push_back(dataTo(9, mouse));
        session->directorScrollWheelData(target, i, -i, 1u);
        rz::VZDirectorScrollWheelEventPkt wheel;
        wheel.setDeltaX(i);
        wheel.setDeltaY(-i);
        wheel.setModifiers(1);
        expected.push_back(dataTo(9, wheel));
    }
    session->presenterTakeControl(target);
    expected.push_back(dataTo(9, rz::VZPresenterTakeControlPkt()));
    session->presenterReleaseControl(target);
    expected.push_back(dataTo(9, rz::VZPresenterReleaseControlPkt()));
    session->directorPromoteStatus(target, 2);
    rz::VZDirectorPromoteStatusPkt status;
    status.setRcptID(9);
    status.setStatus(rz::VZDirectorPromoteStatusPkt::DirectorPromoteStatus(2));
    expected.push_back(dataTo(9, status));

    EXPECT_TRUE(session->isVideoEnabled()) << "a wait that returns after everything posted before it";
    std::vector<SharingSend> sent;
    onSdkThread([&] {
        const auto all = sharingSends(*client.screenSharingEngine());
        sent.assign(all.begin() + static_cast<long>(before), all.end());
    });
    EXPECT_EQ(sent, expected);
}

TEST_F(MeetingClientSessionMediaTest, VideoCallIsActiveWithTheOwnVideoBit) {
    session = newSession();
    establish(*session, parameters(server));
    rz::MeetingClient& client = *session->meetingClientForTesting();
    const auto own = ownAttendee(client, 0);
    ASSERT_TRUE(own);
    struct Row {
        unsigned media;
        bool active;
    };
    for (const Row row : {Row{4, true}, Row{5, true}, Row{2, false}, Row{1, false}}) {
        SCOPED_TRACE(row.media);
        onSdkThread([&] { own->setMediaFlags(row.media); });
        EXPECT_EQ(session->isVideoCallActive(), row.active);
    }
}

// Stopping the local audio resets the own speaker level; the video permission is the own attendee's.
TEST_F(MeetingClientSessionMediaTest, StopAudioResetsTheOwnSpeakerLevel) {
    session = newSession();
    establish(*session, parameters(server));
    rz::MeetingClient& client = *session->meetingClientForTesting();
    const auto own = ownAttendee(client, 1);
    ASSERT_TRUE(own);
    onSdkThread([&] {
        own->setSpeakerLevel(9);
        own->allowVideo(true);
    });
    EXPECT_TRUE(session->isVideoAllowed());
    session->stopAudioCall();
    EXPECT_TRUE(eventually([&] { return own->getSpeakerLevel() == 0; }));
    onSdkThread([&] { own->allowVideo(false); });
    EXPECT_FALSE(session->isVideoAllowed());
}

// Work posted to the screen-sharing controller runs there: each row's effect is seen once a wait has returned.
TEST_F(MeetingClientSessionMediaTest, SharingRequestsReachTheController) {
    session = newSession();
    LogCapture log;
    session->stopPresenter();
    session->toggleScreenSharingSuspended();
    session->toggleScreenSharingSuspended();
    EXPECT_TRUE(session->isVideoEnabled()) << "a wait";
    EXPECT_TRUE(log.contains(Log::WRN, "stopPresenter is being applied to invalid session_id=0"));
    const std::vector<std::string> suspended = {"screenSharingSuspended()", "screenSharingResumed()"};
    std::vector<std::string> seen;
    for (const std::string& text : delegates.texts())
        if (text.rfind("screenSharingSuspended", 0) == 0 || text.rfind("screenSharingResumed", 0) == 0)
            seen.push_back(text);
    EXPECT_EQ(seen, suspended);
}

// The slot rewinds and the presenter stack go through the video-engine proxy, with or without a call.
TEST_F(MeetingClientSessionMediaTest, RewindsAndPresenterStackGoThroughTheVideoProxy) {
    session = newSession(rz::MeetingClientSession::kWaitLimit, rz::MeetingClientSession::kCleanUpLimit, false);
    vz::ViE::ViewLayout layout = vz::ViE::VL_Default;
    session->rewindVideoSlots(true, 1);
    EXPECT_EQ(session->presentersStackSize(layout), 0u) << "no proxy before the configuration";
    EXPECT_TRUE(session->presentersStack(0, 2).empty());

    ASSERT_TRUE(session->init());
    vz::VideoEngine* engine = session->meetingClientForTesting()->voipClient()->videoEngine();
    ASSERT_NE(engine, nullptr);
    onSdkThread([engine] { engine->setPresentersStackForTesting(vz::ViE::Gallery, {7, 8}); });
    struct Row {
        bool forward;
        unsigned count;
        vz::ViE::RewindDirection direction;
    };
    for (const Row row : {Row{true, 3, vz::ViE::RD_Forward}, Row{false, 2, vz::ViE::RD_Backward}}) {
        SCOPED_TRACE(row.count);
        session->rewindVideoSlots(row.forward, row.count);
        // The waited query runs after the posted rewind.
        EXPECT_EQ(session->presentersStackSize(layout), 2u);
        EXPECT_EQ(layout, vz::ViE::Gallery);
        std::pair<vz::ViE::RewindDirection, unsigned> last{};
        onSdkThread([&] { last = engine->rewindsForTesting().back(); });
        EXPECT_EQ(last, std::make_pair(row.direction, row.count));
    }
    EXPECT_EQ(session->presentersStack(0, 2), (std::vector<unsigned>{7, 8}));
}

}  // namespace
}  // namespace cvn::testing
