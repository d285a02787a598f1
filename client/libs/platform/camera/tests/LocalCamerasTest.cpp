#include "cvn_platform_camera_synthetic/LocalCameras.h"
#include "cvn_platform_camera_synthetic/SyntheticCameras.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_camera/V4l2CameraSystem.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoFrame.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using camera::CameraSystem;
using camera::PixelFormat;
using camera::synthetic::LocalCameraSystem;
using camera::synthetic::SyntheticCameraSystem;
using namespace std::chrono_literals;

// The device list as the video engine reads it: name and unique id of each camera.
std::vector<std::pair<std::string, std::string>> deviceList() {
    auto info = mediakit::VideoCaptureFactory::CreateDeviceInfo();
    std::vector<std::pair<std::string, std::string>> out;
    if (!info) return out;
    for (uint32_t i = 0; i < info->NumberOfDevices(); ++i) {
        char name[256] = {};
        char id[1024] = {};
        EXPECT_EQ(info->GetDeviceName(i, name, sizeof name, id, sizeof id, nullptr, 0), 0);
        out.emplace_back(name, id);
    }
    return out;
}

class CountingSink final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame&) override { m_frames.fetch_add(1); }
    int frames() const { return m_frames.load(); }

private:
    std::atomic<int> m_frames{0};
};

// The steady clock's milliseconds, to 16 bits, as the test camera shows them.
int clockMs() {
    return int(uint16_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count()));
}

// The counters the pictures show, each with the clock's milliseconds at its arrival.
class CounterSink final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame& frame) override {
        const int counter = camera::synthetic::SyntheticScene::ReadCounter(*frame.buffer->GetI420());
        std::lock_guard lock(m_lock);
        m_seen.emplace_back(counter, clockMs());
    }
    std::vector<std::pair<int, int>> seen() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<int, int>> m_seen;
};

// Each picture's size and what it shows of the scene.
struct Seen {
    int width = 0;
    int height = 0;
    int counter = -1;
    int mark = -1;
};
class FrameSink final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    void OnFrame(const mediakit::VideoFrame& frame) override {
        const mediakit::I420Buffer& picture = *frame.buffer->GetI420();
        const Seen seen{picture.width(), picture.height(), camera::synthetic::SyntheticScene::ReadCounter(picture),
                        camera::synthetic::SyntheticScene::ReadMark(picture)};
        std::lock_guard lock(m_lock);
        m_seen.push_back(seen);
    }
    std::vector<Seen> frames() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
};

class LocalCamerasTest : public ::testing::Test {
protected:
    // A machine without cameras: a /dev of no video nodes.
    const std::filesystem::path m_dev =
        std::filesystem::temp_directory_path() / ("cvn-local-cameras-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(m_dev); }
    void TearDown() override {
        camera::InstallCameraBackend(nullptr);
        std::filesystem::remove_all(m_dev);
    }
};

// The release program lists the machine's cameras alone, so a machine without one has none to offer; the local
// tree's program lists them, then the synthetic test camera under a name that says what it is.
TEST_F(LocalCamerasTest, DeviceListOfEachProgram) {
    auto scripted = std::make_shared<SyntheticCameraSystem>();
    scripted->plug(SyntheticCameraSystem::standard("usb-1", "Desk Camera", {uint32_t(PixelFormat::kYUYV)}));
    using List = std::vector<std::pair<std::string, std::string>>;
    const List testCamera{{"Synthetic test camera", "corvana-synthetic-test-camera"}};
    struct Case {
        const char* name;
        std::shared_ptr<CameraSystem> system;
        List expected;
    };
    const Case cases[] = {
        {"release program, no camera", std::make_shared<camera::V4l2CameraSystem>(m_dev.string()), {}},
        {"local program, no camera",
         std::make_shared<LocalCameraSystem>(std::make_shared<camera::V4l2CameraSystem>(m_dev.string())), testCamera},
        {"local program, a camera",
         std::make_shared<LocalCameraSystem>(scripted),
         {{"Desk Camera", "usb-1"}, testCamera.front()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera::InstallCameraBackend(c.system);
        EXPECT_EQ(deviceList(), c.expected);
        // The test camera opens only where it is listed.
        EXPECT_EQ(bool(mediakit::VideoCaptureFactory::Create("corvana-synthetic-test-camera")), !c.expected.empty());
    }
}

// The test camera delivers pictures, and the machine's cameras still open beside it.
TEST_F(LocalCamerasTest, TestCameraCapturesBesideTheMachinesCameras) {
    auto scripted = std::make_shared<SyntheticCameraSystem>();
    scripted->plug(SyntheticCameraSystem::standard("usb-1", "Desk Camera", {uint32_t(PixelFormat::kYUYV)}));
    camera::InstallCameraBackend(std::make_shared<LocalCameraSystem>(scripted));
    for (const char* id : {"corvana-synthetic-test-camera", "usb-1"}) {
        SCOPED_TRACE(id);
        auto module = mediakit::VideoCaptureFactory::Create(id);
        ASSERT_TRUE(module);
        CountingSink sink;
        module->RegisterCaptureDataCallback(&sink);
        mediakit::VideoCaptureCapability mode;
        mode.width = 640;
        mode.height = 480;
        mode.maxFPS = 30;
        mode.videoType = mediakit::VideoType::kYUY2;
        ASSERT_EQ(module->StartCapture(mode), 0);
        cvn::testing::eventually([&] { return sink.frames() >= 5; }, 10s, 10ms);
        EXPECT_GE(sink.frames(), 5);
        EXPECT_EQ(module->StopCapture(), 0);
        module->DeRegisterCaptureDataCallback();
    }
}

// The test camera hands its pictures over uncompressed, as a platform's capture output does: it lists no MJPEG
// mode (which the video engine would take first wherever a camera offers one), and its 720p pictures arrive at
// their size in the mode asked for, the scene's counter and mark readable.
TEST_F(LocalCamerasTest, TestCameraHandsUncompressedPictures) {
    camera::InstallCameraBackend(std::make_shared<LocalCameraSystem>(nullptr));
    const char* const id = "corvana-synthetic-test-camera";
    auto info = mediakit::VideoCaptureFactory::CreateDeviceInfo();
    ASSERT_TRUE(info);
    std::optional<mediakit::VideoCaptureCapability> hd;
    const int32_t modes = info->NumberOfCapabilities(id);
    ASSERT_GT(modes, 0);
    for (int32_t i = 0; i < modes; ++i) {
        mediakit::VideoCaptureCapability mode;
        ASSERT_EQ(info->GetCapability(id, uint32_t(i), mode), 0);
        EXPECT_NE(mode.videoType, mediakit::VideoType::kMJPEG) << "mode " << i;
        EXPECT_NE(mediakit::CalcBufferSize(mode.videoType, mode.width, mode.height), 0u) << "mode " << i;
        if (mode.width == 1280 && mode.height == 720 && mode.maxFPS == 30 && !hd) hd = mode;
    }
    ASSERT_TRUE(hd) << "no 1280x720 mode at 30 fps";

    auto module = mediakit::VideoCaptureFactory::Create(id);
    ASSERT_TRUE(module);
    FrameSink sink;
    module->RegisterCaptureDataCallback(&sink);
    ASSERT_EQ(module->StartCapture(*hd), 0);
    cvn::testing::eventually([&] { return sink.frames().size() >= 3; }, 10s, 10ms);
    mediakit::VideoCaptureCapability delivered;
    EXPECT_EQ(module->CaptureSettings(delivered), 0);
    EXPECT_EQ(module->StopCapture(), 0);
    module->DeRegisterCaptureDataCallback();
    EXPECT_EQ(delivered.videoType, hd->videoType);
    const auto frames = sink.frames();
    ASSERT_GE(frames.size(), 3u);
    for (const Seen& frame : frames) {
        EXPECT_EQ(frame.width, 1280);
        EXPECT_EQ(frame.height, 720);
        EXPECT_GE(frame.counter, 0);
        EXPECT_GE(frame.mark, 0);
    }
}

// The test camera's pictures show when each was taken, in milliseconds of the steady clock: a picture shows a time
// shortly before its arrival, a little later than the one before.
TEST_F(LocalCamerasTest, TestCameraPicturesShowTheirTime) {
    camera::InstallCameraBackend(std::make_shared<LocalCameraSystem>(nullptr));
    auto module = mediakit::VideoCaptureFactory::Create("corvana-synthetic-test-camera");
    ASSERT_TRUE(module);
    CounterSink sink;
    module->RegisterCaptureDataCallback(&sink);
    mediakit::VideoCaptureCapability mode;
    mode.width = 640;
    mode.height = 480;
    mode.maxFPS = 30;
    mode.videoType = mediakit::VideoType::kYUY2;
    ASSERT_EQ(module->StartCapture(mode), 0);
    cvn::testing::eventually([&] { return sink.seen().size() >= 5; }, 10s, 10ms);
    EXPECT_EQ(module->StopCapture(), 0);
    module->DeRegisterCaptureDataCallback();
    const auto seen = sink.seen();
    ASSERT_GE(seen.size(), 5u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto [shown, arrived] = seen[i];
        ASSERT_GE(shown, 0) << "picture " << i << " shows no readable counter";
        // Taken before it arrived, by less than a second (slow sanitized conversions included).
        EXPECT_LT((arrived - shown + 65536) % 65536, 1000) << "picture " << i;
        // Pictures 33 ms apart, each a little later than the one before.
        if (i > 0) {
            const int step = (shown - seen[i - 1].first + 65536) % 65536;
            EXPECT_GT(step, 10) << "picture " << i;
            EXPECT_LT(step, 1000) << "picture " << i;
        }
    }
}

}  // namespace
