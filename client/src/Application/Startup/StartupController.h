#pragma once
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>

namespace Application {
class App;
}

namespace Controllers {

// Runs the controller set's fixed start and stop sequences and owns the meeting SDK's initialiser while the
// application runs. Main thread only.
class StartupController : public std::enable_shared_from_this<StartupController> {
public:
    // Starts the meeting SDK in its constructor and releases it in its destructor.
    class RZInitializer {
    public:
        explicit RZInitializer(Application::App& app);
        ~RZInitializer();
        RZInitializer(const RZInitializer&) = delete;
        RZInitializer& operator=(const RZInitializer&) = delete;
    };

    StartupController();
    ~StartupController();
    StartupController(const StartupController&) = delete;
    StartupController& operator=(const StartupController&) = delete;

    // Sets the application's resources folder. The application outlives the controller set.
    void initialize(Application::App& app);
    void start();
    void stop();
    void startRZ();
    // Gives up the SDK initialiser, which releases the SDK; false when none was held.
    bool releaseRZ();

    bool isStarted() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_started;
    }

private:
    bool m_started = false;
    std::unique_ptr<RZInitializer> m_rz;
    Application::App* m_app = nullptr;  // The application object; outlives the controller set.
};

}  // namespace Controllers
