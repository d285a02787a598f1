// The session facade's lifecycle from the application's side: start, configuration, clean-up and the guards.
#include "SessionTesting.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"

#include <boost/weak_ptr.hpp>

#include <string>
#include <vector>

namespace cvn::testing {
namespace {

using rz::MeetingClientSession;

constexpr const char* kNotConfigured = ": meeting client is not configured";

bool anyLineHas(const LogCapture& log, const std::string& text) {
    for (const CapturedLine& line : log.lines())
        if (line.text.find(text) != std::string::npos) return true;
    return false;
}

using MeetingClientSessionTest = SessionTest;

TEST_F(MeetingClientSessionTest, StartFromAnotherThreadReturnsTheCallIdAndLogsNoSecret) {
    session = newSession();
    EXPECT_FALSE(session->isSessionActive()) << "configured, but no call yet";
    LogCapture log;
    rz::MeetingSessionParameters p = parameters(server);
    p.isModerator = true;
    p.hostPin = FakeConferenceServer::Options().hostPin;
    p.sessionKey = 987654321;
    establish(*session, p);
    EXPECT_TRUE(session->isSessionActive());
    EXPECT_EQ(session->getClientId(), session->meetingClientForTesting()->getClientId());
    EXPECT_TRUE(log.contains(Log::INF, "MeetingClientSession::beginMeetingSession "));
    EXPECT_TRUE(log.contains(Log::INF, "hostPin=***"));
    EXPECT_TRUE(log.contains(Log::INF, "sessionKey=***"));
    EXPECT_FALSE(anyLineHas(log, "987654321"));
    EXPECT_FALSE(anyLineHas(log, "hostPin=" + p.hostPin));
}

TEST_F(MeetingClientSessionTest, WebSocketUrlEndsWithOneSlash) {
    session = newSession();
    const std::string base = server.wsURL();
    ASSERT_NE(base.back(), '/');
    struct Row {
        std::string given;
        std::string reaching;
    };
    const Row rows[] = {
        {base, base + "/"},        // appended; the bridge still answers
        {base + "/", base + "/"},  // unchanged
        {"", "/"},
    };
    bool first = true;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        LogCapture log;
        rz::MeetingSessionParameters p = parameters(server);
        p.wsURL = row.given;
        const rz::types::CallId id = session->beginMeetingSession(p);
        EXPECT_TRUE(log.contains(Log::INF, "\nwsURL=" + row.reaching + "\n"));
        EXPECT_FALSE(anyLineHas(log, "wsURL=" + row.reaching + "/"));
        if (first) {
            EXPECT_GE(id, 0);
            EXPECT_TRUE(delegates.waitFor("sessionEstablished"));
        } else {
            EXPECT_EQ(id, 0);
            EXPECT_TRUE(log.contains(Log::WRN, "There is active call already"));
        }
        first = false;
    }
}

// The start throws inside the meeting client: a receive-stream count the video engine refuses is stored first
// and makes every start throw until it is corrected.
TEST_F(MeetingClientSessionTest, StartThatThrowsGivesMinusOneAndTheSessionStaysUsable) {
    session = newSession();
    LogCapture log;
    session->setConferenceMode(rz::types::ConferenceMode(0, false, vz::ViE::VL_Default, false));
    EXPECT_EQ(session->beginMeetingSession(parameters(server)), rz::types::EMPTY_CALL_ID);
    EXPECT_TRUE(log.contains(Log::FLT, "exception: Number of video streams is out of borders"));
    EXPECT_EQ(server.calls(), 0);

    session->setConferenceMode(rz::types::ConferenceMode(4, false, vz::ViE::VL_Default, false));
    establish(*session, parameters(server));
}

TEST_F(MeetingClientSessionTest, StartAfterCleanUpBuildsANewClientWithoutInit) {
    session = newSession();
    establish(*session, parameters(server));
    const boost::weak_ptr<rz::MeetingClient> first = session->meetingClientForTesting();

    session->cleanUp();
    EXPECT_FALSE(session->meetingClientForTesting());
    EXPECT_FALSE(session->isSessionActive());
    EXPECT_EQ(session->getClientId(), rz::types::SessionId());
    EXPECT_TRUE(eventually([&] { return first.expired(); }));

    // A bridge per call: the fake gateway serves one connection in its life.
    FakeConferenceServer second;
    delegates.clear();
    establish(*session, parameters(second));
    EXPECT_EQ(second.calls(), 1);
    EXPECT_TRUE(session->meetingClientForTesting()) << "with its delegates: the session delegate heard the start";
}

// A second init replaces the client; the one replaced is cleaned up and released, not kept by its controllers.
TEST_F(MeetingClientSessionTest, InitAgainReleasesTheReplacedClient) {
    session = newSession();
    const boost::weak_ptr<rz::MeetingClient> first = session->meetingClientForTesting();
    ASSERT_TRUE(session->init());
    EXPECT_NE(session->meetingClientForTesting(), first.lock());
    EXPECT_TRUE(eventually([&] { return first.expired(); }));
    establish(*session, parameters(server));
}

// The destructor gives up on a blocked SDK thread after its clean-up limit. The clean-up still queued then
// releases the client on the SDK thread, and neither it nor a timed-out query touches the destroyed session.
TEST_F(MeetingClientSessionTest, DestructorReturnsAtItsLimitAndTheQueuedCleanUpRunsLater) {
    session = newSession(boost::chrono::seconds(1), boost::chrono::seconds(1));
    establish(*session, parameters(server));
    const boost::weak_ptr<rz::MeetingClient> client = session->meetingClientForTesting();
    LogCapture log;

    std::promise<void> release = blockSdkThread();
    session->enableVideo();
    EXPECT_FALSE(session->isVideoEnabled()) << "the query timed out";
    session.reset();
    EXPECT_FALSE(client.expired()) << "the SDK thread has not reached the clean-up yet";

    release.set_value();
    EXPECT_TRUE(eventually([&] { return client.expired(); }));
    // The last reference goes before the destructor has run to its end.
    EXPECT_TRUE(eventually([&] { return log.contains(Log::INF, "MeetingClient::~MeetingClient"); }));
}

// A delegate callback may call the facade on the SDK thread: its waits and posts then run inline, at once.
TEST_F(MeetingClientSessionTest, CallsOnTheSdkThreadRunInline) {
    session = newSession();
    rz::types::CallId id = rz::types::EMPTY_CALL_ID;
    bool enabledAtOnce = false;
    onSdkThread([&] {
        id = session->beginMeetingSession(parameters(server));
        session->enableVideo();
        enabledAtOnce = session->isVideoEnabled();
    });
    EXPECT_GE(id, 0);
    EXPECT_TRUE(enabledAtOnce);
    EXPECT_TRUE(delegates.waitFor("sessionEstablished"));
}

// The stop of the conference is posted: it returns while the SDK thread is busy, and the command goes out later.
TEST_F(MeetingClientSessionTest, StopConferenceReturnsBeforeTheSdkThreadRunsIt) {
    session = newSession();
    establish(*session, parameters(server));
    ASSERT_TRUE(eventually([&] { return server.clientSent("ATTRIBUTE-GET"); }));
    std::promise<void> release = blockSdkThread();
    session->stopConference();
    EXPECT_FALSE(server.clientSent("CONF-DROP"));
    release.set_value();
    EXPECT_TRUE(eventually([&] { return server.clientSent("CONF-DROP"); }));
}

// Before the SDK runtime has given it an io context, a session waits for nothing and configures nothing.
TEST_F(MeetingClientSessionTest, WithoutIoContextWaitsGiveTheirDefaultsAtOnce) {
    const auto alone = boost::make_shared<MeetingClientSession>();
    alone->setDelegatesProvider(&delegates);
    EXPECT_FALSE(alone->init());
    EXPECT_EQ(alone->beginMeetingSession(parameters(server)), rz::types::EMPTY_CALL_ID);
    alone->hangupCalls();
    alone->enableScreenSharing();
    EXPECT_FALSE(alone->getWhiteboardPainter());
    EXPECT_FALSE(alone->meetingClientForTesting());
    EXPECT_EQ(server.calls(), 0);
}

// Every method of the facade without a meeting client: its default, and its own WRN line when it is a logged one.
TEST_F(MeetingClientSessionTest, WithoutClientEachMethodGivesItsDefault) {
    session = newSession(rz::MeetingClientSession::kWaitLimit, rz::MeetingClientSession::kCleanUpLimit, false);
    MeetingClientSession& s = *session;
    const rz::types::SessionId id(7);
    struct Row {
        const char* name;
        bool logged;
        std::function<void()> call;
    };
    const std::vector<Row> rows = {
        {"provideSessionPassword", false, [&] { s.provideSessionPassword("secret"); }},
        {"hangupCalls", false, [&] { s.hangupCalls(); }},
        {"stopMeetingSession", false, [&] { s.stopMeetingSession(); }},
        {"stopConference", false, [&] { s.stopConference(); }},
        {"isSessionActive", false, [&] { EXPECT_FALSE(s.isSessionActive()); }},
        {"getClientId", false, [&] { EXPECT_EQ(s.getClientId(), rz::types::SessionId()); }},
        {"getConferenceMode", true, [&] { EXPECT_EQ(s.getConferenceMode(), rz::types::ConferenceMode()); }},
        {"setConferenceMode", true, [&] { s.setConferenceMode(rz::types::ConferenceMode()); }},
        {"setViewLayoutFormat", true,
         [&] {
             s.setViewLayoutFormat({640, 360}, {320, 180});
         }},
        {"setViewLayoutFlags", true, [&] { s.setViewLayoutFlags(3); }},
        {"startAudioCall", true, [&] { s.startAudioCall(); }},
        {"stopAudioCall", true, [&] { s.stopAudioCall(); }},
        {"toggleClientMute", true, [&] { s.toggleClientMute(); }},
        {"sendDTMFCommand", true, [&] { s.sendDTMFCommand("12#"); }},
        {"enableAutoVideoReceive", true, [&] { s.enableAutoVideoReceive(true); }},
        {"isAutoVideoReceiveEnabled", true, [&] { EXPECT_FALSE(s.isAutoVideoReceiveEnabled()); }},
        {"startVideoCall", true, [&] { s.startVideoCall(true, false); }},
        {"stopVideoCall", true, [&] { s.stopVideoCall(); }},
        {"isVideoCallActive", true, [&] { EXPECT_FALSE(s.isVideoCallActive()); }},
        {"isVideoEnabled", true, [&] { EXPECT_FALSE(s.isVideoEnabled()); }},
        {"enableVideo", true, [&] { s.enableVideo(); }},
        {"disableVideo", true, [&] { s.disableVideo(true); }},
        {"isVideoPresenter", true, [&] { EXPECT_FALSE(s.isVideoPresenter()); }},
        {"promoteVideoGroup", true, [&] { s.promoteVideoGroup(rz::types::CallRole::Speaker, true); }},
        {"enableBlackFrames", false, [&] { s.enableBlackFrames(true); }},
        {"blackFramesEnabled", false, [&] { EXPECT_FALSE(s.blackFramesEnabled()); }},
        {"isVideoAllowed", false, [&] { EXPECT_FALSE(s.isVideoAllowed()); }},
        {"videoPresenter", true, [&] { EXPECT_EQ(s.videoPresenter(0), rz::types::SessionId()); }},
        {"rejectVideo", true, [&] { s.rejectVideo(); }},
        {"setScreenSharingMode", false, [&] { s.setScreenSharingMode(); }},
        {"setWhiteboardSharingMode", false, [&] { s.setWhiteboardSharingMode(); }},
        {"isScreenSharingMode", false, [&] { EXPECT_FALSE(s.isScreenSharingMode()); }},
        {"isWhiteboardSharingMode", false, [&] { EXPECT_FALSE(s.isWhiteboardSharingMode()); }},
        {"setWhiteboardSize", false, [&] { s.setWhiteboardSize(800, 600); }},
        {"setRemoteWhiteboardAllowed", false, [&] { s.setRemoteWhiteboardAllowed(true); }},
        {"isWhiteboardAllowed", false, [&] { EXPECT_FALSE(s.isWhiteboardAllowed()); }},
        {"requestWhiteboardAction", false, [&] { s.requestWhiteboardAction(id, rz::types::WhiteboardAction(2)); }},
        {"requestPainter", false, [&] { s.requestPainter(3); }},
        {"getWhiteboardPainter", false, [&] { EXPECT_FALSE(s.getWhiteboardPainter()); }},
        {"startScreenSharing", false, [&] { s.startScreenSharing(true); }},
        {"enableScreenSharing", false, [&] { s.enableScreenSharing(); }},
        {"disableScreenSharing", false, [&] { s.disableScreenSharing(); }},
        {"stopScreenSharing", true, [&] { s.stopScreenSharing(); }},
        {"toggleScreenSharingPause", true, [&] { s.toggleScreenSharingPause(); }},
        {"toggleScreenSharingSuspended", true, [&] { s.toggleScreenSharingSuspended(); }},
        {"promoteAsPresenter", true, [&] { s.promoteAsPresenter(id, true); }},
        {"initiateTakeBackSequence", true, [&] { s.initiateTakeBackSequence(); }},
        {"cancelBroadcastPromotion", true, [&] { s.cancelBroadcastPromotion(); }},
        {"stopBroadcastPromotion", true, [&] { s.stopBroadcastPromotion(); }},
        {"stopPresenter", true, [&] { s.stopPresenter(); }},
        {"directorRequest", false, [&] { s.directorRequest(id); }},
        {"directorPromote", false, [&] { s.directorPromote(id); }},
        {"directorPromoteStatus", false, [&] { s.directorPromoteStatus(id, 1); }},
        {"directorCancelRemoteControl", true, [&] { s.directorCancelRemoteControl(id); }},
        {"directorKeyboardData", false, [&] { s.directorKeyboardData(id, "a", 0, true, false, 0); }},
        {"directorMouseData", false, [&] { s.directorMouseData(id, 1, 0, 1, 10, 20, 0); }},
        {"directorScrollWheelData", false, [&] { s.directorScrollWheelData(id, 0, -3, 0); }},
        {"directorClipboardData", false, [&] { s.directorClipboardData(id); }},
        {"presenterTakeControl", false, [&] { s.presenterTakeControl(id); }},
        {"presenterReleaseControl", false, [&] { s.presenterReleaseControl(id); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        row.call();
        // Anything posted has run once a wait on the SDK thread returns.
        onSdkThread([] {});
        EXPECT_EQ(log.contains(Log::WRN, std::string(row.name) + kNotConfigured), row.logged);
        if (!row.logged) {
            EXPECT_FALSE(anyLineHas(log, kNotConfigured));
        }
        EXPECT_FALSE(anyLineHas(log, "secret"));
    }
    EXPECT_FALSE(session->meetingClientForTesting()) << "no method configured a client";
}

}  // namespace
}  // namespace cvn::testing
