#pragma once

#include "Meeting/Dialout/IDialoutController.h"

#include <cstdint>

namespace Meeting {

// How one dial-out attempt ended: `reason` is the conference's dial-out state that ended it, 7 when the attempt
// was cancelled, 0 otherwise.
struct DialoutResult {
    bool success = false;
    int32_t reason = 0;
};

// Where a dial-out attempt reports its start and, for a call to the user's own phone, its completion; each at
// most once. Main thread only.
class IDialoutCallStatus {
public:
    virtual void startResult(DialoutResult result) = 0;
    virtual void completeResult(DialoutResult result) = 0;

protected:
    ~IDialoutCallStatus() = default;
};

}  // namespace Meeting
