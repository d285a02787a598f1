#include "cvn_vie/Channel.h"

#include "MediaFixture.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_mte/DualRTPTransport.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_testing/UdpPeer.h"
#include "cvn_vie/Engine.h"
#include "cvn_vie/ReceiveStream.h"
#include "cvn_voip/SessionController.h"
#include "cvn_voip_core/CryptoSuite.h"
#include "cvn_voip_core/MediaEncryption.h"
#include "cvn_voip_core/TextUtils.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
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

// The notices capture the test's locals, so they are taken away before the locals go; the engine thread finishes
// a notice it is in.
class ScopedNotices {
public:
    ScopedNotices(Channel& channel, Channel::Notices notices) : m_channel(channel) {
        channel.setNotices(std::move(notices));
    }
    ~ScopedNotices() {
        m_channel.setNotices({});
        onVideoEngine([] {});
    }
    ScopedNotices(const ScopedNotices&) = delete;
    ScopedNotices& operator=(const ScopedNotices&) = delete;

private:
    Channel& m_channel;
};

// The server's flow-control packet: one entry per enabled flow, its image code in the low nibble.
Bytes flowControl(const Bytes& entries) {
    Bytes packet = {0x82, 204, 0, 0, 0, 0, 0, 0, 'Z', 'O', 'R', 'N', uint8_t(entries.size())};
    packet.insert(packet.end(), entries.begin(), entries.end());
    while (packet.size() % 4 != 0) packet.push_back(0);
    packet[3] = uint8_t(packet.size() / 4 - 1);
    return packet;
}

// Another attendee's camera as the server forwards it: the kit's own VP8 packets under a receive slot's SSRC, the
// owner as first contributing source.
class Presenter final : public mediakit::Transport {
public:
    Presenter(uint32_t ssrc, uint32_t owner) : m_ssrc(ssrc), m_owner(owner) {
        onVideoEngine([&] { m_call = vz::ViE::Engine::instance()->createCall(); });
        mediakit::VideoSendStream::Config config;
        config.send_transport = this;
        config.payload_type = 120;
        config.layers.push_back({0x11111111, 320, 180, 200, 30});
        m_stream = m_call->CreateVideoSendStream(config);
        m_stream->Start();
    }
    ~Presenter() override { m_call->DestroyVideoSendStream(m_stream); }
    // The packets of the next frames (the first one is a key frame).
    std::vector<std::string> frames(int count) {
        for (int i = 0; i < count; ++i) {
            mediakit::VideoFrame frame;
            auto buffer = mediakit::I420Buffer::Create(320, 180);
            buffer->SetBlack();
            frame.buffer = buffer;
            frame.timestamp_us = (++m_frames) * 33000;
            frame.rtp_timestamp = uint32_t(m_frames) * 3000;
            m_stream->OnFrame(frame);
        }
        std::lock_guard lock(m_lock);
        return std::exchange(m_packets, {});
    }
    bool SendRtp(const uint8_t* packet, size_t length, const mediakit::PacketOptions&) override {
        std::string rtp(reinterpret_cast<const char*>(packet), length);
        for (int i = 0; i < 4; ++i) rtp[8 + i] = char(m_ssrc >> (24 - 8 * i));
        LoopbackMediaBridge::addContributingSource(rtp, m_owner);
        std::lock_guard lock(m_lock);
        m_packets.push_back(std::move(rtp));
        return true;
    }
    bool SendRtcp(const uint8_t*, size_t) override { return true; }

private:
    const uint32_t m_ssrc;
    const uint32_t m_owner;
    std::unique_ptr<mediakit::Call> m_call;
    mediakit::VideoSendStream* m_stream = nullptr;
    int64_t m_frames = 0;
    std::mutex m_lock;
    std::vector<std::string> m_packets;
};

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

TEST_F(VideoChannelTest, PeerToPeerPathSendsOnlyTheBestLayerInItsCodec) {
    setenv("QX_P2P_CODEC", "H264_720p", 1);
    channel->setup(config());
    const Bytes packet = flowControl({0x13, 0x19, 0x1C});
    onVideoEngine([&] { channel->onIncomingRTCP(packet.data(), int(packet.size())); });
    struct Step {
        int type;
        bool selected;
        const char* line;
        vz::ViE::Codec::Type codec;
    };
    const Step steps[] = {
        {1, true, nullptr, vz::ViE::Codec::VP8},
        {2, true, "Channel(id=1) is connected to p2p", vz::ViE::Codec::H264},
        {2, false, "Channel(id=1) is disconnected from p2p", vz::ViE::Codec::VP8},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line ? step.line : "another transport type");
        cvn::testing::LogCapture log;
        vz::ViE::Codec::Type codec = vz::ViE::Codec::VP8;
        onVideoEngine([&] {
            channel->onTransportSelected(step.type, step.selected);
            codec = channel->sendStreamForTesting().codecForTesting().type;
        });
        EXPECT_EQ(codec, step.codec);
        if (!step.line) {
            // The transport's own ping lines may fall into the step; the channel says nothing.
            for (const auto& line : log.lines()) EXPECT_EQ(line.text.find("Channel(id=1)"), std::string::npos);
            continue;
        }
        EXPECT_TRUE(log.contains(Log::EVT, step.line));
        EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 360p flow is disabled"));
        EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 180p flow is disabled"));
        EXPECT_TRUE(log.contains(Log::INF, " Starting send stream for channel(id=1): flows_mask=1 ..."));
    }
    unsetenv("QX_P2P_CODEC");
}

TEST_F(VideoChannelTest, LayersLeaveProtectedWhenTheSessionEncrypts) {
    ASSERT_TRUE(mediatest::ensureSrtp());
    const auto suite = [](uint8_t fill) {
        return vz::CryptoSuite(vz::base64_encode(std::vector<uint8_t>(30, fill)),
                               vz::CryptoSuite::CS_AES_CM_128_HMAC_SHA1_80);
    };
    bridge.setKeys(std::string(30, 0x21), std::string(30, 0x42), 0xB1D6E000);
    channel->setEncryption(std::make_shared<vz::MediaEncryption>(suite(0x21), suite(0x42)));
    channel->setup(config());
    const Bytes packet = flowControl({0x13});
    onVideoEngine([&] { channel->onIncomingRTCP(packet.data(), int(packet.size())); });
    const auto plainSsrcs = [&] {
        std::set<Bytes> out;
        for (const auto& p : bridge.media())
            if (!p.rtcp && p.plain.size() >= 12) out.insert(Bytes(p.plain.begin() + 8, p.plain.begin() + 12));
        return out;
    };
    EXPECT_TRUE(sendUntil([&] { return plainSsrcs().count({0x56, 0x34, 0x12, 0x30}) == 1; }));
    EXPECT_EQ(bridge.receiveFailures(false), 0u) << "the bridge unprotects what the channel sends";
    for (const auto& p : bridge.media()) {
        if (!p.rtcp) {
            EXPECT_NE(p.bytes, p.plain) << "nothing leaves in clear";
        }
    }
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

TEST_F(VideoChannelTest, PrimaryPresenterOpensItsSlotWithItsFirstKeyFrame) {
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    const auto feed = [&](const std::vector<std::string>& packets) {
        onVideoEngine([&] {
            for (const auto& p : packets)
                channel->onIncomingRTP(reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
        });
    };
    const auto keyFrameRequests = [&](uint32_t ssrc) {
        size_t n = 0;
        const std::string media = {char(ssrc >> 24), char(ssrc >> 16), char(ssrc >> 8), char(ssrc)};
        for (const auto& p : bridge.media())
            // A receiver report, then the picture-loss indication.
            if (p.rtcp && p.bytes.size() >= 20 && uint8_t(p.bytes[9]) == 206 && p.bytes.substr(16, 4) == media) ++n;
        return n;
    };
    cvn::testing::LogCapture log;

    // Another session's tag: dropped without a word.
    Presenter stranger(0x00990105, 1234);
    feed(stranger.frames(2));
    // Slot 5 is not among the server's slots yet.
    Presenter fifth(0x05340105, 1235);
    feed(fifth.frames(1));
    EXPECT_TRUE(log.contains(Log::EVT, "Skipping receive stream(5)"));
    // A delta frame of an unknown source asks for a key frame once and opens nothing.
    Presenter late(0x00340106, 1236);
    late.frames(1);
    feed(late.frames(2));
    EXPECT_TRUE(runUntil([&] { return keyFrameRequests(0x00340106) == 1; }));
    for (uint32_t slot : {0u, 5u}) EXPECT_EQ(channel->receiveStreamForTesting(slot), nullptr) << slot;

    Presenter primary(0x00340105, 0x800004D2 & 0x0FFFFFFF);
    feed(primary.frames(1));
    const auto stream = channel->receiveStreamForTesting(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->source().owner, 1234u);
    EXPECT_FALSE(stream->source().bss);
    // The decoded picture reaches the slot's render stream (the renderer takes its turns, so look at the frame).
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
        feed(primary.frames(1));
        shown = runUntil(
            [&] {
                uint32_t width = 0;
                uint32_t height = 0;
                stream->getFrameResolution(width, height);
                return width == 320 && height == 180;
            },
            30ms);
    }
    EXPECT_TRUE(shown);
    const auto view = stream->lockFrame();
    ASSERT_NE(view, nullptr);
    EXPECT_LT(view->strideBuffer(vz::ViE::Frame::Y)[0], 40) << "a black picture";
    stream->unlockFrame(*view);
    EXPECT_FALSE(log.contains(Log::FLT, "failed to process RTP"));
    EXPECT_EQ(keyFrameRequests(0x00340105), 0u);
}

// Against the bridge's video mode: the flow control it sends a new client and the presenter it forwards to the slot
// the channel's configuration asks for.
TEST_F(VideoChannelTest, VideoBridgeEnablesTheLayersAndServesThePrimarySlot) {
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    bridge.setFlowControlOnJoin({0x13, 0x1C});
    cvn::testing::LogCapture log;
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    EXPECT_TRUE(runUntil([&] { return log.contains(Log::EVT, "Channel(id=1): flow is enabled"); }));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 720p flow is enabled"));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): 180p flow is enabled"));
    const std::set<Bytes> layers = {{0x56, 0x34, 0x12, 0x30}, {0x56, 0x34, 0x12, 0xC0}};
    EXPECT_TRUE(sendUntil([&] { return ssrcsAtTheBridge() == layers; }));
    // The server's one stream, then a set-up that sends the configuration again: slot 0 is asked for.
    onVideoEngine([&] { channel->onStreamsNumberStatus(1); });
    c.sourcesQuality[0] = vz::ViE::FlowQuality::Low;
    channel->setup(c);
    const auto slotAsked = [&] {
        const auto clients = bridge.videoClients();
        return clients.size() == 1 && clients[0].sessionId == 0x0123456u && !clients[0].slots.empty() &&
               clients[0].slots[0].ssrc != 0;
    };
    EXPECT_TRUE(runUntil(slotAsked));

    // Another attendee's 180p layer, as its client sends it (session 0x4D2 in the SSRC, least significant byte
    // first), reaches slot 0 under the channel's tag with the owner named.
    Presenter other(0xD20400C0, 0);
    cvn::testing::UdpPeer camera;
    const auto streamOpened = [&] { return channel->receiveStreamForTesting(0) != nullptr; };
    for (int i = 0; i < 100 && !streamOpened(); ++i) {
        for (const std::string& p : other.frames(1)) camera.sendTo(bridge.port(), p);
        runUntil(streamOpened, 30ms);
    }
    const auto stream = channel->receiveStreamForTesting(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->source().owner, 0x4D2u);
    EXPECT_EQ(stream->source().ssrc, 0x003404D2u);
    EXPECT_FALSE(log.contains(Log::FLT, "failed to process RTP"));
}

// The relay's chain, own session included, as the channel turns it into the slots it asks the server for and the
// chain the user interface shows.
TEST_F(VideoChannelTest, PresentersChainBecomesTheLockedSlotsAndTheShownChain) {
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    std::mutex lock;
    std::vector<std::vector<uint32_t>> shown;
    std::vector<size_t> stacks;
    Channel::Notices notices;
    notices.presentersChain = [&](vz::ViE::ViewLayout, const std::vector<uint32_t>& chain, size_t) {
        std::lock_guard guard(lock);
        shown.push_back(chain);
    };
    notices.presentersStack = [&](vz::ViE::ViewLayout, size_t size) {
        std::lock_guard guard(lock);
        stacks.push_back(size);
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    cvn::testing::LogCapture log;

    vz::ViE::PresentersRelay::Chain chain;
    chain.items = {0x777, 0x0123456, 0x888};
    chain.allNull = false;
    onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
    std::set<uint32_t> owners;
    onVideoEngine([&] {
        for (const auto& [slot, owner] : channel->slotOwnersForTesting()) owners.insert(owner);
    });
    EXPECT_EQ(owners, (std::set<uint32_t>{0x777, 0x888})) << "the own picture is never asked for";
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): presenters back chain is "));
    EXPECT_TRUE(log.contains(Log::EVT, "Channel(id=1): presenters front chain is [1911][1193046][2184]"));
    {
        std::lock_guard guard(lock);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], chain.items) << "the user interface sees the own session in its place";
        EXPECT_EQ(stacks, (std::vector<size_t>{0}));
    }
    // The server hears of the same presenters as locks.
    const auto locked = [&] {
        std::set<uint32_t> sessions;
        for (const auto& client : bridge.videoClients())
            for (const auto& slot : client.slots)
                if (slot.lockedSession) sessions.insert(slot.lockedSession);
        return sessions == owners;
    };
    EXPECT_TRUE(runUntil(locked));

    // The same chain again shows nothing new.
    onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
    std::lock_guard guard(lock);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(VideoChannelTest, ConferenceModeAndOveruseReachTheRelayTheSendStreamAndTheSession) {
    std::mutex lock;
    std::vector<uint32_t> overuse;
    Channel::Notices notices;
    notices.overuse = [&](uint32_t sources) {
        std::lock_guard guard(lock);
        overuse.push_back(sources);
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    struct Step {
        const char* name;
        std::function<void(Channel::Config&)> change;
        const char* line;  // null: no layout line
    };
    const Step steps[] = {
        {"a layout change outside conference mode", [](Channel::Config& c) { c.receiveStreamsNumber = 9; }, nullptr},
        {"conference mode on", [](Channel::Config& c) { c.conferenceModeChanged = true; },
         "Channel(id=1) got Sidebar view layout: streams=9, primary_discard=0, flags=0x0, force=0"},
        {"fewer streams", [](Channel::Config& c) { c.receiveStreamsNumber = 4; },
         "Channel(id=1) got Sidebar view layout: streams=4, primary_discard=0, flags=0x0, force=0"},
        {"a forced refresh of the same layout", [](Channel::Config& c) { c.forceRefresh = true; },
         "Channel(id=1) got Sidebar view layout: streams=4, primary_discard=0, flags=0x0, force=1"},
    };
    Channel::Config c = config();
    c.viewLayout = vz::ViE::Sidebar;
    channel->setup(c);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        cvn::testing::LogCapture log;
        c.forceRefresh = false;
        step.change(c);
        channel->setup(c);
        bool any = false;
        for (const auto& line : log.lines()) any = any || line.text.find(" view layout: ") != std::string::npos;
        if (step.line)
            EXPECT_TRUE(log.contains(Log::EVT, step.line));
        else
            EXPECT_FALSE(any);
    }

    // A new capture scale restarts the send stream with it; the same one again does nothing.
    for (int round = 0; round < 2; ++round) {
        cvn::testing::LogCapture log;
        float applied = 0;
        onVideoEngine([&] {
            channel->onCaptureScalingChanged(0.5f);
            applied = channel->sendStreamForTesting().config().captureScaleFactor;
        });
        EXPECT_EQ(applied, 0.5f);
        EXPECT_EQ(log.contains(Log::EVT, "Channel(id=1): capture scaling factor is 0.5"), round == 0) << round;
    }
    // Every change of the overused sources reaches the session.
    onVideoEngine([&] {
        channel->setSourceState(vz::ViE::OveruseDetectionSource::Capturer, true);
        channel->setSourceState(vz::ViE::OveruseDetectionSource::Capturer, true);
        channel->setSourceState(vz::ViE::OveruseDetectionSource::Renderer, true);
        channel->setSourceState(vz::ViE::OveruseDetectionSource::Capturer, false);
    });
    std::lock_guard guard(lock);
    EXPECT_EQ(overuse, (std::vector<uint32_t>{1, 3, 2}));
}

// A participant notice of the session reaches the relay on the engine thread, and the relay's layout puts the
// presenter with video in the chain the session is shown.
TEST_F(VideoChannelTest, ParticipantNoticesReachTheRelaysChain) {
    std::mutex lock;
    std::vector<std::vector<uint32_t>> shown;
    Channel::Notices notices;
    notices.presentersChain = [&](vz::ViE::ViewLayout, const std::vector<uint32_t>& chain, size_t) {
        std::lock_guard guard(lock);
        shown.push_back(chain);
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    vz::SessionRecords::Participants table;
    for (uint32_t id : {0x0123456u, 0x777u}) {
        vz::SessionRecords::Participant p;
        p.id = id;
        p.medias[vz::VoIPTypes::MT_Video] = true;
        p.medias[vz::VoIPTypes::MT_Audio] = false;
        table[id] = p;
    }
    Channel::Config c = config();
    c.videoActive = true;
    c.conferenceModeChanged = true;
    c.viewLayout = vz::ViE::Sidebar;
    channel->setup(c);
    // The presenter joins after the set-up.
    session->controller().setTablesForTesting(table, table);
    channel->participantUpdated(0x777);
    const auto presenterShown = [&] {
        std::lock_guard guard(lock);
        for (const auto& chain : shown)
            if (std::find(chain.begin(), chain.end(), 0x777u) != chain.end()) return true;
        return false;
    };
    EXPECT_TRUE(runUntil(presenterShown));
}

// Once a second the record gathers the served slots by view position, counts each decoding stream for render
// overuse, and names the bridge's transport.
TEST_F(VideoChannelTest, TickRecordsTheReceivedPresenterAndTheTransport) {
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    onVideoEngine([&] { channel->onStreamsNumberStatus(1); });
    Presenter primary(0x00340105, 1234);
    const auto decoding = [&] {
        const auto record = channel->statistics();
        return record.inStreams[0].width == 320 && record.inStreams[0].codecRate != 0 && record.transportType != 0;
    };
    for (int i = 0; i < 200 && !decoding(); ++i) {
        onVideoEngine([&] {
            for (const auto& p : primary.frames(1))
                channel->onIncomingRTP(reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
        });
        runUntil(decoding, 30ms);
    }
    ASSERT_TRUE(decoding());
    const auto record = channel->statistics();
    EXPECT_EQ(record.inStreams[0].height, 180);
    EXPECT_GT(record.inStreams[0].txPackets, 0u);
    EXPECT_FALSE(record.inStreams[0].blackStream);
    EXPECT_EQ(record.inStreams[1], vz::ViE::StreamStats()) << "no other position is served";
    uint32_t counted = 0;
    for (const auto& quality : record.render.qualities) counted += quality.count;
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(record.transportType, 1u) << "the bridge over UDP";
    EXPECT_FALSE(record.p2pConnected);
}

// On the peer-to-peer path a packet names its sender by its SSRC alone (the peer's session id, least significant
// byte first); it goes to the view position the chain gives the sender (never the last one searched), any packet
// opens the stream, and a new source replaces every stream.
TEST_F(VideoChannelTest, PeerPacketsAreMappedByTheirSsrcAndReplaceEveryStream) {
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    onVideoEngine([&] { channel->onTransportSelected(2, true); });
    Presenter peer(0xD2040030, 0x999);  // its contributing source is not looked at
    peer.frames(1);                     // its key frame is lost
    struct Step {
        std::vector<uint32_t> chain;  // empty: no chain
        uint32_t slot;
    };
    const Step steps[] = {{{}, 0}, {{0x777, 0x4D2, 0x888}, 1}, {{0x777, 0x4D2}, 0}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.slot);
        if (!step.chain.empty()) {
            vz::ViE::PresentersRelay::Chain chain;
            chain.items = step.chain;
            chain.allNull = false;
            onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
        }
        onVideoEngine([&] {
            for (const auto& p : peer.frames(1))
                channel->onIncomingRTP(reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
        });
        for (uint32_t slot = 0; slot < 25; ++slot) {
            const auto stream = channel->receiveStreamForTesting(slot);
            if (slot != step.slot) {
                EXPECT_EQ(stream, nullptr) << slot;
                continue;
            }
            ASSERT_NE(stream, nullptr);
            EXPECT_EQ(stream->source().owner, 0x4D2u);
            EXPECT_FALSE(stream->source().bss);
            EXPECT_TRUE(stream->config().p2p);
        }
    }
    uint32_t primary = 0;
    onVideoEngine([&] { primary = channel->primaryPresenter(); });
    EXPECT_EQ(primary, 0x4D2u);
}

// While the user rewinds the chain, a presenter who keeps its slot shows its last picture again at once.
TEST_F(VideoChannelTest, RewindingChainShowsTheLastPictureOfThePresentersThatStay) {
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    vz::ViE::PresentersRelay::Chain chain;
    chain.items = {0x777, 0x888};
    chain.allNull = false;
    onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
    Presenter second(0x01340105, 0x888);
    const auto shown = [&] {
        const auto stream = channel->receiveStreamForTesting(1);
        uint32_t width = 0;
        uint32_t height = 0;
        if (stream) stream->getFrameResolution(width, height);
        return width == 320;
    };
    for (int i = 0; i < 100 && !shown(); ++i) {
        onVideoEngine([&] {
            for (const auto& p : second.frames(1))
                channel->onIncomingRTP(reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
        });
        runUntil(shown, 30ms);
    }
    ASSERT_TRUE(shown());
    const auto stream = channel->receiveStreamForTesting(1);
    // The user interface drew the picture; the decoder has nothing more.
    runUntil([] { return false; }, 100ms);
    const auto held = stream->lockFrame();
    ASSERT_NE(held, nullptr);
    stream->unlockFrame(*held);
    stream->frame();
    ASSERT_EQ(stream->frame(), nullptr);
    for (bool rewinding : {false, true}) {
        SCOPED_TRACE(rewinding);
        chain.rewinding = rewinding;
        onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
        EXPECT_EQ(channel->receiveStreamForTesting(1), stream);
        EXPECT_EQ(stream->frame() != nullptr, rewinding);
    }
}

// A user who suspends the feed still tells the server whom each slot is locked to, but asks for no picture in any
// of them; resuming asks for the pictures again.
TEST_F(VideoChannelTest, SuspendedFeedAsksForNoPictureButKeepsTheLocks) {
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    vz::ViE::PresentersRelay::Chain chain;
    chain.items = {0x777, 0x888};
    chain.allNull = false;
    onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
    // Slot -> (image code asked for, locked session) as the bridge last read them.
    using Slots = std::map<uint32_t, std::pair<unsigned, uint32_t>>;
    const auto slots = [&] {
        Slots out;
        const auto clients = bridge.videoClients();
        if (clients.size() == 1)
            for (size_t i = 0; i < clients[0].slots.size(); ++i)
                out[uint32_t(i)] = {clients[0].slots[i].imageCode, clients[0].slots[i].lockedSession};
        return out;
    };
    const bool suspensions[] = {false, true, false};
    for (bool suspended : suspensions) {
        SCOPED_TRACE(suspended);
        c.feedSuspended = suspended;
        channel->setup(c);
        const auto expected = [&] {
            const Slots now = slots();
            if (now.size() != 2 || now.at(0).second != 0x777 || now.at(1).second != 0x888) return false;
            return std::all_of(now.begin(), now.end(),
                               [&](const auto& slot) { return (slot.second.first == 0) == suspended; });
        };
        EXPECT_TRUE(runUntil(expected));
    }
}

// The chain's primary presenter takes the first place the user interface shows; discarding the primary stream
// closes slot 0 and stops asking the server for it.
TEST_F(VideoChannelTest, DiscardedPrimaryClosesSlotZeroAndLeavesTheServersFirstSlotEmpty) {
    bridge.setMode(LoopbackMediaBridge::Mode::Video);
    std::mutex lock;
    std::vector<uint32_t> shown;
    Channel::Notices notices;
    notices.presentersChain = [&](vz::ViE::ViewLayout, const std::vector<uint32_t>& chain, size_t) {
        std::lock_guard guard(lock);
        shown = chain;
    };
    const ScopedNotices scoped(*channel, std::move(notices));
    Channel::Config c = config();
    c.videoActive = true;
    channel->setup(c);
    Presenter primary(0x00340105, 1234);
    onVideoEngine([&] {
        for (const auto& p : primary.frames(1))
            channel->onIncomingRTP(reinterpret_cast<const uint8_t*>(p.data()), int(p.size()));
    });
    ASSERT_NE(channel->receiveStreamForTesting(0), nullptr);
    struct Step {
        bool discard;
        std::vector<uint32_t> items;
        std::vector<uint32_t> front;
        bool slotZeroAsked;
    };
    // A layout that discards the primary leaves its place empty.
    const Step steps[] = {{false, {1234, 0x888}, {9, 0x888}, true}, {true, {0, 0x888}, {0, 0x888}, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.discard);
        vz::ViE::PresentersRelay::Chain chain;
        chain.primaryID = 9;
        chain.primaryDiscard = step.discard;
        chain.items = step.items;
        chain.allNull = false;
        onVideoEngine([&] { channel->onPresentersChainChanged(vz::ViE::Sidebar, chain); });
        {
            std::lock_guard guard(lock);
            EXPECT_EQ(shown, step.front);
        }
        EXPECT_EQ(channel->receiveStreamForTesting(0) != nullptr, !step.discard);
        const auto asked = [&] {
            const auto clients = bridge.videoClients();
            return clients.size() == 1 && clients[0].slots.size() == 2 &&
                   (clients[0].slots[0].ssrc != 0) == step.slotZeroAsked && clients[0].slots[1].ssrc != 0;
        };
        EXPECT_TRUE(runUntil(asked));
    }
}

}  // namespace video_channel_test
