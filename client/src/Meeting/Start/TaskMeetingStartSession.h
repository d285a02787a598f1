#pragma once

#include "async/Task.h"

#include "cvn_meetingclient/rz/MeetingSessionParameters.h"
#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

#include <cstdint>
#include <string>

namespace Meeting {

// True when both calls are known and differ: the end reported is another call's, not the own one's.
inline bool isOtherCall(rz::types::CallId own, rz::types::CallId ended) {
    return own != rz::types::EMPTY_CALL_ID && ended != rz::types::EMPTY_CALL_ID && own != ended;
}

// Starts the SDK session with `parameters` and waits, without a time limit, until the session reports that it
// joined or that it failed. The owner sets `parameters` before the first step and reads `result`, `clientId` and
// `failureMessage` once the task is done. Main thread only; listens to the session notifications only while it
// waits. An end reported before the SDK has begun this session is the session before's and changes nothing; a
// failure to begin comes as a start failure. So is an end that names another call than the one this task began.
class TaskMeetingStartSession : public async::task<TaskMeetingStartSession>,
                                public rz::SessionNotificationsNullDelegate {
public:
    enum Result : int32_t { Joined = 0, Failed = 6 };

    TaskMeetingStartSession() = default;
    TaskMeetingStartSession(const TaskMeetingStartSession&) = delete;
    TaskMeetingStartSession& operator=(const TaskMeetingStartSession&) = delete;
    // Unregisters first when destroyed while still waiting.
    ~TaskMeetingStartSession() override;

    int run();

    void sessionStartInitiated() override;
    void sessionStarted() override;
    void sessionJoined() override;
    void sessionStartFailed(int code) override;
    void sessionTerminatedWithReason(rz::types::CallId callId, const std::string& reason) override;
    void sessionEnded(rz::types::CallId callId) override;

    rz::MeetingSessionParameters parameters;
    // -1 until done; then Joined or Failed.
    int32_t result = -1;
    // The call this task began, once it has asked for it; empty when the session gave no id.
    rz::types::CallId callId = rz::types::EMPTY_CALL_ID;
    uint32_t clientId = 0;
    int32_t conferenceId = 0;
    uint64_t conferenceNumber = 0;
    std::string guid;
    std::string failureMessage;
    bool done = false;

private:
    void sessionFailed();
    void unregister();
    bool endOfEarlierSession(rz::types::CallId ended) const;

    bool m_registered = false;
    // The SDK has begun or started this session: an end heard before that is the previous session's last word.
    bool m_initiated = false;
};

}  // namespace Meeting
