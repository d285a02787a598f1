/*
 * Takes raw camera frames from outside, converts them to I420 and hands them to one registered
 * sink. IncomingFrame does the work: it checks size and length, turns the picture if asked to,
 * stamps the frame and delivers it. The sink and the rotation are guarded by m_apiSection, while
 * the apply-rotation switch is atomic.
 */
#include "cvn_platform_mediakit/VideoCaptureImpl.h"

#include "cvn_platform_mediakit/Log.h"

#include <chrono>
#include <cstdlib>
#include <string>

namespace mediakit {

namespace {

int64_t timeMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

VideoCaptureImpl::VideoCaptureImpl() = default;

VideoCaptureImpl::~VideoCaptureImpl() {
    Utils::LockGuard lock(m_apiSection);
    m_dataCallback = nullptr;
}

void VideoCaptureImpl::RegisterCaptureDataCallback(VideoSinkInterface<VideoFrame>* sink) {
    Utils::LockGuard lock(m_apiSection);
    m_dataCallback = sink;
}

void VideoCaptureImpl::DeRegisterCaptureDataCallback() {
    // IncomingFrame delivers under the same lock, so a call from another thread waits for a
    // running OnFrame, and the sink gets no frame after this returns.
    Utils::LockGuard lock(m_apiSection);
    m_dataCallback = nullptr;
}

int32_t VideoCaptureImpl::StartCapture(const VideoCaptureCapability& capability) {
    Utils::LockGuard lock(m_apiSection);
    // The base has no device to start: it keeps the request and reports -1.
    m_requestedCapability = capability;
    return -1;
}

int32_t VideoCaptureImpl::StopCapture() { return -1; }

const char* VideoCaptureImpl::CurrentDeviceName() const { return m_hasDeviceId ? m_deviceUniqueId.c_str() : nullptr; }

bool VideoCaptureImpl::CaptureStarted() { return false; }

int32_t VideoCaptureImpl::CaptureSettings(VideoCaptureCapability&) { return -1; }

int32_t VideoCaptureImpl::SetCaptureRotation(VideoRotation rotation) {
    Utils::LockGuard lock(m_apiSection);
    m_captureRotation = rotation;
    return 0;
}

bool VideoCaptureImpl::SetApplyRotation(bool enable) {
    m_applyRotation.store(enable, std::memory_order_relaxed);
    return true;
}

bool VideoCaptureImpl::GetApplyRotation() { return m_applyRotation.load(std::memory_order_relaxed); }

int32_t VideoCaptureImpl::IncomingFrame(uint8_t* data, size_t length, const VideoCaptureCapability& capability,
                                        int64_t captureTimeMs) {
    Utils::LockGuard lock(m_apiSection);
    const int width = capability.width;
    const int height = capability.height;
    // The limits come before std::abs, which is undefined for the smallest int. A negative height
    // is allowed and means a bottom-up picture.
    if (width <= 0 || height == 0 || height < -(1 << 16) || height > (1 << 16) || width > (1 << 16)) {
        LogMessage::Log(LS_ERROR, "Wrong incoming frame length.");
        return -1;
    }
    const int absHeight = std::abs(height);
    // MJPEG is compressed, so its length says nothing about its size. Other types must match
    // exactly: I420 at 640x480 needs 460800 bytes.
    if (capability.videoType != VideoType::kMJPEG && length != CalcBufferSize(capability.videoType, width, absHeight)) {
        LogMessage::Log(LS_ERROR, "Wrong incoming frame length.");
        return -1;
    }
    const bool apply = m_applyRotation.load(std::memory_order_relaxed);
    // Read once into apply, so a switch during the call cannot mix two settings in one frame. A
    // 640x480 picture turned by 90 degrees needs a 480x640 buffer.
    const bool swap = apply && (m_captureRotation == kVideoRotation_90 || m_captureRotation == kVideoRotation_270);
    auto buffer = I420Buffer::Create(swap ? absHeight : width, swap ? width : absHeight);
    const VideoRotation turn = apply ? m_captureRotation : kVideoRotation_0;
    if (ConvertToI420(capability.videoType, data, 0, 0, width, height, length, turn, buffer.get()) < 0) {
        LogMessage::Log(LS_ERROR, "Failed to convert capture frame from type " +
                                      std::to_string(int(capability.videoType)) + "to I420.");
        return -1;
    }
    VideoFrame frame;
    frame.buffer = std::move(buffer);
    frame.rtp_timestamp = 0;
    frame.render_time_ms = timeMillis();
    frame.timestamp_us = frame.render_time_ms * 1000;
    // Pixels already turned must be marked as upright, or the sink would turn them again.
    frame.rotation = apply ? kVideoRotation_0 : m_captureRotation;
    frame.ntp_time_ms = captureTimeMs;
    if (m_dataCallback != nullptr) m_dataCallback->OnFrame(frame);
    return 0;
}

}  // namespace mediakit
