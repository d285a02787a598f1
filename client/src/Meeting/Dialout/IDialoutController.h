#pragma once

#include "Utils/Signals/SignalConnection.h"

#include <boost/optional/optional_fwd.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace web {
struct Number;
}

namespace Meeting {

// How one dial-out call goes.
enum class DialoutCallStatus : int32_t {
    // A request was accepted.
    Dialing = 0,
    // The conference reported the call as started.
    Started = 1,
    StartFailed = 2,
    // A call-me call completed, whatever its outcome.
    Completed = 3,
};

// The dial-out controller as its listeners, the meeting's wiring and the dial-out page see it. Main thread only.
class IDialoutController {
public:
    struct State {
        // The last refusal or failure, translated; cleared when a request is accepted.
        std::string error;
        // A dial-out was asked for and its start has not been reported yet.
        bool progress = false;
        // The dial-out under way calls the user's own phone.
        bool dialout_progress = false;
    };

    virtual State& getState() = 0;
    // Fired after every change of the state.
    virtual boost::signals2::connection connectStateChanged(std::function<void()> slot) = 0;
    // 4 to 15 digits once "+", brackets, blanks, dashes and dots are taken out.
    virtual bool isValidNumber(const std::string& number) const = 0;
    // True when the request was accepted; a refusal sets `error` and sends no signal.
    virtual bool dialout(bool invite, const std::string& number) = 0;
    // The number the callee sees as the caller, of the running call-me call, else of the attempt being started.
    virtual boost::optional<web::Number> getCallFrom() const = 0;
    // The call-status signal: invite is true for a call to another person's phone, false for a call-me. The slot
    // runs on the main thread.
    virtual boost::signals2::connection connectCallStatus(std::function<void(bool invite, DialoutCallStatus)> slot) = 0;

protected:
    ~IDialoutController() = default;
};

}  // namespace Meeting
