#pragma once

#include "Application/Controllers/ControllersStruct.h"
#include "Application/IApplication.h"
#include "CMD/CommandLineEnvironment.h"
#include "I18n/II18nController.h"
#include "IPC/UniqueInstance.h"
#include "Utils/Paths/AppPaths.h"

#include "cvn_common/Utils/Version.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AttentionController {
class AttentionController;
}
namespace CheckConnection {
class ICheckConnectionController;
}
namespace CMD {
class CommandLineProcessor;
}
namespace I18n {
class II18nController;
}
namespace Controllers {
class AnalyticsController;
class IAccount;
class SystemSessionController;
class TeamChatController;
class UIHost;
class UIWindowsController;
}  // namespace Controllers
namespace Notifications {
class NotificationController;
}
namespace Phone {
class IPhoneController;
}
namespace Update {
class UpdateManager;
}
namespace Video {
class VideoAddonController;
class VirtualBackgroundController;
}  // namespace Video
namespace Application {
class IPreferencesStore;
}
namespace Meeting {
class IMeetingController;
class MeetingEvents;
}  // namespace Meeting
namespace Screen {
class CobrandController;
class IScreenController;
class ScreenController;
}  // namespace Screen
namespace Settings {
class SettingsController;
}
namespace Tools {
class ReportIssueController;
}
namespace WebAPI {
class Service;
}

namespace Application {

// The one application object: the single-instance guard, the UI host, the controller set and the meeting
// notification adaptors, with the life cycle that uimain drives. Main thread only, but for
// onInstanceMessageReceived.
class App : public IApplication, public IPC::UniqueInstance, public IPC::UniqueInstanceListener {
public:
    // What the application object uses of the platform layer and of modules that are built separately, filled by
    // the composition root. An empty function means that service is absent: its step is skipped
    // (a getter answers "none").
    struct Environment {
        std::function<std::filesystem::path()> installationPath;
        // Where the shipped sounds are; empty function: the "sounds" folder of the resources.
        std::function<std::filesystem::path()> soundsFolder;
        // Where the noise canceller's model is; empty function: the "krisp" folder of the resources.
        std::function<std::filesystem::path()> noiseModelFolder;
        std::function<std::string()> proxyURL;
        std::function<std::string()> appVersion;
        std::function<std::string()> platformName;
        std::function<bool()> isEnvLogExtended;
        std::function<void()> startLoggingSystem;
        std::function<void()> startCrashHandler;
        std::function<void()> quitMessageLoop;
        std::function<void()> restartApp;
        // The preferences' log_level.
        std::function<std::string()> logLevel;

        // The preferences store, made with the controller set; its record holds the defaults until it starts.
        std::function<std::shared_ptr<IPreferencesStore>()> createPreferences;
        // The settings window's controller, made with the controller set and initialised after the others.
        std::function<std::shared_ptr<Settings::SettingsController>()> createSettings;
        std::function<std::shared_ptr<Controllers::UIHost>()> createUIHost;
        // The devices monitor (not started) and the shortcuts controller, made with the controller set.
        std::function<std::shared_ptr<Devices::DevicesMonitor>()> createDevicesMonitor;
        std::function<std::shared_ptr<Shortcuts::ShortcutsController>()> createShortcuts;
        // The attention and system-session controllers, made with the controller set.
        std::function<std::shared_ptr<AttentionController::AttentionController>()> createAttention;
        std::function<std::shared_ptr<Controllers::SystemSessionController>()> createSystemSession;
        // The process's notification controller, started and stopped with the controllers.
        std::function<Notifications::NotificationController*()> notifications;
        // The UI kit's HTTP requests (SciterHTTPRequest::setGlobalProxy).
        std::function<void(const std::string&)> setUIProxy;

        // The windows registry, the issue reporter and the co-brand style, made with the controller set.
        std::function<std::shared_ptr<Controllers::UIWindowsController>()> createWindows;
        std::function<std::shared_ptr<Tools::ReportIssueController>()> createReportIssue;
        std::function<std::shared_ptr<Screen::CobrandController>()> createCobrand;
        // The platform's tray, made at configuration after the controller set; the platform object holds it.
        std::function<std::shared_ptr<Screen::Tray>()> createTray;

        // The screen controller, made with the controller set and held in its slot.
        std::function<std::shared_ptr<Screen::ScreenController>()> createScreen;
        std::function<std::shared_ptr<Screen::IScreenController>()> screen;
        std::function<bool()> screenIsBusy;
        // The first instance's own line, when it asks only for something printed (the usage): printed, and true,
        // so that the program ends instead of running without a window. A later instance's line goes to the
        // running one as before.
        std::function<bool(const std::vector<std::string>&)> answerOwnLine;
        // How a command line handed over by another instance shows in the single-instance guard's log: its
        // secrets masked.
        std::function<std::string(const std::string& line)> commandLineForLog;
        std::function<std::shared_ptr<Meeting::IMeetingController>()> meeting;
        // The meeting controller, made with the controller set and held in its slot, with its initialisation and
        // its clean-up (the last of the set's clean-up calls).
        std::function<std::shared_ptr<Meeting::IMeetingController>()> createMeeting;
        std::function<void()> initializeMeeting;
        std::function<void()> cleanupMeeting;
        // The analytics controller, made with the controller set, and the event service's base address.
        std::function<std::shared_ptr<Controllers::AnalyticsController>()> createAnalytics;
        std::function<std::string()> analyticsURL;
        // The analytics controller's application events (category, label empty, not interactive).
        std::function<void(const std::string& action)> trackAppInitiationEvent;
        // Calls done once the analytics calls are complete or their wait timed out.
        std::function<void(std::function<void()> done)> waitForAnalytics;
        // The updater, made and initialised with the controller set (before the connection check, which loads
        // through it) and started and stopped with the other controllers.
        std::function<std::shared_ptr<Update::UpdateManager>()> createUpdater;
        // The connection check, made with the controller set.
        std::function<std::shared_ptr<CheckConnection::ICheckConnectionController>()> createCheckConnection;
        // The video effects add-on's owner and the background choice over it, made and initialised with the
        // controller set; the background choice is started and stopped with the other controllers.
        std::function<std::shared_ptr<Video::VideoAddonController>()> createVideoAddon;
        std::function<std::shared_ptr<Video::VirtualBackgroundController>()> createVirtualBackground;

        // The account controller, made with the controller set and held in its slot, with its initialisation; its
        // start (after the preferences, the translations and the devices monitor) and its stop (before the
        // preferences write their last record). publishAccount hands the held account to the any-thread accessor
        // (null once the set released it).
        std::function<std::shared_ptr<Controllers::IAccount>()> createAccount;
        std::function<void()> initializeAccount;
        std::function<void()> startAccount;
        std::function<void()> stopAccount;
        // The cameras' controller: started after the devices monitor, stopped before it.
        std::function<void()> startVideoDevices;
        std::function<void()> stopVideoDevices;
        // The microphones' and speakers' controller: started after the cameras', stopped before them.
        std::function<void()> startAudioDevices;
        std::function<void()> stopAudioDevices;
        // The render streams' controller: started after the device controllers, stopped before them.
        std::function<void()> startStreams;
        std::function<void()> stopStreams;
        std::function<void(std::shared_ptr<Controllers::IAccount>)> publishAccount;
        // The softphone, made with the controller set (before the command line, which follows its signals) and
        // held in its slot; started after the analytics and before the screen, with the user-interface host as its
        // notification sink, and stopped right after the shortcuts.
        std::function<std::shared_ptr<Phone::IPhoneController>()> createPhone;
        std::function<void()> startPhone;
        std::function<void()> stopPhone;
        // The screen controller entered (true) or left (false) the phone screen.
        std::function<void(bool shown)> showPhoneScreen;
        // The team chat, made and initialised with the controller set (after the phone, whose signals it follows)
        // and held in its slot; started after the main window shows, stopped with the phone and cleaned up first.
        std::function<std::shared_ptr<Controllers::TeamChatController>()> createTeamChat;
        std::function<void()> startTeamChat;
        std::function<void()> stopTeamChat;
        std::function<void()> cleanupTeamChat;
        // The remote-file manager: its worker, data folders, avatar queries and storage io run between these two.
        std::function<void()> startRemoteFiles;
        std::function<void()> stopRemoteFiles;

        CMD::CommandLineEnvironment commandLine;
        I18n::I18nEnvironment translations;
    };
// Every member of the environment once, in order, for the checks that walk the struct.
#define CVN_APPLICATION_MEMBERS(X) \
    X(installationPath)            \
    X(soundsFolder)                \
    X(noiseModelFolder)            \
    X(proxyURL)                    \
    X(appVersion)                  \
    X(platformName)                \
    X(isEnvLogExtended)            \
    X(startLoggingSystem)          \
    X(startCrashHandler)           \
    X(quitMessageLoop)             \
    X(restartApp)                  \
    X(logLevel)                    \
    X(createPreferences)           \
    X(createSettings)              \
    X(createUIHost)                \
    X(createDevicesMonitor)        \
    X(createShortcuts)             \
    X(createAttention)             \
    X(createSystemSession)         \
    X(notifications)               \
    X(setUIProxy)                  \
    X(createWindows)               \
    X(createReportIssue)           \
    X(createCobrand)               \
    X(createTray)                  \
    X(createScreen)                \
    X(screen)                      \
    X(screenIsBusy)                \
    X(answerOwnLine)               \
    X(commandLineForLog)           \
    X(meeting)                     \
    X(createMeeting)               \
    X(initializeMeeting)           \
    X(cleanupMeeting)              \
    X(createAnalytics)             \
    X(analyticsURL)                \
    X(trackAppInitiationEvent)     \
    X(waitForAnalytics)            \
    X(createUpdater)               \
    X(createCheckConnection)       \
    X(createVideoAddon)            \
    X(createVirtualBackground)     \
    X(createAccount)               \
    X(initializeAccount)           \
    X(startAccount)                \
    X(stopAccount)                 \
    X(startVideoDevices)           \
    X(stopVideoDevices)            \
    X(startAudioDevices)           \
    X(stopAudioDevices)            \
    X(startStreams)                \
    X(stopStreams)                 \
    X(publishAccount)              \
    X(createPhone)                 \
    X(startPhone)                  \
    X(stopPhone)                   \
    X(showPhoneScreen)             \
    X(createTeamChat)              \
    X(startTeamChat)               \
    X(stopTeamChat)                \
    X(cleanupTeamChat)             \
    X(startRemoteFiles)            \
    X(stopRemoteFiles)             \
    X(commandLine)                 \
    X(translations)

    static constexpr const char* kMutexName = "Xbrckqc_3n86q22x-lf77-6601-54gb-dy3q5x118bi0";
    static constexpr int kShutdownBeats = 10;

    explicit App(Environment environment);
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    bool canStart() override;
    void configure() override;
    void cleanup() override;
    void close(bool first, bool restart) override;
    // The desktop asks the application to quit (a termination signal) and nobody is there to answer: a meeting or
    // lobby is left without a question and without ending it for the others, and the application closes.
    void closeUnattended();
    bool isExiting() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_exiting;
    }
    bool start() override;
    bool stop() override;
    void setProxy(const std::string& address) override;
    void setScreenCaptureMethod(const std::string&) override { CVN_DCHECK_MAIN_THREAD(); }
    SILConfig* getCaptureConfig(bool main, int monitor) override;
    const Utils::Version& version() const override {
        CVN_DCHECK_MAIN_THREAD();
        return m_version;
    }
    std::vector<std::string> command_line() const override;
    std::shared_ptr<Screen::Tray> tray() const override;
    // On the instance queue's thread; hops to the main thread.
    void onInstanceMessageReceived(const std::string& message) override;
    std::string getMutexName() const override;

    void startedHandler();
    void onUIInstanceMessageReceived(const std::string& message);
    void waitTasksForComplete();

    const Environment& environment() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_env;
    }
    ControllersStruct& controllers() {
        CVN_DCHECK_MAIN_THREAD();
        return m_controllers;
    }
    std::shared_ptr<Controllers::UIHost> uiHost() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_uiHost;
    }
    // The web-service facade; null before configure.
    const std::shared_ptr<WebAPI::Service>& webService() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_webService;
    }
    Meeting::MeetingEvents& meetingEvents() {
        CVN_DCHECK_MAIN_THREAD();
        return m_meetingEvents;
    }
    AppPaths& appPaths() {
        CVN_DCHECK_MAIN_THREAD();
        return m_paths;
    }
    const std::string& sbcOverride() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_sbc;
    }
    void setSbcOverride(const std::string& sbc) {
        CVN_DCHECK_MAIN_THREAD();
        m_sbc = sbc;
    }
    bool multipleInstances() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_multipleInstances;
    }

protected:
    Utils::Version m_version;

private:
    Environment m_env;
    std::shared_ptr<WebAPI::Service> m_webService;
    std::shared_ptr<Controllers::UIHost> m_uiHost;
    ControllersStruct m_controllers;
    // The process's adaptors: they outlive the application object, since the SDK may still call them.
    Meeting::MeetingEvents& m_meetingEvents;
    AppPaths m_paths;
    std::map<int32_t, SILConfig*> m_captureConfigs;  // One reference each, released by the destructor.
    bool m_multipleInstances = false;
    bool m_exiting = false;
    bool m_unattended = false;
    std::string m_sbc;
};

// The process's application object; defined by the composition root, over its registry.
App& app();
AppPaths& getAppPaths();
// Copies every non-empty path; a set ready flag is copied, a clear one leaves it.
void configureAppPaths(const AppPaths& paths);

// Joins arguments into one line that the command line splits back into the same arguments: each is quoted, with
// backslash, both quote characters and the escape character escaped. Empty arguments are dropped.
std::string joinCommandLine(const std::vector<std::string>& arguments);

}  // namespace Application

namespace CMD {
// The command-line processor of the controller set; null when not held.
CommandLineProcessor* getCMDProcessor();
}  // namespace CMD
