/*
 * Runs the start, failure and cleanup of a camera preview. A start goes straight to captureFailed,
 * the path that the controller's captureStartFailed signal takes too. The permission and progress
 * queries answer false until initializeCapture has found a controller, and again after
 * cleanupCapture has let go of it.
 */
#include "Video/VideoCapture.h"

#include "Video/VideoDevicesController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Video {

VideoCapture::VideoCapture(std::function<std::shared_ptr<VideoDevicesController>()> devices)
    : m_devicesSource(std::move(devices)) {}

VideoCapture::~VideoCapture() = default;

void VideoCapture::initializeCapture() {
    CVN_DCHECK_MAIN_THREAD();
    m_devices = m_devicesSource ? m_devicesSource() : nullptr;
    // Assigning to the scoped connection drops the one from an earlier initializeCapture.
    if (m_devices) m_failedConnection = m_devices->captureStartFailed.connect([this] { captureFailed(); });
}

void VideoCapture::startCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_started) return;
    // No camera in this build: every start fails the way an unknown capture error does.
    LOGS(Log::WRN, "[VideoCapture] no camera: capture start failed");
    captureFailed();
}

void VideoCapture::captureFailed() {
    m_started = false;
    m_errors.captureUnknown = true;
    // Called after the error is recorded, so an override can already read it through errors().
    handleCaptureStartFailed();
}

void VideoCapture::stopCapture() {
    CVN_DCHECK_MAIN_THREAD();
    m_started = false;
}

void VideoCapture::cleanupCapture() {
    CVN_DCHECK_MAIN_THREAD();
    m_failedConnection.disconnect();
    if (m_started) stopCapture();
    m_errors = {};
    m_devices.reset();
}

bool VideoCapture::checkPermissions() {
    CVN_DCHECK_MAIN_THREAD();
    return m_devices && m_devices->getState().permissionsGranted;
}

bool VideoCapture::isCaptureInProgress() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_devices && m_devices->getState().captureInProgress;
}

}  // namespace Video
