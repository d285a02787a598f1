#pragma once

#include "TaskQueue.h"

#include "cvn_platform_camera/Camera.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/VideoCapture.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <string>
#include <vector>

namespace camera {

// The capture controller of one camera: the session, the sample handling and the stall watchdog. Session changes
// and watchdog ticks run on the control queue; watchdog restarts on the sample queue, since a start waits for the
// change before it to end.
class RTCVideoCaptureLinux {
public:
    RTCVideoCaptureLinux(mediakit::VideoCaptureExternal* owner, std::shared_ptr<CameraSystem> system,
                         std::chrono::milliseconds watchdogPeriod);
    ~RTCVideoCaptureLinux();

    bool setCaptureDeviceByUniqueId(const std::string& uniqueId);
    // Both answer true when the change was started; it is carried out on the control queue.
    bool startCaptureWithCapability(const mediakit::VideoCaptureCapability& capability);
    bool stopCapture();
    // The video type of the pictures asked of the camera by the last start; unknown before one.
    mediakit::VideoType outputType();

private:
    bool changeCaptureInputByUniqueId(const std::string& uniqueId);
    void enableCapturing(bool enable);
    void waitForCaptureChangeToFinish();
    void signalCaptureChangeEnd();
    void startCaptureInBackground();
    void stopCaptureInBackground();
    void onSample(const CameraSample& sample);
    void onCapturedStallCheck(uint64_t timer);

    mediakit::VideoCaptureExternal* const m_owner;
    const std::shared_ptr<CameraSystem> m_system;
    const std::chrono::milliseconds m_watchdogPeriod;

    // The session's input, written only while no change runs (under m_captureChangingLock's protocol).
    std::unique_ptr<CameraDevice> m_device;
    // Written by a start on the caller's thread, read by the control queue and the watchdog.
    Utils::Mutex m_capabilityLock;
    mediakit::VideoCaptureCapability m_capability GUARDED_BY(m_capabilityLock);
    // Control queue only.
    mediakit::VideoCaptureCapability m_activeCapability;
    mediakit::VideoCaptureCapability m_capturedCapability;

    Utils::Mutex m_captureChangingLock;
    std::condition_variable m_captureChangingCondition;
    bool m_captureChanging GUARDED_BY(m_captureChangingLock) = false;

    // Every hand-over of a frame to the owner happens under it.
    Utils::Mutex m_lock;
    bool m_capturingEnabled GUARDED_BY(m_lock) = false;
    std::vector<uint8_t> m_tight;  // poll thread: a sample without its row padding

    Utils::Mutex m_capturedLock;
    bool m_capturedFirstFrame GUARDED_BY(m_capturedLock) = false;
    bool m_capturedSinceLastStallCheck GUARDED_BY(m_capturedLock) = false;
    int64_t m_capturedFailedCount GUARDED_BY(m_capturedLock) = 0;
    uint64_t m_capturedStallTimer GUARDED_BY(m_capturedLock) = 0;
    bool m_capturedStall GUARDED_BY(m_capturedLock) = false;
    bool m_capturedFormatChanged GUARDED_BY(m_capturedLock) = false;
    mediakit::VideoType m_outputType GUARDED_BY(m_capturedLock) = mediakit::VideoType::kUnknown;
    bool m_closing GUARDED_BY(m_capturedLock) = false;

    // Ended first by the destructor, the sample queue before the control queue whose work it may wait for.
    std::unique_ptr<TaskQueue> m_control;
    std::unique_ptr<TaskQueue> m_sampleQueue;
};

}  // namespace camera
