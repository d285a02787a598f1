/*
 * Sorts a meeting start into three cases: no password needed, a host who gets the password at once
 * through `code`, and a joiner who gets a task that ends on its first run.
 */
#include "Meeting/SecurityCodeController.h"

#include "Account/SubscriptionQuery.h"
#include "WebAPI/WebData.h"
#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

int TaskSecurityCode::run() { return -1; }

std::shared_ptr<TaskSecurityCode> SecurityCodeController::createTask(
    bool isHost, const std::shared_ptr<web::Subscription>& subscription, std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    if (!subscription || !SubscriptionQuery::hasMeetingPassword(subscription)) return nullptr;
    // Both null results look alike to the caller; the host case differs only by the password
    // written to `code`.
    if (isHost) {
        code = subscription->resource_password;
        return nullptr;
    }
    return std::make_shared<TaskSecurityCode>();
}

void SecurityCodeController::enterSecurityCode(const std::string&, bool) {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::WRN, "[meeting] No security code task is in progress");
}

}  // namespace Meeting
