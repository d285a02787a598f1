#pragma once

#include "Meeting/Start/ISecurityCodeController.h"
#include "async/Task.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <functional>
#include <memory>
#include <string>

namespace web {
struct Subscription;
}
namespace WebAPI {
class TaskWSCall_checkMeetingPassword;
}

namespace Meeting {

// The security-code screen of the main window, as the wiring shows it; an empty function shows nothing.
struct SecurityCodeScreen {
    std::function<void(bool progress, bool error)> show;
    std::function<void()> hide;
};
// The process's screen; the composition root sets it once, tests replace it.
void setSecurityCodeScreen(SecurityCodeScreen screen);

// A joiner's entry of the security code: shows the screen, waits for the user's answer, has the service check it
// and asks again after a refusal, until the code is accepted or the user gives up. Stepped by its creator on the
// scheduler's beat and once more by each answer. Main thread only.
class TaskSecurityCode final : public async::task<TaskSecurityCode> {
public:
    TaskSecurityCode();
    ~TaskSecurityCode();
    int run();
    // A check is on its way to the service.
    bool checking() const { return state == kChecking; }
    // The joiner went away without answering: the next step ends the task as given up, whatever it waited for.
    void leave() { left = true; }

    std::string meetingUrl;
    bool ok = false;
    // -2, or the status of the last refused check.
    int errorCode = -2;
    bool cancelled = false;
    // The user's last answer; the accepted code once ok.
    std::string code;
    bool entered = false;
    std::shared_ptr<WebAPI::TaskWSCall_checkMeetingPassword> check;

private:
    bool left = false;
    enum : int32_t { kWaiting = 1, kChecking = 2 };
};

// Decides whether a meeting start needs the security code, keeps the code once accepted and hands it to the
// session when it asks. Always held by a shared pointer (a task's completion keeps it). Main thread only.
class SecurityCodeController final : public ISecurityCodeController,
                                     public std::enable_shared_from_this<SecurityCodeController>,
                                     private rz::SessionNotificationsNullDelegate {
public:
    SecurityCodeController();
    ~SecurityCodeController();
    SecurityCodeController(const SecurityCodeController&) = delete;
    SecurityCodeController& operator=(const SecurityCodeController&) = delete;

    std::shared_ptr<TaskSecurityCode> createTask(bool isHost, const std::shared_ptr<web::Subscription>& subscription,
                                                 std::string& code) override;
    void enterSecurityCode(const std::string& code, bool cancel) override;
    // The joiner leaves the start: a task still waiting for an answer or a check ends as given up at once, with its
    // screen hidden and a running check's answer unread, so neither it nor its completion outlives the start.
    void leave();
    bool asking() const override;

private:
    void sessionPasswordRequired() override;

    std::shared_ptr<TaskSecurityCode> m_task;
    std::string m_code;
};

}  // namespace Meeting
