#include "cvn_vie/Channel.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_vie/Engine.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace video_channel_test {

using namespace std::chrono_literals;
using cvn::testing::LoopbackMediaBridge;
using vz::ViE::Channel;
using vz::ViE::DevCapability;
using vz::ViE::RawFormat;
using vz::ViE::Size;

using Bytes = std::vector<uint8_t>;

void onVideoEngine(const std::function<void()>& work) {
    std::promise<void> done;
    boost::asio::post(vz::ViE::Engine::instance()->ioService(), [&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

// The server's flow-control packet: one entry per enabled flow, its image code in the low nibble.
Bytes flowControl(const Bytes& entries) {
    Bytes packet = {0x82, 204, 0, 0, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', uint8_t(entries.size())};
    packet.insert(packet.end(), entries.begin(), entries.end());
    while (packet.size() % 4 != 0) packet.push_back(0);
    packet[3] = uint8_t(packet.size() / 4 - 1);
    return packet;
}

// A video channel of the fixture's session, sending the application's pictures to a loopback bridge.
class VideoChannelTest : public mediatest::MediaFixture {
protected:
    VideoChannelTest() {
        channel = vz::ViE::Engine::instance()->createChannel();
        channel->setSession(session);
    }
    ~VideoChannelTest() override {
        channel->stop();
        channel.reset();
    }
    Channel::Config config() const {
        Channel::Config c;
        c.destination = vz::MediaEngine::Endpoint(boost::asio::ip::make_address("127.0.0.1"), bridge.port());
        c.sessionId = 0x0123456;
        c.externalCapture = true;
        c.externalCapability = DevCapability(Size(kWidth, kHeight), 30, RawFormat::I420);
        return c;
    }
    // The SSRC bytes of the RTP the bridge got.
    std::set<Bytes> ssrcsAtTheBridge() const {
        std::set<Bytes> out;
        for (const auto& p : bridge.media())
            if (!p.rtcp && p.bytes.size() >= 12) out.insert(Bytes(p.bytes.begin() + 8, p.bytes.begin() + 12));
        return out;
    }
    // Pictures every 20 ms until the bridge has seen the layers, at most five seconds' worth.
    bool sendUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 250 && !done(); ++i) {
            channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, kWidth, kHeight);
            runUntil([] { return false; }, 20ms);
        }
        return done();
    }

    static constexpr uint32_t kWidth = 640;
    static constexpr uint32_t kHeight = 360;
    LoopbackMediaBridge bridge;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(kWidth * kHeight * 3 / 2, 0x80);
    std::shared_ptr<Channel> channel;
};

TEST_F(VideoChannelTest, ServerFlowControlChoosesTheLayersThatReachTheBridge) {
    cvn::testing::LogCapture log;
    channel->setup(config());
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1) got new destination (127.0.0.1:"));
    ASSERT_NE(channel->rtpTransport(), nullptr);

    // Before the server enables a flow nothing is sent.
    runUntil([] { return false; }, 100ms);
    for (int i = 0; i < 5; ++i)
        channel->onExternalCaptureFrame(pixels.data(), pixels.size(), RawFormat::I420, kWidth, kHeight);
    runUntil([] { return false; }, 100ms);
    EXPECT_TRUE(ssrcsAtTheBridge().empty());

    const Bytes packet = flowControl({0x13, 0x1C});
    onVideoEngine([&] { channel->onIncomingRTCP(packet.data(), int(packet.size())); });
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 720p flow is enabled"));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 180p flow is enabled"));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): flow is enabled"));
    const std::set<Bytes> layers = {{0x56, 0x34, 0x12, 0x30}, {0x56, 0x34, 0x12, 0xC0}};
    EXPECT_TRUE(sendUntil([&] { return ssrcsAtTheBridge() == layers; }));

    // The same destination again sets nothing up anew.
    channel->setup(config());
    size_t destinations = 0;
    for (const auto& line : log.lines()) destinations += line.text.find("got new destination") != std::string::npos;
    EXPECT_EQ(destinations, 1u);
}

TEST_F(VideoChannelTest, SendQualityReachesTheServerInTheClientConfiguration) {
    struct Step {
        Size picture;
        const char* line;
    };
    const Step steps[] = {
        {Size(640, 360), "Client config is updated: tx_quality=1"},
        {Size(1280, 720), "Client config is updated: tx_quality=0"},
        {Size(320, 180), "Client config is updated: tx_quality=2"},
    };
    const auto configurations = [&] {
        size_t n = 0;
        for (const auto& p : bridge.media())
            if (p.rtcp && p.bytes.find("ZORN") != std::string::npos) ++n;
        return n;
    };
    size_t sent = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        cvn::testing::LogCapture log;
        Channel::Config c = config();
        c.externalCapability = DevCapability(step.picture, 30, RawFormat::I420);
        channel->setup(c);
        EXPECT_TRUE(log.contains(Log::EVT, step.line));
        EXPECT_TRUE(runUntil([&] { return configurations() > sent; }));
        sent = configurations();
    }
}

}  // namespace video_channel_test
