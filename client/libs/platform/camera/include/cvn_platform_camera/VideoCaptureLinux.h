#pragma once

#include "cvn_platform_camera/Camera.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/VideoCaptureImpl.h"

#include <chrono>
#include <memory>

namespace camera {

class RTCVideoCaptureLinux;

// The capture module of one camera of the stand-in. StartCapture and StopCapture block while an earlier start or
// stop is still being carried out on the stand-in's control thread, so neither may be called on that thread.
class VideoCaptureLinux : public mediakit::VideoCaptureImpl {
public:
    static constexpr size_t kMaxDeviceUniqueIdLength = 1024;

    // Null for an empty or too long id, or a camera that is not there or cannot be opened. The watchdog looks at
    // the camera every watchdogPeriod.
    static mediakit::scoped_refptr<mediakit::VideoCaptureModule> Create(
        const char* deviceUniqueId, std::shared_ptr<CameraSystem> system,
        std::chrono::milliseconds watchdogPeriod = std::chrono::seconds(1));

    int32_t StartCapture(const mediakit::VideoCaptureCapability& capability) override;
    int32_t StopCapture() override;
    bool CaptureStarted() override;
    // The last start's capability, with the video type the camera delivers.
    int32_t CaptureSettings(mediakit::VideoCaptureCapability& settings) override;

protected:
    VideoCaptureLinux();
    ~VideoCaptureLinux() override;
    bool attach(const char* deviceUniqueId, std::shared_ptr<CameraSystem> system, std::chrono::milliseconds period);

private:
    std::unique_ptr<RTCVideoCaptureLinux> m_captureObject;
    std::atomic<bool> m_capturing{false};
    Utils::Mutex m_settingsLock;
    mediakit::VideoCaptureCapability m_lastCapability GUARDED_BY(m_settingsLock){640, 480, 30,
                                                                                 mediakit::VideoType::kUnknown, false};
};

// Makes the video engine's device information and capture modules come from this camera system.
void InstallCameraBackend(std::shared_ptr<CameraSystem> system);

}  // namespace camera
