#pragma once

#include <memory>

namespace AttentionController {
class AttentionController;
}
namespace CheckConnection {
class ICheckConnectionController;
}
namespace CMD {
class CommandLineProcessor;
}
namespace Controllers {
class AnalyticsController;
class IAccount;
class StartupController;
class SystemSessionController;
class TeamChatController;
class UIWindowsController;
}  // namespace Controllers
namespace Meeting {
class IMeetingController;
}
namespace Notifications {
class NotificationController;
}
namespace Phone {
class IPhoneController;
}
namespace Devices {
class DevicesMonitor;
}
namespace Settings {
class SettingsController;
}
namespace Shortcuts {
class ShortcutsController;
}
namespace I18n {
class II18nController;
}
namespace Screen {
class CobrandController;
class ScreenController;
}  // namespace Screen
namespace Tools {
class ReportIssueController;
}
namespace Update {
class UpdateManager;
}
namespace Video {
class VideoAddonController;
class VirtualBackgroundController;
}  // namespace Video

namespace Application {

class App;
class IPreferencesStore;

// The registry of the application's top-level controllers, created, initialised, cleaned up and released in fixed
// orders. Slots of controllers that a composition leaves out are absent and their steps skipped. Main thread
// only.
class ControllersStruct {
public:
    ControllersStruct();
    ~ControllersStruct();
    ControllersStruct(const ControllersStruct&) = delete;
    ControllersStruct& operator=(const ControllersStruct&) = delete;

    void setup(App& app);
    void cleanup(App& app);

    // In declaration order; the start-up controller and the application reach them here.
    // The devices monitor stays held after cleanup, until the set itself goes.
    std::shared_ptr<Devices::DevicesMonitor> devicesMonitor;
    // Its initialisation and clean-up do nothing: the set only holds it.
    std::shared_ptr<Controllers::UIWindowsController> windows;
    std::shared_ptr<IPreferencesStore> preferences;
    std::shared_ptr<Settings::SettingsController> settings;
    std::shared_ptr<Controllers::StartupController> startup;
    std::shared_ptr<Controllers::IAccount> account;
    std::shared_ptr<Meeting::IMeetingController> meeting;
    std::shared_ptr<Screen::ScreenController> screen;
    std::shared_ptr<Video::VideoAddonController> videoAddon;
    // Not released by cleanup: it goes with the set.
    std::shared_ptr<Video::VirtualBackgroundController> virtualBackground;
    std::shared_ptr<Update::UpdateManager> updater;
    std::shared_ptr<CMD::CommandLineProcessor> commandLine;
    std::shared_ptr<Controllers::AnalyticsController> analytics;
    std::shared_ptr<Phone::IPhoneController> phone;
    std::shared_ptr<Controllers::TeamChatController> teamChat;
    std::shared_ptr<I18n::II18nController> translations;
    std::shared_ptr<CheckConnection::ICheckConnectionController> checkConnection;
    std::shared_ptr<Shortcuts::ShortcutsController> shortcuts;
    // The process's; outlives the set.
    Notifications::NotificationController* notifications = nullptr;
    std::shared_ptr<Tools::ReportIssueController> reportIssue;
    std::shared_ptr<AttentionController::AttentionController> attention;
    std::shared_ptr<Controllers::SystemSessionController> systemSession;
    // Stays held after cleanup, until the set itself goes.
    std::shared_ptr<Screen::CobrandController> cobrand;
};

// Logs one step of a controller's life cycle ("[controllers] <phase> <name>", DBG).
void logControllerStep(const char* phase, const char* controller);

}  // namespace Application
