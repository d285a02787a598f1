/*
 * Extends the common application with a tray, a desktop delegate and a repeating timer that drives
 * the async tasks. They are set up in configure, started after the base application, stopped
 * before it, and released in cleanup after the base has cleaned up.
 */
#include "Composition/AppLinux.h"

#include "Desktop/Tray/Tray.h"
#include "Desktop/linux/VizianoClientAppDelegate.h"
#include "async/TaskList.h"

#include <unistd.h>

namespace Application {

AppLinux::AppLinux(Environment environment) : App(std::move(environment)) {}

AppLinux::~AppLinux() = default;

void AppLinux::configure() {
    App::configure();
    if (environment().appVersion) m_version = Utils::Version(environment().appVersion());
    if (environment().createTray) m_tray = environment().createTray();
    auto services = VizianoClientAppDelegate::programServices();
    // These two replace the program's defaults and capture this, so the delegate must not outlive
    // the application that owns it.
    services.close = [this](bool first, bool restart) { close(first, restart); };
    services.tray = [this] { return m_tray; };
    m_delegate = std::make_unique<VizianoClientAppDelegate>(std::move(services));
    // Without a main loop the application configures without a scheduler beat.
    if (auto* loop = cvn::mainloop::MainLoop::current()) {
        m_timer = loop->addRepeatingTimer(cvn::mainloop::kSchedulerBeatPeriod, [] {
            // The beat is skipped while no task is active.
            if (async::active_tasks() > 0) async::heartbit();
        });
    }
}

bool AppLinux::start() {
    const bool started = App::start();
    if (started && m_tray) m_tray->start();
    if (started) {
        m_delegate->applicationWillFinishLaunching();
        m_delegate->applicationDidFinishLaunching();
    }
    return started;
}

bool AppLinux::stop() {
    // The delegate may decline termination; that only skips its final step, since the tray and the
    // base are stopped regardless.
    if (m_delegate && m_delegate->applicationShouldTerminate()) m_delegate->applicationWillTerminate();
    if (m_tray) m_tray->stop();
    return App::stop();
}

void AppLinux::cleanup() {
    App::cleanup();
    m_delegate.reset();
    m_tray.reset();
    if (m_timer) {
        // The timer belongs to the loop, so it is removed there before its handle is dropped.
        if (auto* loop = cvn::mainloop::MainLoop::current()) loop->removeTimer(*m_timer);
        m_timer.reset();
    }
}

std::shared_ptr<Screen::Tray> AppLinux::tray() const { return m_tray; }

// The user id keeps the names of different users apart: id 1000 gives a name ending in "_1000".
std::string AppLinux::instanceName() { return "Corvana_" + std::to_string(::getuid()); }

std::string AppLinux::getMutexName() const { return instanceName(); }

}  // namespace Application
