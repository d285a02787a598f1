#pragma once

#include "CheckConnection/ICheckConnection.h"
#include "CheckConnection/ICheckConnectionController.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <string>

namespace CheckConnection {

class TaskCheckConnection;

// What the check uses of modules built apart from it, filled by the composition root.
struct Services {
    // Starts loading the service's web configuration with the query action. `loaded` runs on the main thread with
    // whether it loaded and the first entry of its "voip" "baseURLs" (empty when the list is). The returned
    // connection is dropped once the outcome is in. Empty: there is no loader and the load fails.
    std::function<boost::signals2::connection(const std::string& action,
                                              std::function<void(bool ok, std::string voipAddress)> loaded)>
        loadWebConfig;
    // The configuration server's base address, as the messages name it.
    std::string configServer;
    // The authorisation probe: a user name and password that belong to no account. Never logged.
    std::string probeUser;
    std::string probePassword;
};

// Holds the state the check-connection page shows and runs the check as a task of the main-thread scheduler.
// Main thread only.
class CheckConnectionController final : public ICheckConnectionController,
                                        public ICheckConnection,
                                        public Controllers::WithStateChangedSignal,
                                        public std::enable_shared_from_this<CheckConnectionController> {
public:
    explicit CheckConnectionController(Services services);
    ~CheckConnectionController() override;

    // bad_weak_ptr when no shared pointer owns the controller.
    void start() override;
    void stop() override;
    State getState() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }

    void stepStart(State::TestName name) override;
    void stepComplete(State::TestName name, bool ok) override;
    void setReport(State::TestName name, const std::string& message) override;
    void updateAvailableBandwidthTestResult(ETestConnectionType type, const std::string& text) override;

private:
    const Services m_services;
    std::shared_ptr<TaskCheckConnection> m_task;
    State m_state;
};

}  // namespace CheckConnection
