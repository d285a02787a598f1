// Lists the machine's V4L2 cameras with their formats and grabs 30 frames from one of them:
//   cvn_camera_grab            lists, then grabs from the first camera
//   cvn_camera_grab <id>       grabs from the camera with that unique id
#include "cvn_platform_camera/DeviceInfoLinux.h"
#include "cvn_platform_camera/V4l2CameraSystem.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// Characters come out lowest byte first, the order in which V4L2 packs them: 0x56595559 gives
// "YUYV".
std::string fourccText(uint32_t f) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += char((f >> (8 * i)) & 0xFF);
    return s;
}

class CountingSink final : public mediakit::VideoSinkInterface<mediakit::VideoFrame> {
public:
    // The lock lets frames arrive on a different thread from the one in wait. Frames after the
    // thirtieth return before the count or the output changes, so m_count stops at 30.
    void OnFrame(const mediakit::VideoFrame& frame) override {
        Utils::LockGuard lock(m_lock);
        if (m_count >= 30) return;
        ++m_count;
        std::printf("frame %2d: %dx%d\n", m_count, frame.width(), frame.height());
        m_done.notify_all();
    }
    // Each counted frame wakes this, and the predicate sends it back to sleep until the count is
    // 30. False means the limit passed first.
    bool wait(std::chrono::seconds limit) {
        Utils::UniqueLock lock(m_lock);
        return lock.waitFor(m_done, limit, [this]() REQUIRES(m_lock) { return m_count >= 30; });
    }

private:
    Utils::Mutex m_lock;
    std::condition_variable m_done;
    int m_count GUARDED_BY(m_lock) = 0;
};

}  // namespace

int main(int argc, char** argv) {
    auto system = std::make_shared<camera::V4l2CameraSystem>();
    const auto cameras = system->cameras();
    if (cameras.empty()) {
        std::printf("no cameras\n");
        return 1;
    }
    for (const auto& c : cameras) {
        std::printf("%s  \"%s\"\n", c.uniqueId.c_str(), c.name.c_str());
        for (const auto& f : c.formats) {
            std::printf("  %s %dx%d @", fourccText(f.fourcc).c_str(), f.width, f.height);
            for (const double r : f.frameRates) std::printf(" %.2f", r);
            std::printf("\n");
        }
    }
    // Points into cameras, which must therefore outlive every use of chosen.
    const camera::CameraDescription* chosen = &cameras.front();
    if (argc > 1) {
        chosen = nullptr;
        for (const auto& c : cameras)
            if (c.uniqueId == argv[1]) chosen = &c;
        if (chosen == nullptr) {
            std::fprintf(stderr, "no camera %s\n", argv[1]);
            return 2;
        }
    }
    // The front() calls below need a first format with at least one frame rate.
    if (chosen->formats.empty() || chosen->formats.front().frameRates.empty()) {
        std::fprintf(stderr, "%s offers no format we read\n", chosen->uniqueId.c_str());
        return 2;
    }
    const auto module = camera::VideoCaptureLinux::Create(chosen->uniqueId.c_str(), system);
    if (!module) {
        std::fprintf(stderr, "cannot open %s\n", chosen->uniqueId.c_str());
        return 2;
    }
    CountingSink sink;
    module->RegisterCaptureDataCallback(&sink);
    const camera::CameraFormat& f = chosen->formats.front();
    mediakit::VideoCaptureCapability capability;
    capability.width = f.width;
    capability.height = f.height;
    // The cast drops the fraction: a rate of 29.97 asks for 29.
    capability.maxFPS = int32_t(f.frameRates.front());
    capability.videoType = camera::classifyPixelFormat(f.fourcc);
    if (module->StartCapture(capability) != 0) {
        std::fprintf(stderr, "cannot start %s\n", chosen->uniqueId.c_str());
        return 2;
    }
    const bool all = sink.wait(std::chrono::seconds(15));
    module->StopCapture();
    // The sink is declared after module and so destroyed before it; the callback is removed while
    // the sink still exists.
    module->DeRegisterCaptureDataCallback();
    if (!all) std::fprintf(stderr, "fewer than 30 frames within 15 s\n");
    // Exit codes: 0 for 30 frames, 1 for no cameras, 2 when the camera is unknown or cannot be
    // used, 3 when time ran out.
    return all ? 0 : 3;
}
