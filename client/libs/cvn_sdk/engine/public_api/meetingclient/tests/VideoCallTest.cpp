// A meeting call with a camera at the fake conference whose video bridge serves video calls: the own picture goes
// from the video facade through the session's video channel to the bridge, and the self view reaches the
// application's renderer through the video controller.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_vie_testing/CameraTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace rz::video_call_test {

using cvn::testing::FakeConferenceServer;
using cvn::testing::LoopbackMediaBridge;
using cvn::testing::MeetingCall;

// The scripted camera paints every plane with this value.
constexpr int kCameraGrey = 0x80;

// Keeps what the last lent picture of its stream looked like; called on the SDK thread.
class PictureReader : public VideoRenderer {
public:
    PictureReader(uint32_t stream, MeetingClient& client) : VideoRenderer(stream), m_client(client) {}
    // The notice names the stream; its pixels are lent by locking the stream's frame.
    void onFrameAvailable(const std::shared_ptr<vz::ViE::Frame>&) override {
        ++frames;
        const std::shared_ptr<vz::ViE::Frame> frame = m_client.lockRenderFrame(streamId());
        if (!frame) return;
        const vz::ViE::FrameBuffer& pixels = frame->buffer();
        const uint8_t* luma = frame->strideBuffer(vz::ViE::Frame::Y);
        if (pixels.rawFormat() == vz::ViE::RawFormat::I420 && luma && pixels.width() > 0 && pixels.height() > 0) {
            width = int(pixels.width());
            height = int(pixels.height());
            centre = luma[size_t(height / 2) * size_t(frame->strideSize(vz::ViE::Frame::Y)) + size_t(width / 2)];
        }
        m_client.unlockRenderFrame(frame);
    }
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    std::atomic<int> height{0};
    std::atomic<int> centre{-1};

private:
    MeetingClient& m_client;
};

class VideoCallTest : public ::testing::Test {
protected:
    VideoCallTest() {
        cameras->cameras.push_back({"scripted0", "Scripted Camera"});
        vie_camera_testing::install(cameras);
    }
    ~VideoCallTest() override { vie_camera_testing::install(nullptr); }

    std::shared_ptr<vie_camera_testing::CameraScript> cameras = std::make_shared<vie_camera_testing::CameraScript>();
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
    EXPECT_EQ(devices.front().name, "Scripted Camera");
    const std::vector<vz::ViE::DevCapability> modes = client->getCaptureCapabilities(devices.front());
    const auto vga = std::find_if(modes.begin(), modes.end(), [](const vz::ViE::DevCapability& c) {
        return c.size.width == 640 && c.size.height == 480;
    });
    ASSERT_NE(vga, modes.end());

    PictureReader selfView(256, *client);
    ASSERT_TRUE(client->setRenderer(&selfView));
    client->setRenderFormat(vz::ViE::RawFormat::I420);
    client->setCaptureDevice(devices.front(), *vga);
    client->updateVideoEngine();
    client->startVideo(true, true);

    const LoopbackMediaBridge& bridge = call.server().videoBridge();
    EXPECT_TRUE(call.runUntil([&] { return bridge.mediaCount() > 20; }, std::chrono::seconds(15)))
        << "packets at the video bridge: " << bridge.mediaCount();
    EXPECT_EQ(bridge.videoClients().size(), 1u) << "the channel configured itself at the bridge";
    // The camera's grey, not a black placeholder, at the size asked for.
    EXPECT_TRUE(call.runUntil([&] { return std::abs(selfView.centre - kCameraGrey) <= 8; }, std::chrono::seconds(10)))
        << "self-view frames: " << selfView.frames << ", centre " << selfView.centre;
    EXPECT_EQ(selfView.width, 640);
    EXPECT_EQ(selfView.height, 480);
    client->removeRenderer(256);
}

}  // namespace rz::video_call_test
