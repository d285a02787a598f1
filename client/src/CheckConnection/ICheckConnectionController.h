#pragma once

#include <cstdint>
#include <string>

namespace CheckConnection {

// The connection check's progress and result.
struct State {
    enum TestState : int32_t { pending = 0, in_progress = 1, fail = 2, success = 3 };
    enum TestName : int32_t { online_configuration = 0, web_services = 1, media_server = 2, available_bandwidth = 3 };
    struct Report {
        TestName failedTest = online_configuration;
        std::string message;
    };

    TestState onlineConfiguration = pending;
    TestState webServices = pending;
    TestState mediaServer = pending;
    TestState availableBandwidth = pending;
    Report report;
    std::string latency;
    std::string uploadSpeed;
    std::string downloadSpeed;
};

// Runs the connection check; its changes reach the pages as "check-connection-state-change". Main thread only.
class ICheckConnectionController {
public:
    // Resets the state and runs the check unless one runs.
    virtual void start() = 0;
    // Resets the state, tells the pages and cancels a running check.
    virtual void stop() = 0;
    virtual State getState() = 0;

protected:
    ~ICheckConnectionController() = default;
};

}  // namespace CheckConnection
