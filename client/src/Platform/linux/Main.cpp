// The program entry and the composition root: what the application object reaches of the rest of the program.
#include "Application/App.h"
#include "Application/RURevodore.h"
#include "Application/uimain.h"
#include "I18n/I18nController.h"
#include "Platform/SciterConfig.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/LogStart.h"
#include "Platform/linux/SignalWatcher.h"
#include "UI/HostLinks.h"
#include "UI/SciterUIHost.h"

#include "cvn_apigate/rz/API.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_platform_uikit/Kit.h"
#include "cvn_platform_uikit/WebKitKit.h"
#include "cvn_webservices/rz/web/CVN/ServicesAPI.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

cvn::mainloop::MainLoop* g_loop = nullptr;  // Owned by main; alive while uimain runs.

// The SDK runtime and the web services; the meeting SDK's own components are not part of this build.
RURevodore::Sdk sdkEntryPoints() {
    RURevodore::Sdk sdk;
    sdk.initAPI = [] { return rz::InitAPI(rz::InitParameters()); };
    sdk.releaseAPI = [] { return rz::ReleaseAPI(); };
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

// The language part of the user's locale ("de" of "de_DE.UTF-8"); empty for the C and POSIX locales.
std::string userLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value) continue;
        std::string code(value);
        code = code.substr(0, code.find_first_of("_.@"));
        if (code == "C" || code == "POSIX") return {};
        return code;
    }
    return {};
}

Application::App::Environment makeEnvironment() {
    Application::App::Environment env;
    env.installationPath = [] { return Platform::dataFolder(); };
    env.appVersion = [] { return std::string("1.0.0"); };
    env.platformName = [] { return std::string("Linux"); };
    env.isEnvLogExtended = [] { return std::getenv("CVN_LOG_EXTENDED") != nullptr; };
    env.startLoggingSystem = [] { Platform::startLoggingSystem(); };
    env.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    env.createUIHost = [] { return std::make_shared<Controllers::SciterUIHost>(); };

    auto& cmd = env.commandLine;
    cmd.windows = [] { return nullptr; };
    cmd.phone = [] { return nullptr; };
    cmd.screen = [] { return nullptr; };
    cmd.account = [] { return nullptr; };
    cmd.meeting = [] { return nullptr; };
    cmd.cobrand = [] { return nullptr; };
    cmd.i18n = [] { return I18n::getI18nController(); };
    cmd.prefs = [] { return nullptr; };
    cmd.setGfxEngine = [](const std::string& name) {
        if (auto config = SciterConfig::create()) config->setGfxEngine(name);
    };
    cmd.setWindowTopmost = [](void*, bool) {};
    cmd.loginErrorMessage = [](int) { return std::string(); };
    cmd.getSharedConfig = [](const std::string&) { return nullptr; };
    cmd.setSbcOverride = [](const std::string& sbc) { Application::app().setSbcOverride(sbc); };

    auto& i18n = env.translations;
    i18n.prefs = [] { return nullptr; };
    i18n.userLanguage = [] { return userLanguage(); };
    i18n.resourcesDir = [] { return Application::getAppPaths().resources; };
    return env;
}

// The UI kit, with the graphics layer the client asks for. Without a display the client runs on without windows.
std::unique_ptr<cvn::uikit::WebKitKit> installKit() {
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        LOGF(Log::WRN, "[app] no display: the client runs without windows");
        return nullptr;
    }
    try {
        cvn::uikit::WebKitKit::Options options;
        options.extensionDir = CVN_UIKIT_WEBEXT_DIR;
        auto kit = std::make_unique<cvn::uikit::WebKitKit>(std::move(options));
        SciterSetOption(nullptr, SCITER_SET_GFX_LAYER, GFX_LAYER_SKIA_OPENGL);
        return kit;
    } catch (const std::exception& e) {
        LOGF(Log::WRN, "[app] the UI kit could not start, the client runs without windows: %s", e.what());
        return nullptr;
    }
}

}  // namespace

// Runs before any library initialises (and before main): SIGINT and SIGTERM wait for the watcher from the start.
__attribute__((section(".preinit_array"), used)) static void (*const blockSignalsAtLoad)(int, char**, char**) =
    &Platform::SignalWatcher::blockTerminationSignalsAtLoad;

Application::App& Application::app() {
    static AppLinux application(makeEnvironment());
    return application;
}

// The UI kit's configuration and the host's links to modules that are not part of this build yet.
std::shared_ptr<SciterConfig> SciterConfig::create() { return nullptr; }

namespace Controllers::HostLinks {
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>&) { return {}; }
boost::signals2::connection connectLanguageChanged(const std::function<void()>& slot) {
    if (auto i18n = I18n::getI18nController()) return i18n->langChanged.connect(slot);
    return {};
}
void setupMenu() {}
bool isWindowOnActiveSpace(HWINDOW) { return true; }
void setBlurPatterns(const uint8_t*, unsigned, unsigned, unsigned, const uint8_t*, unsigned, unsigned, unsigned) {}
}  // namespace Controllers::HostLinks

int main(int argc, char** argv) {
    // Before any thread exists, so that every thread inherits the mask and only the watcher sees the signals.
    Platform::SignalWatcher::blockTerminationSignals();
    // Warnings before the log file exists go to standard output.
    Log::Logger::instance();
    auto loop = cvn::mainloop::createGLibMainLoop();
    // The menus come with the application's windows; the kit and its graphics layer are set before the arguments.
    auto kit = installKit();
    sciter::application::set_argv(argc, argv);
    g_loop = loop.get();
    RURevodore::instance().setSdk(sdkEntryPoints());
    int result = 0;
    {
        Platform::SignalWatcher signals(
            [](int) { post_to_main_thread([] { Application::app().close(false, false); }); });
        result = uimain([&loop] {
            loop->run();
            return 0;
        });
    }
    kit.reset();
    g_loop = nullptr;
    return result;
}
