#include "cvn_vie/RtcpObserver.h"

#include "cvn_common/Exception.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rtcp_observer_test {

using vz::ViE::FlowQuality;
using vz::ViE::RtcpObserver;
using Bytes = std::vector<uint8_t>;

class RecordingTransport final : public mediakit::Transport {
public:
    bool SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) override { return true; }
    bool SendRtcp(const uint8_t* packet, size_t length) override {
        sent.emplace_back(packet, packet + length);
        return true;
    }
    std::vector<Bytes> sent;
};

class Observer final : public RtcpObserver {
public:
    void onKeyFrameRequested(unsigned ssrc) override { keyFrames.push_back(ssrc); }
    void onFlowControlStatus(int mask) override { flows.push_back(mask); }
    void onStreamsNumberStatus(unsigned) override {}
    void receive(const Bytes& datagram) { onIncomingData(datagram.data(), datagram.size()); }

    std::vector<unsigned> keyFrames;
    std::vector<int> flows;
};

constexpr uint32_t kSession = 0x00123456;

class RtcpObserverTest : public ::testing::Test {
protected:
    void SetUp() override {
        observer.setLocalSSRC(kSession, kSession & 0xFF00);
        observer.setTransport(&transport, false);
    }
    static RtcpObserver::ClientConfig config(uint32_t mask, int tx) {
        RtcpObserver::ClientConfig c;
        c.mask = mask;
        c.txQuality = tx;
        return c;
    }
    static uint32_t le32(const Bytes& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
    }

    RecordingTransport transport;
    Observer observer;
};

TEST_F(RtcpObserverTest, ClientConfigMatchesTheWorkedExampleByteForByte) {
    auto log = std::make_unique<cvn::testing::LogCapture>();
    auto c = config(0b101, 0);
    c.slots = {{0, FlowQuality::Q720p}, {2, FlowQuality::Q180p}};
    c.locks = {{0, 0x777}, {2, 0x888}};
    observer.sendClientConfig(c);
    const Bytes expected = {0x80, 0xC9, 0x00, 0x01, 0x56, 0x34, 0x12, 0x00, 0x81, 0xCC, 0x00, 0x0D, 0x00,
                            0x00, 0x00, 0x00, 0x5A, 0x4F, 0x52, 0x4E, 0x00, 0x00, 0x33, 0x03, 0x01, 0x00,
                            0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x03, 0x00, 0x00, 0x9C, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x34, 0x00, 0x00, 0x77, 0x07, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x02, 0x34, 0x00, 0x00, 0x88, 0x08, 0x00, 0xC0};
    ASSERT_EQ(transport.sent.size(), 1u);
    EXPECT_EQ(transport.sent[0], expected);
    EXPECT_EQ(observer.clientConfig().revision, 1u);
    EXPECT_TRUE(log->contains(Log::EVT,
                              "Client config is updated: tx_quality=0, mask=0x5, num_of_slots=3, "
                              "locks=[0:1911] [2:2184] , slots=[0:0] [2:2] "));
    EXPECT_TRUE(log->contains(Log::EVT, " slot#2: ssrc=0x3402, sid=2184, img=12"));
    log.reset();

    // The same configuration again: the same datagram and revision, nothing logged.
    cvn::testing::LogCapture again;
    observer.sendClientConfig(c);
    ASSERT_EQ(transport.sent.size(), 2u);
    EXPECT_EQ(transport.sent[1], expected);
    EXPECT_FALSE(again.contains(Log::EVT, "Client config is updated"));
    EXPECT_EQ(observer.clientConfig().revision, 1u);

    // A change takes the next revision.
    observer.sendClientConfig(config(0b1, 0));
    EXPECT_EQ(le32(transport.sent[2], 24), 2u);
}

TEST_F(RtcpObserverTest, SlotCountFollowsTheHighestMaskBit) {
    struct Case {
        uint32_t mask;
        size_t bytes;
        uint8_t lengthWords;
    } cases[] = {{0, 40, 7}, {0x1000000, 240, 57}, {0x2000000 | 0x1, 48, 9}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.mask);
        transport.sent.clear();
        observer.sendClientConfig(config(row.mask, 1));
        ASSERT_EQ(transport.sent.size(), 1u);
        const Bytes& sent = transport.sent[0];
        ASSERT_EQ(sent.size(), row.bytes);
        EXPECT_EQ(sent[11], row.lengthWords);
        EXPECT_EQ(sent[23], uint8_t((row.bytes - 40) / 8));
    }
    // Slot 24 alone: 24 zero entries, then its own with no quality and no lock.
    const Bytes& last = [&] {
        transport.sent.clear();
        observer.sendClientConfig(config(0x1000000, 1));
        return transport.sent[0];
    }();
    for (size_t j = 0; j < 24; ++j) EXPECT_EQ(le32(last, 40 + 8 * j) | le32(last, 44 + 8 * j), 0u) << j;
    EXPECT_EQ(le32(last, 40 + 8 * 24), 0x3400u | 24);
    EXPECT_EQ(le32(last, 44 + 8 * 24), 0u);
}

TEST_F(RtcpObserverTest, TransmittedQualityGivesStreamsAndImageCodes) {
    struct Case {
        int tx;
        uint8_t streams;
        uint32_t imageWord;
    } cases[] = {{-1, 0x00, 0x9C000003}, {0, 0x33, 0x9C000003}, {1, 0x22, 0xC0000009}, {2, 0x11, 0x0000000C}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tx);
        transport.sent.clear();
        observer.sendClientConfig(config(0, row.tx));
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0][22], row.streams);
        EXPECT_EQ(le32(transport.sent[0], 32), row.imageWord);
    }
}

TEST_F(RtcpObserverTest, NothingIsSentWithoutTransportSessionOrInPeerToPeer) {
    RecordingTransport other;
    Observer lone;
    lone.sendClientConfig(config(1, 0));
    lone.sendKeyFrameRequest(0, 1);
    lone.setTransport(&other, false);
    lone.sendClientConfig(config(1, 0));
    lone.sendKeyFrameRequest(0, 1);
    EXPECT_TRUE(other.sent.empty());
    EXPECT_EQ(lone.clientConfig().revision, 0u);

    observer.setTransport(&transport, true);
    observer.sendClientConfig(config(1, 0));
    EXPECT_TRUE(transport.sent.empty());
    // Key frames are still asked for peer to peer.
    observer.sendKeyFrameRequest(3, 0x0C123456);
    ASSERT_EQ(transport.sent.size(), 1u);
    const Bytes expected = {0x80, 0xC9, 0x00, 0x01, 0x56, 0x34, 0x12, 0x00, 0x81, 0xCE,
                            0x00, 0x02, 0x56, 0x34, 0x12, 0x00, 0x0C, 0x12, 0x34, 0x56};
    EXPECT_EQ(transport.sent[0], expected);
}

Bytes flowControl(uint8_t subtype, const char* name, const Bytes& entries, int claimed = -1) {
    Bytes payload(name, name + 4);
    payload.push_back(uint8_t(claimed < 0 ? entries.size() : size_t(claimed)));
    payload.insert(payload.end(), entries.begin(), entries.end());
    while (payload.size() % 4 != 0) payload.push_back(0);
    const size_t words = (payload.size() + 8) / 4 - 1;
    Bytes packet = {uint8_t(0x80 | subtype), 204, uint8_t(words >> 8), uint8_t(words), 0, 0, 0, 0};
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes pictureLoss(uint32_t media, uint8_t words = 2) {
    Bytes packet = {0x81, 206, 0, words, 1, 2, 3, 4};
    for (int shift = 24; shift >= 0; shift -= 8) packet.push_back(uint8_t(media >> shift));
    while (packet.size() < (size_t(words) + 1) * 4) packet.push_back(0);
    return packet;
}

TEST_F(RtcpObserverTest, FlowControlPackets) {
    struct Case {
        const char* name;
        Bytes datagram;
        std::vector<int> flows;
    } cases[] = {
        {"all three", flowControl(2, "ZORN", {0x13, 0x19, 0x1C}), {0b111}},
        {"low byte ignored", flowControl(2, "ZORN", {0x0C}), {0}},
        {"unknown code is 180p", flowControl(2, "ZORN", {0x17}), {0b100}},
        {"no entries", flowControl(2, "ZORN", {}), {0}},
        {"sub-type 1", flowControl(1, "ZORN", {0x13}), {}},
        {"other name", flowControl(2, "ABCD", {0x13}), {}},
        {"count past the payload", flowControl(2, "ZORN", {0x13}, 9), {}},
        // Length 0: a packet of one word, shorter than its header, then another such packet.
        {"shorter than its header", {0x82, 0xCC, 0x00, 0x00, 0x82, 0xCC, 0x00, 0x00, 0x09, 0x13, 0x00, 0x00}, {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        observer.flows.clear();
        observer.receive(row.datagram);
        EXPECT_EQ(observer.flows, row.flows);
    }
    observer.setTransport(&transport, true);
    observer.flows.clear();
    observer.receive(flowControl(2, "ZORN", {0x13}));
    EXPECT_TRUE(observer.flows.empty());
}

TEST_F(RtcpObserverTest, PictureLossIndications) {
    struct Case {
        const char* name;
        Bytes datagram;
        std::vector<unsigned> keyFrames;
    } cases[] = {
        {"plain", pictureLoss(0x0912AB00), {0x0912AB00}},
        {"length 3", pictureLoss(0x0912AB00, 3), {}},
        {"format 4",
         [] {
             Bytes p = pictureLoss(7);
             p[0] = 0x84;
             return p;
         }(),
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        observer.keyFrames.clear();
        observer.receive(row.datagram);
        EXPECT_EQ(observer.keyFrames, row.keyFrames);
    }
    // Peer to peer still hears them.
    observer.setTransport(&transport, true);
    observer.keyFrames.clear();
    observer.receive(pictureLoss(5));
    EXPECT_EQ(observer.keyFrames, std::vector<unsigned>{5});
}

TEST_F(RtcpObserverTest, ACompoundDatagramStopsAtItsFirstMalformedPacket) {
    struct Case {
        const char* name;
        Bytes second;
        const char* error;
    } cases[] = {
        {"too many words", {0x81, 206, 0x00, 0x09, 0, 0, 0, 0, 0, 0, 0, 0}, "malformed block size"},
        {"short header", {0x81, 206, 0x00}, "malformed header size"},
        {"version 1", {0x41, 206, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}, "unsupported version(1)"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        cvn::testing::LogCapture log;
        observer.keyFrames.clear();
        Bytes datagram = pictureLoss(1);
        datagram.insert(datagram.end(), row.second.begin(), row.second.end());
        // A short header can only end a datagram; the others are followed by a good packet.
        if (row.second.size() >= 8) {
            const Bytes third = pictureLoss(3);
            datagram.insert(datagram.end(), third.begin(), third.end());
        }
        observer.receive(datagram);
        EXPECT_EQ(observer.keyFrames, std::vector<unsigned>{1});
        EXPECT_TRUE(log.contains(Log::FLT, std::string("RTCP packet parsing error: ") + row.error));
    }
    observer.receive({});
}

TEST(RtcpEntryWriterTest, PadsToWholeWordsAndRefusesToOverflow) {
    uint8_t buffer[16] = {};
    vz::ViE::RTCP::PacketWriter writer(buffer, sizeof buffer);
    {
        vz::ViE::RTCP::EntryWriter entry(writer, 10);
        entry.data()[1] = 204;
    }
    EXPECT_EQ(writer.used(), 12u);
    EXPECT_EQ(buffer[0], 0xA0);  // version 2 and the padding bit
    EXPECT_EQ(buffer[3], 2);
    EXPECT_EQ(buffer[11], 2);  // the padding count
    EXPECT_THROW(vz::ViE::RTCP::EntryWriter(writer, 8), Exception);
    EXPECT_EQ(writer.used(), 12u);
}

}  // namespace rtcp_observer_test
