#pragma once

#include "Video/Devices/VideoDevicesController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace Video {

// The camera preview base of a page that shows the user's own picture: holds at most one capture request of the
// video devices controller for its owner and records why the last start failed. Main thread only.
class VideoCapture {
public:
    struct Errors {
        bool captureUnknown = false;
        bool captureAlreadyUsed = false;
    };

    // devices: where the video devices controller is found; it may answer nothing.
    explicit VideoCapture(std::function<std::shared_ptr<VideoDevicesController>()> devices = {});
    virtual ~VideoCapture();
    VideoCapture(const VideoCapture&) = delete;
    VideoCapture& operator=(const VideoCapture&) = delete;

    void initializeCapture();
    // Before these three the owner has run initializeCapture; without a devices controller they do nothing.
    void startCapture();
    void stopCapture();
    void cleanupCapture();
    // Asks for the camera permission (the dialog when it is missing); whether it is granted now.
    bool checkPermissions();
    bool isCaptureStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_captureStarted;
    }
    // Asked of the devices controller each time.
    bool isCaptureInProgress() const;

    const Errors& errors() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_errors;
    }

protected:
    // After a failed start has been recorded.
    virtual void handleCaptureStartFailed() {}

private:
    void onCaptureStartFailed(VideoDevicesController::StartFailedReason reason);

    std::function<std::shared_ptr<VideoDevicesController>()> m_devicesSource;
    std::shared_ptr<VideoDevicesController> m_devicesController;
    boost::signals2::scoped_connection m_startFailedConnection;
    // A failure concerns this owner only while it holds a request.
    bool m_failureArmed = false;
    bool m_captureStarted = false;
    Errors m_errors;
};

}  // namespace Video
