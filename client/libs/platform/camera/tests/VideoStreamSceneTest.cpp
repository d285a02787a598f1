/*
 * Runs synthetic pictures through real send and receive streams joined by a loopback, and reads
 * the counter and mark back from what the receiver renders. One test feeds the sender directly and
 * drops packets once each, which shows that retransmission restores every frame in order. The
 * other starts at a synthetic camera and goes through the capture module. Pictures reach the
 * renderer asynchronously, so both tests poll the reader up to a deadline before they judge the
 * result.
 */
#include "VideoLoopback.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_camera_synthetic/SyntheticCameras.h"
#include "cvn_platform_mediakit/Call.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

using camera::synthetic::SyntheticScene;
using mediakit::VideoCodecType;
using mediakit::testing::VideoLoopback;
using namespace std::chrono_literals;

// Renderer that keeps only the numbers read from each picture. The lock is there because frames
// may arrive on another thread while the test polls, and both getters return copies so that the
// caller can use them without holding it.
class SceneReader final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame& frame) override {
        const auto* picture = frame.buffer->GetI420();
        std::lock_guard lock(m_lock);
        m_counters.push_back(SyntheticScene::ReadCounter(*picture));
        m_marks.insert(SyntheticScene::ReadMark(*picture));
    }
    std::vector<int> counters() {
        std::lock_guard lock(m_lock);
        return m_counters;
    }
    std::set<int> marks() {
        std::lock_guard lock(m_lock);
        return m_marks;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_counters;
    // A set is enough here: one picture with a wrong or unreadable mark adds a second element and
    // breaks the comparison with the single expected mark.
    std::set<int> m_marks;
};

// The real codecs carry the synthetic scene through the streams, packets lost once on the way and asked for again.
TEST(VideoStreamSceneTest, SceneSurvivesLossThroughTheStreams) {
    for (const VideoCodecType codec :
         {VideoCodecType::kVideoCodecVP8, VideoCodecType::kVideoCodecVP9, VideoCodecType::kVideoCodecH264}) {
        // The receive stream is handed this object's address, so the reader is declared before the
        // loopback and is destroyed after it.
        SceneReader reader;
        VideoLoopback net;
        std::mutex lock;
        std::set<uint16_t> dropped;
        net.setLoss([&](const VideoLoopback::Packet& p) {
            // Only media packets from the sending side are candidates; RTCP has to pass, since the
            // requests for lost packets travel that way.
            if (p.from != 0 || p.rtcp || p.bytes.size() < 4) return false;
            // Bytes 2 and 3 of an RTP header hold the sequence number, high byte first: 0x01 0x05
            // gives 261.
            const uint16_t seq = uint16_t(p.bytes[2] << 8 | p.bytes[3]);
            std::lock_guard guard(lock);
            // One number in four is lost, but only at its first appearance. 261 % 4 is 1, so that
            // packet is dropped once and its repeat, found in the set, goes through.
            if (seq % 4 != 1 || dropped.count(seq)) return false;
            dropped.insert(seq);
            return true;
        });
        mediakit::VideoSendStream::Config config;
        config.send_transport = net.transport(0);
        config.codec = codec;
        config.layers = {{0x2000, 640, 360, 1200, 30}};
        auto* send = net.call(0).CreateVideoSendStream(config);
        ASSERT_TRUE(send);
        mediakit::VideoReceiveStream::Config rc;
        // This must equal the SSRC of the sender's layer above, otherwise the receiver would not
        // be listening for these packets.
        rc.remote_ssrc = 0x2000;
        rc.local_ssrc = 0x3000;
        rc.codec = codec;
        rc.rtcp_send_transport = net.transport(1);
        rc.renderer = &reader;
        auto* receive = net.call(1).CreateVideoReceiveStream(rc);
        ASSERT_TRUE(receive);
        receive->Start();
        send->Start();
        SyntheticScene scene(640, 360, 0xBEEF);
        for (int i = 0; i < 31; ++i) {
            // The last frame goes through untouched, so that a loss at the end of the one before shows.
            if (i == 30) net.setLoss({});
            mediakit::VideoFrame frame;
            frame.buffer = scene.Draw(uint32_t(i));
            // Video RTP uses a 90 kHz clock, so 3000 ticks per picture correspond to 30 frames a
            // second.
            frame.rtp_timestamp = 90000 + uint32_t(i) * 3000;
            send->OnFrame(frame);
            ASSERT_TRUE(net.flush());
        }
        // Reaching the deadline is no failure in itself; the comparison below then fails and
        // prints the receiver's statistics.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (reader.counters().size() < 31 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        std::vector<int> expected(31);
        for (int i = 0; i < 31; ++i) expected[size_t(i)] = i;
        const auto rs = receive->GetStats();
        // Comparing the whole list catches missing, repeated and reordered frames alike.
        EXPECT_EQ(reader.counters(), expected)
            << int(codec) << " assembled " << rs.frames_assembled << " decoded " << rs.frames_decoded << " failures "
            << rs.decode_failures << " lost " << rs.packets_lost << " received " << rs.packets_received;
        EXPECT_EQ(reader.marks(), std::set<int>{0xBEEF}) << int(codec);
        // Without any loss the checks on recovery would prove nothing.
        EXPECT_FALSE(dropped.empty());
        EXPECT_EQ(send->GetStats().substreams.at(0x2000).retransmitted.packets, dropped.size());
    }
}

// A synthetic camera's pictures go through the capture module straight into a send stream and come out of the
// receiving side showing that camera.
TEST(VideoStreamSceneTest, CameraToRenderer) {
    SceneReader reader;
    VideoLoopback net;
    auto system = std::make_shared<camera::synthetic::SyntheticCameraSystem>();
    const auto control = system->plug(
        camera::synthetic::SyntheticCameraSystem::standard("cam", "Cam", {uint32_t(camera::PixelFormat::kYUYV)}));
    control->setFrameInterval(20ms);
    mediakit::VideoSendStream::Config config;
    config.send_transport = net.transport(0);
    config.layers = {{0x2000, 640, 480, 1000, 30}};
    auto* send = net.call(0).CreateVideoSendStream(config);
    mediakit::VideoReceiveStream::Config rc;
    rc.remote_ssrc = 0x2000;
    rc.local_ssrc = 0x3000;
    rc.rtcp_send_transport = net.transport(1);
    rc.renderer = &reader;
    auto* receive = net.call(1).CreateVideoReceiveStream(rc);
    ASSERT_TRUE(send && receive);
    // Both streams run before the camera starts, so the pictures have somewhere to go from the
    // first one on.
    receive->Start();
    send->Start();
    const auto module = camera::VideoCaptureLinux::Create("cam", system);
    ASSERT_TRUE(module);
    module->RegisterCaptureDataCallback(send);
    mediakit::VideoCaptureCapability capability;
    capability.width = 640;
    capability.height = 480;
    capability.maxFPS = 30;
    capability.videoType = mediakit::VideoType::kYUY2;
    ASSERT_EQ(module->StartCapture(capability), 0);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (reader.counters().size() < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    // The source is stopped first, then detached from the send stream, and only then is the
    // network flushed, so that no new pictures come in behind the flush.
    EXPECT_EQ(module->StopCapture(), 0);
    module->DeRegisterCaptureDataCallback();
    ASSERT_TRUE(net.flush());
    const auto counters = reader.counters();
    ASSERT_GE(counters.size(), 10u);
    // Pictures may be skipped on the way, so gaps are accepted, but none may be repeated or
    // overtaken. An unreadable picture, which counts as -1, fails here too unless it is the very
    // first.
    for (size_t i = 1; i < counters.size(); ++i) EXPECT_GT(counters[i], counters[i - 1]);
    EXPECT_EQ(reader.marks(), std::set<int>{control->mark()});
}

}  // namespace
