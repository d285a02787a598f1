// An application instance for the process tests: the real application object, guard and entry, named by
// CVN_TEST_INSTANCE_NAME, logging to the daily log file, with recording stand-ins for the screen and meeting.
#include "Application/RURevodore.h"
#include "Application/uimain.h"
#include "Platform/SciterConfig.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/LogStart.h"
#include "Platform/linux/SignalWatcher.h"
#include "UI/HostLinks.h"
#include "UI/SciterUIHost.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace {

cvn::mainloop::MainLoop* g_loop = nullptr;

class ChildApp final : public Application::AppLinux {
public:
    using AppLinux::AppLinux;
    std::string getMutexName() const override { return std::getenv("CVN_TEST_INSTANCE_NAME"); }
};

cvn::testing::CallLog& callLog() {
    static cvn::testing::CallLog log;
    return log;
}

Application::App::Environment makeEnvironment() {
    static auto screen = std::make_shared<cvn::testing::FakeScreenController>(callLog());
    Application::App::Environment env;
    env.installationPath = [] { return Platform::dataFolder(); };
    env.platformName = [] { return std::string("Linux"); };
    env.startLoggingSystem = [] { Platform::startLoggingSystem(); };
    env.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    env.createUIHost = [] { return std::make_shared<Controllers::SciterUIHost>(); };
    env.screen = [] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
    auto& cmd = env.commandLine;
    cmd.windows = [] { return nullptr; };
    cmd.phone = [] { return nullptr; };
    cmd.screen = [] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
    cmd.account = [] { return nullptr; };
    cmd.meeting = [] { return nullptr; };
    cmd.cobrand = [] { return nullptr; };
    cmd.i18n = [] { return nullptr; };
    cmd.prefs = [] { return nullptr; };
    cmd.setGfxEngine = [](const std::string&) {};
    cmd.setWindowTopmost = [](void*, bool) {};
    cmd.loginErrorMessage = [](int) { return std::string(); };
    cmd.getSharedConfig = [](const std::string&) { return nullptr; };
    cmd.setSbcOverride = [](const std::string&) {};
    env.translations.prefs = [] { return nullptr; };
    env.translations.userLanguage = [] { return std::string(); };
    env.translations.resourcesDir = [] { return Platform::dataFolder(); };
    return env;
}

}  // namespace

// CVN_TEST_HOLD_AT_LOAD=<file> stands for a library that is slow to initialise: before main, the program creates
// the file and waits (at most 20 s) until the test has removed it.
struct HoldAtLoad {
    HoldAtLoad() {
        const char* marker = std::getenv("CVN_TEST_HOLD_AT_LOAD");
        if (!marker) return;
        const int fd = ::open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        for (int i = 0; i < 2000 && ::access(marker, F_OK) == 0; ++i) ::usleep(10000);
    }
} g_holdAtLoad;

// Runs before any library initialises (and before main): SIGINT and SIGTERM wait for the watcher from the start.
__attribute__((section(".preinit_array"), used)) static void (*const blockSignalsAtLoad)(int, char**, char**) =
    &Platform::SignalWatcher::blockTerminationSignalsAtLoad;

Application::App& Application::app() {
    static ChildApp application(makeEnvironment());
    return application;
}

std::shared_ptr<SciterConfig> SciterConfig::create() { return nullptr; }

namespace Controllers::HostLinks {
boost::signals2::connection connectMeetingStatus(const std::function<void(bool)>&) { return {}; }
boost::signals2::connection connectLanguageChanged(const std::function<void()>&) { return {}; }
void setupMenu() {}
bool isWindowOnActiveSpace(HWINDOW) { return true; }
void setBlurPatterns(const uint8_t*, unsigned, unsigned, unsigned, const uint8_t*, unsigned, unsigned, unsigned) {}
}  // namespace Controllers::HostLinks

int main(int argc, char** argv) {
    if (!std::getenv("CVN_TEST_INSTANCE_NAME")) return 2;
    Platform::SignalWatcher::blockTerminationSignals();
    sciter::application::set_argv(argc, argv);
    callLog();
    auto loop = cvn::mainloop::createGLibMainLoop();
    g_loop = loop.get();
    int result = 0;
    {
        Platform::SignalWatcher signals(
            [](int) { post_to_main_thread([] { Application::app().close(false, false); }); });
        result = uimain([&loop] {
            loop->run();
            return 0;
        });
    }
    g_loop = nullptr;
    return result;
}
