// The viewer's stream over a scripted data stream: META geometry and the decoder's blocks, packets before any
// META, a frame in two packets, the raw and single-raw records, and readiness across a new data stream.
#include "VizianoTesting.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_libdp/DP/Events.h"
#include "cvn_libdp/DP/Packets.h"
#include "cvn_libdp/DP/VZScreenData.h"
#include "cvn_libviziano/Viziano/ParticipantStream.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/ManualTimerQueue.h"
#include "cvn_testing/StreamTesting.h"
#include "cvn_vzcodec/ScreenEncoder.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace participant_stream_test {

// The codec's rounding: a channel may come back one step off.
constexpr int kCodecLoss = 1;

using cvn::testing::LogCapture;
using cvn::testing::runReady;
using viziano_testing::RecordingClient;

// A data stream whose packets the test queues, and that notes the reliable data sent on it.
class ScriptedVZStream final : public DP::VZStream {
public:
    explicit ScriptedVZStream(uint32_t streamId) : VZStream(1, streamId, 1) {}
    ~ScriptedVZStream() override = default;
    const char* name() override { return "5"; }
    uint32_t delay() override { return 0; }
    uint32_t flushedImageCount() override { return 0; }
    bool isHaveActiveSubscribers() override { return false; }
    bool isHaveMeta() override { return false; }
    void putMeta(const void*, unsigned) override {}
    void putBlock(int, const void*, unsigned) override {}
    bool flushScreen() override { return false; }
    void putRaw(const void*, unsigned) override {}
    void putSingleRaw(const void*, unsigned, unsigned) override {}
    void setCursors(const void*, unsigned) override {}
    void sendRData(unsigned sid, unsigned type, const void* data, unsigned length, bool ack) override {
        sent.push_back({sid, type, std::string(static_cast<const char*>(data), length), ack});
    }
    void rewindData() override {}
    DP::Data* nextData() override {
        if (queued.empty()) return nullptr;
        DP::Data* next = queued.front().detach();
        queued.pop_front();
        return next;
    }
    DP::Data* nextRData() override { return nullptr; }

    struct Sent {
        unsigned sid;
        unsigned type;
        std::string bytes;
        bool ack;
    };
    std::deque<RefObj::Ptr<DP::Data>> queued;
    std::vector<Sent> sent;
};

// A viewer stream that notes what it hands on.
class RecordingViewer final : public Viziano::AParticipantStream {
public:
    explicit RecordingViewer(Viziano::AClient* client) : AParticipantStream(client) {}

    void app_onNewImageReceived() override {
        ++images;
        const Viziano::Decoder::Image& image = decoder().image();
        lastPixels.assign(image.pixels, image.pixels + size_t(image.stride) * size_t(image.height));
    }
    void app_onCursorPos(const void* data, unsigned size) override {
        cursors.emplace_back(static_cast<const char*>(data), size);
    }
    void app_onStreamAppData(const char* data, unsigned size) override { appData.emplace_back(data, size); }
    void app_onStreamProperty(unsigned key, const void* data, unsigned size) override {
        properties.emplace_back(key, std::string(static_cast<const char*>(data), size));
    }
    void app_onDrawInfoResolved(const WhiteBoard::Painter::DrawInfo& info) override { drawInfos.push_back(info); }
    using AParticipantStream::appStream;

    int images = 0;
    std::vector<uint8_t> lastPixels;
    std::vector<std::string> cursors;
    std::vector<std::string> appData;
    std::vector<std::pair<unsigned, std::string>> properties;
    std::vector<WhiteBoard::Painter::DrawInfo> drawInfos;
};

std::string u32s(std::initializer_list<uint32_t> values) {
    std::string out;
    for (uint32_t v : values) out.append(reinterpret_cast<const char*>(&v), 4);
    return out;
}

// Tagged records of a codec info block.
std::vector<unsigned char> infoBlock(uint16_t width, uint16_t height, uint16_t blockSize) {
    std::vector<unsigned char> out;
    const uint16_t values[][2] = {{0, 0x0100}, {1, width}, {2, height}, {3, blockSize}, {4, 0xFFFF}, {5, 8}};
    for (const auto& v : values) {
        for (uint16_t word : v) {
            out.push_back(uint8_t(word));
            out.push_back(uint8_t(word >> 8));
        }
    }
    return out;
}

// The largest difference of one colour channel.
int channelDistance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return worst;
}

bool hostReady(WhiteBoard::RemotePainter& painter) {
    Utils::LockGuard lock(painter.image.lock);
    return painter.locked_hostReady();
}

class ParticipantStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        viewer = RefObj::Ptr<RecordingViewer>(new RecordingViewer(client.get()));
        attachNew(3);
    }
    void TearDown() override {
        viewer->attachVZStream(nullptr);
        viewer = nullptr;
        runReady(io);
    }

    void attachNew(uint32_t id) {
        stream = new ScriptedVZStream(id);
        viewer->attachVZStream(stream);
    }

    RefObj::Ptr<DP::Data> packet(uint16_t type, const std::string& payload) {
        auto* p = new DP::Packets::P2PStrmData(uint32_t(payload.size()), payload.data());
        p->putU16(16, type);
        return RefObj::Ptr<DP::Data>(new DP::StrmDataImpl(session, p));
    }
    RefObj::Ptr<DP::Data> meta(const std::vector<unsigned char>& info) {
        return RefObj::Ptr<DP::Data>(
            new DP::StrmDataImpl(session, DP::vzNewMetaPacket(info.data(), uint32_t(info.size()))));
    }
    RefObj::Ptr<DP::Data> blocks(const std::vector<std::pair<int, std::vector<unsigned char>>>& list, bool end) {
        DP::VZBlocksWriter writer;
        for (const auto& [id, bytes] : list)
            writer.addBlock(uint32_t(id) & 0xFFFF, uint32_t(bytes.size()), bytes.data());
        DP::Packets::P2PStrmData* p = writer.closePacket(false);
        p->putU16(16, end ? DP::kVZBlocksEnd : DP::kVZBlocks);
        return RefObj::Ptr<DP::Data>(new DP::StrmDataImpl(session, p));
    }
    void deliver(RefObj::Ptr<DP::Data> data) {
        stream->queued.push_back(std::move(data));
        viewer->onData();
    }

    // A frame of the encoder split over a type 8 and a type 9 packet, after its META.
    std::vector<uint32_t> shareOneFrame(int width, int height) {
        auto encoder = vz::createScreenEncoder([] { return uint64_t{1000}; });
        encoder->setResolution(width, height);
        encoder->setBlockSize(32);
        encoder->enableLossyCodec(false, 0);
        encoder->setBitsPerChannel(8);
        std::vector<unsigned char> info;
        encoder->getInfoBlock(info);
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
        encoder->putImage(reinterpret_cast<const unsigned char*>(pixels.data()), width * 4, vz::Rect{});
        std::vector<std::pair<int, std::vector<unsigned char>>> coded;
        int id = 0;
        std::vector<unsigned char> bytes;
        while (encoder->getBlock(id, bytes)) coded.emplace_back(id, bytes);
        const size_t half = coded.size() / 2;
        deliver(meta(info));
        deliver(blocks({coded.begin(), coded.begin() + long(half)}, false));
        deliver(blocks({coded.begin() + long(half), coded.end()}, true));
        return pixels;
    }

    boost::asio::io_context io;
    cvn::testing::ManualTimerQueue clock{io};
    DP::Session session{io};
    RefObj::Ptr<RecordingClient> client{new RecordingClient(io, clock, 42)};
    RefObj::Ptr<RecordingViewer> viewer;
    ScriptedVZStream* stream = nullptr;  // owned by the viewer
};

TEST_F(ParticipantStreamTest, AMetaSetsTheGeometryWithBlocksOfItsOwnSize) {
    struct Case {
        uint16_t width, height, blockSize;
        uint32_t blocks;
    };
    for (const Case c : {Case{1280, 720, 32, 40 * 23}, Case{100, 50, 16, 7 * 4}, Case{1280, 720, 80, 16 * 9}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + "/" + std::to_string(c.blockSize));
        deliver(meta(infoBlock(c.width, c.height, c.blockSize)));
        const Viziano::Decoder::Image& image = viewer->decoder().image();
        EXPECT_TRUE(viewer->decoder().hasCodec());
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_EQ(image.blockCount, c.blocks);
        EXPECT_EQ(image.listed.size(), c.blocks);
        EXPECT_EQ(image.changed, (std::vector<vz::Rect>{vz::Rect{0, 0, c.width, c.height}}));
        EXPECT_FALSE(image.complete);
    }
    // A META the codec refuses leaves no decoder behind.
    deliver(meta(infoBlock(9000, 720, 32)));
    EXPECT_FALSE(viewer->decoder().hasCodec());
}

TEST_F(ParticipantStreamTest, BlocksBeforeAnyMetaAreDropped) {
    LogCapture log;
    deliver(blocks({{0, std::vector<unsigned char>(10, 1)}}, true));
    EXPECT_TRUE(log.contains(Log::PNC, "SSParticipantStream - decoder not ready for data"));
    EXPECT_EQ(viewer->images, 0);
    EXPECT_FALSE(viewer->isReady());
}

TEST_F(ParticipantStreamTest, AFrameInTwoPacketsGivesOneCompleteImageOfTheSharedPixels) {
    const std::vector<uint32_t> shared = shareOneFrame(96, 64);
    EXPECT_EQ(viewer->images, 1);
    EXPECT_TRUE(viewer->isReady());
    EXPECT_EQ(viewer->remoteWidth(), 96);
    EXPECT_EQ(viewer->remoteHeight(), 64);
    const Viziano::Decoder::Image& image = viewer->decoder().image();
    ASSERT_TRUE(image.complete);
    ASSERT_EQ(image.width, 96);
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 96; ++x) {
            uint32_t got = 0;
            std::memcpy(&got, viewer->lastPixels.data() + size_t(y) * size_t(image.stride) + size_t(x) * 4, 4);
            worst = std::max(worst, channelDistance(got, shared[size_t(y) * 96 + size_t(x)]));
        }
    }
    EXPECT_LE(worst, kCodecLoss);
}

TEST_F(ParticipantStreamTest, RawRecordsGoToTheApplicationOrAsDrawInformation) {
    LogCapture log;
    deliver(packet(DP::kVZRaw, "abc"));
    deliver(packet(DP::kVZRaw, u32s({1}) + "hello"));
    deliver(packet(DP::kVZRaw, u32s({7}) + "xy"));
    deliver(packet(DP::kVZRaw, u32s({2, 10, 20, 5}) + "sho"));
    deliver(packet(DP::kVZRaw, u32s({2, 10, 20, 5, 300})));
    deliver(packet(DP::kVZCursors, "cursor pair"));
    deliver(packet(77, "?"));
    EXPECT_EQ(viewer->appData, (std::vector<std::string>{"abc", "hello", u32s({7}) + "xy"}));
    EXPECT_TRUE(log.contains(Log::PNC, "Viziano:: too small bytes 19 for draw info response"));
    ASSERT_EQ(viewer->drawInfos.size(), 1u);
    EXPECT_EQ(viewer->drawInfos[0], (WhiteBoard::Painter::DrawInfo{10, 20, 5, 300}));
    EXPECT_EQ(viewer->cursors, std::vector<std::string>{"cursor pair"});
    EXPECT_TRUE(log.contains(Log::PNC, "SSE:: drop packet type 77"));
}

TEST_F(ParticipantStreamTest, SingleRawRecordsCarryThePainterPropertiesAndThisViewersMergedState) {
    deliver(packet(DP::kVZSingleRaw, u32s({9, 0x80000000})));
    deliver(packet(DP::kVZSingleRaw, "on" + u32s({5})));
    deliver(packet(DP::kVZSingleRaw, u32s({3, 4, 0x80000000 | 41})));
    deliver(packet(DP::kVZSingleRaw, u32s({3, 0x80000000 | 42})));
    EXPECT_EQ(viewer->remotePainterId(), 9u);
    EXPECT_EQ(viewer->properties, (std::vector<std::pair<unsigned, std::string>>{{5, "on"}}));
    EXPECT_EQ(viewer->committedState(), (WhiteBoard::PainterDrawState{0, 0})) << "another viewer's, and a short one";
    deliver(packet(DP::kVZSingleRaw, u32s({3, 4, 0x80000000 | 42})));
    EXPECT_EQ(viewer->committedState(), (WhiteBoard::PainterDrawState{3, 4}));
}

TEST_F(ParticipantStreamTest, ANewDataStreamMakesTheStreamUnreadyUntilItsFirstImage) {
    viewer->app_requestPainter(1);
    deliver(packet(DP::kVZSingleRaw, u32s({9, 0x80000000})));
    EXPECT_FALSE(viewer->painter()) << "no painter before the first image";
    shareOneFrame(96, 64);
    RefObj::Ptr<WhiteBoard::Painter> painter = viewer->painter();
    ASSERT_TRUE(painter);
    EXPECT_EQ(painter->painterId, 9u);
    auto* remote = static_cast<WhiteBoard::RemotePainter*>(painter.get());
    EXPECT_TRUE(hostReady(*remote));

    attachNew(4);
    EXPECT_FALSE(viewer->isReady());
    EXPECT_EQ(viewer->remotePainterId(), 0u);
    EXPECT_FALSE(hostReady(*remote));
    deliver(packet(DP::kVZSingleRaw, u32s({9, 0x80000000})));
    shareOneFrame(96, 64);
    EXPECT_TRUE(viewer->isReady());
    EXPECT_EQ(viewer->images, 2);
    EXPECT_TRUE(hostReady(*remote));
}

TEST_F(ParticipantStreamTest, TheViewersDrawingGoesBackOneRecordAMessageWithItsDrawInformationRequest) {
    viewer->app_requestPainter(1);
    deliver(packet(DP::kVZSingleRaw, u32s({9, 0x80000000})));
    shareOneFrame(96, 64);
    RefObj::Ptr<WhiteBoard::Painter> painter = viewer->painter();
    ASSERT_TRUE(painter);
    painter->onMouseDown(5, 5);
    for (int i = 1; i <= 5; ++i) {
        painter->onMouseMove(5 + 4 * i, 5 + i);
    }
    painter->onMouseUp(25, 10);
    {
        Utils::LockGuard lock(painter->image.lock);
        painter->drawInfoX = 30;
        painter->drawInfoY = 40;
        painter->drawInfoPending = true;
    }
    // The first pass only marks where the painter's records start.
    viewer->app_flushPaint();
    viewer->app_flushPaint();

    std::vector<ScriptedVZStream::Sent> items;
    std::vector<ScriptedVZStream::Sent> asks;
    for (const auto& sent : stream->sent) {
        EXPECT_EQ(sent.sid, 42u);
        EXPECT_TRUE(sent.ack);
        (sent.type == 1 ? items : asks).push_back(sent);
    }
    EXPECT_FALSE(items.empty());
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].type, 2u);
    EXPECT_EQ(asks[0].bytes, u32s({30, 40}));
    {
        Utils::LockGuard lock(painter->image.lock);
        EXPECT_FALSE(painter->drawInfoPending);
    }
}

}  // namespace participant_stream_test
