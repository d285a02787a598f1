/*
 * Carries one dial-out attempt through a resumable step machine: run() waits for the meeting,
 * places the call and then waits for the reports that end it. While the task is registered with
 * the session events, the dial-out notifications set the reported flags, tell the listener and
 * invoke the task again so that run() sees the new flags. An invite ends with its start, while a
 * call-me whose start succeeded goes on to its completion. cancel(), run() and the destructor
 * share unregister(), which acts once.
 */
#include "Meeting/Dialout/TaskStartDialout.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

namespace {

// Steps at which run() resumes through `state`; 0 is the first entry and -1 is returned when the
// task has ended.
enum Step : int32_t { WaitReady = 1, WaitStart = 2, WaitComplete = 3 };

bool meetingReady() {
    const auto controller = getMeetingController();
    return controller && controller->getMeetingState() >= InMeeting;
}

}  // namespace

TaskStartDialout::TaskStartDialout(bool invite, std::string number, std::shared_ptr<web::Subscription> subscription,
                                   std::weak_ptr<IDialoutCallStatus> listener)
    : m_invite(invite),
      m_number(std::move(number)),
      m_subscription(std::move(subscription)),
      m_listener(std::move(listener)) {}

TaskStartDialout::~TaskStartDialout() { unregister(); }

int TaskStartDialout::run() {
    CVN_DCHECK_MAIN_THREAD();
    switch (state) {
        case 0:
            if (m_cancelled) return -1;
            getMeetingEvents().session.addListener(this);
            m_registered = true;
            // The notification cannot report a meeting that was joined earlier, so the state is
            // read once here; after this, sessionJoined() is what sets m_ready.
            m_ready = meetingReady();
            [[fallthrough]];
        case WaitReady:
            if (m_cancelled) {
                unregister();
                return -1;
            }
            if (!m_ready) return WaitReady;
            if (!startDialout()) {
                reportStart(false, 0);
                unregister();
                return -1;
            }
            return afterStart();
        case WaitStart:
            return afterStart();
        case WaitComplete:
            if (!m_completeReported) return WaitComplete;
            unregister();
            return -1;
        default:
            return -1;
    }
}

int TaskStartDialout::afterStart() {
    if (!m_startReported) return WaitStart;
    // A failed start has no completion to wait for, an invite needs none, and a cancelled task
    // must not go on waiting.
    if (!m_startResult.success || m_invite || m_cancelled) {
        unregister();
        return -1;
    }
    if (!m_completeReported) return WaitComplete;
    unregister();
    return -1;
}

bool TaskStartDialout::startDialout() {
    CVN_DCHECK_MAIN_THREAD();
    LOGF(Log::EVT, "[diaout] Dialout to: %s", m_number.c_str());
    if (!m_subscription) return false;
    const auto tollNumber = SubscriptionQuery::getDefaultTollNumber(m_subscription);
    if (!tollNumber) return false;
    m_callingNumber = *tollNumber;
    // The meeting object carries no display name of its own yet: the conference shows the callee by number.
    const std::string name;
    const auto attendees = Attendee::getAttendeeManager();
    const auto dialOut = attendees ? attendees->getDialOutManager() : nullptr;
    if (!dialOut) return false;
    return dialOut->PSTNDialout(m_number, m_callingNumber.dial_in_number, m_subscription->access_code, name);
}

void TaskStartDialout::cancel() {
    CVN_DCHECK_MAIN_THREAD();
    // Unregistering first keeps later notifications away. The two reports then have effect just
    // where nothing was reported before: a call-me that has started gets its completion alone.
    unregister();
    m_cancelled = true;
    reportStart(false, 7);
    reportComplete(false, 7);
}

void TaskStartDialout::dialoutStarted(rz::types::SessionId id) {
    m_sessionId = id;
    // For a call-me the id is just stored; its start is reported by a later dial-out state.
    if (!m_invite) return;
    reportStart(true, 0);
    (*this)();
}

void TaskStartDialout::dialoutFailed(unsigned int) {
    reportStart(false, 0);
    (*this)();
}

void TaskStartDialout::dialoutState(rz::types::SessionId id, rz::types::DialoutState dialoutState) {
    if (m_invite) return;
    const auto value = static_cast<int32_t>(dialoutState);
    // These two states mean a start whatever id they carry; the states below must match the stored
    // session.
    if (value == 1 || value == 2) {
        reportStart(true, 0);
        (*this)();
        return;
    }
    if (id.value() == 0 || id != m_sessionId) return;
    LOGF(Log::EVT, "[dialout] Finished call");
    if (value == 3) {
        reportStart(true, 0);
        reportComplete(true, 0);
    } else if (value >= 6) {
        if (!m_startReported)
            reportStart(false, 0);
        else
            reportComplete(false, value);
    } else {
        reportStart(false, value);
        reportComplete(false, value);
    }
    (*this)();
}

// Sets the flag without invoking the task, so the call is placed at the next scheduled run.
void TaskStartDialout::sessionJoined() { m_ready = true; }

void TaskStartDialout::reportStart(bool success, int32_t reason) {
    if (m_startReported) return;
    // Set even when the listener has gone, so that the task can still end.
    m_startReported = true;
    m_startResult = {success, reason};
    if (const auto listener = m_listener.lock()) listener->startResult(m_startResult);
}

void TaskStartDialout::reportComplete(bool success, int32_t reason) {
    if (m_completeReported) return;
    m_completeReported = true;
    if (const auto listener = m_listener.lock()) listener->completeResult({success, reason});
}

void TaskStartDialout::unregister() {
    if (!m_registered) return;
    m_registered = false;
    getMeetingEvents().session.removeListener(this);
}

}  // namespace Meeting
