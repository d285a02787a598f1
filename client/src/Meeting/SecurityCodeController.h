#pragma once

#include "async/Task.h"

#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

// A joiner's security-code step. No screen asks for the code in this build: the task ends at its first step
// without success and keeps its initial code, so the start reports that a security code is required.
class TaskSecurityCode final : public async::task<TaskSecurityCode> {
public:
    int run();

    bool success = false;
    int errorCode = -2;
    // The accepted code; empty until one was verified.
    std::string code;
};

// Decides whether a meeting start needs the security-code step. Main thread only.
class SecurityCodeController {
public:
    // No task when the subscription (absent or present) protects no meeting with a password; for a host of a
    // protected meeting the meeting's password goes into `code` and no task is given; a joiner gets a new task.
    std::shared_ptr<TaskSecurityCode> createTask(bool isHost, const std::shared_ptr<web::Subscription>& subscription,
                                                 std::string& code);
    // Hands the typed code (or, with cancel, the cancellation) to the step in progress. No step waits for a code in
    // this build, so it is logged and ignored.
    void enterSecurityCode(const std::string& code, bool cancel);
};

}  // namespace Meeting
