#pragma once

#include "Update/Config/Config.h"

#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace Meeting {

// The outcome of a conference start.
enum StartResult : int32_t {
    Started = 0,
    SubscriptionSuspended = 1,
    UpdateRequired = 2,
    ConfigurationAlert = 3,
    SecurityCodeRequired = 4,
    WebServiceFailed = 5,
    SessionFailed = 6,
    StartIncomplete = -1,
};

// Why a session end is handled; the post-meeting record keeps it.
enum EndNotification : int32_t {
    SessionEnded = 1,
    TerminatedWithoutReason = 2,
    TerminatedWithReason = 3,
};

// How a meeting start ended, for the error box.
struct StartResultInfo {
    // The user was starting as host: the suspended-account text differs.
    bool host = false;
    StartResult result = StartIncomplete;
    // The start task's error code: the web service's status for a failed service step.
    int code = -2;
    // The session's failure text; for a terminated session the termination reason.
    std::string message;
    boost::optional<Update::Config> updateConfig;
};

}  // namespace Meeting
