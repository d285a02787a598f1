#pragma once

#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>

namespace Video {

class VideoDevicesController;

// The camera preview base of the pages that show one. Without a camera a start fails at once with
// captureUnknown. Main thread only.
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
    void startCapture();
    void stopCapture();
    void cleanupCapture();
    // Asks for the camera permission; false without a camera.
    bool checkPermissions();
    bool isCaptureStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }
    bool isCaptureInProgress() const;

    const Errors& errors() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_errors;
    }

protected:
    virtual void handleCaptureStartFailed() {}

private:
    void captureFailed();

    std::function<std::shared_ptr<VideoDevicesController>()> m_devicesSource;
    std::shared_ptr<VideoDevicesController> m_devices;
    boost::signals2::scoped_connection m_failedConnection;
    bool m_started = false;
    Errors m_errors;
};

}  // namespace Video
