// The program entry: the platform's loop and UI kit, then the one composition of the application.
#include "Application/App.h"
#include "CommandLine/CommandLine.h"
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "IPC/UniqueObject.h"
#include "Platform/linux/InstallLayout.h"
#include "Platform/linux/ProgramKit.h"
#include "Platform/linux/SignalWatcher.h"
#include "async/SDK/RURevodore.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/capture/ScreenCapture.h"
#include "cvn_meetingclient/rz/meeting/MeetingClient.h"
#include "cvn_platform_appkit/BundleInfo.h"
#include "cvn_platform_camera/V4l2CameraSystem.h"
#include "cvn_platform_camera/VideoCaptureLinux.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"
#if CVN_SYNTHETIC_CAMERA
#include "cvn_platform_camera_synthetic/LocalCameras.h"
#endif

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

cvn::mainloop::MainLoop* g_loop = nullptr;  // Owned by main; alive while runProgram runs.

// The kernel's cameras; a local tree's program adds its synthetic test camera, for a computer without one.
std::shared_ptr<camera::CameraSystem> programCameras() {
    auto machine = std::make_shared<camera::V4l2CameraSystem>();
#if CVN_SYNTHETIC_CAMERA
    return std::make_shared<camera::synthetic::LocalCameraSystem>(std::move(machine));
#else
    return machine;
#endif
}

// The SDK runtime, its screen capture, the meeting client and the web services.
RURevodore::Sdk sdkEntryPoints() {
    RURevodore::Sdk sdk;
    sdk.initAPI = [] {
        camera::InstallCameraBackend(programCameras());
        return rz::InitAPI(rz::InitParameters());
    };
    sdk.releaseAPI = [] {
        const bool released = rz::ReleaseAPI();
        camera::InstallCameraBackend(nullptr);
        return released;
    };
    sdk.getScreenCapture = [] { return rz::capture::getScreenCapture(); };
    sdk.getMeetingClient = [] { return rz::meeting::getMeetingClient(); };
    sdk.getServices = [] { return rz::web::CVN::getServices(); };
    sdk.servicesConfiguration = [] {
        rz::web::Configuration configuration;
        configuration.apiVersion = 1;
        configuration.baseUrl = CVN_SERVICES_BASE_URL;
        configuration.clientId = CVN_SERVICES_CLIENT_ID;
        configuration.clientSecret = CVN_SERVICES_CLIENT_SECRET;
        return configuration;
    };
    return sdk;
}

// The UI kit, with the graphics layer the client asks for. Without a display the client runs on without windows.
std::unique_ptr<cvn::uikit::WebKitKit> installKit() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        LOGF(Log::WRN, "[app] no display: the client runs without windows");
        return nullptr;
    }
    try {
        auto kit = std::make_unique<cvn::uikit::WebKitKit>(Application::programKitOptions(CVN_UIKIT_WEBEXT_DIR));
        SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, GFX_LAYER_SKIA_OPENGL);
        // The main window's web process starts while the composition runs.
        kit->prepareFirstWindow();
        return kit;
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[app] the UI kit could not start, the client runs without windows: %s", e.what());
        return nullptr;
    }
}

std::string programVersion() { return cvn::appkit::buildBundleInfo().value("CFBundleVersion").value_or("unknown"); }

// The usage, when the line asks for it and no instance runs: answered before the UI kit and the composition start,
// which take a second and would log first. With an instance running, the line goes to it as any other line does.
bool answeredUsageAlone(int argc, char** argv) {
    const std::vector<std::string> arguments(argv, argv + argc);
    if (!CommandLine::asksForUsage(arguments)) return false;
    const auto instance = IPC::UniqueObject::create(Application::AppLinux::instanceName());
    if (!*instance) return false;
    return CommandLine::printUsageIfAsked(arguments, std::cout);
}

}  // namespace

// Runs before any library initialises (and before main): SIGINT and SIGTERM wait for the watcher from the start.
__attribute__((section(".preinit_array"), used)) static void (*const blockSignalsAtLoad)(int, char**, char**) =
    &cvn::desktop::SignalWatcher::blockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask and only the watcher sees the signals.
    Application::blockTerminationSignals();
    // "--version" and a line the parser refuses are answered here, whether or not an instance runs: nothing starts.
    if (const auto status = CommandLine::answerBeforeStart(std::vector<std::string>(argv, argv + argc),
                                                           programVersion(), std::cout, std::cerr))
        return *status;
    if (answeredUsageAlone(argc, argv)) return 0;
    // Warnings before the log file exists go to standard output.
    Log::Logger::instance();
    // Before anything reads the arguments: a link the desktop opened with us is read decoded, here and in the line
    // handed to a running instance.
    Application::VizianoClientAppDelegate::decodeLinkArguments(argc, argv);
    auto loop = cvn::mainloop::createGLibMainLoop();
    // The menus come with the application's windows; the kit and its graphics layer are set before the arguments.
    auto kit = installKit();
    sciter::application::set_argv(argc, argv);
    // The kit keeps its own copy, which the command line is parsed from: the secrets go from the process's
    // arguments, which every local user can read.
    CommandLine::scrubSecretArguments(argc, argv);
    g_loop = loop.get();
    Application::ProgramParts parts = Application::programParts();
    parts.configServer = CVN_CHECK_CONFIG_SERVER;
    parts.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    if (kit)
        parts.addKitFolder = [k = kit.get()](const std::string& name, const std::string& path) {
            k->addFolder(name, path);
        };
    Application::compose(std::move(parts));
    RURevodore::instance().setSdk(sdkEntryPoints());
    const int result = Application::runProgram(*loop, [](int) {
        // A termination signal is the desktop asking the application to quit; a quit that hangs (a peer gone in
        // mid-meeting) still ends within the bound.
        cvn::desktop::SignalWatcher::armForcedExit(cvn::desktop::SignalWatcher::kQuitBound);
        // Nobody may be there to answer a question (leave the meeting?), so none is asked.
        post_to_main_thread([] { Application::app().closeUnattended(); });
    });
    kit.reset();
    g_loop = nullptr;
    return result;
}
