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
    struct State {
        // The last refusal or failure, translated; cleared when a request is accepted.
        std::string error;
        // A dial-out was asked for and its start has not been reported yet.
        bool progress = false;
        // The dial-out under way calls the user's own phone.
        bool dialout_progress = false;
    };

    DialoutController(bool isHost, std::shared_ptr<web::Subscription> subscription);
    ~DialoutController();

    State& getState() {
        CVN_DCHECK_MAIN_THREAD();
        return m_state;
    }
    // 4 to 15 digits once "+", brackets, blanks, dashes and dots are taken out.
    bool isValidNumber(const std::string& number) const;
    // True when the request was accepted; a refusal sets `error` and sends no signal.
    bool dialout(bool invite, const std::string& number);
    // Cancels the attempt being started and the call to the user's own phone.
    void stop();
    // The number the callee sees as the caller, of the running call-me call, else of the attempt being started.
    boost::optional<web::Number> getCallFrom() const;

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
