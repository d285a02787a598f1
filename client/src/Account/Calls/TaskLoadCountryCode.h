#pragma once

#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"

#include <cstdint>
#include <string>

namespace Controllers {

// Asks the service for the caller's country code until a call succeeds, waiting twice as long after each failure
// (200 ms first, at most 60000 ms). Never gives up. Main thread only.
class TaskLoadCountryCode final : public async::task<TaskLoadCountryCode> {
public:
    static constexpr uint32_t kInitialDelayMs = 100;
    static constexpr uint32_t kMaxDelayMs = 60000;

    int run();

    // Reused for every attempt.
    WebAPI::TaskWSCall_getCountryCode call;
    // On the main loop's clock.
    uint64_t wakeUpMs = 0;
    // Empty until a call succeeds.
    std::string countryCode;
    uint32_t retryDelayMs = kInitialDelayMs;
};

}  // namespace Controllers
