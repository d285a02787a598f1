#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace CheckConnection {

// The connection check's progress and result, as the check-connection page reads it.
struct State {
    enum TestState : int32_t { pending = 0, in_progress = 1, fail = 2, success = 3 };
    // In the order the check runs them; none names no test (the report when nothing failed).
    enum TestName : int32_t {
        online_configuration = 0,
        web_services = 1,
        media_server = 2,
        available_bandwidth = 3,
        none = 4
    };
    struct Report {
        TestName failedTest = none;
        std::string message;
    };

    TestState onlineConfiguration = pending;
    TestState webServices = pending;
    TestState mediaServer = pending;
    TestState availableBandwidth = pending;
    // The slot of none, which no test uses.
    TestState noTest = pending;
    Report report;
    std::string latency;
    std::string uploadSpeed;
    std::string downloadSpeed;

    // Every test pending, the texts and the report empty.
    void reset() { *this = State(); }
    // Names above none address the slot of none.
    void setStateVar(TestName name, TestState state) { this->*slot(name) = state; }
    TestState stateOf(TestName name) const { return this->*slot(name); }
    void setReport(TestName name, std::string message) {
        report.failedTest = name;
        report.message = std::move(message);
    }
    // A failure fails that test and every later one: the check ends at its first failure.
    void stepComplete(TestName name, bool ok) {
        if (ok) {
            setStateVar(name, success);
            return;
        }
        if (name < online_configuration || name > none) return;
        for (int32_t n = name; n <= none; ++n) setStateVar(TestName(n), fail);
    }

private:
    static TestState State::*slot(TestName name) {
        switch (name) {
            case online_configuration:
                return &State::onlineConfiguration;
            case web_services:
                return &State::webServices;
            case media_server:
                return &State::mediaServer;
            case available_bandwidth:
                return &State::availableBandwidth;
            default:
                return &State::noTest;
        }
    }
};

// Runs the connection check; its changes reach the pages as "check-connection-state-change". Main thread only.
class ICheckConnectionController {
public:
    // Resets the state and runs the check, or adds a task that already exists (running or finished) again; a fresh
    // check needs stop first.
    virtual void start() = 0;
    // Resets the state, tells the pages and stops a running check at its next stage.
    virtual void stop() = 0;
    virtual State getState() = 0;

protected:
    ~ICheckConnectionController() = default;
};

// The controller set's connection check; null outside the controller set's life. Defined by the composition root.
std::shared_ptr<ICheckConnectionController> getCheckConnectionController();

}  // namespace CheckConnection
