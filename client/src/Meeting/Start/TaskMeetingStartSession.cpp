/*
 * Begins a call on the current SDK session as a pollable task and turns the session's
 * notifications into a final `result`. run() registers the task as a listener, asks for the call
 * and then answers 1 until `done` is set, which the callbacks do together with `result`. A join
 * steps the task itself, while a failure leaves the last step to whoever runs the task. A failure
 * that arrives after `done` changes nothing.
 */
#include "Meeting/Start/TaskMeetingStartSession.h"

#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

TaskMeetingStartSession::~TaskMeetingStartSession() { unregister(); }

int TaskMeetingStartSession::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            const auto session = RURevodore::instance().session();
            if (!session) {
                // Nothing would ever report back: fail now instead of waiting for ever.
                LOGF(Log::WRN, "[meeting] no meeting session to start");
                sessionFailed();
                return -1;
            }
            getMeetingEvents().session.addListener(this);
            m_registered = true;
            // The listener is already registered here, so a notification raised from within
            // startCall is heard. callId is still empty at that moment, so an end would be judged
            // by m_initiated alone.
            callId = session->startCall(parameters);
            [[fallthrough]];
        }
        case 1:
            if (!done) return 1;
            unregister();
            return -1;
        default:
            return -1;
    }
}

void TaskMeetingStartSession::sessionStartInitiated() {
    CVN_DCHECK_MAIN_THREAD();
    m_initiated = true;
}

bool TaskMeetingStartSession::endOfEarlierSession(rz::types::CallId ended) const {
    // With callId 7 and m_initiated set, an end for 5 is ignored, while an end for 7 or for the
    // empty id counts.
    if (m_initiated && !isOtherCall(callId, ended)) return false;
    LOGF(Log::EVT, "[meeting] End of an earlier session ignored by the start");
    return true;
}

void TaskMeetingStartSession::sessionStarted() {
    CVN_DCHECK_MAIN_THREAD();
    m_initiated = true;
    if (const auto session = RURevodore::instance().session()) clientId = session->getClientId().value();
}

void TaskMeetingStartSession::sessionJoined() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[meeting] session joined. SessionID=%u", clientId);
    if (const auto session = RURevodore::instance().session()) {
        guid = session->getGUID();
        conferenceId = static_cast<int32_t>(session->getConferenceId());
        conferenceNumber = session->getConferenceNumber();
    }
    // Set before the task is stepped below: run() unregisters only when it finds `done` true.
    done = true;
    result = Joined;
    (*this)();
}

void TaskMeetingStartSession::sessionStartFailed(int) {
    CVN_DCHECK_MAIN_THREAD();
    sessionFailed();
}

void TaskMeetingStartSession::sessionTerminatedWithReason(rz::types::CallId ended, const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    // The session follows the bridge's termination with its own, without a reason: the first one counts.
    if (done || endOfEarlierSession(ended)) return;
    failureMessage = reason;
    sessionFailed();
}

void TaskMeetingStartSession::sessionEnded(rz::types::CallId ended) {
    CVN_DCHECK_MAIN_THREAD();
    if (endOfEarlierSession(ended)) return;
    sessionFailed();
}

void TaskMeetingStartSession::sessionFailed() {
    if (done) return;
    LOGF(Log::EVT, "[meeting] session failed. Message=%s", failureMessage.c_str());
    done = true;
    result = Failed;
}

void TaskMeetingStartSession::unregister() {
    // Makes a repeated call a no-op, as the destructor calls this again after run() has finished.
    if (!m_registered) return;
    m_registered = false;
    getMeetingEvents().session.removeListener(this);
}

}  // namespace Meeting
