#pragma once

#include "Meeting/Dialout/IDialoutCallStatus.h"
#include "Utils/Signals/WithStateChangedSignal.h"
#include "WebAPI/Data/WebData.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <boost/optional.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <string>

namespace Meeting {

class TaskStartDialout;

// Calls a phone into the running meeting: the user's own phone ("call me", which then carries the user's audio)
// or another person's ("invite"). Checks each request, runs it as a scheduler task, keeps the state the pages read
// ("dialout-change") and tells native listeners how each call goes. Main thread only; held by a shared pointer.
class DialoutController : public Controllers::WithStateChangedSignal,
                          public std::enable_shared_from_this<DialoutController>,
                          private rz::SessionNotificationsNullDelegate,
                          public IDialoutCallStatus,
                          public IDialoutController {
public:
    DialoutController(bool isHost, std::shared_ptr<web::Subscription> subscription);
    ~DialoutController();

    State& getState() override {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    boost::signals2::connection connectStateChanged(std::function<void()> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return stateChanged.connect(std::move(slot));
    }
    bool isValidNumber(const std::string& number) const override;
    bool dialout(bool invite, const std::string& number) override;
    // Cancels the attempt being started and the call to the user's own phone.
    void stop();
    boost::optional<web::Number> getCallFrom() const override;

    void sessionRoleChanged(rz::types::CallRole role) override;

    void startResult(DialoutResult result) override;
    void completeResult(DialoutResult result) override;

    // (invite, status).
    boost::signals2::signal<void(bool, DialoutCallStatus)> callStatus;
    boost::signals2::connection connectCallStatus(std::function<void(bool invite, DialoutCallStatus)> slot) override {
        CVN_DCHECK_MAIN_THREAD();
        return callStatus.connect(std::move(slot));
    }

private:
    bool refuse(const char* message);

    State m_state;
    std::shared_ptr<web::Subscription> m_subscription;
    bool m_isHost;
    std::shared_ptr<TaskStartDialout> m_starting;
    std::shared_ptr<TaskStartDialout> m_call;
};

}  // namespace Meeting
