#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"

#include "cvn_platform_cholders/Handle.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using cvn::testing::FakeSignallingServer;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::UdpPeer;

using SrtpPtr = cvn::cholders::Unique<srtp_ctx_t, srtp_dealloc>;

SrtpPtr session(const std::string& key, srtp_ssrc_type_t type) {
    vz::srtpInitOnce();
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof(policy));
    srtp_crypto_policy_set_rtp_default(&policy.rtp);
    srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
    policy.ssrc.type = type;
    policy.key = reinterpret_cast<unsigned char*>(const_cast<char*>(key.data()));
    policy.window_size = 1024;
    srtp_t out = nullptr;
    EXPECT_EQ(srtp_create(&out, &policy), srtp_err_status_ok);
    return SrtpPtr(out);
}

std::string rtp(uint16_t seq, uint32_t ssrc, const std::string& payload) {
    std::string packet(12, '\0');
    packet[0] = char(0x80);
    packet[1] = char(111);
    packet[2] = char(seq >> 8);
    packet[3] = char(seq);
    packet[7] = char(seq);
    for (int i = 0; i < 4; ++i) packet[8 + i] = char(ssrc >> (24 - 8 * i));
    return packet + payload;
}

uint32_t ssrcOf(const std::string& packet) {
    uint32_t ssrc = 0;
    for (int i = 0; i < 4; ++i) ssrc = ssrc << 8 | uint8_t(packet[8 + size_t(i)]);
    return ssrc;
}

// One talker: its own keys and sequence numbers.
struct Talker {
    std::string key;
    std::string bridgeKey;
    uint16_t firstSeq;
    uint32_t ssrc;
    UdpPeer peer;
    SrtpPtr out;
    SrtpPtr in;
};

TEST(FakeServiceTest, TwoTalkersThroughTheRelayEachHearTheOther) {
    struct Case {
        const char* name;
        bool sharedKeys;  // Both calls use one key pair, as one call's keys given twice.
    };
    const Case cases[] = {{"one key pair for both", true}, {"a key pair per call", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackMediaBridge bridge;
        bridge.setMode(LoopbackMediaBridge::Mode::Relay);
        // Sequence numbers far apart: one outbound context for both streams would take the second for a
        // rollover and break its authentication.
        Talker a{std::string(30, 'a'), std::string(30, 'A'), 100, 0x1111, {}, {}, {}};
        Talker b{c.sharedKeys ? a.key : std::string(30, 'b'),
                 c.sharedKeys ? a.bridgeKey : std::string(30, 'B'),
                 40000,
                 0x2222,
                 {},
                 {},
                 {}};
        bridge.setKeys(a.key, a.bridgeKey, 0x0B0B0000);
        bridge.addKeys(b.key, b.bridgeKey, 0x0B0B0000);
        for (Talker* t : {&a, &b}) {
            t->out = session(t->key, ssrc_any_outbound);
            t->in = session(t->bridgeKey, ssrc_any_inbound);
        }
        const int kPackets = 20;
        std::set<uint32_t> ssrcs[2];
        for (int i = 0; i < kPackets; ++i) {
            Talker* talkers[2] = {&a, &b};
            for (int who = 0; who < 2; ++who) {
                Talker& t = *talkers[who];
                std::string packet =
                    rtp(uint16_t(t.firstSeq + i), t.ssrc, "voice " + std::to_string(who) + "/" + std::to_string(i));
                packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
                int length = int(packet.size() - SRTP_MAX_TRAILER_LEN);
                ASSERT_EQ(srtp_protect(t.out.get(), packet.data(), &length), srtp_err_status_ok);
                packet.resize(size_t(length));
                ASSERT_TRUE(t.peer.sendTo(bridge.port(), packet));
            }
            // The first packet of a only registers a as a sender: nobody else is there to hear it yet.
            for (int who = 0; who < 2; ++who) {
                if (i == 0 && who == 1) continue;
                Talker& t = *talkers[who];
                auto heard = t.peer.receive();
                ASSERT_TRUE(heard.has_value()) << "talker " << who << " packet " << i;
                int length = int(heard->size());
                ASSERT_EQ(srtp_unprotect(t.in.get(), heard->data(), &length), srtp_err_status_ok)
                    << "talker " << who << " packet " << i;
                heard->resize(size_t(length));
                const int other = 1 - who;
                EXPECT_EQ(heard->substr(12), "voice " + std::to_string(other) + "/" + std::to_string(i));
                ssrcs[who].insert(ssrcOf(*heard));
            }
        }
        // Each listener hears one stream, and the two streams are apart.
        ASSERT_EQ(ssrcs[0].size(), 1u);
        ASSERT_EQ(ssrcs[1].size(), 1u);
        EXPECT_NE(*ssrcs[0].begin(), *ssrcs[1].begin());
        EXPECT_EQ(bridge.receiveFailures(false), 0u);
    }
}

// A conference of three: each caller's media reaches both others, each under its own keys; a party that has only
// pinged (a call's earlier transport) gets nothing it could not open.
TEST(FakeServiceTest, ThreeTalkersThroughTheRelayEachHearBothOthers) {
    LoopbackMediaBridge bridge;
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    Talker talkers[3] = {{std::string(30, 'a'), std::string(30, 'A'), 100, 0x1111, {}, {}, {}},
                         {std::string(30, 'b'), std::string(30, 'B'), 20000, 0x2222, {}, {}, {}},
                         {std::string(30, 'c'), std::string(30, 'C'), 40000, 0x3333, {}, {}, {}}};
    for (Talker& t : talkers) {
        bridge.addKeys(t.key, t.bridgeKey, 0x0B0B0000);
        t.out = session(t.key, ssrc_any_outbound);
        t.in = session(t.bridgeKey, ssrc_any_inbound);
    }
    UdpPeer pinger;
    ASSERT_TRUE(pinger.sendTo(bridge.port(), std::string(16, '\0')));
    ASSERT_TRUE(pinger.receive().has_value()) << "the ping's echo";
    // Every talker registers with one packet before the rounds; then each round every talker speaks once.
    for (int round = -1; round < 5; ++round) {
        for (int who = 0; who < 3; ++who) {
            Talker& t = talkers[who];
            std::string packet = rtp(uint16_t(t.firstSeq + round + 1), t.ssrc,
                                     "voice " + std::to_string(who) + "/" + std::to_string(round));
            packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN);
            int length = int(packet.size() - SRTP_MAX_TRAILER_LEN);
            ASSERT_EQ(srtp_protect(t.out.get(), packet.data(), &length), srtp_err_status_ok);
            packet.resize(size_t(length));
            ASSERT_TRUE(t.peer.sendTo(bridge.port(), packet));
            if (round < 0) {
                // Those who registered before hear the newcomer's first packet.
                for (int earlier = 0; earlier < who; ++earlier) ASSERT_TRUE(talkers[earlier].peer.receive());
            }
        }
        if (round < 0) continue;
        for (int who = 0; who < 3; ++who) {
            std::set<std::string> heard;
            for (int n = 0; n < 2; ++n) {
                auto packet = talkers[who].peer.receive();
                ASSERT_TRUE(packet.has_value()) << "talker " << who << " round " << round;
                int length = int(packet->size());
                ASSERT_EQ(srtp_unprotect(talkers[who].in.get(), packet->data(), &length), srtp_err_status_ok);
                heard.insert(packet->substr(12, size_t(length) - 12));
            }
            std::set<std::string> expected;
            for (int other = 0; other < 3; ++other)
                if (other != who) expected.insert("voice " + std::to_string(other) + "/" + std::to_string(round));
            EXPECT_EQ(heard, expected) << "talker " << who;
        }
    }
    EXPECT_FALSE(pinger.receive(std::chrono::milliseconds(300)).has_value()) << "no media for a party without keys";
    EXPECT_EQ(bridge.receiveFailures(false), 0u);
}

TEST(FakeServiceTest, AnswerPointsAtTheBridgeAndAnswersTheCrypto) {
    const std::string clientKey(30, 'k');
    const std::string bridgeKey(30, 'z');
    // 'k' * 30 and 'z' * 30 in base64 without padding.
    const std::string clientB64 = "a2tra2tra2tra2tra2tra2tra2tra2tra2tra2tr";
    const std::string bridgeB64 = "enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6";
    struct Case {
        const char* name;
        std::string offer;
        std::string answer;
        bool keyFound;
        uint16_t videoPort = 0;
        bool videoKeyFound = false;
    };
    const std::string head = "i=userAgentCapabilities: 1,Private,AS,RT\nc=IN IP4 127.0.0.2\n";
    const Case cases[] = {
        {"secure audio",
         head +
             "m=audio 65535 RTP/SAVP 120 0 101\na=rtpmap:120 opus/48000/2\na=rtpmap:0 PCMU/8000/1\n"
             "a=rtpmap:101 telephone-event/8000\na=fmtp:101 0-11\n"
             "a=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" +
             clientB64 + "\na=crypto:3 AES_CM_128_HMAC_SHA1_32 inline:" + bridgeB64 + "\na=sendrecv\n",
         "i=connectionId:5\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/SAVP 120 101\na=rtpmap:120 opus/48000/2\n"
         "a=rtpmap:101 telephone-event/8000\na=crypto:2 AES_CM_128_HMAC_SHA1_80 inline:" +
             bridgeB64 + "\na=sendrecv\n",
         true},
        {"audio on hold", head + "m=audio 65535 RTP/AVP 0\nc=IN IP4 0.0.0.0\na=rtpmap:0 PCMU/8000/1\na=sendonly\n",
         "i=connectionId:5\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 0\nc=IN IP4 0.0.0.0\na=rtpmap:0 PCMU/8000/1\n"
         "a=recvonly\n",
         false},
        {"control only, video refused",
         head + "m=audio 1 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\nm=video 9 RTP/AVP 120\n",
         "i=connectionId:5\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\na=sendrecv\n"
         "m=video 0 RTP/AVP 120\n",
         false},
        {"secure video on the video bridge, a second video refused",
         head +
             "m=audio 1 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\nm=video 9 RTP/SAVP 120\na=rtpmap:120 VP8/90000\n"
             "a=ssrc-mgr:video-qx2\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
             clientB64 + "\na=sendonly\nm=video 9 RTP/AVP 121\n",
         "i=connectionId:5\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\na=sendrecv\n"
         "m=video 4100 RTP/SAVP 120\na=rtpmap:120 VP8/90000\na=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" +
             bridgeB64 + "\na=recvonly\nm=video 0 RTP/AVP 121\n",
         false, 4100, true},
        {"rejected media stay rejected",
         head + "m=audio 1 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\nm=video 0 RTP/AVP 19\nm=viziano 0 RTP/AVP 19\n",
         "i=connectionId:5\nc=IN IP4 127.0.0.1\nm=audio 4000 RTP/AVP 22\na=rtpmap:22 NOVOICE/8000\na=sendrecv\n"
         "m=video 0 RTP/AVP 19\nm=viziano 0 RTP/AVP 19\n",
         false, 4100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key;
        std::string videoKey;
        EXPECT_EQ(FakeSignallingServer::answerFor(c.offer, 4000, 5, bridgeKey, &key, c.videoPort ? 4200 : 0,
                                                  c.videoPort, &videoKey),
                  c.answer);
        EXPECT_EQ(key, c.keyFound ? clientKey : std::string());
        EXPECT_EQ(videoKey, c.videoKeyFound ? clientKey : std::string());
    }
}

}  // namespace

namespace fake_service_video {

using cvn::testing::LoopbackMediaBridge;
using cvn::testing::UdpPeer;

// A video client as the bridge sees it: RTP and RTCP from two sockets that its pings pair.
struct VideoClient {
    explicit VideoClient(uint32_t sessionId) : sessionId(sessionId) {}
    const uint32_t sessionId;
    UdpPeer rtp;
    UdpPeer rtcp;
};

std::string le(uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

uint32_t be(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

void pingBoth(VideoClient& client, uint16_t bridgePort) {
    std::string ping(52, '\0');
    ping.replace(4, 4, le(client.sessionId));
    ping.replace(8, 4, le(0xC0FFEE));
    client.rtp.sendTo(bridgePort, ping);
    client.rtcp.sendTo(uint16_t(bridgePort + 1), ping);
    ASSERT_TRUE(client.rtp.receive());
    ASSERT_TRUE(client.rtcp.receive());
}

// The empty receiver report that names the client, then its configuration: per slot the image code wanted and the
// locked session.
std::string clientConfig(uint32_t sessionId, const std::vector<std::pair<unsigned, uint32_t>>& slots) {
    std::string d = {char(0x80), char(201), 0, 1};
    d += le(sessionId);
    const size_t n = slots.size();
    d += {char(0x81), char(204), 0, char(7 + 2 * n), 0, 0, 0, 0, 'Z', 'O', 'R', 'N', 0, 0, 0x33, char(n)};
    d += le(1) + le(0xFFFF) + le(3) + le(0);
    for (unsigned j = 0; j < n; ++j) d += le((sessionId & 0xFF00) | j) + le(slots[j].first << 28 | slots[j].second);
    return d;
}

// A layer's packet: the SSRC holds the session id and the image code, least significant byte first.
std::string layerPacket(uint32_t sessionId, unsigned imageCode, uint16_t seq) {
    std::string p = {char(0x80), char(120), char(seq >> 8), char(seq), 0, 0, 0, char(seq)};
    p += le(imageCode << 28 | sessionId);
    return p + "payload";
}

// The next RTP (not a ping echo) within the bound.
std::optional<std::string> nextMedia(UdpPeer& peer, std::chrono::milliseconds bound = std::chrono::milliseconds(2000)) {
    for (int i = 0; i < 20; ++i) {
        auto d = peer.receive(bound);
        if (!d) return d;
        if (d->size() >= 4 && be(*d, 0) == 0) continue;
        return d;
    }
    return std::nullopt;
}

class VideoBridgeTest : public ::testing::Test {
protected:
    VideoBridgeTest() {
        bridge.setMode(LoopbackMediaBridge::Mode::Video);
        bridge.setFlowControlOnJoin({0x13, 0x09, 0x1C});
        for (VideoClient* client : {&a, &b, &c}) pingBoth(*client, bridge.port());
        // a watches: slot 0 at 720p, slot 1 at 180p; b sends 720p and 180p, c only 360p.
        a.rtcp.sendTo(uint16_t(bridge.port() + 1), clientConfig(a.sessionId, {{3, 0}, {12, 0}}));
        const auto flow = a.rtcp.receive();
        EXPECT_TRUE(flow);
        if (flow) flowControl = *flow;
        for (VideoClient* client : {&b, &c}) {
            const std::string report = std::string{char(0x80), char(201), 0, 1} + le(client->sessionId);
            client->rtcp.sendTo(uint16_t(bridge.port() + 1), report);
        }
    }
    // Every forwarded packet a got for what b and c sent, by SSRC.
    std::map<uint32_t, std::string> sendLayers(uint16_t seq) {
        b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, seq));
        b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 12, seq));
        c.rtp.sendTo(bridge.port(), layerPacket(c.sessionId, 9, seq));
        std::map<uint32_t, std::string> got;
        for (int i = 0; i < 2; ++i)
            if (auto p = nextMedia(a.rtp)) got[be(*p, 8)] = *p;
        return got;
    }

    LoopbackMediaBridge bridge;
    VideoClient a{0x0123456};
    VideoClient b{0x0000777};
    VideoClient c{0x0000888};
    std::string flowControl;
};

TEST_F(VideoBridgeTest, EachSlotGetsItsPresentersNearestLayerUnderTheReceiversTag) {
    EXPECT_EQ(flowControl,
              std::string({char(0x82), char(204), 0, 3, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', 3, 0x13, 0x09, 0x1C}));
    const auto clients = bridge.videoClients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].sessionId, a.sessionId);
    EXPECT_EQ(clients[0].streams, 3u);
    ASSERT_EQ(clients[0].slots.size(), 2u);
    EXPECT_EQ(clients[0].slots[1].imageCode, 12u);

    const auto got = sendLayers(7);
    ASSERT_EQ(got.size(), 2u);
    struct Expected {
        uint32_t ssrc;
        uint32_t owner;
    };
    // Slot 0 has b's 720p; slot 1 wants 180p of c, which sends 360p only.
    for (const Expected& e : {Expected{0x00340777, 0x777}, Expected{0x01340888, 0x888}}) {
        SCOPED_TRACE(e.ssrc);
        const auto p = got.find(e.ssrc);
        ASSERT_NE(p, got.end());
        EXPECT_EQ(uint8_t(p->second[0]), 0x81) << "one contributing source";
        EXPECT_EQ(be(p->second, 12), e.owner);
        EXPECT_EQ(p->second.substr(16), "payload");
    }
    // Neither b nor c configured a slot: they get nothing.
    EXPECT_FALSE(nextMedia(b.rtp, std::chrono::milliseconds(100)));
    EXPECT_FALSE(nextMedia(c.rtp, std::chrono::milliseconds(100)));

    // A black screen marks the owner; a wrong tag is the test's to ask for.
    bridge.setBlackScreen(b.sessionId, true);
    bridge.setWrongTag(true);
    const auto marked = sendLayers(8);
    ASSERT_EQ(marked.size(), 2u);
    for (const auto& [ssrc, packet] : marked) EXPECT_NE((ssrc >> 16) & 0xFF, 0x34u);
    const auto own = marked.find(0x006E0777);
    ASSERT_NE(own, marked.end());
    EXPECT_EQ(be(own->second, 12), 0x80000777u);
}

TEST_F(VideoBridgeTest, KeyFrameRequestsReachThePresenterAndNacksAreAnsweredFromHistory) {
    // a loses b's packet 21 on the way; its NACK brings it back.
    bridge.setDropRule([](uint32_t, const std::string& rtp) { return rtp.size() > 3 && uint8_t(rtp[3]) == 21; });
    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, 20));
    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, 21));
    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, 22));
    for (int seq : {20, 22}) {
        const auto p = nextMedia(a.rtp);
        ASSERT_TRUE(p);
        EXPECT_EQ(uint8_t((*p)[3]), seq);
    }
    std::string nack = {char(0x80), char(201), 0, 1};
    nack += le(a.sessionId);
    nack += {char(0x81), char(205), 0, 3};
    nack += le(a.sessionId);
    nack += {0x00, 0x34, 0x07, 0x77, 0, 20, 0, 1};  // packets 20 and 21
    a.rtcp.sendTo(uint16_t(bridge.port() + 1), nack);
    std::set<int> repaired;
    for (int i = 0; i < 2; ++i)
        if (auto p = nextMedia(a.rtp)) repaired.insert(uint8_t((*p)[3]));
    EXPECT_EQ(repaired, (std::set<int>{20, 21}));
    EXPECT_EQ(bridge.retransmissions(), 2u);

    // a's picture-loss indication for slot 0 reaches b for the layer a watches, under that layer's SSRC bytes.
    std::string pli = {char(0x80), char(201), 0, 1};
    pli += le(a.sessionId) + std::string{char(0x81), char(206), 0, 2} + le(a.sessionId);
    pli += {0x00, 0x34, 0x07, 0x77};
    a.rtcp.sendTo(uint16_t(bridge.port() + 1), pli);
    const auto request = b.rtcp.receive();
    ASSERT_TRUE(request);
    ASSERT_EQ(request->size(), 20u);
    EXPECT_EQ(uint8_t((*request)[9]), 206);
    EXPECT_EQ(request->substr(16), le(3u << 28 | b.sessionId));
    EXPECT_EQ(bridge.keyFrameRequestsSent(), 1u);

    // Raw bytes reach the session as they are.
    EXPECT_TRUE(bridge.inject(a.sessionId, false, "\x01\x02"));
    EXPECT_EQ(nextMedia(a.rtp), std::string("\x01\x02"));
    EXPECT_TRUE(bridge.sendFlowControl(b.sessionId, {}));
    const auto none = b.rtcp.receive();
    ASSERT_TRUE(none);
    EXPECT_EQ(uint8_t((*none)[12]), 0u);
    EXPECT_FALSE(bridge.sendFlowControl(0x999, {0x13}));
}

// a's slot 0 goes from b's 720p to b's 180p, whose numbers run far behind: the slot's stream goes on from the number
// after the last one a had (else a's replay window drops every packet until the 180p numbers overtake), and b is asked
// for a 180p key frame, since a has none of the pictures the next 180p frames build on.
TEST_F(VideoBridgeTest, ASlotFilledByAnotherLayerNumbersOnAndAsksForAKeyFrame) {
    const auto sequenceOf = [](const std::string& p) { return unsigned(uint8_t(p[2]) << 8 | uint8_t(p[3])); };
    for (uint16_t seq : {40000, 40001}) {
        b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, seq));
        const auto p = nextMedia(a.rtp);
        ASSERT_TRUE(p);
        EXPECT_EQ(sequenceOf(*p), seq) << "the first source keeps its numbers";
    }

    a.rtcp.sendTo(uint16_t(bridge.port() + 1), clientConfig(a.sessionId, {{12, 0}, {12, 0}}));
    ASSERT_TRUE(cvn::testing::eventually(
        [&] {
            const auto clients = bridge.videoClients();
            return !clients.empty() && !clients[0].slots.empty() && clients[0].slots[0].imageCode == 12;
        },
        std::chrono::seconds(5)));
    const size_t requestsBefore = bridge.keyFrameRequestsSent();
    for (uint16_t seq : {100, 101}) {
        b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 12, seq));
        b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, uint16_t(40000 + seq)));
    }
    std::vector<unsigned> numbers;
    while (const auto p = nextMedia(a.rtp, std::chrono::milliseconds(300))) {
        EXPECT_EQ(be(*p, 8), 0x00340777u);
        numbers.push_back(sequenceOf(*p));
    }
    EXPECT_EQ(numbers, (std::vector<unsigned>{40002, 40003})) << "only the 180p, numbered on";

    const auto request = b.rtcp.receive();
    ASSERT_TRUE(request);
    EXPECT_EQ(b.rtcp.lastSenderPort(), bridge.port() + 1) << "from the RTCP port, where b takes RTCP from";
    ASSERT_EQ(request->size(), 20u);
    EXPECT_EQ(uint8_t((*request)[9]), 206);
    EXPECT_EQ(request->substr(16), le(12u << 28 | b.sessionId));
    EXPECT_EQ(bridge.keyFrameRequestsSent(), requestsBefore + 1);
}

// The bridge is started again after a's slot was numbered on: the new bridge, given how the old one numbered each
// slot, goes on from there for the same source, and from a's last number for another, instead of the source's own
// numbers, which a has had (its replay window would drop them).
TEST_F(VideoBridgeTest, ASlotsNumbersGoOnThroughTheBridgesRestart) {
    const auto sequenceOf = [](const std::string& p) { return unsigned(uint8_t(p[2]) << 8 | uint8_t(p[3])); };
    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, 40000));
    ASSERT_TRUE(nextMedia(a.rtp));
    a.rtcp.sendTo(uint16_t(bridge.port() + 1), clientConfig(a.sessionId, {{12, 0}, {12, 0}}));
    ASSERT_TRUE(cvn::testing::eventually(
        [&] {
            const auto clients = bridge.videoClients();
            return !clients.empty() && !clients[0].slots.empty() && clients[0].slots[0].imageCode == 12;
        },
        std::chrono::seconds(5)));
    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 12, 100));
    const auto before = nextMedia(a.rtp);
    ASSERT_TRUE(before);
    ASSERT_EQ(sequenceOf(*before), 40001u);
    const auto kept = bridge.slotNumbering();

    LoopbackMediaBridge again;
    again.setMode(LoopbackMediaBridge::Mode::Video);
    again.setFlowControlOnJoin({0x13, 0x09, 0x1C});
    again.keepSlotNumbering(kept);
    for (VideoClient* client : {&a, &b, &c}) pingBoth(*client, again.port());
    a.rtcp.sendTo(uint16_t(again.port() + 1), clientConfig(a.sessionId, {{12, 0}, {12, 0}}));
    ASSERT_TRUE(a.rtcp.receive()) << "the flow control answering the configuration";
    for (VideoClient* client : {&b, &c})
        client->rtcp.sendTo(uint16_t(again.port() + 1),
                            std::string{char(0x80), char(201), 0, 1} + le(client->sessionId));
    b.rtp.sendTo(again.port(), layerPacket(b.sessionId, 12, 101));
    const auto same = nextMedia(a.rtp);
    ASSERT_TRUE(same);
    EXPECT_EQ(be(*same, 8), 0x00340777u);
    EXPECT_EQ(sequenceOf(*same), 40002u) << "the same source goes on with its offset";
}

// A session id below 256 makes the tag and the slot base 0, so a configuration asks for slot 0 under SSRC 0: that
// slot is still served. Only an entry that is all zero leaves its slot unused.
TEST(VideoBridgeSmallSessionTest, SlotZeroUnderSsrcZeroIsServedAndAnAllZeroEntryIsNot) {
    LoopbackMediaBridge bridge;
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    bridge.setFlowControlOnJoin({0x13, 0x1C});
    VideoClient a{0x29};
    VideoClient b{0x2A};
    VideoClient c{0x2B};
    for (VideoClient* client : {&a, &b, &c}) pingBoth(*client, bridge.port());
    // Slot 0 at 720p; slot 1 unused.
    std::string config = clientConfig(a.sessionId, {{3, 0}, {12, 0}});
    config.replace(48, 8, std::string(8, '\0'));
    a.rtcp.sendTo(uint16_t(bridge.port() + 1), config);
    ASSERT_TRUE(a.rtcp.receive()) << "the flow control answering the configuration";
    const auto clients = bridge.videoClients();
    ASSERT_EQ(clients.size(), 1u);
    ASSERT_EQ(clients[0].slots.size(), 2u);
    EXPECT_EQ(clients[0].slots[0].ssrc, 0u);

    b.rtp.sendTo(bridge.port(), layerPacket(b.sessionId, 3, 5));
    const auto got = nextMedia(a.rtp);
    ASSERT_TRUE(got);
    EXPECT_EQ(be(*got, 8), 0x0000002Au) << "slot 0, tag 0, b's low session bits";
    EXPECT_EQ(be(*got, 12), 0x2Au);
    // c, the next sender, would go to slot 1 if that were used.
    c.rtp.sendTo(bridge.port(), layerPacket(c.sessionId, 12, 5));
    EXPECT_FALSE(nextMedia(a.rtp, std::chrono::milliseconds(200))) << "nothing for the unused slot";
}

// With keys the bridge opens what each client protects and protects what it forwards for its receiver.
TEST(VideoBridgeSrtpTest, ProtectedLayersReachTheSlotOpenable) {
    LoopbackMediaBridge bridge;
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    const std::string clientKey(30, 'c');
    const std::string bridgeKey(30, 'B');
    bridge.setKeys(clientKey, bridgeKey, 0x0B0B0000);
    VideoClient a{0x0123456};
    VideoClient b{0x0000777};
    for (VideoClient* client : {&a, &b}) pingBoth(*client, bridge.port());
    const auto protect = [&](SrtpPtr& out, std::string packet, bool rtcp) {
        packet.resize(packet.size() + SRTP_MAX_TRAILER_LEN + 4);
        int length = int(packet.size() - SRTP_MAX_TRAILER_LEN - 4);
        EXPECT_EQ(rtcp ? srtp_protect_rtcp(out.get(), packet.data(), &length)
                       : srtp_protect(out.get(), packet.data(), &length),
                  srtp_err_status_ok);
        packet.resize(size_t(length));
        return packet;
    };
    SrtpPtr aOut = session(clientKey, ssrc_any_outbound);
    SrtpPtr bOut = session(clientKey, ssrc_any_outbound);
    SrtpPtr aIn = session(bridgeKey, ssrc_any_inbound);
    a.rtcp.sendTo(uint16_t(bridge.port() + 1), protect(aOut, clientConfig(a.sessionId, {{3, 0}}), true));
    const std::string report = std::string{char(0x80), char(201), 0, 1} + le(b.sessionId);
    b.rtcp.sendTo(uint16_t(bridge.port() + 1), protect(bOut, report, true));
    std::optional<std::string> got;
    for (int i = 0; i < 20 && !got; ++i) {
        b.rtp.sendTo(bridge.port(), protect(bOut, layerPacket(b.sessionId, 3, uint16_t(30 + i)), false));
        got = nextMedia(a.rtp, std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(got);
    std::string plain = *got;
    int length = int(plain.size());
    ASSERT_EQ(srtp_unprotect(aIn.get(), plain.data(), &length), srtp_err_status_ok);
    plain.resize(size_t(length));
    EXPECT_EQ(be(plain, 8), 0x00340777u);
    EXPECT_EQ(be(plain, 12), 0x777u);
    EXPECT_EQ(plain.substr(16), "payload");
    EXPECT_EQ(bridge.receiveFailures(false), 0u);
    EXPECT_EQ(bridge.receiveFailures(true), 0u);
}

}  // namespace fake_service_video
