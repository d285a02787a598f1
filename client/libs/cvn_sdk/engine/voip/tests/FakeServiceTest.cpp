#include "cvn_srtp/SrtpOnce.h"
#include "cvn_testing/FakeSignallingServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"

#include "cvn_platform_cholders/Handle.h"

#include <gtest/gtest.h>
#include <srtp2/srtp.h>

#include <chrono>
#include <cstring>
#include <memory>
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string key;
        EXPECT_EQ(FakeSignallingServer::answerFor(c.offer, 4000, 5, bridgeKey, &key), c.answer);
        EXPECT_EQ(key, c.keyFound ? clientKey : std::string());
    }
}

}  // namespace
