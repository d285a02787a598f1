/*
 * Runs the engine on its own thread against fake gateways and checks what its clients hear, what
 * the gateways receive and what is logged. A test sends notices to the engine, the engine talks to
 * the gateway, and reports come back to the test thread, which has to keep serving them through
 * runUntil() or drain() while it waits. The clients collect the reports as text in order, so whole
 * sequences can be compared. Two clients with a gateway each allow parallel calls, while a fixed
 * clock and a manual timer queue make delays exact.
 */
#include "cvn_voip/SIPEngine.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/WSChannel.h"

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeSignallingServer;
using cvn::testing::LogCapture;
using vz::SIPNotice;
using vz::VoIPClient;

// What a client hears from the engine, in order; its callbacks run on the test thread.
class EngineReportClient : public VoIPClient {
public:
    void onCallStarted(ErrorCode code) override { heard.push_back("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { heard.push_back("hungup " + std::to_string(code)); }
    void onCallStateChanged(State state) override { heard.push_back("state " + std::to_string(state)); }
    // Left out of the list, so that media changes do not disturb the tests that compare the exact
    // sequence of call reports.
    void onMediaStateChanged(MediaType, State) override {}
    void onCallHeld(ErrorCode code) override { heard.push_back("held " + std::to_string(code)); }
    void onDTMFSent(ErrorCode code) override { heard.push_back("dtmf " + std::to_string(code)); }
    void onMessageSent(ErrorCode code) override { heard.push_back("sent " + std::to_string(code)); }
    void onChatMessageSent(ErrorCode code) override { heard.push_back("chat " + std::to_string(code)); }

    bool hasHeard(const std::string& what) const { return std::find(heard.begin(), heard.end(), what) != heard.end(); }

    std::vector<std::string> heard;
};

// Tells a message logged once from one logged repeatedly, which a plain contains() cannot do.
size_t countEngineLines(const LogCapture& log, uint32_t level, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines())
        if (line.level == level && line.text.find(text) != std::string::npos) ++n;
    return n;
}

// The failure lines logged, for a failure's message.
std::string failureLines(const LogCapture& log) {
    std::string text;
    for (const auto& line : log.lines())
        if (line.level == Log::FLT) text += line.text + "\n";
    return text;
}

// The engine on its own thread, as the service runs it; the calls' gateway is a fake service on loopback.
class SIPEngineCallsTest : public mediatest::MediaFixture {
protected:
    SIPEngineCallsTest() {
        vz::VoIPService* service = vz::VoIPService::instance();
        service->setAppName("Corvana");
        service->setAppVersion("1.2.3");
        service->setOSName("Linux");
        service->enableProxyUsage(false);
        // The clock is put in place before the engine starts, so the engine's thread does not see
        // it change under it. The repeat delay in the conflict test rests on this value: with
        // another one, the two advances there no longer meet the moment of the repeat.
        vz::WSChannel::setClockForTesting([] { return uint64_t(1500); });
        engine = vz::SIPEngine::instance();
        engine->start();
        engine->wait4Run();
    }
    ~SIPEngineCallsTest() override {
        // The engine has to be stopped first, since its thread may still use the clock and the
        // proxy setting that are put back below.
        stopEngine();
        vz::WSChannel::setClockForTesting(nullptr);
        vz::VoIPService::instance()->enableProxyUsage(true);
    }

    void stopEngine() {
        // A test may stop the engine itself, after which the destructor calls this again; the
        // pointer reset at the end turns the second call into nothing.
        if (!engine) return;
        engine->stop(false);
        // The channels' closes finish on the engine's thread while this one serves the reports.
        EXPECT_TRUE(runUntil([&] { return log.contains(Log::DBG, "All channels is closed"); }));
        engine->wait();
        // Delivers the reports the engine left for this thread up to its end, so a test can check
        // them as soon as this method returns.
        drain();
        engine.reset();
    }

    SIPNotice notice(int32_t type, const EngineReportClient& who, std::map<std::string, std::string> attrs = {}) {
        SIPNotice n(type, who.session());
        for (const auto& [name, value] : attrs) n.setAttribute(name, value);
        return n;
    }
    // Each client's call has a gateway of its own.
    SIPNotice startNotice(const EngineReportClient& who) {
        // Chosen by the client's address: second gets secondServer, and another client gets
        // server. Tests that script a gateway must use the same pairing.
        const FakeSignallingServer& gateway = &who == &second ? secondServer : server;
        VoIPClient::CallInfo info;
        info.SbcUrl = "ws://127.0.0.1:" + std::to_string(gateway.port()) + "/gw/";
        info.ToNumber = "4711";
        info.UserName = "Ann Example";
        return notice(SIPNotice::StartCall, who, {{"info", info.serialize()}, {"secure_media", "0"}});
    }
    bool heardFrom(EngineReportClient& who, const std::string& what) {
        return runUntil([&] { return who.hasHeard(what); });
    }

    LogCapture log;
    FakeSignallingServer server;
    FakeSignallingServer secondServer;
    // As a member it is built before the constructor body starts the engine and destroyed after
    // the destructor body has stopped it, so the queue is there for as long as the engine runs.
    cvn::testing::ManualTimerQueue signallingClock{vz::SIPEngine::instance()->ioService()};
    std::shared_ptr<vz::SIPEngine> engine;
    EngineReportClient first;
    EngineReportClient second;
};

TEST_F(SIPEngineCallsTest, NoticesForASessionWithoutCall) {
    struct Row {
        int32_t kind;
        std::map<std::string, std::string> attributes;
        // The reports this notice alone should cause. Code 3 is the answer when the session has no
        // call; SetMedia and VQR get no answer at all.
        std::vector<std::string> heard;
        // Null means that the row itself does not look at the log. That kinds 3 and 12 are passed
        // over without a complaint is checked after the loop.
        const char* logged;
    };
    const Row rows[] = {
        {SIPNotice::HangUp, {}, {"hungup 3"}, nullptr},
        {SIPNotice::Hold, {{"enable", "1"}}, {"held 3"}, nullptr},
        {SIPNotice::Message, {{"msg", "SAY 1 x"}}, {"sent 3"}, nullptr},
        {SIPNotice::ChatMessage, {{"msg", "{}"}}, {"chat 3"}, nullptr},
        {SIPNotice::DTMF, {{"dtmf", "1"}}, {"dtmf 3"}, nullptr},
        {SIPNotice::SetMedia, {{"set_media", "1"}}, {}, nullptr},
        {SIPNotice::VQR, {{"report", "r"}}, {}, nullptr},
        {12, {}, {}, nullptr},
        {3, {}, {}, nullptr},
        {10, {}, {}, nullptr},
        {13, {}, {}, nullptr},
        {9, {}, {}, "SIPEngine::doNotify() - unknow notice 9"},
        {14, {}, {}, "SIPEngine::doNotify() - unknow notice 14"},
        {SIPNotice::StartCall,
         {{"secure_media", "0"}},
         {"started 5"},
         "Failed to process notice[1]: Failed to find attribute 'info' in notice"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        first.heard.clear();
        engine->notify(notice(row.kind, first, row.attributes));
        // Notices are carried out in order: once the marker's answer is here, the row's is too.
        engine->notify(notice(SIPNotice::DTMF, first, {{"dtmf", "#"}}));
        std::vector<std::string> expected = row.heard;
        expected.push_back("dtmf 3");
        // Waits for the number of reports and then compares the whole list, so an unexpected
        // report ahead of the marker's answer also fails the row.
        ASSERT_TRUE(runUntil([&] { return first.heard.size() >= expected.size(); }));
        EXPECT_EQ(first.heard, expected);
        if (row.logged) {
            // Kind 1 is StartCall, whose failed processing is logged as FLT, while unknown kinds
            // are logged as PNC.
            EXPECT_TRUE(log.contains(row.kind == 1 ? Log::FLT : Log::PNC, row.logged));
        }
    }
    EXPECT_FALSE(log.contains(Log::PNC, "unknow notice 3"));
    EXPECT_FALSE(log.contains(Log::PNC, "unknow notice 12"));
    EXPECT_FALSE(log.contains(Log::INF, "Start background process activity")) << "no channel was made";
}

TEST_F(SIPEngineCallsTest, ApprovesOneCallPerSessionAndHoldsTheActivityOnce) {
    server.serveGateway(nullptr, {});
    secondServer.serveGateway(nullptr, {});
    engine->notify(startNotice(first));
    engine->notify(startNotice(first));
    engine->notify(startNotice(second));
    ASSERT_TRUE(heardFrom(first, "state 4"));
    // Notices are handled in order, so once the second client's call is up, the repeated start of
    // the first client, sent before it, has been refused.
    ASSERT_TRUE(heardFrom(second, "state 4"));
    std::vector<std::string> starts;
    std::copy_if(first.heard.begin(), first.heard.end(), std::back_inserter(starts),
                 [](const std::string& s) { return s.rfind("started", 0) == 0; });
    EXPECT_EQ(starts, (std::vector<std::string>{"started 1", "started 2"}));
    EXPECT_TRUE(first.hasHeard("state 1")) << "the approved call is starting";
    EXPECT_TRUE(log.contains(Log::FLT, "Call wasn't approved: one more audio call already exists"));
    // Two calls are up but the activity was started once: the first call begins it and the second
    // merely shares it.
    EXPECT_EQ(countEngineLines(log, Log::INF, "Start background process activity"), 1u);

    // Hanging up answers at once, then the call ends; the activity stays while another call exists.
    first.heard.clear();
    engine->notify(notice(SIPNotice::HangUp, first));
    ASSERT_TRUE(heardFrom(first, "state 7"));
    // One hang-up answer, at least one state 6 and the final state 7 make three entries; the
    // assertion also guards front() and back() against an empty list.
    ASSERT_GE(first.heard.size(), 3u);
    EXPECT_EQ(first.heard.front(), "hungup 1");
    EXPECT_EQ(first.heard.back(), "state 7");
    // Checks everything between the first and the last entry, since state 6 may be reported more
    // than once. Writing i + 1 < size() avoids a subtraction on an unsigned size.
    for (size_t i = 1; i + 1 < first.heard.size(); ++i) EXPECT_EQ(first.heard[i], "state 6");
    EXPECT_FALSE(log.contains(Log::INF, "End background process activity"));

    // A new call of the same session is approved again once the first has ended.
    first.heard.clear();
    engine->notify(startNotice(first));
    ASSERT_TRUE(heardFrom(first, "started 1"));

    second.heard.clear();
    engine->notify(notice(SIPNotice::HangUp, second));
    ASSERT_TRUE(heardFrom(second, "state 7"));
    // The first client's new call still exists, so the end of the second one must not release the
    // activity.
    EXPECT_FALSE(log.contains(Log::INF, "End background process activity"));
    engine->notify(notice(SIPNotice::HangUp, first));
    // Now the last call goes, and the activity ends on the engine's thread some time after the
    // notice, so the line is waited for.
    ASSERT_TRUE(runUntil([&] { return log.contains(Log::INF, "End background process activity"); }));
    EXPECT_EQ(countEngineLines(log, Log::INF, "Start background process activity"), 1u);
    EXPECT_EQ(countEngineLines(log, Log::INF, "End background process activity"), 1u);
}

TEST_F(SIPEngineCallsTest, StoppingClosesEveryCall) {
    server.serveGateway(nullptr, {});
    secondServer.serveGateway(nullptr, {});
    engine->notify(startNotice(first));
    engine->notify(startNotice(second));
    ASSERT_TRUE(heardFrom(first, "state 4"));
    ASSERT_TRUE(heardFrom(second, "state 4"));
    // Neither call was hung up, so the final states checked below come from the stop alone.
    stopEngine();
    EXPECT_TRUE(first.hasHeard("state 7"));
    EXPECT_TRUE(second.hasHeard("state 7"));
    // Each gateway was told goodbye.
    for (const FakeSignallingServer* gateway : {&server, &secondServer}) {
        // The goodbye may be recorded later than the engine's end, so the commands are read anew
        // until one begins with the stop tag.
        EXPECT_TRUE(runUntil([gateway] {
            const auto commands = gateway->commands();
            return std::any_of(commands.begin(), commands.end(),
                               [](const std::string& c) { return c.rfind("<stop", 0) == 0; });
        }));
    }
    EXPECT_TRUE(log.contains(Log::INF, "End background process activity"));
    EXPECT_TRUE(log.contains(Log::EVT, "SIPEngine stopped"));
}

TEST_F(SIPEngineCallsTest, ResumedCallRefreshesTheConferenceFirst) {
    server.serveGateway(nullptr, {});
    engine->notify(startNotice(first));
    ASSERT_TRUE(heardFrom(first, "state 4"));
    SIPNotice resume = notice(SIPNotice::SetMedia, first, {{"set_media", "1"}, {"retained_start", "1"}});
    resume.setMedia({VoIPClient::MediaInfo(VoIPClient::MT_Video, -1)});
    // Forgets the reports of the original start, so that the started 1 checked below must come
    // from the resumed call.
    first.heard.clear();
    engine->notify(resume);
    // The first offer belongs to the start and the second to the resumed media. As soon as the
    // second is in, the refresh line must already be there, which shows that it went ahead of the
    // offer.
    ASSERT_TRUE(runUntil([&] { return server.offers().size() == 2; }));
    EXPECT_EQ(server.rtLines(), std::vector<std::string>{"REFRESH 0"});
    EXPECT_TRUE(first.hasHeard("started 1"));
}

// A gateway that answers the first invitation with 491 and the next with the call.
TEST_F(SIPEngineCallsTest, ConflictRepeatsTheHeadNoticeAfterOneToTwoSeconds) {
    std::atomic<int> invites{0};
    server.setCommandHook([&](const std::string& command) {
        if (command.rfind("<hello", 0) == 0) {
            server.sendFrame(FakeSignallingServer::Gateway::welcome(1001, 2002, "", ""));
        } else if (command.rfind("<invite", 0) == 0) {
            // fetch_add() returns the count before the increase, so 0 marks the first invitation.
            // The return below keeps the 200 from following the 491.
            if (invites.fetch_add(1) == 0) {
                server.sendFrame(FakeSignallingServer::Gateway::response(491, ""));
                return;
            }
            // The offer is the text between the first > and the last <. With <invite>abc</invite>
            // these stand at 7 and 11, so three characters are taken from position 8.
            const size_t open = command.find('>');
            const std::string offer =
                FakeSignallingServer::decode(command.substr(open + 1, command.rfind('<') - open - 1));
            server.sendFrame(FakeSignallingServer::Gateway::response(
                200, FakeSignallingServer::answerFor(offer, 9, 77, std::string(30, '\0'), nullptr)));
        }
    });
    engine->notify(startNotice(first));
    ASSERT_TRUE(runUntil([&] { return log.contains(Log::EVT, "Receive 491 on invite response"); }));
    // The clock of these tests puts the repeat 1500 ms later.
    signallingClock.advance(1499);
    // The condition is never met, so this serves the test thread for the full 100 ms and gives a
    // premature invitation time to arrive. The false result is expected and therefore not checked.
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(invites.load(), 1);
    // Completes the 1500 ms, after which the head notice is sent again and the second invitation
    // gets its 200.
    signallingClock.advance(1);
    ASSERT_TRUE(heardFrom(first, "state 4"));
    EXPECT_EQ(invites.load(), 2);
}

// A description the call cannot follow ends the call: the gateway hears the stop, the call reaches its end, and a later
// request is refused at once instead of waiting behind the head notice for ever.
TEST_F(SIPEngineCallsTest, ADescriptionTheCallCannotFollowEndsTheCall) {
    struct Row {
        const char* name;
        bool answer;  // a re-invitation's answer, else an offer of the gateway's
        const char* logged;
    };
    const Row rows[] = {
        {"an answer that opens a medium the offer did not ask for", true,
         "call ends on the gateway's answer: Failed to establish call with media type 2"},
        {"an offer without a medium", false, "call ends on the gateway's offer: "},
    };
    // Each row calls from a client and a gateway of its own.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // This pairing must agree with startNotice(), which picks the gateway from the client;
        // otherwise the call would reach a gateway without the hook set below.
        EngineReportClient& who = row.answer ? first : second;
        FakeSignallingServer& gateway = row.answer ? server : secondServer;
        const auto stops = [&gateway] {
            const auto commands = gateway.commands();
            return std::count_if(commands.begin(), commands.end(),
                                 [](const std::string& c) { return c.rfind("<stop", 0) == 0; });
        };
        // The baseline is taken before the call, so the later check needs a new stop command and
        // is not satisfied by an old one.
        const auto stopsBefore = stops();
        std::atomic<int> invites{0};
        gateway.setCommandHook([&](const std::string& command) {
            if (command.rfind("<hello", 0) == 0) {
                gateway.sendFrame(FakeSignallingServer::Gateway::welcome(1001, 2002, "", ""));
                return;
            }
            if (command.rfind("<invite", 0) != 0) return;
            const size_t open = command.find('>');
            const std::string offer =
                FakeSignallingServer::decode(command.substr(open + 1, command.rfind('<') - open - 1));
            std::string answer = FakeSignallingServer::answerFor(offer, 9, 77, std::string(30, '\0'), nullptr);
            // The re-invitation's answer opens screen sharing, which the offer does not ask for.
            if (invites.fetch_add(1) > 0) answer += "m=viziano 4000 RTP/AVP 19\n";
            gateway.sendFrame(FakeSignallingServer::Gateway::response(200, answer));
        });
        who.heard.clear();
        engine->notify(startNotice(who));
        ASSERT_TRUE(heardFrom(who, "state 4"));
        if (row.answer) {
            // Asking for video on a running call makes the engine invite again. That is the second
            // invitation, whose answer carries the extra line and so the media type 2 named in the
            // expected log text.
            SIPNotice video = notice(SIPNotice::SetMedia, who, {{"set_media", "1"}});
            video.setMedia({VoIPClient::MediaInfo(VoIPClient::MT_Video, -1)});
            engine->notify(video);
        } else {
            // Port 0 marks a medium as not in use, so this offer names audio and video and yet
            // leaves the call without any medium.
            gateway.sendFrame(FakeSignallingServer::Gateway::invite(
                "i=connectionId:77\nc=IN IP4 127.0.0.1\nm=audio 0 RTP/AVP 0\nm=video 0 RTP/AVP 19\n"));
        }
        ASSERT_TRUE(heardFrom(who, "state 7"));
        EXPECT_TRUE(log.contains(Log::FLT, row.logged)) << failureLines(log);
        EXPECT_TRUE(runUntil([&] { return stops() > stopsBefore; })) << "the gateway is told the call ends";
        who.heard.clear();
        engine->notify(notice(SIPNotice::Message, who, {{"msg", "RECORDING 5 True"}}));
        // Code 3 is what a session without a call gets, and 4 is accepted as well. What matters is
        // that an answer comes at all, since a request stuck behind the head notice would get
        // none.
        EXPECT_TRUE(runUntil([&] { return who.hasHeard("sent 3") || who.hasHeard("sent 4"); }))
            << "a request after the end is answered";
        // The hook refers to this row's invitation counter, which ends with the loop body, so it
        // has to be removed before then.
        gateway.setCommandHook(nullptr);
    }
}

}  // namespace
