// The calls' bridge between phones, met on its UDP as two phones meet it: a caller's telephone events (RFC 4733)
// reach the other phone as the key's two tones in the caller's voice encoding.
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"

#include <gtest/gtest.h>

#include <opus.h>
#include <spandsp.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace phone_bridge_test {

using cvn::testing::LoopbackMediaBridge;
using cvn::testing::UdpPeer;
using Millis = std::chrono::milliseconds;

uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

std::string rtp(int payloadType, bool marker, uint16_t seq, uint32_t timestamp, const std::string& payload) {
    const uint32_t ssrc = 0x5000A;
    std::string p = {char(0x80), char((marker ? 0x80 : 0) | payloadType), char(seq >> 8), char(seq)};
    for (uint32_t word : {timestamp, ssrc}) p += {char(word >> 24), char(word >> 16), char(word >> 8), char(word)};
    return p + payload;
}

// The share of the samples' power at the frequency (Goertzel), 0..1.
double share(const std::vector<int16_t>& samples, double hz, int rate) {
    const double k = 2 * std::cos(2 * M_PI * hz / rate);
    double s1 = 0, s2 = 0, total = 0;
    for (const int16_t x : samples) {
        const double s0 = x + k * s1 - s2;
        s2 = s1;
        s1 = s0;
        total += double(x) * x;
    }
    if (total <= 0) return 0;
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return 2 * power / (double(samples.size()) * total);
}

// A voice packet's samples, decoded as a phone decodes its encoding: G.711 and G.722 by spandsp, Opus at 48 kHz.
class Phone {
public:
    explicit Phone(const std::string& encoding) : encoding(encoding) {
        int error = 0;
        if (encoding == "opus") m_opus = opus_decoder_create(48000, 1, &error);
        if (encoding == "G722") m_g722 = g722_decode_init(nullptr, 64000, 0);
    }
    ~Phone() {
        if (m_opus) opus_decoder_destroy(m_opus);
        if (m_g722) g722_decode_free(m_g722);
    }
    Phone(const Phone&) = delete;
    Phone& operator=(const Phone&) = delete;

    int rate() const { return encoding == "opus" ? 48000 : encoding == "G722" ? 16000 : 8000; }
    std::vector<int16_t> decode(const std::string& payload) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(payload.data());
        std::vector<int16_t> pcm;
        if (encoding == "PCMU" || encoding == "PCMA") {
            for (const uint8_t b : payload) pcm.push_back(encoding == "PCMU" ? ulaw_to_linear(b) : alaw_to_linear(b));
        } else if (encoding == "G722") {
            pcm.resize(2 * payload.size());
            pcm.resize(size_t(std::max(0, g722_decode(m_g722, pcm.data(), bytes, int(payload.size())))));
        } else {
            pcm.resize(5760);
            pcm.resize(
                size_t(std::max(0, opus_decode(m_opus, bytes, opus_int32(payload.size()), pcm.data(), 5760, 0))));
        }
        return pcm;
    }

    const std::string encoding;

private:
    OpusDecoder* m_opus = nullptr;
    g722_decode_state_t* m_g722 = nullptr;
};

// Ann presses "5" (770 and 1336 Hz) for 160 ms at -10 dBm0, sent as her voice client sends it: an event packet in
// the place of each 20 ms voice packet, the end three times. Ben hears the key in Ann's encoding, packet for packet,
// at the event's level and times, and nothing of the end's repetitions.
TEST(PhoneBridgeTest, AKeyReachesTheOtherPhoneAsItsTwoTones) {
    struct Case {
        const char* encoding;
        int payloadType;
        uint32_t clock;  // RTP clock of the voice
    };
    for (const Case& c :
         {Case{"PCMU", 0, 8000}, Case{"PCMA", 8, 8000}, Case{"G722", 9, 8000}, Case{"opus", 120, 48000}}) {
        SCOPED_TRACE(c.encoding);
        LoopbackMediaBridge bridge;
        bridge.setMode(LoopbackMediaBridge::Mode::Relay);
        bridge.setAudioFormat(c.payloadType, c.encoding);
        bridge.setPlayEvents(true);
        UdpPeer ann, ben;
        Phone phone(c.encoding);
        // Ben has spoken, so the bridge knows where he listens; Ann's voice tells it her encoding.
        ben.sendTo(bridge.port(), rtp(c.payloadType, true, 1, 0, std::string(160, char(0xFF))));
        const uint32_t step = 20 * c.clock / 1000;
        uint16_t seq = 100;
        uint32_t timestamp = 5000;
        ann.sendTo(bridge.port(), rtp(c.payloadType, true, seq++, timestamp, ""));
        ASSERT_TRUE(ben.receive(Millis(2000)));
        timestamp += step;
        const uint16_t firstSeq = seq;
        for (int i = 1; i <= 10; ++i) {
            const uint16_t duration = uint16_t(std::min(i, 8) * 160);
            const bool end = i >= 8;
            const std::string event = {5, char((end ? 0x80 : 0) | 10), char(duration >> 8), char(duration)};
            ann.sendTo(bridge.port(), rtp(101, i == 1, seq++, timestamp, event));
        }
        std::vector<int16_t> heard;
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(i);
            const auto packet = ben.receive(Millis(2000));
            ASSERT_TRUE(packet);
            ASSERT_GT(packet->size(), 12u);
            EXPECT_EQ(uint8_t((*packet)[1]) & 0x7F, c.payloadType);
            EXPECT_EQ(uint8_t((*packet)[1]) >> 7, i == 0 ? 1 : 0);
            EXPECT_EQ(uint16_t(uint8_t((*packet)[2]) << 8 | uint8_t((*packet)[3])), uint16_t(firstSeq + i));
            EXPECT_EQ(be32(*packet, 4), timestamp + uint32_t(i) * step);
            const std::vector<int16_t> pcm = phone.decode(packet->substr(12));
            EXPECT_EQ(pcm.size(), size_t(phone.rate() / 50));
            heard.insert(heard.end(), pcm.begin(), pcm.end());
        }
        EXPECT_FALSE(ben.receive(Millis(300))) << "an end's repetition went on";
        // The decoders' first few milliseconds settle.
        const std::vector<int16_t> settled(heard.begin() + phone.rate() / 50, heard.end());
        EXPECT_GT(share(settled, 770, phone.rate()), 0.3);
        EXPECT_GT(share(settled, 1336, phone.rate()), 0.3);
        EXPECT_LT(share(settled, 697, phone.rate()), 0.05);
        EXPECT_LT(share(settled, 1209, phone.rate()), 0.05);
        double sum = 0;
        for (const int16_t x : settled) sum += double(x) * x;
        // 0 dBm0 is the power of a sine whose peak is 3.14 dB below full scale.
        const double dBm0 = 20 * std::log10(std::sqrt(2 * sum / double(settled.size())) / 32768.0) + 3.14;
        EXPECT_NEAR(dBm0, -10.0, 1.5);
    }
}

// Between parties that take the events themselves the bridge passes them on as they came.
TEST(PhoneBridgeTest, WithoutPlayingEventsPassUnchanged) {
    LoopbackMediaBridge bridge;
    bridge.setMode(LoopbackMediaBridge::Mode::Relay);
    bridge.setAudioFormat(0, "PCMU");
    UdpPeer ann, ben;
    ben.sendTo(bridge.port(), rtp(0, true, 1, 0, std::string(160, char(0xFF))));
    ann.sendTo(bridge.port(), rtp(0, true, 1, 0, std::string(160, char(0xFF))));
    ASSERT_TRUE(ben.receive(Millis(2000)));
    const std::string event = rtp(101, true, 2, 160, {5, 10, 0, char(160)});
    ann.sendTo(bridge.port(), event);
    const auto packet = ben.receive(Millis(2000));
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, event);
}

}  // namespace phone_bridge_test
