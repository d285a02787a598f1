#include "cvn_vie/ViETypes.h"

#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vi_e_types_test {

using namespace vz::ViE;

TEST(ViETypesTest, CodecNumbersAndNames) {
    struct Case {
        int type;
        uint32_t plType;
        const char* name;
        int native;
    };
    const Case cases[] = {{0, 120, "VP8", 1}, {1, 121, "VP9", 2}, {2, 122, "H264", 3}, {3, ~0u, "UNKNOWN", -1}};
    for (const Case& c : cases) {
        Codec codec;
        codec.type = Codec::Type(c.type);
        EXPECT_EQ(codec.plType(), c.plType) << c.type;
        EXPECT_STREQ(codec.plName(), c.name);
        EXPECT_EQ(Codec::convertTypeToNative(Codec::Type(c.type)), c.native);
    }
    const Codec defaults;
    EXPECT_EQ(defaults.type, Codec::VP8);
    EXPECT_EQ(defaults.rawFormat, RawFormat::Unknown);
}

TEST(ViETypesTest, RawFormatTable) {
    struct Case {
        int type;
        const char* text;
        uint32_t bits;
        int native;
    };
    const Case cases[] = {{0, "I420", 12, 1},      {1, "YV12", 12, 10},  {2, "YUY2", 16, 9},    {3, "UYVY", 16, 11},
                          {4, "IYUV", 12, 2},      {5, "NV12", 12, 14},  {6, "NV21", 12, 13},   {7, "ARGB", 32, 5},
                          {8, "ABGR", 32, 4},      {9, "RGB24", 24, 3},  {10, "RGB565", 16, 7}, {11, "ARGB4444", 16, 6},
                          {12, "ARGB1555", 16, 8}, {13, "BGRA", 32, 15}, {14, "MJPEG", 0, 12},  {15, "Unknown", 0, 0},
                          {-1, "Unknown", 0, 0},   {99, "Unknown", 0, 0}};
    for (const Case& c : cases) {
        const auto type = RawFormat::Type(c.type);
        EXPECT_STREQ(RawFormat::toString(type), c.text) << c.type;
        EXPECT_EQ(RawFormat::bitsPerPixel(type), c.bits) << c.type;
        EXPECT_EQ(RawFormat::convertToNative(type), c.native) << c.type;
        if (c.native != 0) {
            EXPECT_EQ(RawFormat::convertFromNative(c.native), type);
        }
    }
    EXPECT_EQ(RawFormat::convertFromNative(0), RawFormat::Unknown);
    EXPECT_EQ(RawFormat::convertFromNative(16), RawFormat::Unknown);
}

TEST(ViETypesTest, RotationPassesOnlyQuarterTurns) {
    for (int r : {90, 180, 270}) {
        EXPECT_EQ(CaptureRotation::convertToNative(CaptureRotation::Type(r)), r);
        EXPECT_EQ(CaptureRotation::convertFromNative(r), r);
    }
    EXPECT_EQ(CaptureRotation::convertToNative(CaptureRotation::Type(45)), 0);
    EXPECT_EQ(CaptureRotation::convertFromNative(-90), 0);
}

TEST(ViETypesTest, CapabilityAndSizeTexts) {
    DevCapability c(1280, 720);
    EXPECT_EQ(c.rawType, RawFormat::Unknown);
    c.maxFPS = 30;
    c.rawType = RawFormat::NV12;
    EXPECT_EQ(c.toString(), "(w=1280, h=720, fps=30, fmt=NV12, rot=0)");
    DevCapability d = c;
    d.rotation = 90;
    EXPECT_NE(c, d);
    EXPECT_EQ(Size(640, 360).toString(), "640,360");
}

TEST(ViETypesTest, FlowQualityTables) {
    struct Case {
        int type;
        const char* text;
        int code;
        int streams;
    };
    const Case cases[] = {
        {0, "720p", 3, 3}, {1, "360p", 9, 2}, {2, "180p", 12, 1}, {3, "Unknown", 0, 0}, {-1, "Unknown", 0, 0}};
    for (const Case& c : cases) {
        EXPECT_STREQ(FlowQuality::toString(FlowQuality::Type(c.type)), c.text);
        EXPECT_EQ(FlowQuality::typeToImageSize(FlowQuality::Type(c.type)), c.code);
        EXPECT_EQ(FlowQuality::typeToNumOfStreams(c.type), c.streams) << c.type;
    }
    EXPECT_EQ(FlowQuality::imageSizeToType(3), 0);
    EXPECT_EQ(FlowQuality::imageSizeToType(9), 1);
    EXPECT_EQ(FlowQuality::imageSizeToType(12), 2);
    EXPECT_EQ(FlowQuality::imageSizeToType(7), 2);
}

TEST(ViETypesTest, SizeToType) {
    struct Case {
        uint32_t w, h;
        int type;
    };
    const Case cases[] = {{1280, 720, 0}, {640, 360, 1}, {320, 180, 2},   {960, 540, 1},   {960, 541, 0},
                          {512, 288, 2},  {512, 289, 1}, {1080, 1080, 0}, {1079, 1079, 1}, {360, 360, 1},
                          {359, 359, 2},  {720, 720, 1}, {0, 0, 2},       {0, 720, 0}};
    for (const Case& c : cases) EXPECT_EQ(FlowQuality::sizeToType(Size(c.w, c.h)), c.type) << c.w << "x" << c.h;
}

TEST(ViETypesTest, StreamSourceConstruction) {
    const StreamSource fromSsrc(0x02000123u, 0x80000042u, 7, -1);
    EXPECT_EQ(fromSsrc.type, 2u);
    EXPECT_EQ(fromSsrc.owner, 0x42u);
    EXPECT_TRUE(fromSsrc.bss);
    EXPECT_EQ(fromSsrc.toString(), "(type=2, ssrc=0x2000123, owner=66, bss=1)");

    EXPECT_EQ(StreamSource(0x19000000u, 1, 0, 24).type, 24u);
    try {
        StreamSource(0x19000000u, 1, 0, -1);
        FAIL();
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Unknown stream's source type [25]");
    }
    EXPECT_THROW(StreamSource(1, 1, 0, 25), vz::VoIPException);

    const StreamSource fromList(0x03000005u, std::vector<uint32_t>{0x10000009u, 4}, 0);
    EXPECT_EQ(fromList.type, 3u);
    EXPECT_EQ(fromList.owner, 9u);
    EXPECT_FALSE(fromList.bss);
    for (const std::vector<uint32_t>& bad : {std::vector<uint32_t>{}, std::vector<uint32_t>{1, 2, 3}}) {
        try {
            StreamSource(1, bad, 0);
            FAIL();
        } catch (const vz::VoIPException& e) {
            EXPECT_STREQ(e.what(), "Empty CSRC list");
        }
    }
    EXPECT_THROW(StreamSource(0x19000000u, std::vector<uint32_t>{1}, 0), vz::VoIPException);

    StreamSource a(0x01000001u, 5, 0, -1);
    StreamSource b = a;
    b.reserved = 3;
    EXPECT_FALSE(a != b);
    b.bss = true;
    EXPECT_TRUE(a != b);
    const StreamSource none;
    EXPECT_EQ(none.type, 256u);
    EXPECT_EQ(none.reserved, -1);
}

TEST(ViETypesTest, CaptureStatsForceOveruse) {
    CaptureStats s;
    s.srcRate = 30;
    s.postRate = 30;
    s.forceOveruse();
    EXPECT_EQ(s.srcRate, 30);
    EXPECT_EQ(s.preRate, -1);
    EXPECT_EQ(s.postRate, 14);
    CaptureStats t = s;
    EXPECT_EQ(s, t);
    t.scaledFrame.width = 1;
    EXPECT_NE(s, t);
}

TEST(ViETypesTest, RenderStatsAddStream) {
    RenderStats s;
    EXPECT_EQ(s.toString(), "q=[720p/720p], s=[25/25], ");
    s.addStream(0, 0, 1);
    EXPECT_EQ(s.qualities[1].count, 1u);
    EXPECT_EQ(s.qualities[1].ratio, 0.0f);
    s.addStream(25, 25, 1);
    s.addStream(25, 24, 1);
    EXPECT_FLOAT_EQ(s.qualities[1].ratio, 0.98f);
    const RenderStats before = s;
    s.addStream(10, 10, -1);
    EXPECT_EQ(s.qualities[0].count + s.qualities[2].count, 0u);
    try {
        s.addStream(10, 10, 3);
        FAIL();
    } catch (const vz::VoIPException& e) {
        EXPECT_STREQ(e.what(), "Quality type(3) is out of range");
    }
    EXPECT_EQ(s, before);
    s.viewQuality = FlowQuality::Q720p;
    s.allowedQuality = FlowQuality::Q360p;
    s.streams = 4;
    s.allowedStreams = 4;
    EXPECT_EQ(s.toString(), "q=[720p/360p], s=[4/4], 360p=50/49/0.98:3");
    s.addStream(30, 30, 0);
    s.forceOveruse();
    EXPECT_FLOAT_EQ(s.qualities[0].ratio, 0.49f);
    EXPECT_EQ(s.qualities[0].renderRate, 14u);
    EXPECT_EQ(s.qualities[2].ratio, 0.0f);  // no stream: untouched

    RenderStats nan;
    nan.qualities[0].ratio = std::numeric_limits<float>::quiet_NaN();
    EXPECT_NE(nan, nan);
}

TEST(ViETypesTest, FrameBufferSharesOwnedBytes) {
    auto bytes = std::make_shared<std::vector<uint8_t>>(6, uint8_t(7));
    FrameBuffer a(bytes, RawFormat::I420, 2, 2);
    bytes.reset();
    FrameBuffer b = a;
    const uint8_t other[3] = {1, 2, 3};
    b.assignData(other, 3);
    EXPECT_EQ(b.data(), other);
    EXPECT_EQ(b.size(), 3u);
    EXPECT_EQ(b.width(), 2u);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(a.data()[5], 7);  // still held by the first copy
    EXPECT_EQ(a.size(), 6u);
    FrameBuffer c;
    EXPECT_EQ(c.rawFormat(), RawFormat::Unknown);
    EXPECT_EQ(c.data(), nullptr);
}

TEST(ViETypesTest, ValueRateWindow) {
    using namespace std::chrono;
    const auto t0 = system_clock::now();
    ValueRate r(10);
    EXPECT_EQ(r.rate(), 0);
    r.updateAt(t0, 1);
    EXPECT_EQ(r.rate(), 0);
    for (int i = 1; i <= 25; ++i) r.updateAt(t0 + milliseconds(40 * i), 1);  // exactly one second
    EXPECT_EQ(r.rate(), 0);
    for (int i = 26; i <= 100; ++i) r.updateAt(t0 + milliseconds(40 * i), 1);
    EXPECT_EQ(r.rate(), 25);
    // Far beyond the window, everything older is dropped.
    for (int i = 0; i < 500; ++i) r.updateAt(t0 + seconds(30) + milliseconds(100 * i), 2);
    EXPECT_EQ(r.rate(), 20);
    r.reset();
    EXPECT_EQ(r.rate(), 0);
}

TEST(ViETypesTest, P2pCodecSettings) {
    struct Case {
        const char* value;
        bool result;
        int type;
        uint32_t w, h;
    };
    const Case cases[] = {
        {"H264_720p", true, 2, 1280, 720},  {"H264_HD", true, 2, 1280, 720}, {"VP8_VGA", true, 0, 640, 480},
        {"VP9_1080p", true, 1, 1920, 1080}, {"VP9_4K", false, 1, 9, 9},      {"VP8", false, 7, 9, 9},
        {"VP8_", false, 7, 9, 9},           {"vp8_HD", false, 7, 9, 9},      {"_HD", false, 7, 9, 9}};
    for (const Case& c : cases) {
        setenv("QX_P2P_CODEC", c.value, 1);
        Codec::Type type = Codec::Type(7);
        uint32_t w = 9, h = 9;
        EXPECT_EQ(p2pCodecSettings(type, w, h), c.result) << c.value;
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(w, c.w) << c.value;
        EXPECT_EQ(h, c.h) << c.value;
    }
    unsetenv("QX_P2P_CODEC");
    Codec::Type type = Codec::VP8;
    uint32_t w = 0, h = 0;
    EXPECT_FALSE(p2pCodecSettings(type, w, h));
}

TEST(ViETypesTest, ChannelTransportTypes) {
    const int cases[][2] = {{80000, 1}, {60000, 2}, {40000, 3}, {20000, 4}, {50000, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(mteChannelTypeToChannelTransportType(c[0]), c[1]);
}

}  // namespace vi_e_types_test
