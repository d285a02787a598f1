#pragma once

#include "Platform/Devices/DevicesMonitor.h"
#include "Utils/Signals/WithStateChangedSignal.h"

#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/vz/ViE/Device.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace async {
class deferTask;
}
namespace rz::meeting {
class MeetingVideoFeature;
}

namespace Video {

// The cameras as the user sees them: the list, the chosen camera ("auto" is the first one), and the camera's
// capture on behalf of everybody who shows the user's own picture. Capture is counted: the camera runs while one
// request is outstanding. A start counts as confirmed once a second has passed without a failure report. Main
// thread only; always owned by a shared pointer.
class VideoDevicesController : public rz::VideoNotificationsNullDelegate,
                               public std::enable_shared_from_this<VideoDevicesController>,
                               public Controllers::WithStateChangedSignal,
                               public Devices::DevicesMonitorListener {
public:
    struct State {
        struct Device {
            std::string name;
            std::string id;
            bool operator==(const Device& other) const { return id == other.id && name == other.name; }
        };

        bool ready = false;
        std::vector<Device> devicesList;
        std::string currentDeviceId = "auto";
        // A start was asked for and is not confirmed yet.
        bool captureInProgress = false;
        bool captureStarted = false;
        bool permissionsGranted = true;
    };

    enum class StartFailedReason : int32_t { Unknown = 0, AlreadyUsed = 1 };

    // Each member may be empty: it then answers nothing (no video feature, no cameras, no stored choice, a
    // granted permission).
    struct Environment {
        // The current session's video feature, asked anew for each operation; null without a session.
        std::function<rz::meeting::MeetingVideoFeature*()> video;
        std::function<std::shared_ptr<Devices::DevicesMonitor>()> monitor;
        // The camera permission now, without asking.
        std::function<bool()> permissionGranted;
        // Asks for the camera permission, with the dialog when it is missing; a later system answer goes to the
        // callback on any thread.
        std::function<bool(std::function<void(bool)>)> checkPermission;
        std::function<void()> openPrivacySettings;
        // The stored "video" "device_id".
        std::function<std::string()> loadDeviceId;
        std::function<void(const std::string&)> storeDeviceId;
        std::function<std::string(const std::string&)> translate;
        // Adds (true) or removes (false) the controller as a listener of the SDK's video notifications, which reach
        // it on the main thread; empty: it hears none.
        std::function<void(rz::VideoNotificationsNullDelegate*, bool)> listenVideo;
        // The state-changed event's sink for the pages; tests leave it off.
        bool notifyUI = true;
    };
// The environment's members, once, for the wiring's checks.
#define CVN_VIDEO_DEVICES_ENVIRONMENT_MEMBERS(X) \
    X(video)                                     \
    X(monitor)                                   \
    X(permissionGranted)                         \
    X(checkPermission)                           \
    X(openPrivacySettings)                       \
    X(loadDeviceId)                              \
    X(storeDeviceId)                             \
    X(translate)                                 \
    X(listenVideo)                               \
    X(notifyUI)

    static const std::string DeviceIdAuto;
    static constexpr uint32_t kConfirmDelayMs = 1000;
    static constexpr uint32_t captureWidth = 1280;
    static constexpr uint32_t captureHeight = 720;

    // Without an environment: no camera, no session.
    VideoDevicesController();
    explicit VideoDevicesController(Environment env);
    ~VideoDevicesController() override;
    VideoDevicesController(const VideoDevicesController&) = delete;
    VideoDevicesController& operator=(const VideoDevicesController&) = delete;

    void initialize() { CVN_DCHECK_MAIN_THREAD(); }
    virtual void start();
    virtual void stop();

    const State& getState() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    // False, with nothing changed, while there is no camera or the chosen one is gone.
    bool startCapture();
    void stopCapture();
    void selectDevice(const std::string& id);
    void openSystemPreferences();
    void checkPermissions();
    void onPermissionsChanged(bool granted);

    // The camera for an id: "auto" is the first one; not valid when there is none.
    vz::ViE::Device getDevice(const std::string& id) const;
    int32_t captureUsersForTesting() const { return m_captureUsers; }

    void videoStartCaptureDeviceFailure(bool flag) override;
    void onVideoDevicesChanged() override;

    // True when a start is confirmed, false when capture stops.
    boost::signals2::signal<void(bool)> captureStateChanged;
    boost::signals2::signal<void(StartFailedReason)> startFailed;

private:
    rz::meeting::MeetingVideoFeature* sdkVideo() const;
    void listenVideo(bool on);
    void startDevice(const vz::ViE::Device& device);
    void stopDevice();
    void applyDevice();
    void startTask();
    void cancelConfirmation();
    void videoStartCaptureDeviceOk();
    void changed() { notifyStateChanged(m_env.notifyUI); }

    const Environment m_env;
    State m_state;
    int32_t m_captureUsers = 0;
    std::vector<vz::ViE::Device> m_videoDevices;
    std::shared_ptr<async::deferTask> m_startConfirmTask;
    std::shared_ptr<Devices::DevicesMonitor> m_monitor;  // Held while listening.
};

// The process's controller, as the start-up controller started it; null before it starts and after it stops.
std::shared_ptr<VideoDevicesController> getVideoDevicesController();
void setVideoDevicesController(std::shared_ptr<VideoDevicesController> controller);

}  // namespace Video
