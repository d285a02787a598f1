// A meeting call with a camera at the fake conference whose video bridge serves video calls: the own picture goes
// from the video facade through the session's video channel to the bridge, and the self view reaches the
// application's renderer through the video controller.
#include "MeetingClient.h"
#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/VideoRenderer.h"
#include "cvn_meetingclient_testing/MeetingCall.h"
#include "cvn_testing/ChildProcess.h"
#include "cvn_testing/FakeConferenceServer.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/LoopbackMediaBridge.h"
#include "cvn_vie_testing/CameraTesting.h"
#include "cvn_voip_testing/ServiceEnvironment.h"

#include <gtest/gtest.h>
#include <boost/asio/io_context.hpp>
#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// One side of the two-process call below, run by it in a process of its own (a meeting client is one per process):
// joins the conference at the URL given, sends its camera's picture and waits until stream 0 shows the other
// side's; then marks its file and keeps the call until the caller's file says that the call may end (hanging up
// earlier would take its picture away before the other side saw it). Skipped when run on its own.
TEST_F(VideoCallTest, TwoProcessSide) {
    const char* url = std::getenv("CVN_VIDEO_CALL_URL");
    const char* own = std::getenv("CVN_VIDEO_CALL_GREY");
    const char* other = std::getenv("CVN_VIDEO_CALL_OTHER_GREY");
    const char* seen = std::getenv("CVN_VIDEO_CALL_SEEN");
    const char* done = std::getenv("CVN_VIDEO_CALL_DONE");
    if (!url || !own || !other || !seen || !done) GTEST_SKIP() << "one side of TwoClientsInTwoProcessesSeeEachOther";
    cameras->grey = uint8_t(std::atoi(own));
    cvn::testing::LogCapture logs;
    boost::asio::io_context io;
    cvn::testing::VoIPServiceEnvironment environment{io};
    cvn::testing::RecordingDelegates rec;
    const auto client = boost::make_shared<MeetingClient>(&io);
    client->setSessionNotificationsDelegate(rec.getSessionDelegate());
    client->setAttendeeNotificationsDelegate(rec.getAttendeeDelegate());
    client->setBundledAttendeeNotificationsDelegate(rec.getBundledAttendeeDelegate());
    client->setChatNotificationsDelegate(rec.getChatDelegate());
    client->setRawRTMessageNotificationsDelegate(rec.getRawRTMessageDelegate());
    client->setBroadcasterRecordingNotificationsDelegate(rec.getRecordingBroadcasterDelegate());
    client->setBroadcasterPresentationNotificationsDelegate(rec.getPresentationBroadcasterDelegate());
    client->setSPCRecordingNotificationsDelegate(rec.getSPCRecordingDelegate());
    client->setVoIPNotificationsDelegate(rec.getVoIPDelegate());
    client->setSpeakerNotificationsDelegate(rec.getSpeakersDelegate());
    client->setScreenSharingNotificationsDelegate(rec.getScreenDelegate());
    client->setVideoNotificationsDelegate(rec.getVideoDelegate());
    const auto runUntil = [&](const std::function<bool()>& done, std::chrono::milliseconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            io.restart();
            io.run_one_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    MeetingSessionParameters parameters;
    parameters.phoneNumber = "8005550100";
    parameters.callingName = "Side";
    parameters.wsURL = url;
    client->startCall(parameters);
    ASSERT_TRUE(runUntil([&] { return rec.count("voipWelcomePlayed") == 1; }, std::chrono::seconds(20)));
    std::vector<vz::ViE::Device> devices;
    ASSERT_TRUE(runUntil([&] { return !(devices = client->getCaptureDevices()).empty(); }, std::chrono::seconds(5)));
    const std::vector<vz::ViE::DevCapability> modes = client->getCaptureCapabilities(devices.front());
    const auto vga = std::find_if(modes.begin(), modes.end(), [](const vz::ViE::DevCapability& c) {
        return c.size.width == 640 && c.size.height == 480;
    });
    ASSERT_NE(vga, modes.end());
    PictureReader primary(0, *client);
    ASSERT_TRUE(client->setRenderer(&primary));
    client->setRenderFormat(vz::ViE::RawFormat::I420);
    client->setCaptureDevice(devices.front(), *vga);
    client->updateVideoEngine();
    client->startVideo(true, true);
    const int expected = std::atoi(other);
    const bool shown = runUntil([&] { return std::abs(primary.centre - expected) <= 8; }, std::chrono::seconds(40));
    EXPECT_TRUE(shown) << "stream 0: " << primary.frames << " frames, centre " << primary.centre;
    if (shown) std::fclose(std::fopen(seen, "w"));
    EXPECT_TRUE(runUntil([&] { return std::ifstream(done).good(); }, std::chrono::seconds(60)))
        << "the call was never let end";
    if (!shown) {
        for (const auto& t : rec.texts())
            if (t.rfind("video", 0) == 0) std::fprintf(stderr, "notice: %s\n", t.c_str());
        for (const auto& l : logs.lines())
            if (l.text.find("Channel(") != std::string::npos || l.text.find("slot#") != std::string::npos ||
                l.text.find("Client config") != std::string::npos || l.text.find("eceive stream") != std::string::npos)
                std::fprintf(stderr, "log: %s\n", l.text.c_str());
    }
    client->removeRenderer(0);
    client->cleanUp();
}

// Two meeting clients, each in a process of its own with a camera of its own grey, meet at the fake conference and
// its video bridge. Their session ids are below 256, so each one's configuration asks for slot 0 under SSRC 0.
// Each one's primary stream shows the other's picture, also when the bridge loses a packet on the way to each
// receiver: the receiver's NACK brings it back from the bridge's history before the call ends.
TEST(VideoCallTwoProcessTest, TwoClientsInTwoProcessesSeeEachOther) {
    struct Case {
        const char* name;
        unsigned dropNth;  // The forwarded packet lost per receiver, counted from 1; 0: none.
    };
    for (const Case& c : {Case{"clean", 0}, Case{"one packet lost per receiver", 10}}) {
        SCOPED_TRACE(c.name);
        FakeConferenceServer::Options options;
        options.acceptVideo = true;
        options.gateways = 2;
        FakeConferenceServer server(options);
        LoopbackMediaBridge& bridge = server.videoBridge();
        bridge.setFlowControlOnJoin({0x13, 0x1C});
        // Called on the bridge's thread.
        auto forwarded = std::make_shared<std::map<uint32_t, unsigned>>();
        auto forwardedLock = std::make_shared<std::mutex>();
        if (c.dropNth)
            bridge.setDropRule([forwarded, forwardedLock, nth = c.dropNth](uint32_t receiver, const std::string&) {
                std::lock_guard lock(*forwardedLock);
                return ++(*forwarded)[receiver] == nth;
            });
        const int greys[2] = {0x30, 0xC0};
        std::vector<std::unique_ptr<cvn::testing::ChildProcess>> sides;
        std::vector<std::string> outputs;
        const std::string done = cvn::testing::tempPath("video-call-done");
        const std::string marks[2] = {cvn::testing::tempPath("video-call-seen"),
                                      cvn::testing::tempPath("video-call-seen")};
        for (unsigned side = 0; side < 2; ++side) {
            setenv("CVN_VIDEO_CALL_URL", server.wsURL(side).c_str(), 1);
            setenv("CVN_VIDEO_CALL_GREY", std::to_string(greys[side]).c_str(), 1);
            setenv("CVN_VIDEO_CALL_OTHER_GREY", std::to_string(greys[1 - side]).c_str(), 1);
            setenv("CVN_VIDEO_CALL_SEEN", marks[side].c_str(), 1);
            setenv("CVN_VIDEO_CALL_DONE", done.c_str(), 1);
            outputs.push_back(cvn::testing::tempPath("video-call-side"));
            sides.push_back(std::make_unique<cvn::testing::ChildProcess>());
            ASSERT_TRUE(
                sides.back()->start({"/proc/self/exe", "--gtest_filter=VideoCallTest.TwoProcessSide"}, outputs.back()));
        }
        for (const char* name : {"CVN_VIDEO_CALL_URL", "CVN_VIDEO_CALL_GREY", "CVN_VIDEO_CALL_OTHER_GREY",
                                 "CVN_VIDEO_CALL_SEEN", "CVN_VIDEO_CALL_DONE"})
            unsetenv(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.callers().size() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(server.callers().size(), 2u);
        server.sendToAll("NOTIFY-ENDOFWELCOME");
        // Both configure at the bridge once their video runs; then the conference announces both as presenters.
        const auto configured = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (bridge.videoClients().size() < 2 && std::chrono::steady_clock::now() < configured)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(bridge.videoClients().size(), 2u);
        for (uint32_t caller : server.callers())
            server.sendToAll("NOTIFY-SET_MEDIA " + std::to_string(caller) + " audio,video:p");
        // Both have seen the other (and each loss was asked for again) before either hangs up.
        const auto seenBound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto finished = [&] {
            return std::ifstream(marks[0]).good() && std::ifstream(marks[1]).good() &&
                   (!c.dropNth || bridge.retransmissions() >= 2);
        };
        while (!finished() && std::chrono::steady_clock::now() < seenBound)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::fclose(std::fopen(done.c_str(), "w"));
        for (unsigned side = 0; side < 2; ++side) {
            EXPECT_EQ(sides[side]->wait(std::chrono::seconds(90)), 0) << cvn::testing::readFile(outputs[side]);
            std::remove(outputs[side].c_str());
            std::remove(marks[side].c_str());
        }
        std::remove(done.c_str());
        EXPECT_GT(bridge.forwardedCount(), 0u);
        if (c.dropNth) {
            EXPECT_GE(bridge.retransmissions(), 2u) << "each receiver's loss repaired";
        }
    }
}

}  // namespace rz::video_call_test
