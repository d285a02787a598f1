#include "cvn_platform_mediakit/RtpH264.h"

#include <gtest/gtest.h>

#include <vector>

namespace rtp_h264_test {

using mediakit::H264FrameAssembler;

std::vector<uint8_t> nal(uint8_t header, size_t size, uint8_t fill) {
    std::vector<uint8_t> n(size, fill);
    n[0] = header;
    return n;
}

std::vector<uint8_t> annexB(const std::vector<std::vector<uint8_t>>& nals) {
    std::vector<uint8_t> out;
    for (const auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// Payloads as a mode-1 receiver reads them: every NAL unit back, behind a start code, in order.
TEST(RtpH264Test, PacketsCarryEveryNalUnit) {
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> nals;
        size_t packets;
    };
    const Case cases[] = {
        {"parameter sets and a small slice", {nal(0x67, 12, 1), nal(0x68, 4, 2), nal(0x65, 500, 3)}, 3},
        {"a slice in fragments", {nal(0x65, 3000, 4)}, 3},
        {"exactly the limit", {nal(0x41, 1188, 5)}, 1},
        {"one byte over", {nal(0x41, 1189, 6)}, 2},
    };
    for (const Case& c : cases) {
        const auto frame = annexB(c.nals);
        const auto payloads = mediakit::PacketizeH264(frame.data(), frame.size(), 1188);
        EXPECT_EQ(payloads.size(), c.packets) << c.what;
        std::vector<uint8_t> back;
        bool idr = false;
        for (const auto& p : payloads) {
            EXPECT_LE(p.size(), 1188u) << c.what;
            const auto parsed = mediakit::ParseH264Payload(p.data(), p.size());
            ASSERT_TRUE(parsed) << c.what;
            idr = idr || parsed->idr;
            back.insert(back.end(), parsed->annexB.begin(), parsed->annexB.end());
        }
        EXPECT_EQ(back, frame) << c.what;
        EXPECT_EQ(idr, c.nals.back()[0] == 0x65) << c.what;
    }
    // Three-byte start codes are read too.
    const std::vector<uint8_t> shortCodes = {0, 0, 1, 0x67, 9, 0, 0, 1, 0x65, 8, 8};
    EXPECT_EQ(mediakit::PacketizeH264(shortCodes.data(), shortCodes.size(), 1188).size(), 2u);
}

TEST(RtpH264Test, AggregatesReadAndMalformedRefused) {
    const std::vector<uint8_t> stap = {24, 0, 2, 0x67, 7, 0, 3, 0x65, 1, 2};
    const auto parsed = mediakit::ParseH264Payload(stap.data(), stap.size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->annexB, (std::vector<uint8_t>{0, 0, 0, 1, 0x67, 7, 0, 0, 0, 1, 0x65, 1, 2}));
    EXPECT_TRUE(parsed->idr);
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x80 | 0x41},        // forbidden bit
        {24, 0, 5, 0x67, 1},  // aggregate unit past the end
        {24, 0},              // cut length
        {28, 0x85},           // fragment without data
        {28, 0xC5, 1},        // start and end at once
        {25, 0, 0},           // STAP-B: not mode 1
        {29, 0x85, 1},        // FU-B
        {0},                  // type 0
    };
    for (const auto& b : bad)
        EXPECT_FALSE(mediakit::ParseH264Payload(b.data(), b.size())) << int(b.empty() ? -1 : b[0]);
}

// A frame whose lost packet comes again after the next frame completed is still put together, and no frame begins
// in the middle of another.
TEST(RtpH264Test, AssemblerWaitsForTheRetransmission) {
    const auto first = mediakit::PacketizeH264(annexB({nal(0x65, 3000, 1)}).data(), 3004, 1188);
    const auto second = mediakit::PacketizeH264(annexB({nal(0x41, 2000, 2)}).data(), 2004, 1188);
    ASSERT_EQ(first.size(), 3u);
    ASSERT_EQ(second.size(), 2u);
    H264FrameAssembler assembler;
    uint16_t seq = 65534;  // wraps inside the second frame
    auto insert = [&](const std::vector<std::vector<uint8_t>>& payloads, uint32_t ts, uint16_t base, size_t skip) {
        for (size_t i = 0; i < payloads.size(); ++i)
            if (i != skip) {
                EXPECT_TRUE(assembler.Insert(uint16_t(base + i), ts, i + 1 == payloads.size(), payloads[i].data(),
                                             payloads[i].size()));
            }
    };
    insert(first, 1000, seq, 1);
    insert(second, 4000, uint16_t(seq + 3), 99);
    // The second frame begins after a packet of another timestamp; the first still lacks its middle.
    auto frames = assembler.TakeCompleteFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rtp_timestamp, 4000u);
    EXPECT_FALSE(frames[0].key_frame);
    EXPECT_TRUE(assembler.Insert(uint16_t(seq + 1), 1000, false, first[1].data(), first[1].size()));
    frames = assembler.TakeCompleteFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].rtp_timestamp, 1000u);
    EXPECT_TRUE(frames[0].key_frame);
    EXPECT_EQ(frames[0].data, annexB({nal(0x65, 3000, 1)}));
    EXPECT_EQ(assembler.pending(), 0u);
}

}  // namespace rtp_h264_test
