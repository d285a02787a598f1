#include "cvn_voip/WSChannel.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_common/Protocols/AppDebugConsole.h"
#include "cvn_common/Protocols/AppDebugPlugin.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/TestPki.h"
#include "cvn_voip/MediaParams.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/SIPNotice.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip/WSCDebugPlugin.h"
#include "cvn_voip_core/SBCInfo.h"

#include <gtest/gtest.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using cvn::testing::ConnectProxy;
using cvn::testing::FakeSignallingServer;
using cvn::testing::FakeWsServer;
using cvn::testing::LogCapture;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::ManualTimerQueue;
using cvn::testing::TcpPeer;
using cvn::testing::TestPki;

// The path ends with a slash because the channel appends its resource to the base as it stands:
// "/gw/" becomes "/gw/ws2sip.new" in the request.
std::string baseOf(const std::string& scheme, uint16_t port, const std::string& path = "/gw/") {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

// Text without a line break comes back whole, since find then yields npos and substr takes
// everything.
std::string firstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// The name is matched with its case and only after a line break, so the request line can't match.
// An absent header gives an empty string, the same as an empty value.
std::string header(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    // The 4 counts the leading "\r\n" and the ": " around the name. For "User-Agent", 10
    // characters long, the value starts 14 past the match.
    const size_t start = at + name.size() + 4;
    return request.substr(start, request.find("\r\n", start) - start);
}

// The signalling engine's io context driven on the test thread, its timers on a manual clock, and one call's
// channel at a time.
class WSChannelTest : public ::testing::Test {
protected:
    // The service is process-wide, so the identity and proxy settings are set afresh for each
    // test. The identity shows up in the User-Agent and in the hello's ua attribute.
    WSChannelTest() {
        engine = vz::SIPEngine::instance();
        // The queue is bound to the engine's io context, so it needs the engine first and has to
        // be gone before the engine is released.
        timers = std::make_unique<ManualTimerQueue>(engine->ioService());
        // Attempts are spaced on the same clock the timers wait on.
        vz::WSChannel::setClockForTesting([this] { return 1000 + timers->nowMs(); });
        // The service gets a pointer to a member of this fixture. runUntil has to poll that
        // context too, and the destructor withdraws the pointer before the member dies.
        service->setIOServiceForTesting(&serviceIo);
        service->setAppName("Corvana");
        service->setAppVersion("1.2.3");
        service->setOSName("Linux");
        service->enableProxyUsage(false);
        service->setProxyAddress("");
        session = std::make_shared<vz::VoIPSession>();
    }

    // The order matters. The channel is ended and its handlers run while clock and contexts still
    // work, then the clock hook goes before the timers it reads, and the fixture's own hold on the
    // engine is dropped before the engine is released.
    ~WSChannelTest() override {
        if (channel && channel->connectionState() != vz::WSChannel::Terminated) {
            channel->terminateChannel();
            runFor(std::chrono::milliseconds(50));
        }
        // Dropping the channel comes before another short run, so that handlers still queued for
        // it are worked off here and not after the timers are gone.
        channel.reset();
        runFor(std::chrono::milliseconds(20));
        vz::WSChannel::setClockForTesting(nullptr);
        service->setIOServiceForTesting(nullptr);
        service->enableProxyUsage(true);
        service->setProxyAddress("");
        timers.reset();
        engine.reset();
        vz::SIPEngine::release();
    }

    // Zero for both sid and key stands for a call without a session, which the channel asks for as
    // "ws2sip.new". Non-zero values make it name that session in the URL.
    vz::VoIPClient::CallInfo info(const std::string& base, uint32_t sid = 0, uint32_t key = 0) {
        vz::VoIPClient::CallInfo call;
        call.SbcUrl = base;
        call.ToNumber = "4711";
        call.UserName = "Ann Example";
        call.UserEmail = "ann@example.org";
        call.UserNumber = "+15550100";
        call.UserToken = "token-1";
        call.ChatMode = 1;
        call.SessionId = sid;
        call.SessionKey = key;
        return call;
    }

    // The same notice serves twice, to construct the channel and to start the call. A test that
    // starts several calls has to terminate and reset the previous channel first, as this
    // overwrites the pointer.
    void start(const vz::VoIPClient::CallInfo& call) {
        vz::SIPNotice notice(vz::SIPNotice::StartCall, session);
        notice.setAttribute("info", call.serialize());
        notice.setAttribute("secure_media", 0);
        channel = std::make_shared<vz::WSChannel>(notice);
        channel->startCall(notice);
    }

    // Runs the engine's and the service's handlers until the condition holds; false when the bound ran out.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(5)) {
        // The bound is measured on the real steady clock because the sockets are real. Waiting
        // here doesn't move the manual timers, so a condition that depends on a timer needs
        // advance.
        const auto deadline = std::chrono::steady_clock::now() + bound;
        // The condition is looked at before anything runs, so if it already holds no handler is
        // executed. It is also looked at before the deadline, so a late success still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // An io_context that ran out of work stays stopped, and a further run_for would return
            // at once. Restarting on each turn lets handlers queued since then run.
            engine->ioService().restart();
            engine->ioService().run_for(std::chrono::milliseconds(5));
            serviceIo.restart();
            // This one only polls, because the 5 ms wait above already keeps the loop from
            // spinning.
            serviceIo.poll();
        }
        return true;
    }
    // The condition never holds, so the whole span is spent turning handlers. It serves to let
    // something unwanted happen before a test asserts that it did not.
    void runFor(std::chrono::milliseconds span) {
        runUntil([] { return false; }, span);
    }
    // The first step makes timers due, the second gives their handlers and the sockets 10 ms of
    // real time. A loop of 100 steps therefore costs about a second, however much manual time it
    // covers.
    void advance(uint32_t ms) {
        timers->advance(ms);
        runFor(std::chrono::milliseconds(10));
    }

    bool connected() { return channel && channel->connectionState() == vz::WSChannel::Connected; }
    // The record belongs to the session, which outlives the single cases of a test, so callers ask
    // for this together with connected(). The lock is held only for the two reads.
    bool welcomed(uint32_t sid) {
        Utils::LockGuard guard(session->sbcInfo()->lock);
        return session->sbcInfo()->sessionId == sid && session->sbcInfo()->welcomeTime != 0;
    }
    // Compares just the beginning of each command, so callers may leave out attributes or a
    // closing tag, as with "<hello " or "<message>MARK 9".
    static bool hasCommand(const FakeSignallingServer& server, const std::string& start) {
        for (const std::string& command : server.commands())
            if (command.compare(0, start.size(), start) == 0) return true;
        return false;
    }

    vz::VoIPService* service = vz::VoIPService::instance();
    // Declared ahead of the engine, session and channel, so it is destroyed after them.
    boost::asio::io_context serviceIo;
    std::shared_ptr<vz::SIPEngine> engine;
    std::unique_ptr<ManualTimerQueue> timers;
    std::shared_ptr<vz::VoIPSession> session;
    // Null before start and after each case. connected() and the destructor both allow for that.
    std::shared_ptr<vz::WSChannel> channel;
};

// Follows one call from the upgrade request to a second invitation, once without a session and
// once with sid 5 and key 7, where the URL asks for a replacement and a refresh must follow the
// first invitation.
TEST_F(WSChannelTest, UpgradeUrlHelloAndWelcome) {
    struct Case {
        const char* name;
        uint32_t sid, key;
        std::string path;
        bool refresh;
    };
    const Case cases[] = {
        {"new session", 0, 0, "/gw/ws2sip.new", false},
        {"known session replaced", 5, 7, "/gw/ws2sip.5?key=7&mode=replace", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackMediaBridge bridge;
        FakeSignallingServer server;
        FakeSignallingServer::GatewayOptions gateway;
        // The gateway has to welcome with the ids the call already holds, since a welcome that
        // contradicts them raises. Only a call that starts with zeros gets the made-up 1001 and
        // 2002.
        gateway.sid = c.sid ? c.sid : 1001;
        gateway.key = c.key ? c.key : 2002;
        gateway.gwURL = "wss://gw.example/rtp";
        server.serveGateway(&bridge, gateway);
        const std::string base = baseOf("ws", server.port());
        LogCapture log;
        start(info(base, c.sid, c.key));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(gateway.sid); }));

        // The request is read from the server's side, so it shows what was really sent and not
        // what the channel believes it sent.
        const std::string request = server.ws().requests().at(0);
        EXPECT_EQ(firstLine(request), "GET " + c.path + " HTTP/1.1");
        const Utils::Version version = vz::VoIPService::version();
        EXPECT_EQ(header(request, "User-Agent"), "Corvana_1.2.3/Linux (VOIP " + std::to_string(version.majorNumber()) +
                                                     "." + std::to_string(version.minorNumber()) + "." +
                                                     std::to_string(version.buildNumber()) + ")");
        // The size is asserted first because the next line indexes the list. The hello must be the
        // very first command, ahead of any invitation.
        ASSERT_FALSE(server.commands().empty());
        EXPECT_EQ(server.commands()[0],
                  "<hello toNumber=\"4711\" userName=\"Ann Example\" userEmail=\"ann@example.org\" "
                  "userNumber=\"+15550100\" userToken=\"token-1\" chat=\"on\" version=\"65545\" "
                  "ua=\"Corvana_1.2.3/Linux\" />");
        {
            const vz::SBCInfo& sbc = *session->sbcInfo();
            // The scope releases the record's lock before the engine's handlers run again further
            // down.
            Utils::LockGuard guard(sbc.lock);
            EXPECT_EQ(sbc.sessionKey, gateway.key);
            EXPECT_EQ(sbc.rtpKey, gateway.key);
            EXPECT_EQ(sbc.protocolVersion, 65545u);
            EXPECT_EQ(sbc.gatewayUrl, "wss://gw.example/rtp");
            EXPECT_EQ(sbc.sbcAddress, base);
            EXPECT_EQ(sbc.localIPv4Hex, "7F000001");
            EXPECT_EQ(sbc.nat64Prefix, "");
        }
        // The start's invitation, then "REFRESH 0" only when the session was replaced.
        ASSERT_TRUE(runUntil([&] { return hasCommand(server, "<invite>"); }));
        // Gives a refresh time to arrive before the second invitation is sent. Without the pause
        // the order checked below would depend on timing.
        runFor(std::chrono::milliseconds(50));
        channel->sendInvite(std::make_shared<vz::MediaParams>(session));
        ASSERT_TRUE(runUntil([&] {
            int invites = 0;
            // Each comparison adds 0 or 1, and 8 is the length of "<invite>". The start's own
            // invitation is the first, so the one sent here makes two.
            for (const auto& command : server.commands()) invites += command.compare(0, 8, "<invite>") == 0;
            return invites == 2;
        }));
        // Waits past the second invitation so that a surplus refresh or a third invitation would
        // still get into the sequence and fail the comparison.
        runFor(std::chrono::milliseconds(50));
        // Other commands, such as the hello, are left out. Invitations are reduced to one word
        // because only their place matters, while a refresh keeps its full text.
        std::vector<std::string> sequence;
        for (const auto& command : server.commands())
            if (command.compare(0, 8, "<invite>") == 0 || command.find("REFRESH") != std::string::npos)
                sequence.push_back(command.compare(0, 8, "<invite>") == 0 ? "invite" : command);
        const std::vector<std::string> expected =
            c.refresh ? std::vector<std::string>{"invite", "<message>REFRESH 0</message>", "invite"}
                      : std::vector<std::string>{"invite", "invite"};
        EXPECT_EQ(sequence, expected);
        // The session key never reaches the log.
        for (const auto& line : log.lines())
            if (c.key) {
                // The text looked for is the key of the second case. The first case starts with
                // key 0 and skips the check.
                EXPECT_EQ(line.text.find("key=7"), std::string::npos) << line.text;
            }
        // Ended within the case, while the server, the bridge and the log capture declared above
        // still exist.
        channel->terminateChannel();
        runFor(std::chrono::milliseconds(20));
        channel.reset();
    }
}

// Attempts are kept 500 ms apart, counted from the start of the last attempt and not from the
// loss. The cases lose the connection before and after that span has passed, and both expect an
// unacknowledged message to be sent again.
TEST_F(WSChannelTest, DroppedConnectionReconnectsAfterSpacingAndReplaysFrames) {
    struct Case {
        const char* name;
        uint32_t lostAfterMs;
        // What is left of the 500 ms when the connection drops: 500 - 100 = 400 in the first case,
        // and nothing after 600.
        uint32_t waitMs;  // Before the next attempt.
    };
    const Case cases[] = {{"lost 100 ms after the attempt", 100, 400}, {"lost 600 ms after", 600, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSignallingServer server;
        FakeSignallingServer::GatewayOptions gateway;
        // No answer to RT lines: no frame of the server acknowledges the mark.
        gateway.rtCode = "";
        server.serveGateway(nullptr, gateway);
        start(info(baseOf("ws", server.port())));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
        // The answer to the start's invitation is the server's last frame.
        ASSERT_TRUE(runUntil([&] { return channel->getCallState() == vz::VoIPClient::ST_Active; }));
        runFor(std::chrono::milliseconds(50));
        // Never acknowledged by the server: it must come again on the next connection.
        channel->sendMessage("MARK 9");
        // The mark has to be on the server before the connection drops. Otherwise its arrival on
        // the second connection could be a first delivery and prove no replay.
        ASSERT_TRUE(runUntil([&] { return hasCommand(server, "<message>MARK 9"); }));

        // Nothing has moved the manual clock since start, so this is exactly the age of the
        // attempt when the connection is lost.
        advance(c.lostAfterMs);
        server.ws().dropTcp();
        // Without a pause owed, the next connection may be up within one turn of the loop, before the test looks.
        ASSERT_TRUE(runUntil([&] { return !connected() || (!c.waitMs && server.ws().connections() == 2); }));
        if (c.waitMs) {
            // Checks both sides of the limit. After 100 + 399 ms there is still one connection,
            // and the single millisecond below completes the 500 and lets the next attempt go.
            advance(c.waitMs - 1);
            EXPECT_EQ(server.ws().connections(), 1);
            advance(1);
        }
        ASSERT_TRUE(runUntil([&] { return connected() && server.ws().connections() == 2; }));
        // The reconnect names the session and key learnt from the welcome. It has no
        // "mode=replace", unlike a new call started on a known session.
        EXPECT_EQ(firstLine(server.ws().requests().at(1)), "GET /gw/ws2sip.1001?key=2002 HTTP/1.1");
        // Filtering by connection number is what tells the replay from the first delivery, which
        // is in the same list.
        ASSERT_TRUE(runUntil([&] {
            for (const auto& frame : server.ws().frames())
                if (frame.connection == 2 && frame.payload.find("MARK 9") != std::string::npos) return true;
            return false;
        }));
        // Losing and regaining the connection must not have moved the call towards its end.
        EXPECT_EQ(channel->getCallState() >= vz::VoIPClient::ST_Terminating, false);
        channel->terminateChannel();
        runFor(std::chrono::milliseconds(20));
        channel.reset();
    }
}

// Covers the window that starts when the connection is lost: it ends the call after 52000 ms, and
// a successful reconnect has to switch it off.
TEST_F(WSChannelTest, FiftyTwoSecondsWithoutConnectionEndTheCall) {
    struct Case {
        const char* name;
        bool serverComesBack;
    };
    for (const Case& c : {Case{"server gone", false}, Case{"server back", true}}) {
        SCOPED_TRACE(c.name);
        // Held by pointer so that one case can destroy the server in the middle of the call, after
        // which attempts find nobody listening.
        auto server = std::make_unique<FakeSignallingServer>();
        server->serveGateway(nullptr, {});
        start(info(baseOf("ws", server->port())));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
        server->ws().dropTcp();
        if (!c.serverComesBack) server.reset();
        // The channel has to notice the loss before the clock moves, so that the window starts at
        // the manual time from which the steps below count.
        ASSERT_TRUE(runUntil([&] { return !connected(); }));
        if (c.serverComesBack) {
            // The next attempt, due after 500 ms, finds the server again; the window is off.
            advance(30000);
            ASSERT_TRUE(runUntil([&] { return connected(); }));
            // Together with the 30000 ms before, this makes 53000 ms since the loss, more than the
            // window. A window left running would have ended the call by now.
            advance(23000);
            EXPECT_NE(channel->connectionState(), vz::WSChannel::Terminated);
            EXPECT_LT(channel->getCallState(), vz::VoIPClient::ST_Terminating);
        } else {
            // Attempts go on every 500 ms while the window runs, and the call ends with it.
            for (uint32_t elapsed = 0; elapsed < 51500; elapsed += 500) advance(500);
            // The loop made 103 steps of 500 ms, 51500 in all, so the call must still be alive.
            // The next step reaches 52000 and ends it.
            EXPECT_NE(channel->connectionState(), vz::WSChannel::Terminated);
            advance(500);
            EXPECT_EQ(channel->connectionState(), vz::WSChannel::Terminated);
            EXPECT_EQ(channel->getCallState(), vz::VoIPClient::ST_Terminating);
        }
        channel->terminateChannel();
        runFor(std::chrono::milliseconds(20));
        channel.reset();
    }
}

// Both ways in which the gateway can end a call must lead to the same close: a goodbye to the
// server, a terminated channel and a terminating call. Only the log line tells them apart.
TEST_F(WSChannelTest, TheGatewayEndsTheCallWithStopedOrReplaced) {
    struct Case {
        const char* name;
        bool inFrame;  // the end of the call comes in a numbered frame, not as a document of its own
        std::string document;
        const char* logged;
    };
    const Case cases[] = {
        {"stoped", true, FakeSignallingServer::Gateway::stoped("Conference-Ended"),
         "Receive STOPED with reason 'Conference-Ended'"},
        {"replaced", false, FakeSignallingServer::Gateway::replaced(), "Receive REPLACED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSignallingServer server;
        server.serveGateway(nullptr, {});
        // Capturing has to begin before the call starts, and the log is read only after the
        // channel has closed.
        LogCapture log;
        start(info(baseOf("ws", server.port())));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
        if (c.inFrame)
            server.sendFrame(c.document);
        else
            server.sendDocument(c.document);
        // The channel says goodbye on the open connection and closes it; the call ends with the close.
        ASSERT_TRUE(runUntil([&] { return channel->connectionState() == vz::WSChannel::Terminated; }));
        // The server reads on its own thread.
        EXPECT_TRUE(runUntil([&] { return hasCommand(server, "<stoped reason=\"bye\""); }))
            << ::testing::PrintToString(server.commands());
        EXPECT_EQ(channel->getCallState(), vz::VoIPClient::ST_Terminating);
        EXPECT_TRUE(log.contains(Log::INF, c.logged));
        // No terminateChannel here, unlike in the other loops, because the wait above has already
        // seen the channel end by itself.
        channel.reset();
        runFor(std::chrono::milliseconds(20));
    }
}

// Redirects reach the channel either as a 307 answer to the upgrade or as a document on the open
// connection. Both follow the same rules: another base is taken, while the same base or a step
// from wss down to ws ends the call.
TEST_F(WSChannelTest, RedirectsConnectAnewOrEndTheCall) {
    TestPki pki;
    // Has to come before the first wss case, so that the channel accepts the certificates issued
    // below for 127.0.0.1.
    pki.trustForTesting();
    struct Case {
        const char* name;
        bool tlsFirst;
        bool outOfBand;
        // Other and Insecure both lead to the second server over ws. What makes the latter a
        // downgrade is that the first server then speaks TLS.
        enum Target { Other, Same, Insecure } target;
        bool connects;
        const char* logged;
    };
    const Case cases[] = {
        {"30x to another base", false, false, Case::Other, true, nullptr},
        {"30x to the same base", false, false, Case::Same, false, "Try redirect to same URL"},
        {"30x from wss to ws", true, false, Case::Insecure, false, "Redirect to insecure URL ["},
        {"out of band to another base", false, true, Case::Other, true, nullptr},
        {"out of band to the same base", false, true, Case::Same, false, "Try redirect to same URL"},
        {"out of band from wss to ws", true, true, Case::Insecure, false, "Redirect to insecure URL ["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer::Options options;
        if (c.tlsFirst) options.tls = pki.issue({"127.0.0.1"});
        // This server gets no gateway, so it sends no welcome. That is why the test waits for the
        // connection alone, and why the request after the move still asks for "ws2sip.new".
        FakeSignallingServer first(options);
        FakeSignallingServer second;
        second.serveGateway(nullptr, {});
        const std::string firstBase = baseOf(c.tlsFirst ? "wss" : "ws", first.port());
        // The path differs from the first base, so the request line seen by the second server
        // proves that the whole target was used and not just its port.
        const std::string target = c.target == Case::Same ? firstBase : baseOf("ws", second.port(), "/moved/");
        if (!c.outOfBand) first.ws().setAnswer(FakeWsServer::Answer::Redirect, 307, target);
        LogCapture log;
        start(info(firstBase));
        if (c.outOfBand) {
            ASSERT_TRUE(runUntil([&] { return connected(); }));
            first.sendDocument(FakeSignallingServer::Gateway::redirect(target));
        }
        if (c.connects) {
            ASSERT_TRUE(runUntil([&] { return connected() && second.ws().connections() == 1; }));
            EXPECT_EQ(firstLine(second.ws().requests().at(0)), "GET /moved/ws2sip.new HTTP/1.1");
            EXPECT_EQ(channel->baseUrl(), target);
            // The hello written before the move reaches the new server.
            ASSERT_TRUE(runUntil([&] { return hasCommand(second, "<hello "); }));
        } else {
            ASSERT_TRUE(runUntil([&] { return channel->connectionState() == vz::WSChannel::Terminated; }));
            // A refused redirect must be turned down before any connection is made, not after
            // trying the target.
            EXPECT_EQ(second.ws().connections(), 0);
            // The expected text is null just for the cases that connect, and those take the other
            // branch.
            EXPECT_TRUE(log.contains(Log::FLT, c.logged));
            EXPECT_EQ(channel->getCallState(), vz::VoIPClient::ST_Terminating);
        }
        channel->terminateChannel();
        runFor(std::chrono::milliseconds(20));
        channel.reset();
    }
}

// Runs the four combinations of plain or TLS with direct or proxied. The server must see the same
// request line in all of them.
TEST_F(WSChannelTest, ConnectsDirectlyAndThroughAProxy) {
    TestPki pki;
    pki.trustForTesting();
    struct Case {
        const char* name;
        bool tls;
        bool proxy;
    };
    const Case cases[] = {{"ws", false, false},
                          {"wss", true, false},
                          {"ws through proxy", false, true},
                          {"wss through proxy", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWsServer::Options options;
        if (c.tls) options.tls = pki.issue({"127.0.0.1"});
        FakeSignallingServer server(options);
        server.serveGateway(nullptr, {});
        ConnectProxy proxy({});
        // The proxy runs and its address is set in every case, and only this switch differs. The
        // direct cases thus show that a configured address is ignored while proxy use is off.
        service->enableProxyUsage(c.proxy);
        service->setProxyAddress("127.0.0.1:" + std::to_string(proxy.port()));
        start(info(baseOf(c.tls ? "wss" : "ws", server.port())));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
        EXPECT_EQ(firstLine(server.ws().requests().at(0)), "GET /gw/ws2sip.new HTTP/1.1");
        if (c.proxy) {
            ASSERT_FALSE(proxy.requests().empty());
            // Plain ws is tunnelled with CONNECT as well. Finding the text at position 0 is a
            // prefix test, which leaves the rest of the request line open.
            EXPECT_EQ(firstLine(proxy.requests()[0]).rfind("CONNECT 127.0.0.1:" + std::to_string(server.port()), 0),
                      0u);
        } else {
            EXPECT_TRUE(proxy.requests().empty());
        }
        channel->terminateChannel();
        runFor(std::chrono::milliseconds(20));
        channel.reset();
    }
}

// Hands welcomes straight to a channel that was never started, so no server is involved. Ids that
// contradict the call's own must raise, and a new base is taken unless it would lead from wss to
// ws.
TEST_F(WSChannelTest, WelcomeFillsTheRecordOrRaises) {
    struct Case {
        const char* name;
        std::string base;
        uint32_t sid, key;
        std::string sbcURL;
        const char* error;
        std::string baseAfter;
    };
    const Case cases[] = {
        {"sid contradicts", "ws://a.example/", 9, 7, "",
         "WSChannel::setWS2SIPSessionId() - try set 9 but current id is 8", "ws://a.example/"},
        {"key contradicts", "ws://a.example/", 8, 6, "",
         "WSChannel::setWS2SIPSessionKey() - try set *** but current key is ***", "ws://a.example/"},
        {"empty sbcURL keeps the base", "ws://a.example/", 8, 7, "", nullptr, "ws://a.example/"},
        {"new sbcURL", "ws://a.example/", 8, 7, "ws://b.example/x", nullptr, "ws://b.example/x"},
        {"insecure sbcURL ignored", "wss://a.example/", 8, 7, "ws://b.example/", nullptr, "wss://a.example/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vz::SIPNotice notice(vz::SIPNotice::StartCall, session);
        notice.setAttribute("info", info(c.base, 8, 7).serialize());
        notice.setAttribute("secure_media", 0);
        // Kept in a local and not in the fixture's channel, so the destructor doesn't terminate
        // it.
        auto probe = std::make_shared<vz::WSChannel>(notice);
        ::WS2SIP::WelcomeCmd welcome;
        welcome.version = 65545;
        welcome.sid = c.sid;
        welcome.key = c.key;
        welcome.rtpKey = 3;
        welcome.sbcURL = c.sbcURL;
        welcome.gwURL = "gw";
        LogCapture log;
        if (c.error) {
            // The exact text is compared, which also pins that a key conflict is reported with
            // "***" in place of both values, whereas a sid conflict shows the numbers.
            try {
                probe->onWelcome(welcome);
                ADD_FAILURE() << "no exception";
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), c.error);
            }
        } else {
            probe->onWelcome(welcome);
            Utils::LockGuard guard(session->sbcInfo()->lock);
            EXPECT_EQ(session->sbcInfo()->rtpKey, 3u);
            EXPECT_EQ(session->sbcInfo()->gatewayUrl, "gw");
            EXPECT_EQ(session->sbcInfo()->sbcAddress, c.baseAfter + (c.baseAfter.back() == '/' ? "" : "/"));
        }
        EXPECT_EQ(probe->baseUrl(), c.baseAfter);
        // Selects the single case that starts from wss. The base stays as it was, and the refused
        // URL has to appear in a warning.
        if (c.base.rfind("wss", 0) == 0 && !c.error) {
            EXPECT_TRUE(log.contains(Log::WRN, "ws://b.example/"));
        }
        std::string line;
        probe->dumpInfo(line);
        // The sid is 8 in each case, also after the welcome that tried to set 9, so a rejected
        // welcome leaves the channel's id alone.
        EXPECT_NE(line.find("to:[4711], sid:8, sbc:" + c.baseAfter), std::string::npos) << line;
    }
}

// The number in the pong is not the one from the ping: "PING 42" is answered with "PONG 1". The
// call is left running for the fixture's destructor to end.
TEST_F(WSChannelTest, PingIsAnsweredWithPong) {
    LoopbackMediaBridge bridge;
    FakeSignallingServer server;
    server.serveGateway(&bridge, {});
    start(info(baseOf("ws", server.port())));
    ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
    server.sendFrame(FakeSignallingServer::Gateway::message("PING 42"));
    ASSERT_TRUE(runUntil([&] {
        for (const auto& line : server.rtLines())
            if (line == "PONG 1") return true;
        return false;
    }));
}

// The gateway's service restarts under the call: a new gateway on the same port carries on the session the one
// before kept. The channel's next attempt names the session and is taken without a hello, and the new gateway's
// frames, numbered on from the kept counters, reach the call (a frame numbered afresh would be dropped as one the
// call has had).
TEST_F(WSChannelTest, AGatewayRestartedWithItsKeptSessionCarriesTheCallOn) {
    // Accepts any number after "PONG ". The list is fetched once so that both iterators come from
    // the same one while the server's thread goes on.
    const auto ponged = [](const FakeSignallingServer& server) {
        const auto lines = server.rtLines();
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("PONG ", 0) == 0; });
    };
    // Each RT line is answered, so that the call's next one is sent.
    const FakeSignallingServer::GatewayOptions gateway;
    // Filled inside the block below, whose end destroys the first gateway. That destruction is the
    // restart as far as the call can see.
    std::optional<FakeSignallingServer::KeptSession> kept;
    uint16_t port = 0;
    {
        FakeSignallingServer before;
        before.setSessionGuard(true);
        before.serveGateway(nullptr, gateway);
        start(info(baseOf("ws", before.port())));
        ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
        ASSERT_TRUE(runUntil([&] { return channel->getCallState() == vz::VoIPClient::ST_Active; }));
        // Returns the number of the frame sent. A later lastOutId() above it shows that the
        // gateway has sent something after the ping.
        const uint32_t ping = before.sendFrame(FakeSignallingServer::Gateway::message("PING 41"));
        // The gateway's answer to the pong is its last frame before the restart.
        ASSERT_TRUE(runUntil([&] { return ponged(before) && before.lastOutId() > ping; }));
        // Taken last, when the exchange has settled, so that the kept counters cover the frames
        // the call has received.
        kept = before.keptSession();
        port = before.port();
    }
    ASSERT_TRUE(kept);
    // More than one frame must have gone out, so that numbering from the start again would really
    // collide with numbers the call has had.
    ASSERT_GT(kept->lastOutId, 1u);
    // The loss must be noticed before the new gateway opens the port, or a check for connected()
    // further down could still see the old connection.
    ASSERT_TRUE(runUntil([&] { return !connected(); }));

    FakeWsServer::Options samePort;
    samePort.port = port;
    FakeSignallingServer after(samePort);
    ASSERT_EQ(after.port(), port);
    after.setSessionGuard(true);
    after.serveGateway(nullptr, gateway);
    // Atomic because the server may call back from its own thread while the test thread reads the
    // flag.
    std::atomic<bool> resumed{false};
    after.resumeSession(*kept, [&] { resumed = true; });
    // Makes the next attempt due under the 500 ms spacing. The loop below adds at most 100 steps
    // of 100 ms, so the total of 10.5 s stays well inside the 52 s after which the call would end.
    advance(500);
    // The channel's idle acknowledgement names the session when it has no frame of its own to send again.
    for (int step = 0; step < 100 && !(connected() && resumed); ++step) advance(100);
    ASSERT_TRUE(connected() && resumed) << "the call did not come back";
    EXPECT_EQ(firstLine(after.ws().requests().at(0)),
              "GET /gw/ws2sip.1001?key=" + std::to_string(kept->key) + " HTTP/1.1");
    after.sendFrame(FakeSignallingServer::Gateway::message("PING 42"));
    for (int step = 0; step < 100 && !ponged(after); ++step) advance(100);
    EXPECT_TRUE(ponged(after)) << "the restarted gateway's frame did not reach the call";
    EXPECT_LT(channel->getCallState(), vz::VoIPClient::ST_Terminating);
}

// The debug console on 127.0.0.1 with the plugin registered, served on its own thread.
class WSCDebugCommandsTest : public WSChannelTest {
protected:
    // Puts the test's plugin in place of the process-wide instance and remembers the previous one,
    // which the destructor restores for later suites.
    WSCDebugCommandsTest() {
        plugin = std::make_unique<vz::WSCDebugPlugin>();
        previous = vz::WSCDebugPlugin::s_instance;
        vz::WSCDebugPlugin::s_instance = plugin.get();
        // The process's own plug-in, made with the static objects by an earlier suite, was registered first and
        // would answer the commands: the test's goes before it.
        {
            Utils::LockGuard guard(Protocols::AppDebugPlugins::pluginsMutex());
            auto& all = Protocols::AppDebugPlugins::plugins();
            // Takes out an entry the plugin may already have in the list, so that after the
            // insertion it is there once and in front.
            all.erase(std::remove(all.begin(), all.end(), plugin.get()), all.end());
            all.insert(all.begin(), plugin.get());
        }
        // Port 0 lets the system choose a free port, which SetUp then asks from the console.
        console = Protocols::AppDebugConsole::open(consoleIo, 0, 1);
        thread = std::thread([this] { consoleIo.run(); });
    }
    // The console's thread is stopped and joined before the console is destroyed, so none of its
    // handlers is running then. The channel goes while the test's plugin is still the instance,
    // and the base destructor finds it null and skips its own termination.
    ~WSCDebugCommandsTest() override {
        peer.reset();
        consoleIo.stop();
        thread.join();
        console.reset();
        if (channel) channel->terminateChannel();
        channel.reset();
        vz::WSCDebugPlugin::s_instance = previous;
        plugin.reset();
    }
    // These checks can't sit in the constructor, because a fatal assertion returns from its
    // function. Reading the greeting prompt here keeps it out of the first command's answer.
    void SetUp() override {
        ASSERT_TRUE(console);
        peer = std::make_unique<TcpPeer>(TcpPeer::connectTo(uint16_t(console->port())));
        ASSERT_EQ(peer->readExactly(5), "cmd> ");
    }
    std::string command(const std::string& line) {
        // The blocking socket calls run on another thread while this one keeps turning the
        // engine's handlers. A command that waits for the engine would otherwise never be
        // answered.
        std::future<std::string> answer = std::async(std::launch::async, [&] {
            peer->sendAll(line + "\r\n");
            std::string text;
            // The help text holds "<cmd> " too: the prompt stands alone or at the start of a line.
            auto complete = [&] {
                // Either the prompt is all there is, meaning an empty answer, or the character
                // before its 5 is a line feed. In "<cmd> " that character is "<", so reading goes
                // on.
                return text == "cmd> " || (text.size() > 5 && text.compare(text.size() - 5, 5, "cmd> ") == 0 &&
                                           text[text.size() - 6] == '\n');
            };
            // Each read ends at the next "cmd> ", real prompt or not, and the pieces are joined.
            // An empty read or 50 rounds end the loop even without a prompt.
            for (int i = 0; i < 50 && !complete(); ++i) {
                const std::string more = peer->readUntil("cmd> ");
                if (more.empty()) break;
                text += more;
            }
            // Cuts the 5 characters of the prompt, so callers compare only the answer, including
            // its closing "\r\n".
            return text.size() >= 5 ? text.substr(0, text.size() - 5) : text;
        });
        runUntil([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        // Waits for the reader even if the 5 seconds of runUntil ran out first, since the lambda
        // uses this function's locals by reference.
        return answer.get();
    }
    // Gives each channel a session of its own and does not start it, so it never connects. The
    // fixture doesn't keep it, so the test has to terminate it itself.
    std::shared_ptr<vz::WSChannel> makeChannel(const std::string& to, uint32_t sid) {
        vz::SIPNotice notice(vz::SIPNotice::StartCall, std::make_shared<vz::VoIPSession>());
        auto call = info("ws://sbc.example/", sid, 1);
        call.ToNumber = to;
        notice.setAttribute("info", call.serialize());
        notice.setAttribute("secure_media", 0);
        return std::make_shared<vz::WSChannel>(notice);
    }

    vz::WSCDebugPlugin* previous = nullptr;
    std::unique_ptr<vz::WSCDebugPlugin> plugin;
    boost::asio::io_context consoleIo;
    // Keeps consoleIo.run() from returning when the console has nothing pending. The thread
    // therefore ends through stop() in the destructor.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work =
        boost::asio::make_work_guard(consoleIo);
    std::unique_ptr<Protocols::AppDebugConsole> console;
    // Has to be joined before this member is destroyed, because destroying a joinable std::thread
    // terminates the process.
    std::thread thread;
    std::unique_ptr<TcpPeer> peer;
};

// Channels are listed from their construction, without being started, and leave the list when
// terminated.
TEST_F(WSCDebugCommandsTest, ListsChannelsInAddressOrder) {
    EXPECT_EQ(command("wsc_list"), "");
    auto a = makeChannel("100", 11);
    auto b = makeChannel("200", 22);
    std::string lines[2];
    a->dumpInfo(lines[0]);
    b->dumpInfo(lines[1]);
    // The second channel may well lie at the lower address, so the expected lines are put in the
    // order of the pointers and not of creation.
    if (a.get() > b.get()) std::swap(lines[0], lines[1]);
    EXPECT_EQ(command("wsc_list"), lines[0] + "\r\n" + lines[1] + "\r\n");
    EXPECT_NE(lines[0].find("sbc:ws://sbc.example/"), std::string::npos);
    // The pointer is still held here, so it is the termination and not the destruction that takes
    // the channel off the list.
    b->terminateChannel();
    runFor(std::chrono::milliseconds(20));
    std::string left;
    a->dumpInfo(left);
    EXPECT_EQ(command("wsc_list"), left + "\r\n");
    a->terminateChannel();
    runFor(std::chrono::milliseconds(20));
}

// A line typed at the console must be handled like one from the gateway, so a simulated ping makes
// the channel send a real pong to the server.
TEST_F(WSCDebugCommandsTest, RtLineReachesTheChannel) {
    EXPECT_EQ(command("wsc_rt hello"), "ERROR: WS Channel not found\r\n");
    FakeSignallingServer server;
    server.serveGateway(nullptr, {});
    start(info(baseOf("ws", server.port())));
    ASSERT_TRUE(runUntil([&] { return connected() && welcomed(1001); }));
    struct Case {
        const char* line;
        const char* answer;
        const char* pong;  // The RT line the channel sends back, when any.
    };
    // Outer blanks are cut and a message of blanks alone is refused. The last two lines show that
    // a command is matched with its case and as a whole word.
    const Case cases[] = {
        {"wsc_rt    ", "ERROR: RT message is empty\r\n", nullptr},
        {"wsc_rt   PING  7 ", "", "PONG 1"},
        {"WSC_RT PING 7", "ERROR: Unknown command 'WSC_RT'", nullptr},
        {"wsc_rtx PING 7", "ERROR: Unknown command 'wsc_rtx'", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        const std::string answer = command(c.line);
        // An empty expectation needs its own comparison, because the prefix test below would
        // accept any answer for it.
        if (std::string(c.answer).empty())
            EXPECT_EQ(answer, "");
        else
            EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
        // The message keeps its inner spacing.
        if (c.pong) {
            // Both blanks between PING and 7 must survive, while those before and after the
            // message are gone.
            EXPECT_TRUE(log.contains(Log::DBG, "Simulate RT message [PING  7]"));
            // Polled and not checked at once, because the pong still has to cross the connection
            // to the server after the console has answered.
            EXPECT_TRUE(runUntil([&] {
                for (const auto& line : server.rtLines())
                    if (line == c.pong) return true;
                return false;
            }));
        }
    }
    const std::string help = command("help");
    EXPECT_NE(help.find("  --- WSC plugin commands ---\r\n  wsc_list - list all WS Channels\r\n"
                        "  wsc_rt <message> - simulate incoming RT message from bridge\r\n"),
              std::string::npos);
}

}  // namespace
