// An application instance for the process tests: the program's composition, guard and entry, named by
// CVN_TEST_INSTANCE_NAME, logging to the daily log file, with a recording stand-in for the screen.
#include "Application/uimain.h"
#include "Platform/linux/AppLinux.h"
#include "Platform/linux/Composition.h"
#include "Platform/linux/SignalWatcher.h"

#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_platform_mainloop/MainThread.h"
#include "cvn_platform_uikit/Host.h"
#include "cvn_testing/app/CallLog.h"
#include "cvn_testing/app/FakeAppParts.h"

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

int main(int argc, char** argv) {
    if (!std::getenv("CVN_TEST_INSTANCE_NAME")) return 2;
    Platform::SignalWatcher::blockTerminationSignals();
    sciter::application::set_argv(argc, argv);
    callLog();
    auto loop = cvn::mainloop::createGLibMainLoop();
    g_loop = loop.get();
    static auto screen = std::make_shared<cvn::testing::FakeScreenController>(callLog());
    Application::ProgramParts parts;
    parts.quitMessageLoop = [] {
        if (g_loop) g_loop->quit();
    };
    parts.makeApp = [](Application::App::Environment env) { return std::make_unique<ChildApp>(std::move(env)); };
    parts.screen = [] { return std::static_pointer_cast<Screen::IScreenController>(screen); };
    Application::compose(std::move(parts));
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
