/*
 * Runs a meeting carried by a phone call, turning session events into state changes and reports to
 * the control. start() subscribes and enters Starting, a join moves on to InMeeting, and an end is
 * reported according to the state it finds.
 */
#include "Meeting/SoftPhoneCall.h"

#include "Application/RURevodore.h"
#include "Meeting/IMeetingControl.h"
#include "Meeting/MeetingEvents.h"
#include "Phone/Call.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainLoop.h"

namespace Meeting {

SoftPhoneCall::SoftPhoneCall(IMeetingControl* control, std::shared_ptr<Phone::Call> call, MeetingEvents* events)
    : IMeeting(control), m_call(std::move(call)), m_events(events) {}

// The listener is registered by its plain address, so it has to be removed before the object is
// gone.
SoftPhoneCall::~SoftPhoneCall() { events().session.removeListener(this); }

MeetingEvents& SoftPhoneCall::events() { return m_events ? *m_events : getMeetingEvents(); }

void SoftPhoneCall::start(std::optional<MeetingStartRequest>) {
    CVN_DCHECK_MAIN_THREAD();
    events().session.addListener(this);
    m_ended = false;
    setState(Starting);
}

void SoftPhoneCall::stop(StopMeeting) {
    CVN_DCHECK_MAIN_THREAD();
    LOGS(Log::EVT, "[meeting][phone] Stop meeting");
    const auto session = RURevodore::instance().session();
    if (session && session->isActive()) {
        // The end is not reported here: the session's end callbacks do that through ended().
        session->close();
        return;
    }
    // Nothing will report the end: the call goes now.
    if (m_call) m_call->drop();
    ended();
}

void SoftPhoneCall::sessionJoined() {
    // A join that arrives outside Starting, such as a repeated one, is ignored.
    if (state != Starting) return;
    setState(InMeeting);
    if (control) control->notifyMeetingStarted(shared_from_this());
}

void SoftPhoneCall::sessionStartFailed(int) {
    if (state != Starting) return;
    setState(Idle);
    if (control) control->notifyMeetingStartFailed(shared_from_this(), SessionFailed);
}

void SoftPhoneCall::sessionEnded(rz::types::CallId) { ended(); }

void SoftPhoneCall::sessionTerminatedWithReason(rz::types::CallId, const std::string&) { ended(); }

void SoftPhoneCall::ended() {
    if (m_ended) return;
    // Set before notifying, so a second end event, even one raised during the notification,
    // reports nothing.
    m_ended = true;
    // An end before the join counts as a failed start: the control gets SessionFailed instead of a
    // meeting end.
    if (state == Starting) {
        setState(Idle);
        if (control) control->notifyMeetingStartFailed(shared_from_this(), SessionFailed);
        return;
    }
    if (control) control->notifyMeetingEnded(shared_from_this());
}

}  // namespace Meeting
