#pragma once

#include "Application/App.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <optional>

namespace Application {

class VizianoClientAppDelegate;

// The application object on Linux: the application core plus the scheduler's beat on the main loop, and the
// application delegate from configuration to cleanup.
class AppLinux : public App {
public:
    explicit AppLinux(Environment environment);
    ~AppLinux() override;

    void configure() override;
    void cleanup() override;
    bool start() override;
    bool stop() override;
    std::shared_ptr<Screen::Tray> tray() const override;
    // "Corvana_" and the user id: the name is per user, since the queue's name is visible to every user.
    static std::string instanceName();
    std::string getMutexName() const override;

    bool hasBeatForTesting() const { return m_timer.has_value(); }
    VizianoClientAppDelegate* delegate() const { return m_delegate.get(); }

private:
    std::optional<cvn::mainloop::TimerId> m_timer;
    // From configuration to cleanup; follows the meeting while the application runs.
    std::shared_ptr<Screen::Tray> m_tray;
    std::unique_ptr<VizianoClientAppDelegate> m_delegate;
};

}  // namespace Application
