#pragma once

#include "Meeting/Dialout/IDialoutCallStatus.h"
#include "WebAPI/Data/WebData.h"
#include "async/Task.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"
#include "cvn_platform_mainloop/MainLoop.h"

#include <memory>
#include <string>

namespace web {
struct Subscription;
}

namespace Meeting {

// One dial-out attempt: waits until the meeting is ready, asks the conference to call the number, and reports the
// start (and, for a call to the user's own phone, the completion) to its listener. The listener is held weakly: a
// task whose controller has gone reports nothing. Main thread only; made with std::make_shared and run by the
// scheduler.
class TaskStartDialout : public async::task<TaskStartDialout>, private rz::SessionNotificationsNullDelegate {
public:
    TaskStartDialout(bool invite, std::string number, std::shared_ptr<web::Subscription> subscription,
                     std::weak_ptr<IDialoutCallStatus> listener);
    TaskStartDialout(const TaskStartDialout&) = delete;
    TaskStartDialout& operator=(const TaskStartDialout&) = delete;
    ~TaskStartDialout() override;

    int run();
    // Stops listening, marks the task cancelled and reports a cancelled start and completion where not yet
    // reported.
    void cancel();
    // Places the call; false when it could not be asked for.
    bool startDialout();

    bool isInvite() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_invite;
    }
    const std::string& number() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_number;
    }
    // The number the callee sees as the caller; empty until the attempt has started.
    const web::Number& callingNumber() const {
        CVN_DCHECK_MAIN_THREAD();
        return m_callingNumber;
    }

private:
    void dialoutStarted(rz::types::SessionId id) override;
    void dialoutFailed(unsigned int code) override;
    void dialoutState(rz::types::SessionId id, rz::types::DialoutState state) override;
    void sessionJoined() override;

    int afterStart();
    void reportStart(bool success, int32_t reason);
    void reportComplete(bool success, int32_t reason);
    void unregister();

    bool m_invite;
    std::string m_number;
    std::shared_ptr<web::Subscription> m_subscription;
    web::Number m_callingNumber;
    std::weak_ptr<IDialoutCallStatus> m_listener;
    bool m_cancelled = false;
    bool m_ready = false;
    bool m_startReported = false;
    bool m_completeReported = false;
    bool m_registered = false;
    DialoutResult m_startResult;
    rz::types::SessionId m_sessionId{0};
};

}  // namespace Meeting
