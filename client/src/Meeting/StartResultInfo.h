#pragma once

#include "WebAPI/ValueStatus.h"

#include <cstdint>
#include <string>

namespace Meeting {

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

// How a meeting start ended, as far as the user is told.
struct StartResultInfo {
    bool host = false;
    StartResult result = StartIncomplete;
    WebAPI::QueryResponseCode code = WebAPI::Incomplete;
    // Why the session ended, as the service said it.
    std::string reason;
};

}  // namespace Meeting
