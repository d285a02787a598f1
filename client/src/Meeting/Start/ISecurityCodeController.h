#pragma once

#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

class TaskSecurityCode;

// The security-code step of a join, as the start and the security-code page use it. Main thread only.
class ISecurityCodeController {
public:
    // No task when the subscription (absent or present) protects no meeting with a password; for a host of a
    // protected meeting the meeting's password goes into `code` and no task is given; a joiner gets a new task,
    // which replaces an earlier one.
    virtual std::shared_ptr<TaskSecurityCode> createTask(bool isHost,
                                                         const std::shared_ptr<web::Subscription>& subscription,
                                                         std::string& code) = 0;
    // The user's answer, or with cancel the user's refusal. Without a task it is logged and ignored; while the
    // service checks the previous answer it is ignored with a warning, as the page sends none then.
    virtual void enterSecurityCode(const std::string& code, bool cancel) = 0;
    // A joiner's task has not ended yet.
    virtual bool asking() const = 0;

protected:
    ~ISecurityCodeController() = default;
};

}  // namespace Meeting
