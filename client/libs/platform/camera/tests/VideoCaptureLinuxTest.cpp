#include "cvn_platform_camera_synthetic/SyntheticCameras.h"
#include "cvn_platform_camera_synthetic/SyntheticScene.h"

#include "cvn_platform_camera/DeviceInfoLinux.h"
#include "cvn_platform_camera/V4l2CameraSystem.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_mediakit/Log.h"
#include "cvn_testing/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using camera::CameraDescription;
using camera::CameraFormat;
using camera::PixelFormat;
using camera::VideoCaptureLinux;
using camera::synthetic::SyntheticCameraControl;
using camera::synthetic::SyntheticCameraSystem;
using camera::synthetic::SyntheticScene;
using mediakit::VideoCaptureCapability;
using mediakit::VideoType;
using namespace std::chrono_literals;

constexpr auto kTick = 50ms;
// For tests that are not about the watchdog: five looks without a picture take this long, which a loaded machine
// never stalls a camera for.
constexpr auto kPatientTick = 1s;

uint32_t fourcc(PixelFormat f) { return uint32_t(f); }

VideoCaptureCapability mode(int w, int h, int fps, VideoType t) {
    VideoCaptureCapability c;
    c.width = w;
    c.height = h;
    c.maxFPS = fps;
    c.videoType = t;
    return c;
}

using cvn::testing::eventually;

// Keeps what reaches the module's sink: sizes, counters and marks read back from the pictures.
class RecordingSink final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    struct Seen {
        int width;
        int height;
        int counter;
        int mark;
        mediakit::VideoRotation rotation;
    };
    void OnFrame(const mediakit::VideoFrame& frame) override {
        if (m_closed.load()) m_afterClose.fetch_add(1);
        std::this_thread::sleep_for(m_delay);
        auto* i420 = frame.buffer->GetI420();
        std::lock_guard lock(m_lock);
        m_seen.push_back({frame.width(), frame.height(), SyntheticScene::ReadCounter(*i420),
                          SyntheticScene::ReadMark(*i420), frame.rotation});
    }
    std::vector<Seen> seen() {
        std::lock_guard lock(m_lock);
        return m_seen;
    }
    size_t count() {
        std::lock_guard lock(m_lock);
        return m_seen.size();
    }
    void setDelay(std::chrono::milliseconds d) { m_delay = d; }
    void close() { m_closed = true; }
    int afterClose() const { return m_afterClose.load(); }

private:
    std::mutex m_lock;
    std::vector<Seen> m_seen;
    std::chrono::milliseconds m_delay{0};
    std::atomic<bool> m_closed{false};
    std::atomic<int> m_afterClose{0};
};

struct Rig {
    std::shared_ptr<SyntheticCameraSystem> system = std::make_shared<SyntheticCameraSystem>();
    std::shared_ptr<SyntheticCameraControl> control;
    mediakit::scoped_refptr<mediakit::VideoCaptureModule> module;
    RecordingSink sink;

    explicit Rig(CameraDescription camera, std::chrono::milliseconds tick = kTick) {
        const std::string id = camera.uniqueId;
        control = system->plug(std::move(camera));
        module = VideoCaptureLinux::Create(id.c_str(), system, tick);
        if (module) module->RegisterCaptureDataCallback(&sink);
    }
    ~Rig() {
        if (module) module->DeRegisterCaptureDataCallback();
    }
    // The frames seen so far all show this camera at that size.
    bool framesAt(int w, int h, size_t atLeast = 3) {
        return eventually([&] {
            const auto seen = sink.seen();
            size_t matching = 0;
            for (const auto& s : seen) matching += s.width == w && s.height == h ? 1 : 0;
            return matching >= atLeast;
        });
    }
};

TEST(VideoCaptureLinuxTest, CreateTakesOnlyCamerasThatAreThere) {
    const std::string id1024(1024, 'c');
    const std::string id1025(1025, 'c');
    struct Case {
        const char* what;
        std::string plugged;
        const char* asked;
        bool refuseOpen;
        bool made;
    };
    const Case cases[] = {
        {"empty id", "cam", "", false, false},
        {"null id", "cam", nullptr, false, false},
        {"1024 bytes", id1024, id1024.c_str(), false, true},
        {"1025 bytes", id1025, id1025.c_str(), false, false},
        {"unknown camera", "cam", "other", false, false},
        {"camera that cannot be opened", "cam", "cam", true, false},
        {"known camera", "cam", "cam", false, true},
    };
    for (const Case& c : cases) {
        auto system = std::make_shared<SyntheticCameraSystem>();
        system->plug(SyntheticCameraSystem::standard(c.plugged, "Cam", {fourcc(PixelFormat::kYUYV)}));
        system->setRefuseOpen(c.refuseOpen);
        const auto module = VideoCaptureLinux::Create(c.asked, system, kTick);
        EXPECT_EQ(bool(module), c.made) << c.what;
        if (module) {
            EXPECT_EQ(std::string(module->CurrentDeviceName()), c.plugged) << c.what;
            EXPECT_FALSE(module->CaptureStarted());
        }
    }
}

// Every pixel format the camera may deliver reaches the sink as an I420 picture of the camera's scene.
TEST(VideoCaptureLinuxTest, EveryDeliveredFormatBecomesTheScene) {
    struct Case {
        PixelFormat format;
        VideoType type;
        size_t padding;
    };
    const Case cases[] = {{PixelFormat::kYUYV, VideoType::kYUY2, 0},
                          {PixelFormat::kUYVY, VideoType::kUYVY, 0},
                          {PixelFormat::kNV12, VideoType::kNV12, 0},
                          {PixelFormat::kMJPG, VideoType::kMJPEG, 0},
                          {PixelFormat::kYUYV, VideoType::kYUY2, 64}};
    for (const Case& c : cases) {
        Rig rig(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(c.format)}), kPatientTick);
        ASSERT_TRUE(rig.module);
        rig.control->setRowPadding(c.padding);
        ASSERT_EQ(rig.module->StartCapture(mode(640, 480, 30, c.type)), 0);
        EXPECT_TRUE(rig.module->CaptureStarted());
        ASSERT_TRUE(rig.framesAt(640, 480)) << int(c.type) << " padding " << c.padding;
        const auto seen = rig.sink.seen();
        for (size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].mark, rig.control->mark()) << int(c.type);
            if (i > 0) {
                EXPECT_GT(seen[i].counter, seen[i - 1].counter) << int(c.type);
            }
        }
        // The camera's own format of the asked size, type and rate was switched to.
        const auto active = rig.control->activeFormat();
        ASSERT_TRUE(active);
        EXPECT_EQ(active->fourcc, fourcc(c.format));
        EXPECT_EQ(active->width, 640);
        ASSERT_EQ(active->frameRates.size(), 1u);
        EXPECT_EQ(active->frameRates[0], 30.0);
        EXPECT_EQ(rig.control->output()->fourcc, fourcc(c.format));
        VideoCaptureCapability settings;
        EXPECT_EQ(rig.module->CaptureSettings(settings), 0);
        EXPECT_EQ(settings, mode(640, 480, 30, c.type));
        EXPECT_EQ(rig.module->StopCapture(), 0);
        EXPECT_FALSE(rig.module->CaptureStarted());
    }
}

// A format is switched to only for a rate it offers exactly; otherwise the camera keeps its format, the output asks
// for the size, and the watchdog follows the camera's size at its first look.
TEST(VideoCaptureLinuxTest, RateMustMatchForTheFormatToBeSwitched) {
    CameraDescription camera{"cam",
                             "Cam",
                             {CameraFormat{fourcc(PixelFormat::kYUYV), 640, 480, {30.0}},
                              CameraFormat{fourcc(PixelFormat::kYUYV), 1280, 720, {15.0}}}};
    {
        // The watchdog's first look follows the size; a slower one does not take a loaded machine for a stall.
        Rig rig(camera, 300ms);
        ASSERT_EQ(rig.module->StartCapture(mode(1280, 720, 30, VideoType::kYUY2)), 0);
        ASSERT_TRUE(rig.framesAt(640, 480));
        EXPECT_EQ(rig.control->activeFormat()->width, 640);
        EXPECT_EQ(rig.control->output()->width, 640);
        EXPECT_EQ(rig.control->startCount(), 1);  // resized while running
    }
    {
        Rig rig(camera, 300ms);
        ASSERT_EQ(rig.module->StartCapture(mode(1280, 720, 15, VideoType::kYUY2)), 0);
        ASSERT_TRUE(rig.framesAt(1280, 720));
        EXPECT_EQ(rig.control->activeFormat()->width, 1280);
        EXPECT_EQ(rig.control->activeFormat()->frameRates, std::vector<double>{15.0});
    }
}

// A camera that changes its size underneath is followed, more pixels than 1920x1080 being asked for at that size.
TEST(VideoCaptureLinuxTest, SizeChangeUnderneathIsFollowedAndCapped) {
    struct Case {
        int width, height;
        int outWidth, outHeight;
    };
    const Case cases[] = {
        {3840, 2160, 1920, 1080}, {1920, 1080, 1920, 1080}, {1920, 1081, 1920, 1080}, {800, 600, 800, 600}};
    for (const Case& c : cases) {
        // Large pictures take their time to draw: a slower watchdog does not take them for a stall.
        Rig rig(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kNV12)}), kPatientTick);
        ASSERT_EQ(rig.module->StartCapture(mode(640, 480, 30, VideoType::kNV12)), 0);
        ASSERT_TRUE(rig.framesAt(640, 480, 1));
        rig.control->setActiveFormat(CameraFormat{fourcc(PixelFormat::kNV12), c.width, c.height, {30.0}});
        EXPECT_TRUE(rig.framesAt(c.outWidth, c.outHeight, 2)) << c.width << "x" << c.height;
        const auto output = rig.control->output();
        EXPECT_EQ(output->width, c.outWidth);
        EXPECT_EQ(output->height, c.outHeight);
        // Followed once: the session was not restarted for it.
        EXPECT_EQ(rig.control->startCount(), 1);
    }
}

TEST(VideoCaptureLinuxTest, NothingReachesTheSinkAfterStopCaptureReturns) {
    Rig rig(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kYUYV)}));
    rig.control->setFrameInterval(1ms);
    // A slow sink: a picture is being handed over most of the time.
    rig.sink.setDelay(3ms);
    ASSERT_EQ(rig.module->StartCapture(mode(640, 480, 30, VideoType::kYUY2)), 0);
    ASSERT_TRUE(rig.framesAt(640, 480, 5));
    ASSERT_EQ(rig.module->StopCapture(), 0);
    rig.sink.close();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(rig.sink.afterClose(), 0);
}

// The watchdog restarts a camera whose pictures stopped at its fifth look without one, and leaves alone a camera
// that never delivered, unless the format asked for could not be applied.
TEST(VideoCaptureLinuxTest, WatchdogRestartsAStalledCamera) {
    // Long enough that a loaded machine's late pictures are not taken for the stall.
    constexpr auto tick = 150ms;
    {
        Rig rig(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kYUYV)}), tick);
        ASSERT_EQ(rig.module->StartCapture(mode(640, 480, 30, VideoType::kYUY2)), 0);
        ASSERT_TRUE(rig.framesAt(640, 480, 2));
        rig.control->setStalled(true);
        // Ticks never come early: four periods after the stall it cannot have been declared yet.
        std::this_thread::sleep_for(4 * tick - 10ms);
        EXPECT_EQ(rig.control->startCount(), 1);
        EXPECT_TRUE(eventually([&] { return rig.control->startCount() == 2; }));
        rig.control->setStalled(false);
        const size_t before = rig.sink.count();
        EXPECT_TRUE(eventually([&] { return rig.sink.count() > before; }));
    }
    struct Case {
        const char* what;
        bool refuse;
        VideoCaptureCapability asked;
        bool restarts;
    };
    const Case cases[] = {
        {"never delivered", false, mode(640, 480, 30, VideoType::kYUY2), false},
        {"configuration refused", true, mode(640, 480, 30, VideoType::kYUY2), true},
        {"refused, but no format chosen", true, mode(640, 480, 25, VideoType::kYUY2), false},
    };
    // Runs at the asked size already, so that the watchdog sees no size change.
    const CameraDescription camera{"cam",
                                   "Cam",
                                   {CameraFormat{fourcc(PixelFormat::kYUYV), 640, 480, {30.0, 15.0}},
                                    CameraFormat{fourcc(PixelFormat::kYUYV), 1280, 720, {30.0}}}};
    for (const Case& c : cases) {
        Rig rig(camera, tick);
        rig.control->setStalled(true);
        rig.control->setRefuseConfiguration(c.refuse);
        ASSERT_EQ(rig.module->StartCapture(c.asked), 0);
        if (c.restarts) {
            EXPECT_TRUE(eventually([&] { return rig.control->startCount() >= 2; })) << c.what;
        } else {
            std::this_thread::sleep_for(12 * tick);
            EXPECT_EQ(rig.control->startCount(), 1) << c.what;
        }
    }
}

TEST(VideoCaptureLinuxTest, UnpluggedCameraStopsAndEndsCleanly) {
    Rig rig(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kUYVY)}));
    ASSERT_EQ(rig.module->StartCapture(mode(640, 480, 30, VideoType::kUYVY)), 0);
    ASSERT_TRUE(rig.framesAt(640, 480, 1));
    rig.system->unplug("cam");
    std::this_thread::sleep_for(10 * kTick);  // the watchdog restarts it, in vain
    const size_t seen = rig.sink.count();
    std::this_thread::sleep_for(3 * kTick);
    EXPECT_EQ(rig.sink.count(), seen);
    EXPECT_EQ(rig.module->StopCapture(), 0);
    EXPECT_FALSE(VideoCaptureLinux::Create("cam", rig.system, kTick));
}

// The factory reaches the installed camera system; the external module takes pushed bytes and never captures.
TEST(VideoCaptureLinuxTest, FactoryModules) {
    auto system = std::make_shared<SyntheticCameraSystem>();
    system->plug(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kYUYV)}));
    camera::InstallCameraBackend(system);
    EXPECT_TRUE(mediakit::VideoCaptureFactory::Create("cam"));
    EXPECT_FALSE(mediakit::VideoCaptureFactory::Create("none"));
    auto info = mediakit::VideoCaptureFactory::CreateDeviceInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->NumberOfCapabilities("cam"), 4);
    camera::InstallCameraBackend(nullptr);
    EXPECT_FALSE(mediakit::VideoCaptureFactory::Create("cam"));

    mediakit::VideoCaptureExternal* external = nullptr;
    const auto module = mediakit::VideoCaptureFactory::Create(external);
    ASSERT_TRUE(module);
    ASSERT_NE(external, nullptr);
    EXPECT_EQ(module->CurrentDeviceName(), nullptr);
    EXPECT_EQ(module->StartCapture(mode(640, 480, 30, VideoType::kI420)), -1);
    EXPECT_FALSE(module->CaptureStarted());
    VideoCaptureCapability settings;
    EXPECT_EQ(module->CaptureSettings(settings), -1);
    EXPECT_EQ(module->StopCapture(), -1);
}

class ErrorLog final : public mediakit::LogSink {
public:
    void OnLogMessage(const std::string& message) override {
        std::lock_guard lock(m_lock);
        m_text += message;
    }
    std::string text() {
        std::lock_guard lock(m_lock);
        return m_text;
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

// A camera the system does not list is refused without a word; one that is listed but will not open says why.
TEST(VideoCaptureLinuxTest, OnlyACameraThatWillNotOpenReportsAnError) {
    struct Case {
        const char* what;
        const char* asked;
        bool refuseOpen;
        bool reported;
    };
    const Case cases[] = {{"unknown camera", "other", false, false}, {"will not open", "cam", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto system = std::make_shared<SyntheticCameraSystem>();
        system->plug(SyntheticCameraSystem::standard("cam", "Cam", {fourcc(PixelFormat::kYUYV)}));
        system->setRefuseOpen(c.refuseOpen);
        ErrorLog log;
        mediakit::LogMessage::AddLogToStream(&log, mediakit::LS_ERROR);
        EXPECT_FALSE(VideoCaptureLinux::Create(c.asked, system, kTick));
        mediakit::LogMessage::RemoveLogToStream(&log);
        const bool reported =
            log.text().find("-[RTCVideoCaptureLinux changeCaptureInputByUniqueId:]: deviceInputWithDevice error:") !=
            std::string::npos;
        EXPECT_EQ(reported, c.reported) << log.text();
    }
}

TEST(VideoCaptureLinuxTest, IncomingFrameChecksLengthAndTurnsWhenAsked) {
    mediakit::VideoCaptureExternal* external = nullptr;
    const auto module = mediakit::VideoCaptureFactory::Create(external);
    RecordingSink sink;
    module->RegisterCaptureDataCallback(&sink);
    SyntheticScene scene(640, 480, 0x1234);
    const auto picture = scene.Draw(7);

    ErrorLog log;
    mediakit::LogMessage::AddLogToStream(&log, mediakit::LS_ERROR);
    auto padded = SyntheticScene::ToUyvy(*picture, 640 * 2 + 32);
    EXPECT_EQ(external->IncomingFrame(padded.data(), padded.size(), mode(640, 480, 30, VideoType::kUYVY), 0), -1);
    mediakit::LogMessage::RemoveLogToStream(&log);
    EXPECT_NE(log.text().find("Wrong incoming frame length."), std::string::npos);
    EXPECT_EQ(sink.count(), 0u);

    struct Case {
        bool apply;
        mediakit::VideoRotation rotation;
        int width, height;
        mediakit::VideoRotation carried;
    };
    const Case cases[] = {{true, mediakit::kVideoRotation_90, 480, 640, mediakit::kVideoRotation_0},
                          {false, mediakit::kVideoRotation_90, 640, 480, mediakit::kVideoRotation_90},
                          {true, mediakit::kVideoRotation_180, 640, 480, mediakit::kVideoRotation_0},
                          {true, mediakit::kVideoRotation_0, 640, 480, mediakit::kVideoRotation_0}};
    auto tight = SyntheticScene::ToUyvy(*picture);
    // A mark in the top left corner shows where the picture went.
    tight[0] = 128;
    tight[1] = 255;
    tight[3] = 255;
    for (const Case& c : cases) {
        module->SetApplyRotation(c.apply);
        EXPECT_EQ(module->GetApplyRotation(), c.apply);
        EXPECT_EQ(module->SetCaptureRotation(c.rotation), 0);
        struct Keep final : mediakit::VideoSinkInterface<mediakit::VideoFrame> {
            mediakit::VideoFrame frame;
            void OnFrame(const mediakit::VideoFrame& f) override { frame = f; }
        } keep;
        module->RegisterCaptureDataCallback(&keep);
        ASSERT_EQ(external->IncomingFrame(tight.data(), tight.size(), mode(640, 480, 30, VideoType::kUYVY), 0), 0);
        ASSERT_TRUE(keep.frame.buffer);
        EXPECT_EQ(keep.frame.width(), c.width);
        EXPECT_EQ(keep.frame.height(), c.height);
        EXPECT_EQ(keep.frame.rotation, c.carried);
        const auto* y = keep.frame.buffer->GetI420();
        const int stride = y->StrideY();
        // Where the source's top left pixel landed: turned clockwise by the applied rotation.
        int x = 0, row = 0;
        if (c.apply && c.rotation == mediakit::kVideoRotation_90) x = c.width - 1;
        if (c.apply && c.rotation == mediakit::kVideoRotation_180) x = c.width - 1, row = c.height - 1;
        EXPECT_EQ(y->DataY()[row * stride + x], 255) << c.rotation << " apply " << c.apply;
    }
    module->DeRegisterCaptureDataCallback();
}

// Where the machine has a camera, it is opened, streams through its memory-mapped buffers and stops.
TEST(VideoCaptureLinuxTest, RealCameraWhereThereIsOne) {
    auto system = std::make_shared<camera::V4l2CameraSystem>();
    const auto cameras = system->cameras();
    const CameraDescription* usable = nullptr;
    for (const auto& c : cameras)
        if (!c.formats.empty() && !c.formats.front().frameRates.empty()) usable = &c;
    if (usable == nullptr) GTEST_SKIP() << "no V4L2 camera on this machine";
    const auto module = VideoCaptureLinux::Create(usable->uniqueId.c_str(), system);
    ASSERT_TRUE(module);
    RecordingSink sink;
    module->RegisterCaptureDataCallback(&sink);
    const CameraFormat& f = usable->formats.front();
    ASSERT_EQ(
        module->StartCapture(mode(f.width, f.height, int(f.frameRates.front()), camera::classifyPixelFormat(f.fourcc))),
        0);
    EXPECT_TRUE(eventually([&] { return sink.count() >= 5; }, 10s));
    EXPECT_EQ(module->StopCapture(), 0);
    module->DeRegisterCaptureDataCallback();
}

}  // namespace
