// A client derived from VoIPClient calls through the fake service: the signalling server on 127.0.0.1 answering
// as the gateway, the loopback media bridge carrying the call's media.
#include "MediaFixture.h"
#include "TestAudioDeviceModule.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_mte/P2P/DirectRTPTransport.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/Tone.h"
#include "cvn_vie/Channel.h"
#include "cvn_voe/Channel.h"
#include "cvn_voe/Engine.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voip/MediaDispatcher.h"
#include "cvn_voip/OLCManager.h"
#include "cvn_voip/SIPEngine.h"
#include "cvn_voip/VoIPClient.h"
#include "cvn_voip/VoIPService.h"
#include "cvn_voip/VoIPSession.h"
#include "cvn_voip/WSChannel.h"
#include "cvn_voip_core/SBCInfo.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace calltest {

using cvn::testing::FakeSignallingServer;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::TestAudioDeviceModule;
using mediatest::onEngine;
using vz::VoIPClient;
using namespace std::chrono_literals;

// Every callback as one short line; they all run on the test's io context.
class CallClient : public VoIPClient {
public:
    void onCallStarted(ErrorCode code) override { add("started " + std::to_string(code)); }
    void onCallHungUp(ErrorCode code) override { add("hungup " + std::to_string(code)); }
    void onCallHeld(ErrorCode code) override { add("held " + std::to_string(code)); }
    void onDTMFSent(ErrorCode code) override { add("dtmf " + std::to_string(code)); }
    void onCallStateChanged(State state) override { add("call " + std::to_string(state)); }
    void onMediaStateChanged(MediaType type, State state) override {
        add("media " + std::to_string(type) + " " + std::to_string(state));
    }
    void onCallMessage(const std::string& text) override { add("rt " + text); }

    bool saw(const std::string& line) const { return std::find(events.begin(), events.end(), line) != events.end(); }
    // Index of the first such line, or -1.
    int indexOf(const std::string& line) const {
        const auto it = std::find(events.begin(), events.end(), line);
        return it == events.end() ? -1 : int(it - events.begin());
    }

    std::string trace() const {
        std::string out;
        for (const std::string& e : events) out += e + "; ";
        return out;
    }

    std::vector<std::string> events;

private:
    void add(std::string line) { events.push_back(std::move(line)); }
};

class CallEndToEndTest : public ::testing::Test {
protected:
    CallEndToEndTest() {
        // Each voice channel gets a scripted device module of its own, kept for the test in order of creation.
        mediakit::AudioDeviceModule::SetFactoryForTesting([this] {
            auto adm = std::make_shared<TestAudioDeviceModule>(48000, 1, 2);
            adm->setPlayoutDevices({{"Speakers", "spk"}}, 0);
            adm->setRecordingDevices({{"Microphone", "mic"}}, 0);
            std::lock_guard<std::mutex> guard(admLock);
            adms.push_back(adm);
            return adm;
        });
        // A fresh service: earlier tests may have left theirs with a test io context.
        vz::VoIPService::cleanup();
        vz::VoIPService::instance()->start(&io, std::nullopt);
        // Processing left out, so that what comes back is what was captured.
        vz::VoE::VQEConfig plain;
        plain.ec_enabled = plain.ns_enabled = plain.agc_enabled = plain.high_pass_filter = false;
        vz::VoE::Engine::instance()->setVQEConfig(plain);
    }
    ~CallEndToEndTest() override {
        clients.clear();
        runFor(50ms);
        vz::VoIPService::instance()->stop();
        vz::VoIPService::cleanup();
        vz::SIPEngine::release();
        vz::WSChannel::setClockForTesting(nullptr);
        vz::ViE::Engine::destroy();
        vz::VoE::Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
    }

    template <class Condition>
    bool runUntil(Condition done, std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_for(5ms);
        }
        return done();
    }
    void runFor(std::chrono::milliseconds time) {
        runUntil([] { return false; }, time);
    }

    // The signalling engine's timers wait on a manual clock from now on; the channel spaces its retries on it.
    void useSignallingClock() {
        signallingEngine = vz::SIPEngine::instance();
        signallingClock = std::make_unique<cvn::testing::ManualTimerQueue>(signallingEngine->ioService());
        vz::WSChannel::setClockForTesting([this] { return signallingClock->nowMs(); });
    }

    CallClient& newClient(uint16_t port = 0) {
        clients.push_back(std::make_unique<CallClient>());
        CallClient& c = *clients.back();
        c.setSBCURL("ws://127.0.0.1:" + std::to_string(port ? port : server.port()));
        c.setCallingName("Tester");
        c.setCallingNumber("tester@example.test");
        return c;
    }

    bool anyCommand(const std::string& start) const {
        for (const std::string& c : server.commands())
            if (c.rfind(start, 0) == 0) return true;
        return false;
    }
    bool rtLineSent(const std::string& line) const {
        const auto lines = server.rtLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // An audio call to the conference, connected.
    void connectAudio(CallClient& client) {
        VoIPClient::CallInfo info;
        info.ToNumber = "conference";
        client.addMedia({VoIPClient::MediaInfo(VoIPClient::MT_Audio, -1)});
        client.startCall(info, "");
        ASSERT_TRUE(runUntil([&] { return client.saw("call 4") && client.saw("media 1 4"); })) << client.trace();
    }

    static std::shared_ptr<vz::VoE::Channel> voiceChannel(CallClient& client) {
        const auto dispatcher = vz::OLCManager::instance()->mediaDispatcherBySession(client.session());
        return dispatcher ? std::dynamic_pointer_cast<vz::VoE::Channel>(dispatcher->engine(1)) : nullptr;
    }
    // The voice channel's transport, once its bridge path is active.
    vz::MTE::DualRTPTransport* activeTransport(CallClient& client) {
        vz::MTE::DualRTPTransport* found = nullptr;
        runUntil([&] {
            const auto channel = voiceChannel(client);
            found = onEngine([&] { return channel ? channel->rtpTransport() : nullptr; });
            return found && onEngine([&] { return found->bridge()->state() == vz::MTE::ACTIVE; });
        });
        return found;
    }
    // The device module made last: the newest voice channel's.
    std::shared_ptr<TestAudioDeviceModule> lastAdm() {
        std::lock_guard<std::mutex> guard(admLock);
        return adms.empty() ? nullptr : adms.back();
    }

    // 20 ms of the talker's microphone at a time; each step waits (bounded) until the listener's transport has
    // received another packet, then plays 20 ms at the listener.
    template <class Received>
    void talk(TestAudioDeviceModule& talker, TestAudioDeviceModule& listener, Received received,
              std::chrono::milliseconds time) {
        for (auto t = 0ms; t < time; t += 20ms) {
            const size_t before = onEngine(received);
            onEngine([&] { talker.advance(20ms); });
            runUntil([&] { return onEngine(received) > before; }, 2000ms);
            if (&listener != &talker) onEngine([&] { listener.advance(20ms); });
        }
    }
    static std::vector<int16_t> lastPlayed(const TestAudioDeviceModule& device, std::chrono::milliseconds time) {
        const std::vector<int16_t> played = onEngine([&] { return device.played(); });
        const size_t frames = std::min(size_t(time.count()) * 48, played.size() / 2);
        std::vector<int16_t> left;
        for (size_t i = played.size() / 2 - frames; i < played.size() / 2; ++i) left.push_back(played[2 * i]);
        return left;
    }

    // Kept alive past the fixture's release of the engine, so that the clock below can leave its io context.
    std::shared_ptr<vz::SIPEngine> signallingEngine;
    std::unique_ptr<cvn::testing::ManualTimerQueue> signallingClock;
    std::mutex admLock;
    std::vector<std::shared_ptr<TestAudioDeviceModule>> adms;
    boost::asio::io_context io;
    LoopbackMediaBridge bridge;
    FakeSignallingServer server;
    std::vector<std::unique_ptr<CallClient>> clients;
};

TEST_F(CallEndToEndTest, CallRingsConnectsHoldsSendsDigitsAnswersPingAndHangsUp) {
    server.serveGateway(&bridge, {});
    CallClient& client = newClient();
    VoIPClient::CallInfo info;
    info.ToNumber = "conference";
    // Asked for before the call exists, the audio travels with the start.
    client.addMedia({VoIPClient::MediaInfo(VoIPClient::MT_Audio, -1)});
    EXPECT_EQ(client.startCall(info, ""), 0);

    const bool connected = runUntil([&] { return client.saw("call 4") && client.saw("media 1 4"); });
    ASSERT_TRUE(connected) << client.trace();
    const std::vector<std::string> requests = server.ws().requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].rfind("GET /ws2sip.new ", 0), 0u) << requests[0];
    ASSERT_FALSE(server.commands().empty());
    EXPECT_EQ(server.commands()[0].rfind("<hello", 0), 0u) << server.commands()[0];
    // The defaults given to the client reach the hello.
    EXPECT_EQ(FakeSignallingServer::attribute(server.commands()[0], "to"), "conference");
    EXPECT_EQ(FakeSignallingServer::attribute(server.commands()[0], "fromName"), "Tester");
    EXPECT_EQ(FakeSignallingServer::attribute(server.commands()[0], "fromNumber"), "tester@example.test");
    EXPECT_TRUE(client.saw("started 1"));
    // Ringing comes before the connected state.
    ASSERT_GE(client.indexOf("call 2"), 0);
    EXPECT_LT(client.indexOf("call 2"), client.indexOf("call 4"));
    {
        vz::SBCInfo& sbc = *client.session()->sbcInfo();
        Utils::LockGuard guard(sbc.lock);
        EXPECT_EQ(sbc.sessionId, 1001u) << "the welcome fills the session border controller's record";
        EXPECT_EQ(sbc.sessionKey, 2002u);
    }

    // The gateway's PING is answered without reaching the owner.
    server.sendFrame(FakeSignallingServer::Gateway::message("PING"));
    ASSERT_TRUE(runUntil([&] { return rtLineSent("PONG 1"); }));
    EXPECT_FALSE(client.saw("rt PING\n"));

    // Digits: a letter is refused by the channel; valid ones reach the bridge as events.
    client.sendDTMF("1a");
    ASSERT_TRUE(runUntil([&] { return client.saw("dtmf 8"); }));
    vz::MTE::DualRTPTransport* transport = activeTransport(client);
    ASSERT_NE(transport, nullptr);
    client.sendDTMF("4");
    ASSERT_TRUE(runUntil([&] { return client.saw("dtmf 1"); }));
    // The event travels with the microphone's packets.
    const std::shared_ptr<TestAudioDeviceModule> device = lastAdm();
    talk(
        *device, *device, [transport] { return size_t(transport->bridge()->stats->rtp.received); }, 400ms);
    const auto heardFour = [&] {
        for (const LoopbackMediaBridge::Event& e : bridge.events())
            if (e.event == 4) return true;
        return false;
    };
    EXPECT_TRUE(runUntil(heardFour)) << "the digit reaches the bridge as a telephone event";

    // Hold re-invites with the held address and reports the hold.
    const size_t offersBefore = server.offers().size();
    client.holdCall(true);
    // The report and the re-invitation travel apart (the client's notices wait for their merge): await both.
    ASSERT_TRUE(runUntil([&] { return client.saw("held 1") && server.offers().size() > offersBefore; }));
    EXPECT_NE(server.offers().back().find("c=IN IP4 0.0.0.0"), std::string::npos) << server.offers().back();

    // Digits asked for right behind the hang-up find the call no longer active. The signalling thread waits at a
    // gate so that both requests reach it before the connection's close can finish.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    boost::asio::post(vz::SIPEngine::instance()->ioService(), [opened] { opened.wait_for(10s); });
    client.hangUpCall(-1);
    client.sendDTMF("5");
    gate.set_value();
    ASSERT_TRUE(runUntil([&] { return client.saw("call 7") && client.saw("dtmf 4"); })) << client.trace();
    ASSERT_GE(client.indexOf("call 6"), 0);
    EXPECT_LT(client.indexOf("call 6"), client.indexOf("call 7"));
    // The server reads the stop on its own thread, possibly after the client has already reported the end.
    const auto byeReceived = [&] {
        for (const std::string& c : server.commands())
            if (c.rfind("<stoped", 0) == 0 && FakeSignallingServer::attribute(c, "reason") == "bye") return true;
        return false;
    };
    EXPECT_TRUE(runUntil(byeReceived)) << server.commands().size() << " commands";
}

TEST_F(CallEndToEndTest, DigitsOnACallWithoutAudioReportNoMedia) {
    server.serveGateway(&bridge, {});
    CallClient& client = newClient();
    VoIPClient::CallInfo info;
    info.ToNumber = "conference";
    client.startCall(info, "");
    ASSERT_TRUE(runUntil([&] { return client.saw("call 4"); })) << client.trace();
    client.sendDTMF("1");
    ASSERT_TRUE(runUntil([&] { return client.saw("dtmf 9"); })) << client.trace();
    EXPECT_TRUE(bridge.events().empty());
}

TEST_F(CallEndToEndTest, HoldAnsweredInConflictIsRepeatedAfterOneToTwoSecondsAndReportedOnce) {
    cvn::testing::LogCapture log;
    useSignallingClock();
    server.serveGateway(&bridge, {});
    CallClient& client = newClient();
    connectAudio(client);
    const size_t offersBefore = server.offers().size();
    server.conflictNextInvites(1);
    client.holdCall(true);
    // The report is posted to the client's loop, which may take it after the engine has logged the answer.
    ASSERT_TRUE(runUntil([&] { return log.contains(Log::EVT, "Receive 491 on invite response"); }));
    EXPECT_TRUE(runUntil([&] { return client.saw("held 1"); })) << "reported when the re-invitation goes out";
    EXPECT_EQ(server.offers().size(), offersBefore + 1);

    // At clock 0 the channel waits exactly one second.
    signallingClock->advance(999);
    runFor(100ms);
    EXPECT_EQ(server.offers().size(), offersBefore + 1) << "not repeated before a second has passed";
    signallingClock->advance(1);
    ASSERT_TRUE(runUntil([&] { return server.offers().size() == offersBefore + 2; }));
    EXPECT_NE(server.offers().back().find("c=IN IP4 0.0.0.0"), std::string::npos) << server.offers().back();

    // The repeat's answer completes the hold: an RT line queued behind it goes out, and held came once.
    client.sendMessage("AFTER " + std::to_string(client.nextRTCommandId()) + " hold");
    ASSERT_TRUE(runUntil([&] {
        for (const std::string& line : server.rtLines())
            if (line.rfind("AFTER ", 0) == 0) return true;
        return false;
    }));
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "held 1"), 1) << client.trace();
}

TEST_F(CallEndToEndTest, ToneFromTheMicrophoneComesBackFromTheBridgeUnderSrtp) {
    server.serveGateway(&bridge, {});
    CallClient& client = newClient();
    connectAudio(client);
    vz::MTE::DualRTPTransport* transport = activeTransport(client);
    ASSERT_NE(transport, nullptr);
    const std::shared_ptr<TestAudioDeviceModule> device = lastAdm();
    ASSERT_TRUE(device);
    onEngine([&] { return device->setInputTone(440, 8000), 0; });
    talk(
        *device, *device, [transport] { return size_t(transport->bridge()->stats->rtp.received); }, 1000ms);

    EXPECT_GT(cvn::testing::toneShare(lastPlayed(*device, 500ms), 440, 48000), 0.8);
    const std::vector<LoopbackMediaBridge::Packet> media = bridge.media();
    const auto rtp = std::find_if(media.rbegin(), media.rend(), [](const auto& p) { return !p.rtcp; });
    ASSERT_NE(rtp, media.rend());
    EXPECT_FALSE(rtp->plain.empty()) << "opened with the key the offer carried";
    EXPECT_NE(rtp->plain, rtp->bytes) << "protected on the wire";
}

// Two callers in one conference; the conference orders the direct path and back, the gateway relays each caller's
// peer-to-peer description to the other.
TEST_F(CallEndToEndTest, TwoCallersMoveTheirAudioToThePeerToPeerPathAndBack) {
    FakeSignallingServer second;
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    server.serveGateway(&bridge, {});
    FakeSignallingServer::GatewayOptions other;
    other.sid = 1003;
    other.key = 2004;
    other.bridgeSsrc = 0x0C0C0000;
    second.serveGateway(&bridge, other);
    FakeSignallingServer::joinConference(server, second);

    CallClient& a = newClient();
    connectAudio(a);
    vz::MTE::DualRTPTransport* ta = activeTransport(a);
    ASSERT_NE(ta, nullptr);
    const std::shared_ptr<TestAudioDeviceModule> talker = lastAdm();
    CallClient& b = newClient(second.port());
    connectAudio(b);
    vz::MTE::DualRTPTransport* tb = activeTransport(b);
    ASSERT_NE(tb, nullptr);
    const std::shared_ptr<TestAudioDeviceModule> listener = lastAdm();
    ASSERT_NE(talker, listener);
    onEngine([&] { return talker->setInputTone(440, 8000), 0; });
    const auto bridgeRtp = [&] {
        size_t n = 0;
        for (const LoopbackMediaBridge::Packet& p : bridge.media()) n += p.rtcp ? 0 : 1;
        return n;
    };
    const auto bothSend = [&](bool direct) {
        return onEngine([&] { return ta->sendsViaP2P() == direct && tb->sendsViaP2P() == direct; });
    };

    for (FakeSignallingServer* gateway : {&server, &second})
        gateway->sendFrame(FakeSignallingServer::Gateway::message("P2P-PROBE audio"));
    ASSERT_TRUE(runUntil(
        [&] { return server.p2pState("audio") == "ESTABLISHED" && second.p2pState("audio") == "ESTABLISHED"; }, 20s))
        << server.p2pState("audio") << " / " << second.p2pState("audio");

    for (FakeSignallingServer* gateway : {&server, &second})
        gateway->sendFrame(FakeSignallingServer::Gateway::message("P2P-START audio"));
    ASSERT_TRUE(runUntil([&] { return bothSend(true); }));
    EXPECT_TRUE(runUntil([&] { return server.p2pState("audio") == "ACTIVE" && second.p2pState("audio") == "ACTIVE"; }));
    const size_t viaBridge = bridgeRtp();
    talk(
        *talker, *listener, [tb] { return size_t(tb->p2p()->stats->rtp.received); }, 600ms);
    EXPECT_GT(cvn::testing::toneShare(lastPlayed(*listener, 300ms), 440, 48000), 0.8) << "heard over the direct path";
    EXPECT_EQ(bridgeRtp(), viaBridge) << "nothing went through the bridge meanwhile";

    for (FakeSignallingServer* gateway : {&server, &second})
        gateway->sendFrame(FakeSignallingServer::Gateway::message("P2P-STOP audio"));
    ASSERT_TRUE(runUntil([&] { return bothSend(false); }));
    const size_t beforeStop = bridgeRtp();
    talk(
        *talker, *listener, [tb] { return size_t(tb->bridge()->stats->rtp.received); }, 600ms);
    EXPECT_GT(bridgeRtp(), beforeStop) << "the bridge carries the audio again";
    EXPECT_GT(cvn::testing::toneShare(lastPlayed(*listener, 300ms), 440, 48000), 0.8) << "heard through the bridge";

    // Ended while the second gateway still exists: it relays for the first one.
    a.hangUpCall(-1);
    b.hangUpCall(-1);
    EXPECT_TRUE(runUntil([&] { return a.saw("call 7") && b.saw("call 7"); }));
}

}  // namespace calltest
