/*
 * Splits VP9 frames into RTP payloads and puts them back together, first through the descriptor
 * parser alone and then through Vp9FrameAssembler. The parser reports where the frame data starts,
 * which lets a test strip each descriptor and compare the joined rest with the input. The
 * assembler is fed with packets missing and late, and hands out frames as they become complete.
 */
#include "cvn_platform_mediakit/RtpVp9.h"

#include <gtest/gtest.h>

#include <vector>

namespace rtp_vp9_test {

// Neighbouring bytes differ by 7 modulo 256, so a lost, repeated or shifted piece shows up when
// frames are compared.
std::vector<uint8_t> frameBytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> f(size);
    for (size_t i = 0; i < size; ++i) f[i] = uint8_t(seed + i * 7);
    return f;
}

TEST(RtpVp9Test, PayloadsCarryTheFrameAndItsSize) {
    struct Case {
        bool key;
        size_t size;
        size_t packets;
    };
    // The limit of 1188 includes the descriptor. A key frame of 1180 bytes still fits in one
    // packet, which leaves its descriptor at most 8 bytes.
    for (const Case c : {Case{true, 3000, 3}, Case{false, 3000, 3}, Case{false, 100, 1}, Case{true, 1180, 1}}) {
        const auto frame = frameBytes(c.size, 3);
        const auto payloads = mediakit::PacketizeVp9(frame.data(), frame.size(), 0x1234, c.key, 1280, 720, 1188);
        ASSERT_EQ(payloads.size(), c.packets) << c.size;
        std::vector<uint8_t> back;
        for (size_t i = 0; i < payloads.size(); ++i) {
            EXPECT_LE(payloads[i].size(), 1188u);
            size_t offset = 0;
            const auto h = mediakit::ParseVp9Payload(payloads[i].data(), payloads[i].size(), &offset);
            ASSERT_TRUE(h);
            EXPECT_EQ(h->beginning_of_frame, i == 0);
            EXPECT_EQ(h->end_of_frame, i + 1 == payloads.size());
            EXPECT_EQ(h->inter_picture_predicted, !c.key);
            EXPECT_EQ(h->picture_id, 0x1234);
            // Only the first payload of a key frame carries the picture size; in the others the
            // parsed width and height stay 0.
            EXPECT_EQ(h->width, c.key && i == 0 ? 1280 : 0);
            EXPECT_EQ(h->height, c.key && i == 0 ? 720 : 0);
            back.insert(back.end(), payloads[i].begin() + long(offset), payloads[i].end());
        }
        EXPECT_EQ(back, frame);
    }
    const uint8_t one = 1;
    EXPECT_TRUE(mediakit::PacketizeVp9(&one, 1, 1, true, 1280, 720, 8).empty());  // no room beside the descriptor
}

TEST(RtpVp9Test, MalformedDescriptorsRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool good;
    };
    // The good cases end in a 9 that serves as the single byte of frame data. A descriptor with
    // nothing after it is refused, even when it is whole.
    const Case cases[] = {
        {"empty", {}, false},
        {"descriptor only", {0x88, 0x05}, false},
        {"short picture id", {0x88, 0x05, 9}, true},
        {"long picture id cut", {0x88, 0x85}, false},
        {"layer indices cut", {0x28}, false},
        {"layer indices with tl0", {0x28, 0x20, 0x07, 9}, true},
        {"four reference differences", {0x58, 0x03, 0x03, 0x03, 0x02, 9}, false},
        {"one reference difference", {0x58, 0x02, 9}, true},
        {"sizes cut", {0x0A, 0x10, 0x05, 0x00}, false},
        {"picture group cut", {0x0A, 0x08, 0x02, 0x04}, false},
        {"picture group", {0x0A, 0x08, 0x01, 0x04, 0x11, 9}, true},
    };
    for (const Case& c : cases) {
        size_t offset = 0;
        const auto h = mediakit::ParseVp9Payload(c.bytes.data(), c.bytes.size(), &offset);
        EXPECT_EQ(bool(h), c.good) << c.what;
        if (h) {
            // An accepted payload has at least one byte of frame data, so the offset never reaches
            // the end.
            EXPECT_LT(offset, c.bytes.size()) << c.what;
        }
    }
}

TEST(RtpVp9Test, AssemblerWaitsForTheRetransmission) {
    const auto key = frameBytes(3000, 1);
    const auto delta = frameBytes(500, 2);
    const auto first = mediakit::PacketizeVp9(key.data(), key.size(), 1, true, 320, 240, 1188);
    const auto second = mediakit::PacketizeVp9(delta.data(), delta.size(), 2, false, 320, 240, 1188);
    mediakit::Vp9FrameAssembler assembler;
    // The sequence numbers wrap inside the key frame: its three packets are 65535, 0 and 1, and
    // the delta frame's is 2. Number 0 is held back at first.
    const uint16_t base = 65535;
    for (size_t i = 0; i < first.size(); ++i)
        if (i != 1) assembler.Insert(uint16_t(base + i), 100, i + 1 == first.size(), first[i].data(), first[i].size());
    assembler.Insert(uint16_t(base + first.size()), 200, true, second[0].data(), second[0].size());
    auto frames = assembler.TakeCompleteFrames();
    ASSERT_EQ(frames.size(), 1u);
    // The delta frame comes out although the key frame before it is still incomplete, so frames
    // are given in order of completion, not of timestamp.
    EXPECT_FALSE(frames[0].key_frame);
    EXPECT_EQ(frames[0].data, delta);
    // The late packet is the middle one, so it goes in without the marker; the packet that had it
    // is already there.
    assembler.Insert(uint16_t(base + 1), 100, false, first[1].data(), first[1].size());
    frames = assembler.TakeCompleteFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].key_frame);
    EXPECT_EQ(frames[0].width, 320);
    EXPECT_EQ(frames[0].data, key);
    EXPECT_EQ(assembler.pending(), 0u);
}

}  // namespace rtp_vp9_test
