// An application instance for the process tests: the program's composition, guard and entry, named by
// CVN_TEST_INSTANCE_NAME, logging to the daily log file, with a recording stand-in for the screen.
#include "Composition/AppLinux.h"
#include "Composition/Composition.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <utility>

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
using AtLoad = void (*)(int, char**, char**);
__attribute__((section(".preinit_array"), used)) static const AtLoad blockSignalsAtLoad =
    &Application::blockTerminationSignalsAtLoad;

int main(int argc, char** argv) {
    if (!std::getenv("CVN_TEST_INSTANCE_NAME")) return 2;
    // CVN_TEST_QUIT_RESTARTS: a termination signal quits with a restart, as an update's restart does. The program it
    // starts anew does not restart again.
    static const bool quitRestarts = std::getenv("CVN_TEST_QUIT_RESTARTS") != nullptr;
    ::unsetenv("CVN_TEST_QUIT_RESTARTS");
    Application::blockTerminationSignals();
    sciter::application::set_argv(argc, argv);
    callLog();
    auto loop = cvn::mainloop::createGLibMainLoop();
    g_loop = loop.get();
    static auto screen = std::make_shared<cvn::testing::FakeScreenController>(callLog());
    Application::ProgramParts parts = Application::programParts();
    parts.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    parts.analyticsURL.clear();
    // Each test's instances meet under the name the test gives, apart from a user's running client.
    parts.makeApp = [](Application::App::Environment env) { return std::make_unique<ChildApp>(std::move(env)); };
    // The child has no windows: what a handed-over command line asks of the screen is recorded for the test.
    parts.createScreen = false;
    parts.screen = [] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
    // No graphics driver is loaded into the child: the automatic choice takes the processor.
    parts.hardwareOpenGL = [] { return false; };
    Application::compose(std::move(parts));
    const int result = Application::runProgram(*loop, [](int) {
        // A termination signal is the desktop asking the application to quit.
        post_to_main_thread([] {
            if (quitRestarts) {
                Application::app().close(false, true);
            } else if (auto* delegate = Application::VizianoClientAppDelegate::instance()) {
                delegate->handleQuitEvent();
            } else {
                Application::app().close(false, false);
            }
        });
    });
    g_loop = nullptr;
    return result;
}
