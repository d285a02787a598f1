#pragma once

#include "Account/Tasks/PersonalNumberInfo.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/Task.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Controllers {

class TaskLoadSubscription;

// Keeps the user's personal phone number: while the plan has the softphone product it binds a number at the
// service, publishes it (record, preferences "personal_number", the account's personalNumberChanged) and refreshes
// it every 13,800,000 ms; failures are retried after 2,000 ms, then twice as long up to 30,000 ms. Ends only when
// stopped. Created by the account's start; main thread only.
class TaskUpdatePersonalNumber final : public async::task<TaskUpdatePersonalNumber> {
public:
    static constexpr uint32_t kRefreshMs = 13800000;
    static constexpr uint32_t kFirstRetryMs = 2000;
    static constexpr uint32_t kMaxRetryMs = 30000;
    static constexpr int32_t kMaximumTtl = 14400;

    TaskUpdatePersonalNumber();

    int run();
    // Publishes the number: record, preferences and the account's signal.
    void setNewPhoneNumber(const std::string& number);
    // Back to the first step with no delay and a fresh back-off.
    void restartTask();
    // The account's stop: the task ends at this step, or once a binding under way has finished.
    void stop();

    uint64_t wakeUpMs = 0;
    std::shared_ptr<TaskLoadSubscription> subscriptionTask;
    // Reused for every binding.
    WebAPI::TaskWSCall_bindPhoneNumber bindTask;
    PersonalNumberInfo info;
    bool stopRequested = false;
    uint32_t delayMs = 0;
    // The next failure waits the first retry delay instead of doubling.
    bool fresh = true;

private:
    void fail();
    void succeed();
};

}  // namespace Controllers
