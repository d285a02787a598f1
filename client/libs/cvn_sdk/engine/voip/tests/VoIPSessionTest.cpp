/*
 * Checks a VoIP session, its participant controller and the service singleton on one thread. The
 * fixture hands the service an io_context of its own, so reports queue there until a test polls
 * them. One fixture works on bare sessions; a derived one takes the session of a client whose
 * callbacks append strings to a list, which shows what arrived and in what order. A report is thus
 * checked in two steps, the call and then runPosted(); an expectation placed between them sees
 * only synchronous effects. Every test ends by cleaning the service up, so settings do not carry
 * over.
 */
#include "cvn_voip/VoIPSession.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip/AudioEngine.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip/VoIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip_core/SBCInfo.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/lexical_cast/bad_lexical_cast.hpp>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class VoIPSessionTest : public ::testing::Test {
protected:
    // The service is given only the address of the context. TearDown() runs before the fixture's
    // members are destroyed, so the service is cleaned up while the context still exists.
    void SetUp() override { vz::VoIPService::instance()->setIOServiceForTesting(&io); }
    void TearDown() override { vz::VoIPService::cleanup(); }

    // Runs what is queued without blocking and returns the number of handlers run, which tests
    // compare with the number of reports they expect. A context that ran out of work stays
    // stopped, so without restart() a second call would run nothing and return 0.
    size_t runPosted() {
        io.restart();
        return io.poll();
    }

    boost::asio::io_context io;
};

TEST_F(VoIPSessionTest, AttributesReadBackAndMissingOnesAreLogged) {
    auto session = std::make_shared<vz::VoIPSession>();
    session->setAttr("SESSION_ID", 42u);
    session->setAttr("NEG", -5);
    EXPECT_EQ(session->attrUnsigned("SESSION_ID"), 42u);
    EXPECT_EQ(session->attr("NEG"), "-5");

    cvn::testing::LogCapture log;
    // A missing name is no error to attr(), which logs the miss and still returns a string.
    // attrUnsigned() throws instead, and does so too for the stored "-5": a negative number is
    // refused, not wrapped round to a large one.
    EXPECT_EQ(session->attr("NOPE"), "");
    EXPECT_TRUE(log.contains(Log::PNC, "VoIPSession::attr(NOPE) - session attribute not found !"));
    EXPECT_THROW(session->attrUnsigned("NOPE"), boost::bad_lexical_cast);
    EXPECT_THROW(session->attrUnsigned("NEG"), boost::bad_lexical_cast);
}

TEST_F(VoIPSessionTest, ReportsRunLaterAndKeepTheSessionAlive) {
    auto session = std::make_shared<vz::VoIPSession>();
    std::weak_ptr<vz::VoIPSession> weak = session;
    session->announceSpeechLevels(1, 2);
    session->announceVolumeLevels(3, 4);
    session->callHungUp(vz::VoIPClient::EC_Success);
    session.reset();
    // The local pointer is gone, so only the three queued handlers can still own the session.
    // Running them releases it, which is why the weak pointer expires right after the poll.
    EXPECT_FALSE(weak.expired());
    EXPECT_EQ(runPosted(), 3u);
    EXPECT_TRUE(weak.expired());
}

TEST_F(VoIPSessionTest, ActiveSpeakerReportsOnlyWhenEnabled) {
    auto session = std::make_shared<vz::VoIPSession>();
    // Announcing starts switched off, and the check comes before queueing: the poll finds 0
    // handlers, not one that does nothing.
    session->announceActiveSpeaker({{7, 10}});
    EXPECT_EQ(runPosted(), 0u);
    session->enableActiveSpeakerAnnounce(true);
    session->announceActiveSpeaker({{7, 10}});
    EXPECT_EQ(runPosted(), 1u);
}

TEST_F(VoIPSessionTest, RetainLogsOnlyChanges) {
    auto session = std::make_shared<vz::VoIPSession>();
    cvn::testing::LogCapture log;
    session->retain(true);
    session->retain(true);
    session->retain(false);
    int retained = 0, resumed = 0;
    for (const auto& line : log.lines()) {
        // The comparison adds 0 or 1 per line. Two calls of retain(true) must leave a single
        // "retained" line, because the second changes nothing.
        retained += line.text.find(") is retained") != std::string::npos;
        resumed += line.text.find(") is resumed") != std::string::npos;
    }
    EXPECT_EQ(retained, 1);
    EXPECT_EQ(resumed, 1);
}

TEST_F(VoIPSessionTest, TestMarksAndCounters) {
    auto session = std::make_shared<vz::VoIPSession>();
    EXPECT_FALSE(session->isTestSession());
    session->markAsTestSession();
    session->setTestQualityRatio(0.75);
    EXPECT_TRUE(session->isTestSession());
    EXPECT_DOUBLE_EQ(session->testQualityRatio(), 0.75);
    EXPECT_EQ(session->testMediaEndpoint(vz::VoIPClient::MT_Audio), "");
    EXPECT_EQ(session->rtCommandCounter.load(), 0u);
    ASSERT_TRUE(session->sbcInfo());
    // The record is guarded by its own lock, which readers outside the session have to take as
    // well. The guard holds it to the end of the test.
    Utils::LockGuard guard(session->sbcInfo()->lock);
    EXPECT_EQ(session->sbcInfo()->nat64Prefix, "");
}

TEST_F(VoIPSessionTest, ControllerReadersAnswerCopiesOfTheTables) {
    auto session = std::make_shared<vz::VoIPSession>();
    vz::SessionController& controller = session->controller();
    EXPECT_TRUE(controller.participants().empty());

    vz::SessionController::Participant a;
    a.id = 5;
    a.isPrivate = true;
    vz::SessionController::Participant b;
    b.id = 9;
    // The first table answers participants(), the second allParticipants(). Id 9 is only in the
    // second and is still found below, so the lookup by id searches the full table; id 6 is in
    // neither and gives false.
    controller.setTablesForTesting({{5, a}}, {{5, a}, {9, b}});
    EXPECT_EQ(controller.participants().size(), 1u);
    EXPECT_EQ(controller.allParticipants().size(), 2u);
    vz::SessionController::Participant out;
    EXPECT_TRUE(controller.participant(9, out));
    EXPECT_EQ(out.id, 9u);
    EXPECT_FALSE(controller.participant(6, out));
}

TEST_F(VoIPSessionTest, SafeRunOneLogsAndSwallowsHandlerErrors) {
    cvn::testing::LogCapture log;
    // The handler throws from inside the service's loop. safeRunOne() has to catch it and log the
    // exception's text after a fixed prefix; if it got out, this test would fail with it.
    boost::asio::post(io, [] { throw std::runtime_error("boom"); });
    vz::VoIPService::instance()->safeRunOne();
    EXPECT_TRUE(log.contains(Log::FLT, "Error in VOIP IOService: boom"));
}

// Records which of its callbacks ran, in order.
class SessionReportClient : public vz::VoIPClient {
public:
    // Codes and states are written as their enum numbers, so EC_Success reads "started 1" here and
    // EC_NoCall reads "hungup 3". Renumbering an enum changes the strings expected below.
    void onCallStarted(ErrorCode code) override { calls.push_back("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { calls.push_back("hungup " + std::to_string(code)); }
    void onCallMuted(ErrorCode code) override { calls.push_back("muted " + std::to_string(code)); }
    void onCallHeld(ErrorCode code) override { calls.push_back("held " + std::to_string(code)); }
    void onDTMFSent(ErrorCode code) override { calls.push_back("dtmf " + std::to_string(code)); }
    void onMessageSent(ErrorCode code) override { calls.push_back("message " + std::to_string(code)); }
    void onChatMessageSent(ErrorCode code) override { calls.push_back("chat " + std::to_string(code)); }
    void onCallStateChanged(State state) override { calls.push_back("state " + std::to_string(state)); }
    // States of a retained call come through this separate callback, which also carries the call
    // id, so the list tells them apart from those of the active call.
    void onRetainedCallStateChanged(State state, int callId) override {
        calls.push_back("retained state " + std::to_string(state) + " call " + std::to_string(callId));
    }
    void onMediaStateChanged(MediaType type, State state) override {
        calls.push_back("media " + std::to_string(type) + " " + std::to_string(state));
    }
    void onCallMessage(const std::string& text) override { calls.push_back("rt " + text); }
    void onChatMessage(const ChatMessage& message) override { calls.push_back("chat from " + message.from); }

    std::vector<std::string> calls;
};

// Keeps the speaker maps and the speech level pairs in order of arrival. The overload taking a
// single speaker is left empty, so only reports in map form are counted.
class RecordingAudioAgent : public vz::AudioEngine::Agent {
public:
    void onActiveSpeakerUpdated(unsigned int, unsigned int) override {}
    void onActiveSpeakerUpdated(const std::map<unsigned int, int>& levels) override { maps.push_back(levels); }
    void onSpeechLevelsUpdated(unsigned int input, unsigned int output) override { speech.emplace_back(input, output); }
    void onVolumeLevelsUpdated(int, int) override {}
    void onPlayoutDeviceChecked(int, unsigned int, bool) override {}
    void onRecordDeviceChecked(int, unsigned int) override {}
    void onNoiseSuppressionFeedback(bool, bool) override {}

    std::vector<std::map<unsigned int, int>> maps;
    std::vector<std::pair<unsigned, unsigned>> speech;
};

// A registered client's session, with the reports run by hand.
class SessionReportsTest : public VoIPSessionTest {
protected:
    // The base goes first, so the service has its context before the client and its session are
    // made. Clearing the list afterwards drops anything reported during creation.
    void SetUp() override {
        VoIPSessionTest::SetUp();
        client = std::make_unique<SessionReportClient>();
        session = client->session();
        client->calls.clear();
    }
    // Handlers still queued run first, while the client they may call back exists. Session,
    // client, manager and service then go in that order, the service last because the others were
    // made on top of it.
    void TearDown() override {
        runPosted();
        session.reset();
        client.reset();
        vz::OLCManager::cleanup();
        VoIPSessionTest::TearDown();
    }

    std::unique_ptr<SessionReportClient> client;
    std::shared_ptr<vz::VoIPSession> session;
};

TEST_F(SessionReportsTest, RetainedSessionsPassOnlyCallStates) {
    using VC = vz::VoIPClient;
    vz::VoIPClient::ChatMessage chat;
    chat.from = "ann";
    std::string chatJson;
    // chatMessageReceived() takes the message as serialized text in a notice attribute. The "chat
    // received" row therefore covers the way there and back: "ann" goes in and "chat from ann"
    // must come out.
    chat.serializeTo(chatJson);
    vz::VoIPNotice chatNotice;
    chatNotice.setAttribute("message", chatJson);

    struct Case {
        const char* name;
        std::function<void(vz::VoIPSession&)> report;
        std::vector<std::string> whenActive;
        std::vector<std::string> whenRetained;
    };
    // Each row is reported once active and once retained. The flag of
    // propagateOnCallStateChanged() picks the callback: false with call 3 gives "state 2" and
    // drops the id, true with call 5 gives "retained state 3 call 5". Only those two rows expect
    // anything while the session is retained.
    const Case cases[] = {
        {"started", [](vz::VoIPSession& s) { s.callStarted(VC::EC_Success); }, {"started 1"}, {}},
        {"hung up", [](vz::VoIPSession& s) { s.callHungUp(VC::EC_NoCall); }, {"hungup 3"}, {}},
        {"muted", [](vz::VoIPSession& s) { s.callMuted(VC::EC_Failed); }, {"muted 4"}, {}},
        {"held", [](vz::VoIPSession& s) { s.callHeld(VC::EC_HoldError, true); }, {"held 7"}, {}},
        {"dtmf", [](vz::VoIPSession& s) { s.DTMFSent(VC::EC_InvalidArgument); }, {"dtmf 8"}, {}},
        {"message", [](vz::VoIPSession& s) { s.messageSent(VC::EC_Success); }, {"message 1"}, {}},
        {"chat sent", [](vz::VoIPSession& s) { s.chatMessageSent(VC::EC_RequestError); }, {"chat 10"}, {}},
        {"chat received", [&](vz::VoIPSession& s) { s.chatMessageReceived(chatNotice); }, {"chat from ann"}, {}},
        {"call state",
         [](vz::VoIPSession& s) { s.propagateOnCallStateChanged(VC::ST_Ringing, false, 3); },
         {"state 2"},
         {"state 2"}},
        {"retained call state",
         [](vz::VoIPSession& s) { s.propagateOnCallStateChanged(VC::ST_Held, true, 5); },
         {"retained state 3 call 5"},
         {"retained state 3 call 5"}},
        {"media state",
         [](vz::VoIPSession& s) {
             // Video and the active state both have the number 4, hence "media 4 4". The media
             // mode is passed in but is no part of the callback.
             s.propagateOnMediaStateChanged(VC::MT_Video, VC::MM_SendReceive, VC::ST_Active, false);
         },
         {"media 4 4"},
         {}},
        {"silent media state",
         [](vz::VoIPSession& s) {
             // With the last argument true the client hears nothing even from an active session,
             // so both lists stay empty.
             s.propagateOnMediaStateChanged(VC::MT_Video, VC::MM_SendReceive, VC::ST_Active, true);
         },
         {},
         {}},
        {"rt text", [](vz::VoIPSession& s) { s.propagateOnCallMessage("HELLO 1\n", {}); }, {"rt HELLO 1\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool retained : {false, true}) {
            session->retain(retained);
            c.report(*session);
            runPosted();
            // The exchange takes the recorded list and leaves an empty one, so each step compares
            // only its own callbacks.
            EXPECT_EQ(std::exchange(client->calls, {}), retained ? c.whenRetained : c.whenActive)
                << (retained ? "retained" : "active");
        }
        session->retain(false);
    }
}

TEST_F(SessionReportsTest, RetainedSessionsKeepIncomingTextFromTheController) {
    // Two commands separated by a newline: participant 5 joins, then the joining ends. The same
    // notice is delivered twice, so the retained state is all that differs between an empty table
    // and one with entry 5.
    const std::string lines = "NOTIFY-JOIN 5 audio Private 0 Speaker False False False\nNOTIFY-ENDOFJOINING";
    vz::VoIPNotice notice;
    notice.setAttribute("message", lines);

    session->retain(true);
    session->messageReceived(notice);
    runPosted();
    EXPECT_TRUE(session->controller().allParticipants().empty());

    session->retain(false);
    session->messageReceived(notice);
    runPosted();
    EXPECT_EQ(session->controller().allParticipants().count(5), 1u);
}

TEST_F(SessionReportsTest, TestSessionsRememberWhereMediaBecameActive) {
    // Builds the notice a media change arrives in. State 4 is the active one and 3 is held, and
    // only an active state makes the session remember the endpoint.
    auto notice = [](int type, int state, const char* address, int port) {
        vz::VoIPNotice n;
        n.setAttribute("media_type", type);
        n.setAttribute("media_state", state);
        n.setAttribute("media_mode", vz::VoIPClient::MM_SendReceive);
        n.setAttribute("endpoint_address", address);
        n.setAttribute("endpoint_port", port);
        return n;
    };
    session->mediaStateChanged(notice(vz::VoIPClient::MT_Audio, 4, "10.0.0.1", 4000));
    runPosted();
    EXPECT_EQ(session->testMediaEndpoint(vz::VoIPClient::MT_Audio), "") << "not a test session";

    session->markAsTestSession();
    // Three notices in a row: audio active on port 4000, video merely held, audio active again on
    // port 4002. The later audio endpoint replaces the earlier one, and the video notice records
    // nothing.
    session->mediaStateChanged(notice(vz::VoIPClient::MT_Audio, 4, "10.0.0.1", 4000));
    session->mediaStateChanged(notice(vz::VoIPClient::MT_Video, 3, "10.0.0.2", 5000));
    session->mediaStateChanged(notice(vz::VoIPClient::MT_Audio, 4, "10.0.0.3", 4002));
    runPosted();
    EXPECT_EQ(session->testMediaEndpoint(vz::VoIPClient::MT_Audio), "10.0.0.3:4002");
    EXPECT_EQ(session->testMediaEndpoint(vz::VoIPClient::MT_Video), "");
}

TEST_F(SessionReportsTest, ActiveSpeakersReachTheVoiceAgentOncePerChange) {
    RecordingAudioAgent agent;
    vz::AudioEngine* audio = client->audioEngine();
    ASSERT_NE(audio, nullptr);
    audio->setAgent(&agent);
    audio->enableActiveSpeakerAnnounce(true);
    audio->enableSpeechLevelsAnnounce(true);

    // The second map equals the first and is not passed on. The third has the same speaker at
    // level 12 instead of 10, which counts as a change, so three calls give two maps.
    session->announceActiveSpeaker({{7, 10}});
    session->announceActiveSpeaker({{7, 10}});
    session->announceActiveSpeaker({{7, 12}});
    session->announceSpeechLevels(3, 4);
    runPosted();
    EXPECT_EQ(agent.maps, (std::vector<std::map<unsigned int, int>>{{{7, 10}}, {{7, 12}}}));
    EXPECT_EQ(agent.speech, (std::vector<std::pair<unsigned, unsigned>>{{3, 4}}));

    // While retained, the new map is neither passed on nor remembered: the last one known is still
    // {7, 12}, so the next comparison after resuming is made against what the agent really heard.
    session->retain(true);
    session->announceActiveSpeaker({{8, 1}});
    runPosted();
    session->retain(false);
    EXPECT_EQ(session->lastActiveSpeakersForTesting(), (std::map<uint32_t, int32_t>{{7, 12}}));
    EXPECT_EQ(agent.maps.size(), 2u);
    // The agent is a local variable held by plain pointer, and TearDown() still runs queued
    // handlers after it is gone. It has to be detached before the test returns.
    audio->setAgent(nullptr);
}

// Uses no fixture, so no context is set: the service counts as not running and asking it for its
// context throws.
TEST(VoIPServiceTest, SettingsDefaultsAndCleanup) {
    vz::VoIPService* service = vz::VoIPService::instance();
    EXPECT_EQ(service->getAppName(), "VoIP");
    EXPECT_EQ(service->getAppVersion(), "0.4.74");
    EXPECT_EQ(service->getOSName(), "Linux");
    EXPECT_TRUE(service->directTCPEnabled());
    EXPECT_TRUE(service->proxyUsageEnabled());
    EXPECT_EQ(service->audioPrefferedCodec(), 1);
    EXPECT_FALSE(vz::VoIPService::isRunning());
    EXPECT_THROW(service->ioService(), vz::VoIPException);
    service->setProxyAddress("proxy:3128");
    vz::VoIPService::cleanup();
    EXPECT_EQ(vz::VoIPService::instance()->proxyAddress(), "");
    // The instance() call just above made a new service after the first cleanup, so this one has
    // to be cleaned up too.
    vz::VoIPService::cleanup();
}

}  // namespace
