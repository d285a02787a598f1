#pragma once

#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <functional>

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

// The dial-out controller as its listeners see it. Main thread only.
class IDialoutController {
public:
    // The call-status signal: invite is true for a call to another person's phone, false for a call-me. The slot
    // runs on the main thread.
    virtual boost::signals2::connection connectCallStatus(std::function<void(bool invite, DialoutCallStatus)> slot) = 0;

protected:
    ~IDialoutController() = default;
};

}  // namespace Meeting
