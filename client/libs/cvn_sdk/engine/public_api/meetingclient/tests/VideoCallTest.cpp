// A meeting call with a camera at the fake conference whose video bridge serves video calls: the own picture goes
// from the video facade through the session's video channel to the bridge, and the self view reaches the
// application's renderer through the video controller.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_camera_testing/SyntheticCameras.h"
#include "cvn_platform_camera_testing/SyntheticScene.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

namespace rz::video_call_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::MeetingCall;

// Keeps the identity mark of the last picture that carried one; called on the SDK thread.
class MarkReader : public VideoRenderer {
public:
    MarkReader(uint32_t stream, MeetingClient& client) : VideoRenderer(stream), m_client(client) {}
    // The notice names the stream; its pixels are lent by locking the stream's frame.
    void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>&) override {
        ++frames;
        const std::shared_ptr<vz::ViE::Frame> frame = m_client.lockRenderFrame(streamId());
        if (!frame) return;
        read(*frame);
        m_client.unlockRenderFrame(frame);
    }
    std::atomic<int> frames{0};
    std::atomic<int> mark{-1};

private:
    void read(const vz::ViE::Frame& frame) {
        const vz::ViE::FrameBuffer& pixels = frame.buffer();
        const int width = int(pixels.width());
        const int height = int(pixels.height());
        if (pixels.rawFormat() != vz::ViE::RawFormat::I420 || width < 2 || height < 2 ||
            !frame.strideBuffer(vz::ViE::Frame::Y))
            return;
        // The view's planes copied into a picture the scene can read.
        const auto picture = mediakit::I420Buffer::Create(width, height);
        const auto copy = [](const uint8_t* from, int fromStride, uint8_t* to, int toStride, int w, int h) {
            for (int row = 0; row < h; ++row) std::memcpy(to + row * toStride, from + row * fromStride, size_t(w));
        };
        copy(frame.strideBuffer(vz::ViE::Frame::Y), frame.strideSize(vz::ViE::Frame::Y), picture->MutableDataY(),
             picture->StrideY(), width, height);
        copy(frame.strideBuffer(vz::ViE::Frame::U), frame.strideSize(vz::ViE::Frame::U), picture->MutableDataU(),
             picture->StrideU(), picture->ChromaWidth(), picture->ChromaHeight());
        copy(frame.strideBuffer(vz::ViE::Frame::V), frame.strideSize(vz::ViE::Frame::V), picture->MutableDataV(),
             picture->StrideV(), picture->ChromaWidth(), picture->ChromaHeight());
        const int read = ::camera::testing::SyntheticScene::ReadMark(*picture);
        if (read >= 0) mark = read;
    }

    MeetingClient& m_client;
};

class VideoCallTest : public ::testing::Test {
protected:
    VideoCallTest()
        : camera(cameras->plug(::camera::testing::SyntheticCameraSystem::standard(
              "synthetic0", "Synthetic Camera", {uint32_t(::camera::PixelFormat::kYUYV)}))) {
        ::camera::InstallCameraBackend(cameras);
    }
    ~VideoCallTest() override { ::camera::InstallCameraBackend(nullptr); }

    std::shared_ptr<::camera::testing::SyntheticCameraSystem> cameras =
        std::make_shared<::camera::testing::SyntheticCameraSystem>();
    std::shared_ptr<::camera::testing::SyntheticCameraControl> camera;
};

TEST_F(VideoCallTest, TheOwnPictureReachesTheVideoBridgeAndTheSelfView) {
    FakeConferenceServer::Options options;
    options.acceptVideo = true;
    MeetingCall call(options);
    // The bridge lets the 720p and 180p layers flow for every client that configures.
    call.server().videoBridge().setFlowControlOnJoin({0x13, 0x1C});
    ASSERT_TRUE(call.join());
    // Media wait for the end of the welcome prompt.
    call.server().send("NOTIFY-ENDOFWELCOME");
    ASSERT_TRUE(call.runUntil([&] { return call.delegates().count("voipWelcomePlayed") == 1; }));

    const boost::shared_ptr<MeetingClient>& client = call.client();
    std::vector<vz::ViE::Device> devices;
    ASSERT_TRUE(call.runUntil([&] { return !(devices = client->getCaptureDevices()).empty(); }));
    EXPECT_EQ(devices.front().name, "Synthetic Camera");
    const std::vector<vz::ViE::DevCapability> modes = client->getCaptureCapabilities(devices.front());
    const auto vga = std::find_if(modes.begin(), modes.end(), [](const vz::ViE::DevCapability& c) {
        return c.size.width == 640 && c.size.height == 480 && c.maxFPS == 30;
    });
    ASSERT_NE(vga, modes.end());

    MarkReader selfView(256, *client);
    ASSERT_TRUE(client->setRenderer(&selfView));
    // Pictures the scene can read: I420, not mirrored.
    client->setRenderFormat(vz::ViE::RawFormat::I420);
    client->enableSelfMirroring(false);
    client->setCaptureDevice(devices.front(), *vga);
    client->updateVideoEngine();
    client->startVideo(true, true);

    const LoopbackMediaBridge& bridge = call.server().videoBridge();
    EXPECT_TRUE(call.runUntil([&] { return bridge.mediaCount() > 20; }, std::chrono::seconds(15)))
        << "packets at the video bridge: " << bridge.mediaCount();
    ASSERT_EQ(bridge.videoClients().size(), 1u) << "the channel configured itself at the bridge";
    EXPECT_TRUE(call.runUntil([&] { return selfView.mark == int(camera->mark()); }, std::chrono::seconds(10)))
        << "self-view frames: " << selfView.frames << ", last mark " << selfView.mark;
    client->removeRenderer(256);
}

}  // namespace rz::video_call_test
