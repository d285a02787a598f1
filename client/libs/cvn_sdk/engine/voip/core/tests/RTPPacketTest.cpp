/*
 * Checks how vz::RTPPacket parses and writes RTP headers, with tables of sizes around each limit.
 * Input bytes after the first two hold their own index, so an expected field value also tells the
 * offset it was read from. Both directions share one size rule: 12 fixed bytes plus 4 for each
 * contributing source. Failures are expected as VoIPException.
 */
#include "cvn_voip_core/RTPPacket.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// From offset 2 on, each byte equals its index: the sequence reads 0x0203 and the timestamp
// 0x04050607. The length must be at least 1, because the first byte is written without a check.
std::vector<uint8_t> header(uint8_t b0, uint8_t b1, size_t length) {
    std::vector<uint8_t> bytes(length, 0);
    bytes[0] = b0;
    if (length > 1) bytes[1] = b1;
    for (size_t i = 2; i < length; ++i) bytes[i] = uint8_t(i);
    return bytes;
}

// Gives the exception text, or an empty string when the bytes parse, so that the table can hold
// both outcomes in one column.
std::string readError(const std::vector<uint8_t>& bytes) {
    try {
        vz::RTPPacket packet(bytes.data(), uint32_t(bytes.size()));
    } catch (const vz::VoIPException& e) {
        return e.what();
    }
    return "";
}

TEST(RTPPacketTest, ReadTable) {
    struct Case {
        uint8_t b0;
        uint8_t b1;
        size_t length;
        const char* error;
        uint32_t payloadType;
        size_t csrcs;
        uint32_t payloadSize;
    };
    // The low four bits of the first byte count the sources: 0xBF has 15 and needs 12 + 15 * 4 =
    // 72 bytes, while 0x82 has 2 and needs 20, so 19 fails. The row with 0xB0 sets the padding and
    // extension bits, yet all 8 bytes after the header count as payload.
    const Case cases[] = {
        {0x80, 0x00, 11, "wrong RTP header size", 0, 0, 0},
        {0x80, 0x00, 12, "", 0, 0, 0},
        {0x80, 0x00, 13, "", 0, 0, 1},
        {0x40, 0x00, 12, "wrong RTP header version", 0, 0, 0},
        {0x00, 0x00, 12, "wrong RTP header version", 0, 0, 0},
        {0xC0, 0x00, 12, "wrong RTP header version", 0, 0, 0},
        {0xBF, 0x00, 72, "", 0, 15, 0},
        {0xB0, 0xE0, 20, "", 96, 0, 8},
        {0x82, 0x6F, 19, "wrong RTP packet size", 0, 0, 0},
        {0x82, 0x6F, 20, "", 111, 2, 0},
        {0x82, 0x6F, 24, "", 111, 2, 4},
        {0x8F, 0x00, 12, "wrong RTP packet size", 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.b0) + " len " + std::to_string(c.length));
        const std::vector<uint8_t> bytes = header(c.b0, c.b1, c.length);
        ASSERT_EQ(readError(bytes), c.error);
        // A refused row ends here, since building the packet again would throw out of the test.
        if (*c.error) continue;
        vz::RTPPacket packet(bytes.data(), uint32_t(bytes.size()));
        EXPECT_EQ(packet.payloadType(), c.payloadType);
        EXPECT_EQ(packet.CSRCs().size(), c.csrcs);
        EXPECT_EQ(packet.payloadSize(), c.payloadSize);
        // The payload pointer points into the caller's buffer, not to a copy, so the bytes must
        // outlive its use. It is null when the payload is empty.
        EXPECT_EQ(packet.payloadData(), c.payloadSize ? bytes.data() + bytes.size() - c.payloadSize : nullptr);
        EXPECT_EQ(packet.sequence(), 0x0203u);
        EXPECT_EQ(packet.timestamp(), 0x04050607u);
        EXPECT_EQ(packet.SSRC(), 0x08090A0Bu);
        if (c.csrcs) {
            EXPECT_EQ(packet.CSRCs()[0], 0x0C0D0E0Fu);
        }
    }
}

TEST(RTPPacketTest, WriteTable) {
    vz::RTPPacket packet;
    packet.setPayloadType(96);
    // The field has 16 bits, so 70000 is written as 70000 - 65536 = 4464, which is 0x1170.
    packet.setSequence(70000);
    packet.setTimestamp(0xDEADBEEF);
    packet.setSSRC(0x01020304);
    uint8_t out[20] = {};
    ASSERT_EQ(packet.serialize(out, 12), 12u);
    const uint8_t expected[12] = {0x80, 96, 0x11, 0x70, 0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 12), std::vector<uint8_t>(expected, expected + 12));

    packet.setCSRCs({0xAABBCCDD, 0x11223344});
    struct Case {
        uint32_t capacity;
        uint32_t written;
    };
    // Two sources need 12 + 2 * 4 = 20 bytes. 11 is too small even for the fixed header, 16 and 19
    // hold it but not both sources, and 40 shows that no more than 20 are written.
    for (const Case c : {Case{11, 0}, Case{16, 0}, Case{19, 0}, Case{20, 20}, Case{40, 20}}) {
        SCOPED_TRACE(c.capacity);
        uint8_t buffer[40] = {};
        if (c.written == 0) {
            EXPECT_THROW(packet.serialize(buffer, c.capacity), vz::VoIPException);
            // The fixed header was already written when only the sources did not fit.
            if (c.capacity >= 12) {
                EXPECT_EQ(buffer[0], 0x82);
            }
            continue;
        }
        ASSERT_EQ(packet.serialize(buffer, c.capacity), c.written);
        EXPECT_EQ(buffer[0], 0x82);
        EXPECT_EQ(buffer[12], 0xAA);
        EXPECT_EQ(buffer[19], 0x44);
    }

    // Sixteen sources would spill into the version bits.
    packet.setCSRCs(std::vector<uint32_t>(16, 1));
    // 128 bytes exceed the 12 + 16 * 4 = 76 that sixteen sources would take, so the exception
    // comes from the count and not from the capacity.
    uint8_t big[128] = {};
    EXPECT_THROW(packet.serialize(big, sizeof(big)), vz::VoIPException);
}

TEST(RTPPacketTest, ReadWriteRoundTripClearsFlagBits) {
    // 0xB2 is version 2 with the padding and extension bits and two sources; 0xEF is the marker
    // bit with payload type 111. Writing drops the three flags, giving 0x82 and 0x6F.
    std::vector<uint8_t> bytes = header(0xB2, 0xEF, 30);
    vz::RTPPacket packet(bytes.data(), uint32_t(bytes.size()));
    // Of the 30 bytes read, 20 are the header with its sources. The 10 payload bytes are not
    // written back, so this buffer fits exactly.
    std::vector<uint8_t> out(20);
    ASSERT_EQ(packet.serialize(out.data(), uint32_t(out.size())), 20u);
    EXPECT_EQ(out[0], 0x82);
    EXPECT_EQ(out[1], 0x6F);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 2, out.end()),
              std::vector<uint8_t>(bytes.begin() + 2, bytes.begin() + 20));
}

}  // namespace
