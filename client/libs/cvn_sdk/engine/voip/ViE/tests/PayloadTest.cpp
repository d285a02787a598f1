#include "cvn_vie/Payload.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A VP8 key-frame header of 640 x 480 (frame tag, start code, sizes with scaling bits set) and one more byte.
const Bytes kKeyHeader = {0x50, 0x2A, 0x00, 0x9D, 0x01, 0x2A, 0x80, 0xC2, 0xE0, 0x41, 0x00};

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(PayloadTest, DescriptorAndHeaderTable) {
    Bytes delta = kKeyHeader;
    delta[4] = 0x02;  // no start code
    struct Case {
        const char* name;
        Bytes bytes;
        bool key;
        bool start;
        uint32_t width;
        uint32_t height;
    };
    const Case cases[] = {
        {"plain key frame with S", concat({0x10}, kKeyHeader), true, true, 640, 480},
        {"plain delta frame", concat({0x00}, delta), false, false, 0, 0},
        {"delta frame needs no size bytes", concat({0x10}, Bytes(delta.begin(), delta.begin() + 6)), false, true, 0, 0},
        {"7-bit picture id", concat({0x90, 0x80, 0x05}, kKeyHeader), true, true, 640, 480},
        {"15-bit picture id", concat({0x90, 0x80, 0x85, 0x01}, kKeyHeader), true, true, 640, 480},
        {"picture id, TL0PICIDX and TID", concat({0x80, 0xE0, 0x05, 0x07, 0x40}, kKeyHeader), true, false, 640, 480},
        {"KEYIDX alone", concat({0x90, 0x10, 0x03}, kKeyHeader), true, true, 640, 480},
        {"extension byte with no fields", concat({0x80, 0x00}, kKeyHeader), true, false, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vz::ViE::Payload payload(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(payload.isKeyFrame(), c.key);
        EXPECT_EQ(payload.isStartOfPartition(), c.start);
        EXPECT_EQ(payload.width(), c.width);
        EXPECT_EQ(payload.height(), c.height);
    }
}

TEST(PayloadTest, ShortPayloadsAreRefused) {
    const Bytes keyWithoutLastByte(kKeyHeader.begin(), kKeyHeader.end() - 1);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "Malformed payload size: empty"},
        {"X without its byte", {0x80}, "Malformed VP8 packet"},
        {"I without the picture id", {0x80, 0x80}, "Malformed VP8 packet"},
        {"M without the second byte", {0x90, 0x80, 0x80}, "Malformed VP8 packet"},
        {"L without its byte", {0x80, 0x40}, "Malformed VP8 packet"},
        {"T without its byte", {0x80, 0x20}, "Malformed VP8 packet"},
        {"header cut before the start code", {0x10, 0x50, 0x2A, 0x00, 0x9D}, "Malformed VP8 packet"},
        {"key frame of d + 10 bytes", concat({0x10}, keyWithoutLastByte), "Malformed VP8 packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            vz::ViE::Payload(c.bytes.data(), c.bytes.size());
            ADD_FAILURE() << "accepted";
        } catch (const vz::VoIPException& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}
