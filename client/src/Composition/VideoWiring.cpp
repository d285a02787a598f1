#include "Composition/VideoWiring.h"

#include "Account/IAccount.h"
#include "Application/App.h"
#include "Composition/Composition.h"
#include "I18n/Text/SafeFormat.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "Platform/Platform.h"
#include "Platform/VirtualBackground/Restrictions.h"
#include "Preferences/IPreferencesController.h"
#include "Screen/ScreenController.h"
#include "Streams/IStreamsController.h"
#include "UI/UIHost.h"
#include "Update/Config/WebConfig.h"
#include "Update/UpdateManager.h"
#include "Utils/Signals/SignalSlots.h"
#include "Video/Addon/StandInAddonInstaller.h"
#include "Video/Devices/VideoDevicesController.h"
#include "Video/Layout/Slot.h"
#include "Video/VideoController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/VideoNotificationsDelegate.h"
#include "cvn_meetingclient/rz/capture/VideoEffects.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVideoFeature.h"
#include "cvn_platform_effects/Effects.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/signals2/connection.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace Video {

namespace {

namespace fs = std::filesystem;

// The effects module's reports reach the add-on controller through the meeting SDK's video notifications, which
// the adaptor hands out on the main thread.
class AddonReports final : public rz::VideoNotificationsNullDelegate {
public:
    explicit AddonReports(std::weak_ptr<VideoAddonController> controller) : m_controller(std::move(controller)) {}
    void videoEffectsStarted() override {
        if (auto c = m_controller.lock()) c->videoEffectsStarted();
    }
    void videoEffectsStopped() override {
        if (auto c = m_controller.lock()) c->videoEffectsStopped();
    }
    void videoEffectsStartFailed(int code) override {
        if (auto c = m_controller.lock()) c->videoEffectsStartFailed(code);
    }
    void videoEffectsChanged() override {
        if (auto c = m_controller.lock()) c->videoEffectsChanged();
    }

private:
    std::weak_ptr<VideoAddonController> m_controller;
};

std::unique_ptr<AddonReports>& addonReports() {
    static std::unique_ptr<AddonReports> reports;
    return reports;
}

void dropAddonReports() {
    auto& reports = addonReports();
    if (!reports) return;
    Meeting::getMeetingEvents().video.removeListener(reports.get());
    reports.reset();
}

// The preferences while their controller lives: the controllers may be made and released around it.
std::shared_ptr<Controllers::IPreferencesController> preferences() { return Controllers::getPreferencesController(); }

std::string storedEffectId() {
    const auto p = preferences();
    return p ? p->prefs().video.effect.id : std::string();
}

void storeEffectId(const std::string& id) {
    if (const auto p = preferences()) {
        p->prefs().video.effect.id = id;
        p->prefs().save();
    }
}

// The add-on and background folders under the application's data folder, made on first use.
const Application::AppPaths& effectFolders() {
    auto& paths = Application::getAppPaths();
    if (paths.videoEffects.empty() || paths.virtualBackgrounds.empty()) {
        const fs::path data = platform().getInstallationPath();
        if (!data.empty()) {
            Application::AppPaths found;
            found.addons = data / "addons";
            found.videoEffects = found.addons / "video_effects";
            found.virtualBackgrounds = data / "virtual_backgrounds";
            for (const auto& folder : {found.videoEffects, found.virtualBackgrounds / "default"}) {
                std::error_code ec;
                fs::create_directories(folder, ec);
                if (ec) LOGF(Log::WRN, "[app][addon] cannot create %s: %s", folder.c_str(), ec.message().c_str());
            }
            Application::configureAppPaths(found);
        }
    }
    return paths;
}

// The stand-in lies beside the program, as the build puts it.
fs::path builtStandIn() {
    std::error_code ec;
    const auto self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path() / "bg_mask";
}

std::string standInAddonId() {
    if (const auto updater = Update::getUpdater()) {
        if (updater->webConfig) {
            auto id = updater->webConfig->videoEffectsAddonDetails().id;
            if (!id.empty()) return id;
        }
    }
    return kStandInAddonId;
}

std::shared_ptr<IAddonInstaller> makeStandInInstaller() {
    const auto& folders = effectFolders();
    StandInAddonInstaller::Settings s;
    s.programSource = builtStandIn().string();
    s.addonFolder = folders.videoEffects.string();
    s.backgroundsFolder = (folders.virtualBackgrounds / "default").string();
    s.writeBackgrounds = [](const std::string& folder) { return cvn::effects::writeGeneratedBackgrounds(folder); };
    s.installedVersion = [] {
        const auto p = preferences();
        return p ? p->prefs().vb_addon.installed_version : std::string();
    };
    s.recordVersion = [](const std::string& version) {
        if (const auto p = preferences()) {
            p->prefs().vb_addon.installed_version = version;
            p->prefs().save();
        }
    };
    s.toMainThread = [](std::function<void()> fn) { post_to_main_thread(std::move(fn)); };
    return std::make_shared<StandInAddonInstaller>(std::move(s));
}

std::shared_ptr<VideoAddonController> makeVideoAddon() {
    auto controller =
        std::make_shared<VideoAddonController>(programVideoAddonServices(), VideoAddonController::Options{});
    dropAddonReports();
    addonReports() = std::make_unique<AddonReports>(controller);
    Meeting::getMeetingEvents().video.addListener(addonReports().get());
    return controller;
}

std::shared_ptr<VirtualBackgroundController> makeVirtualBackground() {
    auto controller = std::make_shared<VirtualBackgroundController>(
        programVirtualBackgroundServices(Application::app().controllers().videoAddon));
    // Every notify reaches the pages as their change event; the connection goes with the controller's signal.
    controller->stateChanged.connect([] {
        if (auto host = Controllers::getUIHost())
            host->sendDataChangedEvent("virtual-background-change", sciter::value());
    });
    return controller;
}

}  // namespace

VideoAddonServices programVideoAddonServices() {
    VideoAddonServices s;
    s.effects = [] { return rz::VideoProcessing::getVideoEffects(); };
    s.hardwareAllowed = [] { return VirtualBackground::Platform::Restrictions::create()->allowed(); };
    s.accountExists = [] { return Controllers::getAccount() != nullptr; };
    s.updaterExists = [] { return Update::getUpdater() != nullptr; };
    s.addonId = standInAddonId;
    s.storedEffect = storedEffectId;
    // The session's camera frames go through the module; without a session there is nothing to hand them over.
    s.setCaptureHandler = [](rz::VideoProcessing::FrameProcessor* module) {
        const auto session = RURevodore::instance().session();
        if (rz::meeting::MeetingVideoFeature* video = session ? session->video() : nullptr)
            video->setCaptureHandler(module);
    };
    s.videoDelegate = []() -> rz::IVideoNotificationsDelegate* { return &Meeting::getMeetingEvents().video; };
    s.addonFolder = effectFolders().videoEffects.string();
    if (auto account = Controllers::getAccount()) s.logInChanged = &account->logInChanged;
    return s;
}

VirtualBackgroundServices programVirtualBackgroundServices(std::shared_ptr<IVideoAddonController> addon) {
    VirtualBackgroundServices s;
    s.installer = makeStandInInstaller();
    s.addon = std::move(addon);
    s.folder = effectFolders().virtualBackgrounds.string();
    s.readChoice = storedEffectId;
    s.storeChoice = storeEffectId;
    s.translate = [](const std::string& text) { return boost::locale::safe_gettext_format(text.c_str()).str(); };
    s.settingsShown = [] {
        const auto screen = Screen::getScreen();
        return screen && screen->getState().settingsShown;
    };
    s.captureStarted = [] {
        const auto devices = getVideoDevicesController();
        return devices && devices->getState().captureStarted;
    };
    s.toMainThread = [](std::function<void()> fn) { post_to_main_thread(std::move(fn)); };
    if (auto account = Controllers::getAccount()) {
        s.logInChanged = &account->logInChanged;
        s.subscriptionChanged = &account->subscriptionChanged;
    }
    s.connectStreams = [](std::function<void(uint32_t)> firstFrame, std::function<void(uint32_t)> stopped,
                          std::function<void(uint32_t, bool)> blackScreen) -> std::shared_ptr<void> {
        Streams::IStreamsController* streams = Streams::getStreams();
        if (!streams) return nullptr;
        auto connections = std::make_shared<std::vector<boost::signals2::scoped_connection>>();
        connections->emplace_back(streams->firstFrameReceived.connect(std::move(firstFrame)));
        connections->emplace_back(streams->stopped.connect(std::move(stopped)));
        connections->emplace_back(streams->blackScreenChanged.connect(std::move(blackScreen)));
        return connections;
    };
    s.addVideoListener = [](rz::VideoNotificationsNullDelegate* d) {
        Meeting::getMeetingEvents().video.addListener(d);
    };
    s.removeVideoListener = [](rz::VideoNotificationsNullDelegate* d) {
        Meeting::getMeetingEvents().video.removeListener(d);
    };
    return s;
}

void wireVideo(Application::WiringContext& context) {
    context.env.createVideoAddon = makeVideoAddon;
    context.env.createVirtualBackground = makeVirtualBackground;
    setAttendeeLookup([](rz::types::SessionId id) -> std::shared_ptr<rz::MeetingAttendeeReadonly> {
        const auto manager = Meeting::Attendee::getAttendeeManager();
        return manager ? manager->getConferenceAttendee(id) : nullptr;
    });
    setVideoControllerSource([]() -> std::shared_ptr<VideoController> {
        const auto meeting = Meeting::getMeetingController();
        auto* conference = meeting ? meeting->getConference() : nullptr;
        return conference ? conference->getVideoController() : nullptr;
    });
    VideoControllerServices layout;
    layout.streams = [] { return Streams::getStreams(); };
    layout.updateWindowsLevel = [](bool reset) { platform().updateWindowsLevel(reset); };
    layout.toggleFullScreen = [] {
        if (auto host = Controllers::getUIHost()) host->toggleFullScreenMainWindow();
    };
    setVideoControllerDefaults(std::move(layout));
}

void resetVideoWiring() {
    dropAddonReports();
    setAttendeeLookup(nullptr);
    setVideoControllerSource(nullptr);
    setVideoControllerDefaults({});
}

}  // namespace Video
