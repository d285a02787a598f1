/*
 * Runs one camera capture on behalf of several users and publishes its state. start loads the
 * stored choice, joins the monitor and builds the device list; a non-empty list makes the
 * controller ready. startCapture and stopCapture then count users, so that only the first and the
 * last of them touch the device. A started device stays in progress until a delayed task marks it
 * started, or a failure or stop ends it. List changes and selections go through applyDevice, which
 * restarts the capture without losing the count. Two process-wide slots hold this controller and
 * the background controller for the main thread.
 */
#include "Video/Devices/VideoDevicesController.h"

#include "Video/IVirtualBackgroundController.h"

#include "async/TaskList.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <algorithm>

namespace Video {

// Stands for whichever device is first in the current list, yet is stored and compared like a real
// id.
const std::string VideoDevicesController::DeviceIdAuto = "auto";

namespace {
std::shared_ptr<VideoDevicesController>& processVideoDevices() {
    static std::shared_ptr<VideoDevicesController> controller;
    return controller;
}
std::shared_ptr<IVirtualBackgroundController>& processBackground() {
    static std::shared_ptr<IVirtualBackgroundController> controller;
    return controller;
}
}  // namespace

std::shared_ptr<IVirtualBackgroundController> cameraBackground() {
    CVN_DCHECK_MAIN_THREAD();
    return processBackground();
}

void setCameraBackground(std::shared_ptr<IVirtualBackgroundController> controller) {
    CVN_DCHECK_MAIN_THREAD();
    processBackground() = std::move(controller);
}

std::shared_ptr<VideoDevicesController> getVideoDevicesController() {
    CVN_DCHECK_MAIN_THREAD();
    return processVideoDevices();
}

void setVideoDevicesController(std::shared_ptr<VideoDevicesController> controller) {
    CVN_DCHECK_MAIN_THREAD();
    processVideoDevices() = std::move(controller);
}

VideoDevicesController::VideoDevicesController() : VideoDevicesController(Environment()) {}

VideoDevicesController::VideoDevicesController(Environment env)
    : WithStateChangedSignal("video-devices-change"), m_env(std::move(env)) {}

VideoDevicesController::~VideoDevicesController() {
    if (m_startConfirmTask) m_startConfirmTask->cancel();
}

rz::meeting::MeetingVideoFeature* VideoDevicesController::sdkVideo() const {
    return m_env.video ? m_env.video() : nullptr;
}

void VideoDevicesController::listenVideo(bool on) {
    if (m_env.listenVideo) m_env.listenVideo(static_cast<rz::VideoNotificationsNullDelegate*>(this), on);
}

void VideoDevicesController::start() {
    CVN_DCHECK_MAIN_THREAD();
    listenVideo(true);
    const std::string stored = m_env.loadDeviceId ? m_env.loadDeviceId() : std::string();
    m_state.currentDeviceId = stored.empty() ? DeviceIdAuto : stored;
    m_state.permissionsGranted = m_env.permissionGranted ? m_env.permissionGranted() : true;
    if (auto* video = sdkVideo()) video->enableBlackFrames(true);
    m_monitor = m_env.monitor ? m_env.monitor() : nullptr;
    if (m_monitor) m_monitor->add(this);
    // Reads the first list by hand, after the stored id is in place. A stored "cam7" that is
    // missing from a non-empty list falls back to auto; with no devices at all the list stays
    // unchanged and "cam7" is kept until devices appear.
    onVideoDevicesChanged();
}

void VideoDevicesController::stop() {
    CVN_DCHECK_MAIN_THREAD();
    stopCapture();
    cancelConfirmation();
    // From here startCapture refuses new requests until a device list makes the controller ready
    // again.
    m_state.ready = false;
    changed();
    if (m_env.storeDeviceId) m_env.storeDeviceId(m_state.currentDeviceId);
    listenVideo(false);
    if (m_monitor) m_monitor->remove(this);
    m_monitor.reset();
}

bool VideoDevicesController::startCapture() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_state.ready) {
        LOGS(Log::FLT, "Video devices are not ready");
        return false;
    }
    const vz::ViE::Device device = getDevice(m_state.currentDeviceId);
    if (!device.valid()) {
        LOGS(Log::FLT, "Current video device is not valid");
        return false;
    }
    // With two users the count goes 0 to 1, which starts the device, then 1 to 2, which only
    // counts. True means that the request was counted, not that pictures already arrive.
    if (m_captureUsers++ == 0) startDevice(device);
    return true;
}

void VideoDevicesController::stopCapture() {
    CVN_DCHECK_MAIN_THREAD();
    // A surplus stop, for instance after a failure has zeroed the count, must not push it below
    // zero, or the next start would not see 0 and would leave the device off.
    if (m_captureUsers <= 0) return;
    if (--m_captureUsers == 0) stopDevice();
}

void VideoDevicesController::startDevice(const vz::ViE::Device& device) {
    auto* video = sdkVideo();
    if (!video) {
        LOGS(Log::FLT, "No valid RZ video feature found");
        return;
    }
    video->enableSelfMirroring(true);
    video->startVideoCapturing(device, captureWidth, captureHeight, true);
    video->enableSelfView(true);
    m_state.captureInProgress = true;
    startTask();
    changed();
}

void VideoDevicesController::startTask() {
    // The task's function owns the controller, keeping it alive until the task runs or is
    // cancelled. This needs the controller to be held by a shared_ptr.
    auto self = shared_from_this();
    if (m_startConfirmTask) m_startConfirmTask->cancel();
    m_startConfirmTask =
        std::make_shared<async::deferTask>(kConfirmDelayMs, [self] { self->videoStartCaptureDeviceOk(); });
    async::add_task(m_startConfirmTask);
    // The deadline counts from now, not from the next beat.
    (*m_startConfirmTask)();
}

void VideoDevicesController::cancelConfirmation() {
    if (!m_startConfirmTask) return;
    // Dropped first: cancelling steps the task, which then releases its function.
    const auto task = std::move(m_startConfirmTask);
    task->cancel();
}

// Silence counts as success: the task gets here when kConfirmDelayMs has passed and neither a
// failure nor a stop has cancelled it.
void VideoDevicesController::videoStartCaptureDeviceOk() {
    cancelConfirmation();
    m_state.captureInProgress = false;
    m_state.captureStarted = true;
    captureStateChanged(true);
    changed();
}

void VideoDevicesController::videoStartCaptureDeviceFailure(bool flag) {
    CVN_DCHECK_MAIN_THREAD();
    cancelConfirmation();
    m_state.captureStarted = false;
    // Also an unconfirmed start ends here, so that the lobby may switch the camera on again.
    m_state.captureInProgress = false;
    // Every user's request ends at once, and before the signal goes out, so a listener that starts
    // again counts as the first user and really starts the device.
    m_captureUsers = 0;
    if (auto* video = sdkVideo()) video->stopVideoCapturing(true);
    startFailed(flag ? StartFailedReason::Unknown : StartFailedReason::AlreadyUsed);
    changed();
}

void VideoDevicesController::stopDevice() {
    auto* video = sdkVideo();
    if (!video) {
        LOGS(Log::FLT, "No valid RZ video feature found");
        return;
    }
    // A confirmation left pending would later report the stopped capture as started.
    cancelConfirmation();
    video->enableSelfView(false);
    video->stopVideoCapturing(true);
    m_state.captureInProgress = false;
    m_state.captureStarted = false;
    captureStateChanged(false);
    changed();
}

// Switches the running capture to the current id. The user count stays as it is even when no valid
// device is left, so a later call can resume the capture once a device is back.
void VideoDevicesController::applyDevice() {
    if (m_captureUsers <= 0) return;
    stopDevice();
    const vz::ViE::Device device = getDevice(m_state.currentDeviceId);
    if (device.valid()) startDevice(device);
}

void VideoDevicesController::selectDevice(const std::string& id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id == m_state.currentDeviceId) return;
    const vz::ViE::Device before = getDevice(m_state.currentDeviceId);
    const vz::ViE::Device after = getDevice(id);
    // Both ids may resolve to the same camera: with "cam1" first in the list, going from "auto" to
    // "cam1" changes only the stored choice and the picture is not interrupted.
    if (before.valid() && before == after) {
        m_state.currentDeviceId = id;
        changed();
        return;
    }
    const bool listed = std::any_of(m_state.devicesList.begin(), m_state.devicesList.end(),
                                    [&](const State::Device& d) { return d.id == id; });
    // Unknown ids leave the choice untouched. Auto is accepted separately because an empty list
    // has no auto row.
    if (!listed && id != DeviceIdAuto) return;
    m_state.currentDeviceId = id;
    applyDevice();
    changed();
}

void VideoDevicesController::openSystemPreferences() {
    CVN_DCHECK_MAIN_THREAD();
    if (m_env.openPrivacySettings) m_env.openPrivacySettings();
}

void VideoDevicesController::checkPermissions() {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_env.checkPermission) return;
    // Held weakly, so an unanswered permission request does not keep the controller alive.
    std::weak_ptr<VideoDevicesController> weak = weak_from_this();
    m_state.permissionsGranted = m_env.checkPermission([weak](bool granted) {
        if (auto self = weak.lock()) self->onPermissionsChanged(granted);
    });
}

void VideoDevicesController::onPermissionsChanged(bool granted) {
    auto self = shared_from_this();
    // The state is changed on the main thread, whichever thread the answer comes from; the
    // captured self keeps the controller alive until then.
    post_to_main_thread([self, granted] {
        self->m_state.permissionsGranted = granted;
        self->changed();
    });
}

vz::ViE::Device VideoDevicesController::getDevice(const std::string& id) const {
    // With no devices, auto falls through to the loop and yields a default Device, which callers
    // test with valid().
    if (id == DeviceIdAuto && !m_videoDevices.empty()) return m_videoDevices.front();
    for (const auto& device : m_videoDevices)
        if (device.id == id) return device;
    return {};
}

void VideoDevicesController::onVideoDevicesChanged() {
    CVN_DCHECK_MAIN_THREAD();
    // Replaced before applyDevice can run below, since getDevice resolves ids against this vector.
    m_videoDevices = m_monitor ? m_monitor->getVideoDevices() : std::vector<vz::ViE::Device>();
    LOGF(Log::DBG, "onVideoDevicesChanged count = %zu", m_videoDevices.size());

    std::vector<State::Device> list;
    if (!m_videoDevices.empty()) {
        std::string automatic = m_env.translate ? m_env.translate("Automatically selected - %s")
                                                : std::string("Automatically selected - %s");
        const auto at = automatic.find("%s");
        // A first camera named "Desk" gives "Automatically selected - Desk". A translation without
        // the placeholder is shown unchanged.
        if (at != std::string::npos) automatic.replace(at, 2, m_videoDevices.front().name);
        list.push_back({automatic, DeviceIdAuto});
        for (const auto& device : m_videoDevices) list.push_back({device.name, device.id});
    }

    bool reapplied = false;
    if (list != m_state.devicesList) {
        const std::vector<State::Device> old = std::exchange(m_state.devicesList, std::move(list));
        const auto& now = m_state.devicesList;
        if (m_state.currentDeviceId == DeviceIdAuto) {
            // Row 0 is the auto entry, so row 1 is the device that auto resolves to. With cameras
            // A and B, adding C at the end keeps A in row 1 and the capture runs on; removing A
            // moves B there and forces a restart. A list that becomes empty or stops being empty
            // also counts as a change.
            if (now.empty() || old.empty() || (now.size() >= 2 && old.size() >= 2 && !(now[1] == old[1]))) {
                applyDevice();
                reapplied = true;
            }
        } else {
            const bool present = std::any_of(now.begin(), now.end(),
                                             [&](const State::Device& d) { return d.id == m_state.currentDeviceId; });
            if (!present) {
                // The chosen device is gone, so the choice moves to auto before applyDevice looks
                // up what to start.
                m_state.currentDeviceId = DeviceIdAuto;
                applyDevice();
                reapplied = true;
            }
        }
    }

    const bool ready = !m_state.devicesList.empty();
    if (ready != m_state.ready) {
        m_state.ready = ready;
        // Needed even after a reapply, because applyDevice returns without notifying when nobody
        // is capturing.
        changed();
    } else if (reapplied) {
        changed();
    }
}

}  // namespace Video
