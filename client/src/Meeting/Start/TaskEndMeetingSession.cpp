/*
 * Ends the active SDK session and finishes once the session's own events confirm it. Step 0
 * registers the task as a session listener and asks for the stop or the close; step 1 waits for
 * `done`. The three event handlers all lead to `complete`, which sets `done` and runs the task
 * again, and that pass unregisters.
 */
#include "Meeting/Start/TaskEndMeetingSession.h"

#include "Meeting/Events/MeetingEvents.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

TaskEndMeetingSession::~TaskEndMeetingSession() { unregister(); }

int TaskEndMeetingSession::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0: {
            LOGF(Log::EVT, "[meeting] Request to end meeting session. StopConference=%d", stopConference ? 1 : 0);
            const auto session = RURevodore::instance().session();
            // Leaves before registering: with no active session no end event would come to finish
            // the wait.
            if (!session || !session->isActive()) return -1;
            // Registered before the request, so that an end reported quickly is still heard.
            getMeetingEvents().session.addListener(this);
            m_registered = true;
            if (stopConference)
                session->stopConference();
            else
                session->close();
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

// A session that never got started is over too, so this ends the wait like a normal end.
void TaskEndMeetingSession::sessionStartFailed(int) {
    CVN_DCHECK_MAIN_THREAD();
    complete();
}

void TaskEndMeetingSession::sessionTerminatedWithReason(rz::types::CallId, const std::string& reason) {
    CVN_DCHECK_MAIN_THREAD();
    endMessage = reason;
    complete();
}

void TaskEndMeetingSession::sessionEnded(rz::types::CallId) {
    CVN_DCHECK_MAIN_THREAD();
    complete();
}

void TaskEndMeetingSession::complete() {
    LOGF(Log::EVT, "[meeting] End meeting complete. Message=%s", endMessage.c_str());
    done = true;
    (*this)();
}

// The flag makes a second call harmless: the destructor calls this again after a finished run has
// already done so.
void TaskEndMeetingSession::unregister() {
    if (!m_registered) return;
    m_registered = false;
    getMeetingEvents().session.removeListener(this);
}

}  // namespace Meeting
