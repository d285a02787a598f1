#include "cvn_mte/P2B/BridgeRTPTransport.h"

#include "MTETestFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Loopback.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/TestPki.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/TextUtils.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

using cvn::testing::LogCapture;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::RtpGateway;
using mtetest::ScopedEnv;
using vz::MTE::ARTPChannel;
using vz::MTE::P2B::BridgeRTPTransport;
using vz::MTE::P2B::GWRTPChannel;
using vz::MTE::P2B::UDPRTPChannel;

uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | uint8_t(bytes[offset + size_t(i)]);
    return value;
}

size_t countLines(const LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines()) count += line.text.find(text) != std::string::npos;
    return count;
}

class BridgeTransportTest : public mtetest::MTEFixture {
protected:
    ~BridgeTransportTest() override {
        if (transport && !transport->isClosed()) transport->close();
        drain();
    }

    void make() { transport = new BridgeRTPTransport(io, session.get(), &agent, 1); }

    template <class T>
    T* channel(const char* name) {
        for (auto& c : transport->channelList())
            if (std::strcmp(c->name, name) == 0) return static_cast<T*>(c.get());
        return nullptr;
    }

    // Until every ping sent has come back on both paths.
    bool echoesIn() {
        return runUntil([&] {
            return transport->stats->rtp.received >= transport->stats->rtp.pingsSent &&
                   transport->stats->rtcp.received >= transport->stats->rtcp.pingsSent;
        });
    }

    LoopbackMediaBridge bridge;
    RefObj::Ptr<BridgeRTPTransport> transport;
    // The gateway channels of the UDP tests have nowhere to go.
    ScopedEnv noDirect{"QX_FORCE_USE_PROXY", "YES"};
};

TEST_F(BridgeTransportTest, UdpPathProbesThenEstablishesOnPingsOfBothPaths) {
    LogCapture log;
    make();
    EXPECT_EQ(transport->state(), vz::MTE::OFF);
    bridge.dropPath(true, true);
    transport->setDST("127.0.0.1", bridge.port());
    EXPECT_EQ(transport->state(), vz::MTE::PROBE);
    UDPRTPChannel* udp = channel<UDPRTPChannel>("UDP");
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(transport->activeChannel().get(), udp);
    ASSERT_TRUE(runUntil([&] { return udp->pingMask() == 1; }));
    tick();
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(udp->status, ARTPChannel::PENDING);
    EXPECT_EQ(transport->state(), vz::MTE::PROBE);

    bridge.dropPath(true, false);
    tick();
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    EXPECT_EQ(udp->status, ARTPChannel::ESTABLISHED);
    EXPECT_EQ(countLines(log, "receive initial ping for RTP"), 1u);
    EXPECT_EQ(countLines(log, "receive initial ping for RTCP"), 1u);
    EXPECT_EQ(countLines(log, "channel established by PING packets"), 1u);
}

TEST_F(BridgeTransportTest, PingsEveryTickUntilEstablishedThenEverySecondTick) {
    make();
    bridge.setSilent(true);
    transport->setDST("127.0.0.1", bridge.port());
    // Three pings as the selection makes UDP active, three more as setDST finds an active channel.
    ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) == 6; }));
    for (int i = 1; i <= 4; ++i) {
        tick();
        ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) == size_t(6 + i); }));
    }
    bridge.setSilent(false);
    tick();
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    runFor(std::chrono::milliseconds(50));
    const size_t before = bridge.pingCount(false);
    tick(4);
    ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) == before + 2; })) << bridge.pingCount(false) - before;
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(bridge.pingCount(false), before + 2);
}

TEST_F(BridgeTransportTest, PingLayoutAndFlags) {
    struct Row {
        const char* name;
        bool peer;
        uint32_t peerSent;
        bool peerSelected;
        size_t size;
        uint32_t flags;
    };
    const Row rows[] = {
        {"no peer statistics", false, 0, false, 52, 1},
        {"an unused peer transport", true, 0, false, 52, 1},
        {"a peer transport that sent", true, 3, false, 80, 3},
        {"the peer transport selected", true, 3, true, 80, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoopbackMediaBridge rowBridge;
        rowBridge.setSilent(true);
        make();
        if (row.peer) {
            RefObj::Ptr<vz::MTE::RTPStats> peer(new vz::MTE::RTPStats(1, 2));
            peer->rtp.sent.store(row.peerSent);
            peer->selected = row.peerSelected;
            transport->setPeerStats(peer);
        }
        transport->setDST("127.0.0.1", rowBridge.port());
        ASSERT_TRUE(runUntil([&] { return rowBridge.pingCount(false) >= 3 && rowBridge.pingCount(true) >= 3; }));
        for (const auto& ping : rowBridge.pings()) {
            ASSERT_EQ(ping.bytes.size(), row.size);
            EXPECT_EQ(le32(ping.bytes, 0), 0u);
            EXPECT_EQ(le32(ping.bytes, 4), 123u);
            EXPECT_EQ(le32(ping.bytes, 8), 456u);
            EXPECT_EQ(le32(ping.bytes, 12), row.flags);
            EXPECT_EQ(le32(ping.bytes, 16), transport->stats->id);
        }
        // The statistics block counts the ping being sent.
        EXPECT_EQ(le32(rowBridge.pings()[0].bytes, 32), 1u);
        if (row.size == 80) {
            EXPECT_EQ(le32(rowBridge.pings()[0].bytes, 60), row.peerSent);
        }
        transport->close();
        transport = nullptr;
    }
}

TEST_F(BridgeTransportTest, SameDestinationTwiceIsIgnored) {
    LogCapture log;
    make();
    transport->setDST("127.0.0.1", bridge.port());
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    transport->setDST("127.0.0.1", bridge.port());
    EXPECT_TRUE(log.contains(Log::DBG, "ignore same destination address"));
    tick(2);
    ASSERT_TRUE(echoesIn());
    std::set<uint16_t> senders;
    for (const auto& ping : bridge.pings())
        if (!ping.rtcp) senders.insert(ping.fromPort);
    EXPECT_EQ(senders.size(), 1u);
}

TEST_F(BridgeTransportTest, ThreePingsOnActiveChannelChangeAndOnClose) {
    make();
    transport->setDST("127.0.0.1", bridge.port());
    ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) == 6 && bridge.pingCount(true) == 6; }));
    ASSERT_TRUE(echoesIn());
    transport->close();
    ASSERT_TRUE(runUntil([&] { return bridge.pingCount(false) == 9 && bridge.pingCount(true) == 9; }));
    runFor(std::chrono::milliseconds(30));
    EXPECT_EQ(bridge.pingCount(false), 9u);
}

TEST_F(BridgeTransportTest, PingSupervisionBoundaries) {
    struct Row {
        uint32_t offset;
        int ticks;
        bool pending;
    };
    for (const Row row : {Row{0, 10, false}, Row{1, 10, true}, Row{0, 11, true}}) {
        SCOPED_TRACE(row.offset + 250u * unsigned(row.ticks));
        LoopbackMediaBridge rowBridge;
        make();
        transport->setDST("127.0.0.1", rowBridge.port());
        ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
        ASSERT_TRUE(echoesIn());
        rowBridge.setSilent(true);
        clock.advance(row.offset);
        tick(row.ticks);
        EXPECT_EQ(channel<UDPRTPChannel>("UDP")->status == ARTPChannel::PENDING, row.pending);
        transport->close();
        transport = nullptr;
        drain();
    }
}

TEST_F(BridgeTransportTest, StreamLossBoundaries) {
    for (const uint32_t offset : {0u, 1u}) {
        SCOPED_TRACE(offset);
        LogCapture log;
        LoopbackMediaBridge rowBridge;
        make();
        transport->setDST("127.0.0.1", rowBridge.port());
        ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
        ASSERT_TRUE(echoesIn());
        rowBridge.setSilent(true);
        clock.advance(offset);
        tick(40);
        EXPECT_EQ(log.contains(Log::FLT, "stream lost on"), offset == 1);
        transport->close();
        transport = nullptr;
        drain();
    }
}

TEST_F(BridgeTransportTest, FailedSendsBelowMinusNineReconnect) {
    // A fresh socket starts at 2: twelve failures bring it to -10, eleven only to -9.
    for (const int belowZero : {9, 10}) {
        SCOPED_TRACE(belowZero);
        LogCapture log;
        LoopbackMediaBridge rowBridge;
        make();
        transport->setDST("127.0.0.1", rowBridge.port());
        ASSERT_TRUE(echoesIn());
        rowBridge.setSilent(true);
        UDPRTPChannel* udp = channel<UDPRTPChannel>("UDP");
        const int failures = udp->rtpBalance() + belowZero;
        // Larger than any datagram: every send fails.
        const std::vector<uint8_t> huge(70000, 0x80);
        for (int i = 0; i < failures; ++i) EXPECT_FALSE(udp->webrtc_sendRTP(huge.data(), unsigned(huge.size())));
        EXPECT_EQ(udp->rtpBalance(), -belowZero);
        tick();
        EXPECT_EQ(log.contains(Log::FLT, "too much errors on UDP sockets"), belowZero == 10);
        EXPECT_EQ(udp->status == ARTPChannel::PENDING, belowZero == 10);
        transport->close();
        transport = nullptr;
        drain();
    }
}

TEST_F(BridgeTransportTest, EnvironmentSwitchesActOnlyOnExactlyYes) {
    struct Row {
        const char* gw;
        const char* proxy;
        std::vector<std::string> channels;
    };
    const Row rows[] = {
        {nullptr, nullptr, {"UDP", "DIRECT_GW", "PROXY_GW"}},
        {"YES", nullptr, {"DIRECT_GW", "PROXY_GW"}},
        {"yes", nullptr, {"UDP", "DIRECT_GW", "PROXY_GW"}},
        {"1", "YES ", {"UDP", "DIRECT_GW", "PROXY_GW"}},
        {nullptr, "YES", {"UDP", "PROXY_GW"}},
        {"YES", "YES", {"PROXY_GW"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.gw ? row.gw : "-") + "/" + (row.proxy ? row.proxy : "-"));
        ScopedEnv gw("QX_FORCE_USE_GW", row.gw);
        ScopedEnv proxy("QX_FORCE_USE_PROXY", row.proxy);
        make();
        std::vector<std::string> names;
        for (auto& c : transport->channelList()) names.push_back(c->name);
        EXPECT_EQ(names, row.channels);
        transport->close();
        transport = nullptr;
    }
}

TEST_F(BridgeTransportTest, MediaGoesThroughTheActiveChannelAndComesBack) {
    make();
    transport->setDST("127.0.0.1", bridge.port());
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    const uint8_t rtp[20] = {0x80, 0x60, 0x00, 0x01, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t rtcp[8] = {0x80, 201, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44};
    mediakit::PacketOptions options;
    EXPECT_TRUE(transport->webrtcTransport()->SendRtp(rtp, sizeof(rtp), options));
    EXPECT_TRUE(transport->webrtcTransport()->SendRtcp(rtcp, sizeof(rtcp)));
    ASSERT_TRUE(runUntil([&] { return agent.rtp.size() == 1 && agent.rtcp.size() == 1; }));
    EXPECT_EQ(agent.rtp[0], std::string(reinterpret_cast<const char*>(rtp), sizeof(rtp)));
    // A 44-byte packet starting with a zero word is a ping; one byte more is media.
    std::string almost(45, '\0');
    transport->channelList()[0]->started = true;
    static_cast<UDPRTPChannel*>(transport->channelList()[0].get())
        ->onPacket(reinterpret_cast<const uint8_t*>(almost.data()), 45, false);
    EXPECT_EQ(agent.rtp.size(), 2u);
}

TEST_F(BridgeTransportTest, BridgeReprotectsUnderItsOwnSsrcAndReadsTelephoneEvents) {
    ASSERT_TRUE(mtetest::ensureSrtp());
    const std::vector<uint8_t> clientKey(30, 0x21), bridgeKey(30, 0x42);
    bridge.setKeys(std::string(clientKey.begin(), clientKey.end()), std::string(bridgeKey.begin(), bridgeKey.end()),
                   0xB1D6E000);
    make();
    const auto suite = [](const std::vector<uint8_t>& key) {
        return vz::CryptoSuite(vz::base64_encode(key), vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    };
    transport->setMediaEncryption(std::make_shared<vz::MediaEncryption>(suite(clientKey), suite(bridgeKey)));
    transport->setDST("127.0.0.1", bridge.port());
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    // An RFC 4733 event: digit 5, end bit, volume 10, duration 800.
    const uint8_t event[16] = {0x80, 101, 0x00, 0x02, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 5, 0x8A, 0x03, 0x20};
    mediakit::PacketOptions options;
    ASSERT_TRUE(transport->webrtcTransport()->SendRtp(event, sizeof(event), options));
    ASSERT_TRUE(runUntil([&] { return agent.rtp.size() == 1; }));
    const std::string& back = agent.rtp[0];
    ASSERT_EQ(back.size(), sizeof(event));
    EXPECT_EQ(le32(std::string{back[11], back[10], back[9], back[8]}, 0), 0xB1D6E000u);
    EXPECT_EQ(back.substr(12), std::string(reinterpret_cast<const char*>(event) + 12, 4));
    ASSERT_EQ(bridge.events().size(), 1u);
    EXPECT_EQ(bridge.events()[0].event, 5);
    EXPECT_TRUE(bridge.events()[0].end);
    EXPECT_EQ(bridge.events()[0].volume, 10);
    EXPECT_EQ(bridge.events()[0].duration, 800);
    EXPECT_EQ(bridge.receiveFailures(false), 0u);
}

// --- Through the gateway ----------------------------------------------------------------------------------------

class GatewayTest : public BridgeTransportTest {
protected:
    GatewayTest() { blocked.dropPath(false, true), blocked.dropPath(true, true); }

    // The bridge's address as the client knows it answers nothing over UDP; the gateway relays to the real one.
    LoopbackMediaBridge blocked;
};

TEST_F(GatewayTest, DirectGatewayCarriesMediaWhenUdpIsBlocked) {
    ScopedEnv directOn("QX_FORCE_USE_PROXY", nullptr);
    RtpGateway::Options options;
    options.relayPort = bridge.port();
    RtpGateway gateway(options);
    setSbc("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/", 123, 456);
    make();
    transport->setDST("127.0.0.1", blocked.port());
    // Second in the list: starts after two ticks.
    tick(1);
    EXPECT_EQ(gateway.server().connections(), 0);
    tick(1);
    GWRTPChannel* direct = channel<GWRTPChannel>("DIRECT_GW");
    ASSERT_TRUE(runUntil([&] { return direct->status == ARTPChannel::ESTABLISHED; }));
    ASSERT_TRUE(runUntil([&] { return transport->activeChannel().get() == direct; }));
    EXPECT_EQ(transport->state(), vz::MTE::ACTIVE);
    ASSERT_FALSE(gateway.server().requests().empty());
    const std::string expected = "GET /rtp.gw?ses=123&strm=" + std::to_string(transport->stats->id) + "&ch=1 HTTP/1.1";
    EXPECT_EQ(gateway.server().requests()[0].rfind(expected, 0), 0u) << gateway.server().requests()[0];

    const uint8_t rtp[20] = {0x80, 0x60, 0x00, 0x01, 0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 9, 8, 7, 6, 5, 4, 3, 2};
    mediakit::PacketOptions packetOptions;
    EXPECT_TRUE(transport->webrtcTransport()->SendRtp(rtp, sizeof(rtp), packetOptions));
    ASSERT_TRUE(runUntil([&] { return agent.rtp.size() == 1; }));
    EXPECT_EQ(agent.rtp[0], std::string(reinterpret_cast<const char*>(rtp), sizeof(rtp)));
    ASSERT_TRUE(runUntil([&] { return bridge.mediaCount() == 1; }));
    const auto commands = gateway.commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "SETDST 127.0.0.1:" + std::to_string(blocked.port()));
    EXPECT_EQ(commands[1], "ACTIVATE");
    EXPECT_TRUE(gateway.server().allClientFramesMasked());
    EXPECT_GT(gateway.framesOf(3), 0u);
    EXPECT_GT(gateway.framesOf(4), 0u);
}

TEST_F(GatewayTest, ReadyMustBeExact) {
    ScopedEnv directOn("QX_FORCE_USE_PROXY", nullptr);
    ScopedEnv noUdp("QX_FORCE_USE_GW", "YES");
    for (const char* answer : {"READY", "READY ", "ready", "OK", ""}) {
        SCOPED_TRACE(answer);
        RtpGateway::Options options;
        options.answer = answer;
        options.relayPort = blocked.port();
        RtpGateway gateway(options);
        setSbc("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/", 123, 456);
        make();
        transport->setDST("127.0.0.1", blocked.port());
        GWRTPChannel* direct = channel<GWRTPChannel>("DIRECT_GW");
        ASSERT_TRUE(runUntil([&] { return !gateway.commands().empty(); }));
        const bool ready = std::string(answer) == "READY";
        if (ready) {
            ASSERT_TRUE(runUntil([&] { return direct->status == ARTPChannel::ESTABLISHED; }));
        }
        runFor(std::chrono::milliseconds(50));
        EXPECT_EQ(direct->status == ARTPChannel::ESTABLISHED, ready);
        transport->close();
        transport = nullptr;
        runFor(std::chrono::milliseconds(20));
    }
}

TEST_F(GatewayTest, LostConnectionIsRetriedAfterTwoTicks) {
    ScopedEnv directOn("QX_FORCE_USE_PROXY", nullptr);
    ScopedEnv noUdp("QX_FORCE_USE_GW", "YES");
    RtpGateway::Options options;
    options.relayPort = bridge.port();
    RtpGateway gateway(options);
    setSbc("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/", 123, 456);
    make();
    transport->setDST("127.0.0.1", blocked.port());
    GWRTPChannel* channel = this->channel<GWRTPChannel>("DIRECT_GW");
    ASSERT_TRUE(runUntil([&] { return channel->status == ARTPChannel::ESTABLISHED; }));
    gateway.dropConnection();
    ASSERT_TRUE(runUntil([&] { return channel->status == ARTPChannel::DOWN; }));
    EXPECT_EQ(channel->countdown(), 2);
    tick();
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(gateway.server().connections(), 1);
    tick();
    ASSERT_TRUE(runUntil([&] { return gateway.server().connections() == 2; }));
    ASSERT_TRUE(runUntil([&] { return channel->status == ARTPChannel::ESTABLISHED; }));
}

TEST_F(GatewayTest, MissingProxyIsRetriedAfterEightyTicks) {
    LogCapture log;
    ScopedEnv noUdp("QX_FORCE_USE_GW", "YES");
    make();
    transport->setDST("127.0.0.1", blocked.port());
    GWRTPChannel* proxy = channel<GWRTPChannel>("PROXY_GW");
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->status, ARTPChannel::DOWN);
    EXPECT_EQ(proxy->countdown(), 80);
    EXPECT_FALSE(proxy->hasConnection());
    tick(79);
    EXPECT_EQ(countLines(log, "require a proxy, but proxy not found"), 1u);
    tick();
    EXPECT_EQ(countLines(log, "require a proxy, but proxy not found"), 2u);
}

TEST_F(GatewayTest, ProxyChannelOverTlsThroughConnectProxy) {
    static const cvn::testing::TestPki* pki = [] {
        auto* made = new cvn::testing::TestPki();
        made->trustForTesting();
        return made;
    }();
    ScopedEnv noUdp("QX_FORCE_USE_GW", "YES");
    RtpGateway::Options options;
    options.relayPort = bridge.port();
    options.tls = pki->issue({"localhost"});
    RtpGateway gateway(options);
    cvn::testing::ConnectProxy proxy(cvn::testing::ConnectProxy::Script{});
    vz::VoIPService::instance()->setProxyAddress("127.0.0.1:" + std::to_string(proxy.port()));
    setSbc("wss://localhost:" + std::to_string(gateway.port()) + "/", 77, 456);
    make();
    transport->setDST("127.0.0.1", blocked.port());
    GWRTPChannel* channel = this->channel<GWRTPChannel>("PROXY_GW");
    ASSERT_TRUE(runUntil([&] { return channel->status == ARTPChannel::ESTABLISHED; }));
    ASSERT_TRUE(runUntil([&] { return transport->state() == vz::MTE::ACTIVE; }));
    ASSERT_FALSE(proxy.requests().empty());
    EXPECT_EQ(proxy.requests()[0].rfind("CONNECT localhost:" + std::to_string(gateway.port()), 0), 0u);
    EXPECT_NE(gateway.server().requests()[0].find("&ch=2 HTTP/1.1"), std::string::npos);
    const uint8_t rtcp[8] = {0x80, 201, 0x00, 0x01, 0x11, 0x22, 0x33, 0x44};
    EXPECT_TRUE(transport->webrtcTransport()->SendRtcp(rtcp, sizeof(rtcp)));
    ASSERT_TRUE(runUntil([&] { return agent.rtcp.size() == 1; }));
    vz::VoIPService::instance()->setProxyAddress("");
}

TEST_F(GatewayTest, ActivateWhenActiveDeactivateOnClose) {
    ScopedEnv directOn("QX_FORCE_USE_PROXY", nullptr);
    ScopedEnv noUdp("QX_FORCE_USE_GW", "YES");
    RtpGateway::Options options;
    options.relayPort = bridge.port();
    RtpGateway gateway(options);
    setSbc("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/", 123, 456);
    make();
    transport->setDST("127.0.0.1", blocked.port());
    GWRTPChannel* gw = channel<GWRTPChannel>("DIRECT_GW");
    ASSERT_TRUE(
        runUntil([&] { return transport->activeChannel().get() == gw && gw->status == ARTPChannel::ESTABLISHED; }));
    ASSERT_TRUE(runUntil([&] { return gateway.commands().size() >= 2; }));
    EXPECT_EQ(gateway.commands()[1], "ACTIVATE");
    // Three pings follow the switch on the same connection and a tick adds one: once the fourth is in, every
    // command sent with the switch has arrived too. The gateway hears of it once.
    tick(2);
    ASSERT_TRUE(runUntil([&] { return gateway.framesOf(3) >= 4; }));
    const auto sent = gateway.commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("ACTIVATE")), 1);
    transport->close();
    ASSERT_TRUE(runUntil([&] {
        const auto c = gateway.commands();
        return std::find(c.begin(), c.end(), "DEACTIVATE") != c.end();
    }));
    EXPECT_TRUE(runUntil([&] { return gateway.server().closeFrameReceived(); }));
}

TEST_F(GatewayTest, UdpTakesOverAndTheGatewayConnectionIsDropped) {
    ScopedEnv directOn("QX_FORCE_USE_PROXY", nullptr);
    RtpGateway::Options options;
    options.relayPort = bridge.port();
    RtpGateway gateway(options);
    setSbc("ws://127.0.0.1:" + std::to_string(gateway.port()) + "/", 123, 456);
    make();
    // UDP reaches the real bridge, but its RTCP path is lost for now: the gateway wins first.
    bridge.dropPath(true, true);
    transport->setDST("127.0.0.1", bridge.port());
    tick(2);
    GWRTPChannel* gw = channel<GWRTPChannel>("DIRECT_GW");
    ASSERT_TRUE(runUntil([&] { return transport->activeChannel().get() == gw; }));
    bridge.dropPath(true, false);
    tick();
    ASSERT_TRUE(runUntil([&] { return transport->activeChannel().get() == channel<UDPRTPChannel>("UDP"); }));
    EXPECT_FALSE(gw->started);
    EXPECT_FALSE(gw->hasConnection());
    EXPECT_TRUE(runUntil([&] { return gateway.server().closeFrameReceived(); }));
}

}  // namespace
