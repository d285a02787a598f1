/*
 * Runs the security-code dialogue of a join as a resumable task. run() shows the screen and parks
 * in kWaiting; enterSecurityCode() stores the answer in the task and steps it, which sends the
 * check and parks in kChecking until the reply ends the task or sends it back to kWaiting. The
 * controller holds the current task, copies an accepted code to m_code on completion and provides
 * it when the session asks. The screen is one per process, shared by the tasks.
 */
#include "Meeting/Start/SecurityCodeController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Events/MeetingEvents.h"
#include "WebAPI/Data/WebData.h"
#include "WebAPI/Tasks/WebAPIAsync.h"
#include "async/SDK/RURevodore.h"
#include "async/Tasks/Tasks.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {

SecurityCodeScreen& processScreen() {
    static SecurityCodeScreen screen;
    return screen;
}

void showScreen(bool progress, bool error) {
    if (processScreen().show) processScreen().show(progress, error);
}

void hideScreen() {
    if (processScreen().hide) processScreen().hide();
}

}  // namespace

void setSecurityCodeScreen(SecurityCodeScreen screen) { processScreen() = std::move(screen); }

TaskSecurityCode::TaskSecurityCode() = default;
TaskSecurityCode::~TaskSecurityCode() = default;

int TaskSecurityCode::run() {
    CVN_DCHECK_MAIN_THREAD();
    // Has to come before the switch: a task in kWaiting without an answer would otherwise just go
    // on waiting.
    if (left && !is_done()) {
        LOGS(Log::EVT, "[security_code] Left without an answer");
        // A check on its way is let go; its answer, when it comes, is dropped.
        check.reset();
        hideScreen();
        ok = false;
        return -1;
    }
    switch (state) {
        case 0:
            showScreen(false, false);
            entered = false;
            return kWaiting;
        case kWaiting:
            // Scheduler steps come through here too; only a stored answer moves the task on.
            if (!entered) return kWaiting;
            if (cancelled) {
                LOGS(Log::EVT, "[security_code] Cancelled");
                hideScreen();
                ok = false;
                return -1;
            }
            // Each answer gets a new call object, so a retry does not read the result of the
            // refused one.
            check = std::make_shared<WebAPI::TaskWSCall_checkMeetingPassword>();
            check->params.use_cache = true;
            check->params.access_token.clear();
            check->params.refresh_token.clear();
            check->params.meeting_url = meetingUrl;
            check->params.resource = "meeting";
            check->params.password = code;
            (*check)();
            errorCode = -2;
            showScreen(true, false);
            LOGS(Log::EVT, "[security_code] Checking ...");
            [[fallthrough]];
        case kChecking:
            // This step also drives the check; testing again right after handles a reply that
            // completes within it.
            if (!check->is_done()) (*check)();
            if (!check->is_done()) return kChecking;
            errorCode = check->call.result.status;
            // Zero accepts the code. With a status of 5, for example, errorCode becomes 5, the
            // screen shows the error and the task waits for another answer.
            if (errorCode != 0) {
                LOGS(Log::EVT, "[security_code] Code is invalid");
                showScreen(false, true);
                // Without this the next step would take the refused code for a new answer and send
                // it again.
                entered = false;
                return kWaiting;
            }
            cancelled = false;
            ok = true;
            LOGS(Log::EVT, "[security_code] Password OK");
            hideScreen();
            return -1;
        default:
            return -1;
    }
}

SecurityCodeController::SecurityCodeController() {
    CVN_DCHECK_MAIN_THREAD();
    getMeetingEvents().session.addListener(this);
}

SecurityCodeController::~SecurityCodeController() { getMeetingEvents().session.removeListener(this); }

std::shared_ptr<TaskSecurityCode> SecurityCodeController::createTask(
    bool isHost, const std::shared_ptr<web::Subscription>& subscription, std::string& code) {
    CVN_DCHECK_MAIN_THREAD();
    if (!subscription || !SubscriptionQuery::hasMeetingPassword(subscription)) return nullptr;
    if (isHost) {
        code = subscription->resource_password;
        return nullptr;
    }
    // A joiner asked again has left the earlier start.
    leave();
    auto task = std::make_shared<TaskSecurityCode>();
    task->meetingUrl = subscription->meeting_url;
    m_task = task;
    // The captures keep the controller and the task alive until the completion has run.
    async::completionCallback(task, [self = shared_from_this(), task] {
        if (task->ok) {
            LOGS(Log::EVT, "[meeting] Obtained security code OK");
            self->m_code = task->code;
        }
        // After leave() or a newer createTask(), m_task no longer points to this task, and a late
        // completion must not clear its successor.
        if (self->m_task == task) self->m_task.reset();
    });
    return task;
}

void SecurityCodeController::enterSecurityCode(const std::string& code, bool cancel) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_task) {
        LOGS(Log::WRN, "[meeting] No security code task is in progress");
        return;
    }
    // A new answer now would overwrite `code` during the check, and the reply to the old code
    // would then accept the new one.
    if (m_task->checking()) {
        LOGS(Log::WRN, "[security_code] answer ignored: the previous one is being checked");
        return;
    }
    if (cancel) {
        m_task->cancelled = true;
        m_task->code.clear();
    } else {
        m_task->code = code;
    }
    m_task->entered = true;
    (*m_task)();
}

bool SecurityCodeController::asking() const {
    CVN_DCHECK_MAIN_THREAD();
    return m_task && !m_task->is_done();
}

void SecurityCodeController::leave() {
    CVN_DCHECK_MAIN_THREAD();
    if (!asking()) return;
    // The move empties m_task, so the left task's completion finds nothing to clear, and the local
    // pointer keeps the task alive through its last step.
    const auto task = std::move(m_task);
    task->leave();
    (*task)();
}

void SecurityCodeController::sessionPasswordRequired() {
    const auto session = RURevodore::instance().session();
    if (session && session->isActive()) {
        LOGS(Log::EVT, "[meeting] providing security code");
        // A task that is ok but still held has not had its completion run, so its code is newer
        // than m_code.
        session->providePassword(m_task && m_task->ok ? m_task->code : m_code);
    }
    // One request a meeting is answered; a request of an inactive session goes unanswered.
    getMeetingEvents().session.removeListener(this);
}

}  // namespace Meeting
