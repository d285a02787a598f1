#pragma once

#include "async/Task.h"

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <string>

namespace Meeting {

// Leaves the SDK session (or, with `stopConference`, ends the conference for everyone) and waits until the session
// has ended; done at once when no session is active. Main thread only.
class TaskEndMeetingSession : public async::task<TaskEndMeetingSession>, public rz::SessionNotificationsNullDelegate {
public:
    TaskEndMeetingSession() = default;
    TaskEndMeetingSession(const TaskEndMeetingSession&) = delete;
    TaskEndMeetingSession& operator=(const TaskEndMeetingSession&) = delete;
    // Unregisters first when destroyed while still waiting.
    ~TaskEndMeetingSession() override;

    int run();

    void sessionStartFailed(int code) override;
    void sessionTerminatedWithReason(rz::types::CallId callId, const std::string& reason) override;
    void sessionEnded(rz::types::CallId callId) override;

    bool done = false;
    std::string endMessage;
    // Set by the owner before the first step.
    bool stopConference = false;

private:
    void complete();
    void unregister();

    bool m_registered = false;
};

}  // namespace Meeting
