/*
 * Holds one owner's claim on the shared camera controller and turns the controller's failure
 * signal into error flags. initializeCapture fetches the controller and connects the signal;
 * startCapture and stopCapture then take and give back one counted request, and cleanupCapture
 * disconnects, releases the request and clears the errors. A failure is recorded and passed to
 * handleCaptureStartFailed only while a request is held.
 */
#include "Video/Devices/VideoCapture.h"

#include "Video/IVirtualBackgroundController.h"

#include "cvn_common/Log/Logger.h"

namespace Video {

VideoCapture::VideoCapture(std::function<std::shared_ptr<VideoDevicesController>()> devices)
    : m_devicesSource(std::move(devices)) {}

VideoCapture::~VideoCapture() = default;

void VideoCapture::initializeCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (const auto background = cameraBackground()) background->UIUseVirtualBackground();
    if (m_devicesController) return;
    // A source that answers null leaves the member empty, so the next call asks again.
    m_devicesController = m_devicesSource ? m_devicesSource() : nullptr;
    if (!m_devicesController) {
        LOGS(Log::FLT, "No valid video devices controller");
        return;
    }
    m_startFailedConnection = m_devicesController->startFailed.connect(
        [this](VideoDevicesController::StartFailedReason reason) { onCaptureStartFailed(reason); });
}

void VideoCapture::startCapture() {
    CVN_DCHECK_MAIN_THREAD();
    // A repeated start must not raise the controller's user count, because stopCapture gives back
    // just one request.
    if (m_captureStarted || !m_devicesController) return;
    m_captureStarted = m_devicesController->startCapture();
    m_failureArmed = m_captureStarted;
}

void VideoCapture::stopCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_captureStarted || !m_devicesController) return;
    m_devicesController->stopCapture();
    m_captureStarted = false;
    m_failureArmed = false;
}

void VideoCapture::cleanupCapture() {
    CVN_DCHECK_MAIN_THREAD();
    // Disconnected before the request is given back, so a failure signalled during the stop no
    // longer reaches this owner.
    m_startFailedConnection.disconnect();
    stopCapture();
    m_errors = {};
    if (const auto background = cameraBackground()) background->clearErrors();
}

bool VideoCapture::checkPermissions() {
    CVN_DCHECK_MAIN_THREAD();
    initializeCapture();
    if (!m_devicesController) return false;
    m_devicesController->checkPermissions();
    return m_devicesController->getState().permissionsGranted;
}

bool VideoCapture::isCaptureInProgress() const {
    CVN_DCHECK_MAIN_THREAD();
    // Goes to the source directly, so it also answers before initializeCapture and reports a
    // capture that another user requested.
    const auto devices = m_devicesSource ? m_devicesSource() : nullptr;
    return devices && devices->getState().captureInProgress;
}

void VideoCapture::onCaptureStartFailed(VideoDevicesController::StartFailedReason reason) {
    if (!m_failureArmed) return;
    // The controller has dropped every request already.
    m_captureStarted = false;
    m_failureArmed = false;
    m_errors.captureUnknown = reason == VideoDevicesController::StartFailedReason::Unknown;
    m_errors.captureAlreadyUsed = reason == VideoDevicesController::StartFailedReason::AlreadyUsed;
    handleCaptureStartFailed();
}

}  // namespace Video
