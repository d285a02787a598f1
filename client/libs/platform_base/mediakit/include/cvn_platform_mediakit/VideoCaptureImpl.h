#pragma once

#include "cvn_platform_mediakit/VideoCapture.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <atomic>
#include <mutex>
#include <string>

namespace mediakit {

// The platform-independent capture module: the device id, the sink, the rotation settings and the conversion of raw
// camera bytes into I420 frames. On its own it is the external-source module, which never captures by itself.
class VideoCaptureImpl : public VideoCaptureModule, public VideoCaptureExternal {
public:
    void RegisterCaptureDataCallback(VideoSinkInterface<VideoFrame>* sink) override;
    void DeRegisterCaptureDataCallback() override;
    // The base stores the capability and fails: only a camera module captures.
    int32_t StartCapture(const VideoCaptureCapability& capability) override;
    int32_t StopCapture() override;
    // The camera's unique id; null for the external-source module.
    const char* CurrentDeviceName() const override;
    bool CaptureStarted() override;
    int32_t CaptureSettings(VideoCaptureCapability& settings) override;
    int32_t SetCaptureRotation(VideoRotation rotation) override;
    bool SetApplyRotation(bool enable) override;
    bool GetApplyRotation() override;

    // Any thread. Packed pictures must be exactly their type's size (MJPEG is not checked); the frame goes to the
    // sink before this returns, turned upright when applyRotation is set, else carrying the rotation.
    int32_t IncomingFrame(uint8_t* data, size_t length, const VideoCaptureCapability& capability,
                          int64_t captureTimeMs) override;

protected:
    VideoCaptureImpl();
    ~VideoCaptureImpl() override;

    // Owned copy of the camera's unique id; empty for the external-source module.
    std::string m_deviceUniqueId;
    bool m_hasDeviceId = false;

private:
    // Guards the sink, the rotation and conversion; held while the sink runs.
    Utils::Mutex m_apiSection;
    VideoCaptureCapability m_requestedCapability GUARDED_BY(m_apiSection){640, 480, 30, VideoType::kI420, false};
    VideoSinkInterface<VideoFrame>* m_dataCallback GUARDED_BY(m_apiSection) = nullptr;
    VideoRotation m_captureRotation GUARDED_BY(m_apiSection) = kVideoRotation_0;
    std::atomic<bool> m_applyRotation{false};
};

}  // namespace mediakit
