#include "Composition/VideoDevicesWiring.h"

#include "Composition/Composition.h"
#include "Desktop/Privacy/PrivacyManager.h"
#include "I18n/Text/Translate.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Platform/Devices/DevicesMonitor.h"
#include "Preferences/IPreferencesController.h"
#include "Video/Addon/VirtualBackgroundController.h"
#include "Video/IVirtualBackgroundController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Video {

namespace {

// What the camera previews ask of the background choice, passed to the program's controller once the controller set
// has made it; without one there is nothing to apply and no add-on.
class ProgramBackground final : public IVirtualBackgroundController {
public:
    void UIUseVirtualBackground() override {
        if (const auto controller = getVirtualBackgroundController()) controller->UIUseVirtualBackground();
    }
    void clearErrors() override {
        if (const auto controller = getVirtualBackgroundController()) controller->clearErrors();
    }
    bool isAddonAvailable() const override {
        const auto controller = getVirtualBackgroundController();
        return controller && !controller->getState().not_supported && !controller->getState().disabled;
    }
};

}  // namespace

// The cameras through the current session's video feature, the process's devices monitor, the camera permission
// and the stored choice.
VideoDevicesController::Environment programVideoDevicesEnvironment() {
    VideoDevicesController::Environment env;
    env.video = []() -> rz::meeting::MeetingVideoFeature* {
        const auto session = RURevodore::instance().session();
        return session ? session->video() : nullptr;
    };
    env.monitor = [] { return Devices::getDevicesMonitor(); };
    env.permissionGranted = [] { return PrivacyManager().isPermissionGranted(PrivacyManager::Camera); };
    env.checkPermission = [](std::function<void(bool)> onAnswer) {
        return PrivacyManager().checkPermissionsAndShowDialogIfNot(PrivacyManager::Camera, std::move(onAnswer), true);
    };
    env.openPrivacySettings = [] { PrivacyManager().openSystemPreferences(PrivacyManager::Camera); };
    env.loadDeviceId = [] {
        const auto preferences = Controllers::getPreferencesController();
        return preferences ? preferences->prefs().video.device_id : std::string();
    };
    env.storeDeviceId = [](const std::string& id) {
        if (const auto preferences = Controllers::getPreferencesController()) {
            preferences->prefs().video.device_id = id;
            preferences->save();
        }
    };
    env.translate = [](const std::string& text) { return I18n::tr(text); };
    env.listenVideo = Meeting::getMeetingEvents().video.listening();
    return env;
}

void wireVideoDevices(Application::WiringContext& context) {
    auto& env = context.env;
    setCameraBackground(std::make_shared<ProgramBackground>());
    env.startVideoDevices = [] {
        auto devices = std::make_shared<VideoDevicesController>(programVideoDevicesEnvironment());
        setVideoDevicesController(devices);
        devices->start();
    };
    env.stopVideoDevices = [] {
        if (const auto devices = getVideoDevicesController()) devices->stop();
        setVideoDevicesController(nullptr);
    };
}

void resetVideoDevicesWiring() {
    setVideoDevicesController(nullptr);
    setCameraBackground(nullptr);
}

}  // namespace Video
