// The meeting client on the SDK io thread, calling the fake conference bridge through the fake gateway.
#include "GroupDescriptor.h"
#include "LibMeetingClient.h"
#include "MeetingClient.h"
#include "cvn_common/ASIO/TimerQueue.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_meetingclient/rz/AttendeesManager.h"
#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/VoIPClientProxy.h"
#include "cvn_meetingclient_testing/RecordingDelegates.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_vie/Channel.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/VoIPService.h"

#include "cvn_testing/StreamTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LogCapture;
using cvn::testing::RecordingDelegates;
using rz::MeetingClient;
using vz::VoIPClient;
using namespace std::chrono_literals;

void installDelegates(MeetingClient& client, RecordingDelegates& d) {
    client.setSessionNotificationsDelegate(d.getSessionDelegate());
    client.setAttendeeNotificationsDelegate(d.getAttendeeDelegate());
    client.setBundledAttendeeNotificationsDelegate(d.getBundledAttendeeDelegate());
    client.setChatNotificationsDelegate(d.getChatDelegate());
    client.setRawRTMessageNotificationsDelegate(d.getRawRTMessageDelegate());
    client.setBroadcasterRecordingNotificationsDelegate(d.getRecordingBroadcasterDelegate());
    client.setBroadcasterPresentationNotificationsDelegate(d.getPresentationBroadcasterDelegate());
    client.setVoIPNotificationsDelegate(d.getVoIPDelegate());
    client.setVideoNotificationsDelegate(d.getVideoDelegate());
    client.setSpeakerNotificationsDelegate(d.getSpeakersDelegate());
    client.setScreenSharingNotificationsDelegate(d.getScreenDelegate());
    client.setSPCRecordingNotificationsDelegate(d.getSPCRecordingDelegate());
}

class MeetingClientTest : public ::testing::Test {
protected:
    MeetingClientTest() {}
    ~MeetingClientTest() override {
        // As the session does: the controllers hold the client until the clean-up releases them.
        if (client) client->cleanUp();
        client.reset();
        environment.stop();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        return cvn::testing::runUntil(io, done, bound);
    }
    bool saw(const std::string& callback, size_t times = 1) {
        return runUntil([&] { return delegates.count(callback) >= times; });
    }

    // A configured client: objects made, the twelve delegates set.
    MeetingClient& newClient() {
        if (client) client->cleanUp();
        client = boost::make_shared<MeetingClient>(&io);
        client->createMeetingObjects();
        installDelegates(*client, delegates);
        return *client;
    }

    rz::MeetingSessionParameters parameters() const {
        rz::MeetingSessionParameters p;
        p.phoneNumber = "8005550100";
        p.meetingId = "m-1";
        p.wsURL = server.wsURL();
        p.email = "caller@example.test";
        p.callingName = "Caller";
        return p;
    }

    // Starts a call and waits until it is established.
    void establish(const rz::MeetingSessionParameters& p) {
        ASSERT_GE(client->startCall(p), 0);
        ASSERT_TRUE(saw("sessionEstablished")) << testing::PrintToString(delegates.texts());
        ASSERT_TRUE(runUntil([&] { return server.clientSent("ATTRIBUTE-GET") || !server.lines().empty(); }));
    }

    // The local attendee with the given media, as the conference would report it.
    void addOwnAttendee(unsigned media) {
        const rz::types::SessionId id = client->getClientId();
        ASSERT_NE(id.value(), 0u);
        client->getAttendeesManager()->addAttendee(
            rz::MeetingAttendee(id, "Caller", rz::types::CallRole::Speaker, rz::types::AudioKey(),
                                rz::types::CallOrigin::Private, media, "", "", 0, false, rz::types::MutePolicy::None,
                                rz::types::MutePolicy::None, rz::types::MutePolicy::None, 0));
    }

    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    FakeConferenceServer server;
    RecordingDelegates delegates;
    boost::shared_ptr<MeetingClient> client;
};

TEST_F(MeetingClientTest, DestinationNumberAndChatModeReachTheBridge) {
    struct Row {
        bool moderator;
        const char* hostPin;
        const char* meetingId;
        const char* locale;
        bool chatMode3;
        const char* to;
        bool admittedAsModerator;
    };
    const Row rows[] = {
        {false, "4321", "m-1", "en", true, "8005550100_m-1_en", false},      // an attendee's PIN stays home
        {true, "4321", "m-1", "en", false, "8005550100_m-1_4321_en", true},  // the host's PIN, chat off
        {true, "", "m-1", "en", true, "8005550100_m-1__en", false},          // an empty host PIN keeps its place
        {false, "", "", "", true, "8005550100", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        // A bridge per call: the fake gateway serves one connection in its life.
        FakeConferenceServer server;
        MeetingClient& c = newClient();
        rz::MeetingSessionParameters p = parameters();
        p.wsURL = server.wsURL();
        p.isModerator = row.moderator;
        p.hostPin = row.hostPin;
        p.meetingId = row.meetingId;
        p.locale = row.locale;
        p.enableChatMode3 = row.chatMode3;
        const int callsBefore = server.calls();
        ASSERT_GE(c.startCall(p), 0);
        ASSERT_TRUE(runUntil([&] { return server.calls() > callsBefore; }));
        EXPECT_EQ(server.lastToNumber(), row.to);
        EXPECT_EQ(server.lastCallerIsModerator(), row.admittedAsModerator);
        EXPECT_EQ(cvn::testing::FakeSignallingServer::attribute(server.lastHello(), "chat"),
                  row.chatMode3 ? "" : "off");
        ASSERT_TRUE(saw("sessionEstablished"));
        c.stopActiveCall();
        ASSERT_TRUE(saw("sessionEnded")) << testing::PrintToString(delegates.texts());
        c.cleanUp();
        client.reset();
        delegates.clear();
    }
}

TEST_F(MeetingClientTest, StartChecksNameWhatIsMissing) {
    struct Row {
        const char* name;
        std::function<void(MeetingClient&, rz::MeetingSessionParameters&)> spoil;
        const char* named;
    };
    const Row rows[] = {
        {"no session delegate", [](MeetingClient& c, auto&) { c.setSessionNotificationsDelegate(nullptr); },
         "m_pSessionNotificationsDelegate should not be equal to 0"},
        {"no SPC delegate", [](MeetingClient& c, auto&) { c.setSPCRecordingNotificationsDelegate(nullptr); },
         "m_pSPCRecordingNotificationsDelegate should not be equal to 0"},
        {"no video delegate", [](MeetingClient& c, auto&) { c.setVideoNotificationsDelegate(nullptr); },
         "m_pVideoNotificationsDelegate should not be equal to 0"},
        {"no number", [](MeetingClient&, auto& p) { p.phoneNumber.clear(); },
         "m_xMeetingSessionParameters.areValidForStart() should not be equal to 0"},
        {"no gateway", [](MeetingClient&, auto& p) { p.wsURL.clear(); },
         "m_xMeetingSessionParameters.areValidForStart() should not be equal to 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        MeetingClient& c = newClient();
        rz::MeetingSessionParameters p = parameters();
        row.spoil(c, p);
        EXPECT_EQ(c.startCall(p), 0);
        EXPECT_TRUE(log.contains(Log::FLT, row.named));
        EXPECT_TRUE(log.contains(Log::WRN, "New call was not started due to invalid startup parameters"));
        // An unset delegate still reads as a delegate that ignores everything.
        EXPECT_NE(c.getSessionNotificationsDelegate(), nullptr);
        EXPECT_NE(c.getVideoNotificationsDelegate(), nullptr);
    }
    runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(server.signalling().commands().empty()) << "a refused start makes no call";
}

TEST_F(MeetingClientTest, DelegatesFromStartToStopCarryTheConnectionIdAsClientId) {
    LogCapture log;
    MeetingClient& c = newClient();
    // The VoIP client numbers calls from 0.
    const rz::types::CallId callId = c.startCall(parameters());
    ASSERT_GE(callId, 0);
    EXPECT_TRUE(log.contains(Log::INF, "[rz] started call callId = " + std::to_string(callId)));
    ASSERT_TRUE(saw("sessionEstablished"));
    EXPECT_EQ(c.getClientId().value(), server.connectionId());
    EXPECT_EQ(c.getMeetingId(), "m-1");
    const std::vector<std::string> start = delegates.texts();
    const auto at = [&](const std::string& text) {
        return std::find(start.begin(), start.end(), text) - start.begin();
    };
    EXPECT_LT(at("sessionStartInitiated()"), at("sessionStarting()"));
    EXPECT_LT(at("sessionStarting()"), at("sessionEstablished()"));
    EXPECT_EQ(c.startCall(parameters()), 0) << "one call at a time";
    EXPECT_TRUE(log.contains(Log::WRN, "There is active call already"));

    // Everything the bridge says reaches the raw-message delegate whole.
    ASSERT_TRUE(saw("onRawRTMessageReceived", 7));
    EXPECT_EQ(delegates.callsNamed("onRawRTMessageReceived").front().args.at(0).rfind("NOTIFY-VERSION 4.0.190", 0), 0u);
    // Commands travel through the transport and come back answered.
    c.sendRTMessage("QA-TALK-NEXT " + std::to_string(c.nextRtCommandId()));
    ASSERT_TRUE(runUntil([&] { return server.clientSent("QA-TALK-NEXT"); }));

    server.terminate();
    ASSERT_TRUE(saw("sessionCleanUpRequired")) << testing::PrintToString(delegates.texts());
    // The bridge's notice reports the end with its reason, then the call's end reports it again; the application
    // treats the two alike.
    const auto ends = delegates.callsNamed("sessionTerminatedWithReason");
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0].args, (std::vector<std::string>{std::to_string(callId), "Conference-Ended"}));
    EXPECT_EQ(ends[1].args, (std::vector<std::string>{std::to_string(callId), ""}));
    EXPECT_EQ(delegates.callsNamed("sessionTerminateNotificationReceived").size(), 1u);
    EXPECT_EQ(c.getClientId().value(), 0u);
    EXPECT_EQ(c.getMeetingId(), "");

    c.cleanUp();
    EXPECT_FALSE(c.getRTNotificationsController());
    EXPECT_FALSE(c.getSPCRecordingController());
    EXPECT_FALSE(c.getAttendeesManager());
    EXPECT_FALSE(c.voipClient()) << "without a retained call the VoIP client goes";
    EXPECT_NE(c.getSessionNotificationsDelegate(), delegates.getSessionDelegate());
    // Nothing keeps the meeting client alive once its owner lets go.
    const boost::weak_ptr<MeetingClient> weak = client;
    client.reset();
    EXPECT_TRUE(weak.expired());
}

TEST_F(MeetingClientTest, InitialMediaAskedWithTheCall) {
    MeetingClient& c = newClient();
    rz::MeetingSessionParameters p = parameters();
    p.mediaMask = VoIPClient::MT_Video | VoIPClient::MT_ScreenSharing;
    ASSERT_GE(c.startCall(p), 0);
    const auto offered = [&](const char* media) {
        for (const std::string& offer : server.signalling().offers())
            if (offer.find(media) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(runUntil([&] { return offered("m=video"); })) << testing::PrintToString(server.signalling().offers());
}

TEST_F(MeetingClientTest, TransportResultCodes) {
    MeetingClient& c = newClient();
    struct Row {
        std::function<void()> report;
        std::vector<std::string> calls;
        const char* warning;
    };
    const auto started = [&](int code) {
        return [&c, code] { c.onTransportCallStarted(VoIPClient::ErrorCode(code)); };
    };
    const auto muted = [&](int code) { return [&c, code] { c.onTransportCallMuted(VoIPClient::ErrorCode(code)); }; };
    const auto held = [&](int code) { return [&c, code] { c.onTransportCallHeld(VoIPClient::ErrorCode(code)); }; };
    const auto dtmf = [&](int code) { return [&c, code] { c.onTransportDTMFSent(VoIPClient::ErrorCode(code)); }; };
    const auto state = [&](VoIPClient::State s) { return [&c, s] { c.onTransportCallStateChanged(s); }; };
    const Row rows[] = {
        {started(1), {"sessionStartInitiated()"}, nullptr},
        {started(2), {}, nullptr},
        {started(7), {}, "MeetingClient::onTransportCallStarted(iCode): unexpected iCode = 7"},
        {started(10),
         {"sessionStartFailed(10)", "sessionTerminatedWithReason(-1,)", "sessionCleanUpRequired()"},
         nullptr},
        {muted(1), {"voipMuted()"}, nullptr},
        {muted(1), {"voipUnmuted()"}, nullptr},
        {muted(6), {"voipMuteChangeFailed(6)"}, nullptr},
        {muted(7), {}, "MeetingClient::onTransportCallMuted(iCode): unexpected iCode = 7"},
        {held(1), {"voipPutOnHold()"}, nullptr},
        {held(7), {"voipHoldChangeFailed(7)"}, nullptr},
        {held(6), {}, "MeetingClient::onTransportCallHeld(iCode): unexpected iCode = 6"},
        {dtmf(1), {"voipDTMFSent()"}, nullptr},
        {dtmf(8), {"voipDTMFSendFailed(8)"}, nullptr},
        {dtmf(2), {}, "MeetingClient::onTransportDTMFSent(iCode): unexpected iCode = 2"},
        {state(VoIPClient::ST_Starting), {"sessionStarting()"}, nullptr},
        {state(VoIPClient::ST_Congested), {"sessionCongested()"}, nullptr},
        {state(VoIPClient::ST_Ringing), {}, nullptr},
        {state(VoIPClient::ST_Held), {}, "MeetingClient::onTransportCallStateChanged(iState): unexpected iState = 3"},
        {[&c] { c.onTransportRetainedCallStateChanged(VoIPClient::ST_Terminated, 12); },
         {"sessionTerminatedWithReason(12,)"},
         nullptr},
        {[&c] { c.onTransportRetainedCallStateChanged(VoIPClient::ST_Active, 12); }, {}, nullptr},
        {[&c] { c.onTransportCallHungUp(VoIPClient::ErrorCode(1)); }, {"sessionEnded(-1)"}, nullptr},
        // The hang-up of an earlier call names that call, not the one running now.
        {[&c] { c.onTransportCallHungUpWithId(VoIPClient::ErrorCode(1), 4); }, {"sessionEnded(4)"}, nullptr},
        {[&c] { c.onTransportCallHungUpWithId(VoIPClient::ErrorCode(3), 4); }, {}, nullptr},
        // Not established: a failed hang-up reports nothing.
        {[&c] { c.onTransportCallHungUp(VoIPClient::ErrorCode(3)); }, {}, nullptr},
    };
    int i = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(i++);
        LogCapture log;
        delegates.clear();
        row.report();
        EXPECT_EQ(delegates.texts(), row.calls);
        if (row.warning) {
            EXPECT_TRUE(log.contains(Log::WRN, row.warning));
        }
    }
}

// A call's end reaches the program once, whichever comes first of its own end, its close's result and the next
// call's start; what arrives of it after the next start leaves the next call alone (no clean-up).
TEST_F(MeetingClientTest, AnEarlierCallsEndIsToldOnceInEveryOrder) {
    MeetingClient& c = newClient();
    enum Step { Current, Next, Ended, EndedLate, ClosedOk, CloseFailed };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;  // with "#" for the earlier call's id
    };
    const Row rows[] = {
        // It ends while current; the next start's close of it then fails or succeeds.
        {"ended, close failed",
         {Current, Ended, Next, CloseFailed, EndedLate},
         {"sessionTerminatedWithReason(#,)", "sessionCleanUpRequired()"}},
        {"ended, close succeeded",
         {Current, Ended, Next, ClosedOk},
         {"sessionTerminatedWithReason(#,)", "sessionCleanUpRequired()"}},
        // The next start's close succeeds; the call's own end comes after the next start.
        {"closed, ended late", {Current, Next, ClosedOk, EndedLate}, {"sessionEnded(#)"}},
        // The next start comes first and its close fails, the call's own end coming later, earlier or never.
        {"close failed, ended late", {Current, Next, CloseFailed, EndedLate}, {"sessionTerminatedWithReason(#,)"}},
        {"ended late, close failed", {Current, Next, EndedLate, CloseFailed}, {"sessionTerminatedWithReason(#,)"}},
        {"close failed, no end", {Current, Next, CloseFailed}, {"sessionTerminatedWithReason(#,)"}},
    };
    int earlier = 100;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        earlier += 10;
        delegates.clear();
        for (const Step step : row.steps) {
            switch (step) {
                case Current:
                    c.setPrimaryCallIdForTesting(rz::types::CallId(earlier));
                    break;
                case Next:
                    c.setPrimaryCallIdForTesting(rz::types::CallId(earlier + 1));
                    break;
                case Ended:
                    c.onTransportCallStateChanged(VoIPClient::ST_Terminated);
                    break;
                case EndedLate:
                    c.onTransportRetainedCallStateChanged(VoIPClient::ST_Terminated, earlier);
                    break;
                case ClosedOk:
                    c.onTransportCallHungUpWithId(VoIPClient::ErrorCode(1), earlier);
                    break;
                case CloseFailed:
                    c.onTransportCallHungUpWithId(VoIPClient::ErrorCode(3), earlier);
                    break;
            }
        }
        std::vector<std::string> expected;
        for (std::string text : row.calls) {
            if (const size_t at = text.find('#'); at != std::string::npos) text.replace(at, 1, std::to_string(earlier));
            expected.push_back(text);
        }
        EXPECT_EQ(delegates.texts(), expected);
    }
}

TEST_F(MeetingClientTest, RingingAndBusyWindowsEndOnTheInjectedClock) {
    // Only the meeting client's own timer runs on this clock: the call machinery keeps the steady one.
    cvn::testing::ManualTimerQueue clock(io);
    ASIO::setTimerQueueForTesting(io, &clock);
    MeetingClient& c = newClient();
    ASIO::setTimerQueueForTesting(io, nullptr);
    vz::AudioEngine* audio = c.voipClient()->audioEngine();
    ASSERT_NE(audio, nullptr);
    audio->enableRingingTone(true, 30);
    audio->enableBusyTone(true, 10);
    const auto sawRinging = [&] {
        io.restart();
        io.poll();
        return delegates.callsNamed("sessionRingingTerminated");
    };

    // Alone when the window ends: the application is told.
    c.onSessionStarted();
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"sessionStarting()", "sessionStarted()"}));
    clock.advance(29999);
    EXPECT_TRUE(sawRinging().empty());
    clock.advance(1);
    ASSERT_EQ(sawRinging().size(), 1u);
    EXPECT_EQ(sawRinging()[0].text(), "sessionRingingTerminated(0)");

    // Another attendee joining ends the window silently; the own join does not.
    delegates.clear();
    c.onSessionStarted();
    c.onAttendeeJoined(rz::types::SessionId(0));
    c.onAttendeeJoined(rz::types::SessionId(9));
    clock.advance(30000);
    EXPECT_TRUE(sawRinging().empty());

    // The last other attendee leaving opens a busy window.
    c.onAttendeeLeft(rz::types::SessionId(9));
    clock.advance(10000);
    ASSERT_EQ(sawRinging().size(), 1u);
    EXPECT_EQ(sawRinging()[0].text(), "sessionRingingTerminated(1)");

    // A window of 0 seconds ends at once.
    delegates.clear();
    audio->enableRingingTone(true, 0);
    c.onSessionStarted();
    EXPECT_EQ(delegates.count("sessionRingingTerminated"), 1u);
    EXPECT_EQ(clock.pendingWaits(), 0u);

    // A terminated session ignores late starts.
    LogCapture log;
    delegates.clear();
    c.onSessionTerminated();
    c.onSessionStarted();
    c.onSessionRestarted();
    EXPECT_EQ(delegates.count("sessionStarted"), 0u);
    EXPECT_EQ(delegates.count("sessionRestarted"), 0u);
    EXPECT_TRUE(log.contains(Log::WRN, "Ignore SESSION_STARTED because session was terminated already"));
    // Gone before the clock its timer waits on.
    client->cleanUp();
    client.reset();
}

TEST_F(MeetingClientTest, MediaStatesReportedTwice) {
    MeetingClient& c = newClient();
    LogCapture log;
    c.onTransportMediaStateChanged(VoIPClient::MT_Audio, VoIPClient::ST_Active);
    c.onTransportMediaStateChanged(VoIPClient::MT_Audio, VoIPClient::ST_Held);
    c.onTransportMediaStateChanged(VoIPClient::MT_Video, VoIPClient::ST_Active);
    c.onTransportMediaStateChanged(VoIPClient::MT_Video, VoIPClient::ST_Active);
    c.onTransportMediaStateChanged(VoIPClient::MT_Video, VoIPClient::ST_Terminated);
    c.onTransportMediaStateChanged(VoIPClient::MT_Video, VoIPClient::ST_Congested);
    c.onTransportMediaStateChanged(VoIPClient::MT_Audio, VoIPClient::ST_Terminated);
    c.onTransportMediaStateChanged(VoIPClient::MT_Audio, VoIPClient::ST_Active);
    size_t audioActive = 0;
    for (const auto& line : log.lines())
        audioActive += line.text.find("onTransportMediaStateChanged MT_Audio ST_Active") != std::string::npos;
    EXPECT_EQ(audioActive, 2u) << "a second report of an active audio changes nothing; after its end it counts again";
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"videoStarting()", "videoStarting()", "videoStopping()"}));
    EXPECT_TRUE(log.contains(Log::WRN, "MeetingClient::onTransportMediaStateChanged(iState): unexpected iState = 5"));
}

TEST_F(MeetingClientTest, HeldVideoRunsBeforeHeldScreenSharingAndNothingHeldOutlivesTheCall) {
    MeetingClient& c = newClient();
    establish(parameters());
    addOwnAttendee(rz::types::MEDIA_AUDIO);
    ASSERT_TRUE(c.hasAudio());

    LogCapture log;
    // Screen sharing asked first, video second: video still goes first once the prompt has played.
    EXPECT_TRUE(c.startScreenSharingMedia(false, false));
    EXPECT_TRUE(c.startVideo(true, false));
    EXPECT_EQ(c.delayedMediaCountForTesting(), 2u);
    EXPECT_FALSE(c.isVideoPresenter());
    c.setWelcomePlayed(true);
    c.startDelayedMedias();
    EXPECT_EQ(c.delayedMediaCountForTesting(), 0u);
    std::vector<std::string> order;
    for (const auto& line : log.lines())
        if (line.text.find("Execute delayed") != std::string::npos) order.push_back(line.text);
    ASSERT_EQ(order.size(), 2u);
    EXPECT_NE(order[0].find("Execute delayed video command"), std::string::npos);
    EXPECT_NE(order[1].find("Execute delayed screen sharing command"), std::string::npos);

    // Held starts of a call that ends do not run in the next one.
    c.setWelcomePlayed(false);
    EXPECT_TRUE(c.startVideo(false, false));
    EXPECT_EQ(c.delayedMediaCountForTesting(), 1u);
    server.terminate();
    ASSERT_TRUE(saw("sessionCleanUpRequired"));
    EXPECT_EQ(c.delayedMediaCountForTesting(), 0u);
    const auto executed = [&] {
        size_t n = 0;
        for (const auto& line : log.lines()) n += line.text.find("Execute delayed") != std::string::npos;
        return n;
    };
    const size_t before = executed();
    c.startDelayedMedias();
    EXPECT_EQ(executed(), before);
}

TEST_F(MeetingClientTest, OwnMediaFlagsRaiseTheDelegatesInOrder) {
    MeetingClient& c = newClient();
    establish(parameters());
    addOwnAttendee(rz::types::MEDIA_AUDIO | rz::types::MEDIA_VIDEO);
    delegates.clear();
    c.onClientMediaFlagsChanged(0);
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"voipStarted()", "videoStarted()"}));

    // Losing audio opens the gate: what was held runs at once.
    c.setWelcomePlayed(false);
    EXPECT_TRUE(c.startVideo(false, false));
    EXPECT_EQ(c.delayedMediaCountForTesting(), 1u);
    c.getAttendeesManager()->removeAttendee(c.getClientId(), false);
    addOwnAttendee(0);
    delegates.clear();
    c.onClientMediaFlagsChanged(rz::types::MEDIA_AUDIO | rz::types::MEDIA_VIDEO);
    EXPECT_EQ(delegates.texts(), (std::vector<std::string>{"voipStopped()", "videoStopped()"}));
    EXPECT_EQ(c.delayedMediaCountForTesting(), 0u);
}

TEST_F(MeetingClientTest, TeardownWithARetainedCallKeepsTheCallAndTheDelegates) {
    MeetingClient& c = newClient();
    const rz::MeetingSessionParameters p = parameters();
    establish(p);
    const rz::types::CallId callId = c.getPrimaryCallID();
    c.voipClient()->retainCall(callId);
    ASSERT_EQ(c.retainedCallIDs2(), std::vector<rz::types::CallId>{callId});
    EXPECT_TRUE(c.isRetained(callId));
    EXPECT_FALSE(c.isRetained(rz::types::EMPTY_CALL_ID));

    delegates.clear();
    EXPECT_TRUE(c.stopActiveCall());
    c.cleanUp();
    EXPECT_EQ(delegates.count("sessionEnded"), 0u) << "the retained call is not hung up";
    EXPECT_FALSE(c.getRTNotificationsController());
    EXPECT_TRUE(c.voipClient()) << "the retained call keeps its VoIP client";
    EXPECT_EQ(c.getSessionNotificationsDelegate(), delegates.getSessionDelegate())
        << "a later report of the retained call still reaches the application";
    EXPECT_EQ(c.getClientId().value(), 0u);
}

TEST_F(MeetingClientTest, CallControlsNeedAnEstablishedCall) {
    MeetingClient& c = newClient();
    EXPECT_FALSE(c.toggleHold());
    EXPECT_FALSE(c.toggleMute());
    EXPECT_FALSE(c.sendDTMFCommand("4"));
    EXPECT_FALSE(c.startVideo(false, false));
    EXPECT_FALSE(c.stopVideo(false));
    EXPECT_FALSE(c.stopScreenSharingMedia());

    establish(parameters());
    // A call without audio carries no digits: the transport's refusal reaches the application.
    EXPECT_TRUE(c.sendDTMFCommand("4"));
    ASSERT_TRUE(saw("voipDTMFSendFailed")) << testing::PrintToString(delegates.texts());
    EXPECT_EQ(delegates.callsNamed("voipDTMFSendFailed")[0].text(), "voipDTMFSendFailed(9)");
    EXPECT_TRUE(c.toggleHold());
    ASSERT_TRUE(saw("voipPutOnHold")) << testing::PrintToString(delegates.texts());
    EXPECT_TRUE(c.isClientOnHold());
    EXPECT_TRUE(c.stopScreenSharingMedia());
    EXPECT_TRUE(c.isScreenSharingMediaTerminating());
}

TEST(GroupDescriptorTest, KeepsOneGroupPerRole) {
    rz::GroupDescriptor groups;
    rz::GroupState speaker;
    speaker.callRole = rz::types::CallRole::Speaker;
    speaker.mutePolicy = rz::types::MutePolicy::Strict;
    speaker.groupVideo = true;
    groups.updateGroup(speaker);
    rz::GroupState unknown = speaker;
    unknown.callRole = rz::types::CallRole(3);
    groups.updateGroup(unknown);

    struct Row {
        int role;
        int expectedRole;
        bool video;
    };
    const Row rows[] = {{1, 1, false}, {2, 2, true}, {3, 0, false}, {4, 4, false}, {5, 5, false}, {129, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        const rz::GroupState state = groups.getGroupState(rz::types::CallRole(row.role));
        EXPECT_EQ(int(state.callRole), row.expectedRole);
        EXPECT_EQ(state.groupVideo, row.video);
        EXPECT_EQ(state.mutePolicy, row.video ? rz::types::MutePolicy::Strict : rz::types::MutePolicy::None);
    }
}

TEST(ConferenceModeTest, PrintsItsFieldsInOrder) {
    std::ostringstream out;
    rz::types::ConferenceMode(4, true, vz::ViE::Gallery, false).printOn(out);
    EXPECT_EQ(out.str(), "recvStreams = 4, discardPrimaryStream = 1, layout = 1, force = 0");
    EXPECT_EQ(rz::types::ConferenceMode(), rz::types::ConferenceMode(1, false, vz::ViE::VL_Default, false));
}

TEST(LibMeetingClientTest, DeclaresWhatItIsBuiltOnThenItself) {
    Utils::AppVersion app("App", 1, 2, 3);
    LibMeetingClient_DeclareModule(&app);
    std::vector<std::string> names;
    for (const auto& module : app.modules()) names.push_back(module.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Lib common", "Lib dp", "Lib node", "Lib ws2sip", "Lib MeetingClient",
                                               "Lib VoIP", "Lib Capture", "Lib Boost"}));
    EXPECT_EQ(app.modules()[4].version, Utils::Version(0, 4, 1));
    EXPECT_EQ(app.modules()[7].version, Utils::Version(1, 70, 0));
    LibMeetingClient_DeclareModule(nullptr);
}

}  // namespace
