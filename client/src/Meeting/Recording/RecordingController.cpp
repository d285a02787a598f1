/*
 * Follows a conference's recording through the SDK session and turns the session's answers and
 * notices into state changes and messages for the user. A toggle only sends the request and marks
 * it as pending. The session's started, stopped and failed callbacks, received through the
 * listener registered for the controller's lifetime, clear that mark and signal the change. The
 * conference id is kept apart from this state and passes a host check first.
 */
#include "Meeting/Recording/RecordingController.h"

#include "Account/Plan/SubscriptionQuery.h"
#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Attendee/ConferenceAttendee.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/Events/MeetingEvents.h"
#include "Meeting/IMeetingController.h"
#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_platform_mainloop/MainThread.h"

#include <boost/locale/message.hpp>

namespace Meeting {

namespace {

boost::shared_ptr<rz::meeting::MeetingSession> activeRecordingSession() {
    auto session = RURevodore::instance().session();
    if (!session || !session->isActive()) return nullptr;
    return session;
}

// The user hosts the current conference under the own account's plan.
bool hostsOnOwnAccount() {
    // A missing link anywhere in the chain, from the meeting controller to the subscription,
    // counts as not hosting, so a call outside a conference gets false.
    const auto controller = getMeetingController();
    IConference* conference = controller ? controller->getConference() : nullptr;
    if (!conference) return false;
    const auto manager = conference->getAttendeeManager();
    const auto self = manager ? manager->getSelf() : nullptr;
    if (!self || self->getExtraRole() != rz::types::CallRole::Moderator) return false;
    const auto subscription = conference->getSubscription();
    return subscription && SubscriptionQuery::isMyAccountSubscription(subscription);
}

}  // namespace

RecordingController::RecordingController() : RecordingController(Services()) {}

RecordingController::RecordingController(Services services)
    : WithStateChangedSignal("recording-change"), m_services(std::move(services)) {
    CVN_DCHECK_MAIN_THREAD();
    events().session.addListener(this);
    // A controller created while a recording already runs takes over its state here, since the
    // started notification may have passed. Without an active session the state keeps its
    // defaults.
    if (const auto session = activeRecordingSession()) {
        m_state.on = session->isRecordingActive();
        m_state.allowed = true;
    }
}

RecordingController::~RecordingController() { events().session.removeListener(this); }

// The constructor and the destructor both resolve the source here, so the listener is removed from
// the same object it was added to.
MeetingEvents& RecordingController::events() { return m_services.events ? *m_services.events : getMeetingEvents(); }

void RecordingController::start(uint32_t id) {
    CVN_DCHECK_MAIN_THREAD();
    if (id == 0) return;
    // The lambda's shared pointer keeps the controller alive until the task runs. The host check
    // in assignConferenceId therefore sees the conference as it is then, not as it was at the
    // call.
    post_to_main_thread([self = shared_from_this(), id] { self->assignConferenceId(id); });
}

void RecordingController::assignConferenceId(uint32_t id) {
    CVN_DCHECK_MAIN_THREAD();
    if (!hostsOnOwnAccount()) return;
    m_conferenceId = id;
    LOGF(Log::EVT, "[recording] Recording started: %u", id);
}

void RecordingController::toggleRecording() {
    CVN_DCHECK_MAIN_THREAD();
    // The pending mark stays until an answer arrives, so a second click cannot send the opposite
    // request in between.
    if (m_state.progress) return;
    const auto session = activeRecordingSession();
    if (!session) return;
    session->toggleRecording();
    m_state.progress = true;
    notifyStateChanged(true);
}

void RecordingController::sessionRecordingStarted(unsigned int id) {
    // Must run before progress is cleared: a pending toggle is what tells the user's own start
    // from one made by somebody else, which is not counted.
    if (m_state.progress && m_services.trackInMeeting) m_services.trackInMeeting("record_on", "", "");
    m_state.on = true;
    m_state.progress = false;
    assignConferenceId(id);
    showNotification("Recording has started");
    notifyStateChanged(true);
}

void RecordingController::sessionRecordingStartFailed(unsigned int code, const std::string& reason) {
    m_state.on = false;
    m_state.progress = false;
    showFailureNotification(code, reason);
    notifyStateChanged(true);
}

void RecordingController::sessionRecordingStopped(unsigned int) {
    m_state.on = false;
    m_state.progress = false;
    notifyStateChanged(true);
    showNotification(boost::locale::gettext("Recording has stopped"));
}

void RecordingController::sessionRecordingStopFailed(unsigned int, const std::string& reason) {
    // m_state.on is left alone, because a recording that could not be stopped is still running.
    m_state.progress = false;
    notifyStateChanged(true);
    showNotification(reason.empty() ? boost::locale::gettext("Recording could not be stopped") : reason);
}

// Warnings carry no code of their own; 0 here and 3 for failures pick the matching branch in
// showFailureNotification. Neither changes the state.
void RecordingController::sessionRecordingWarning(const std::string& warning) { showFailureNotification(0, warning); }

void RecordingController::sessionRecordingFailure(const std::string& failure) { showFailureNotification(3, failure); }

void RecordingController::showNotification(const std::string& text) {
    if (m_services.notify) m_services.notify(text);
}

// Code 1 decides by itself, while codes 3 and 0 also need the exact service text. For example,
// code 2 with "Busy" matches no branch and ends in the log line.
void RecordingController::showFailureNotification(unsigned int code, const std::string& text) {
    if (code == 1) {
        if (m_services.okBox)
            m_services.okBox(boost::locale::gettext("Recording was not started"),
                             boost::locale::gettext("Recording could not be started because it is disabled for this "
                                                    "account. Please contact account owner for assistance"));
        return;
    }
    if (code == 3 && text == "Disk space quota is exhausted") {
        showNotification(
            boost::locale::gettext("Recording could not be started because your recording storage is "
                                   "full. Please upgrade your storage and/or delete old recordings"));
        return;
    }
    if (code == 0 && text == "Warning, available storage space size is too low") {
        showNotification(boost::locale::gettext(
            "Your recording storage is almost full. Please consider upgrading and/or deleting old recordings"));
        return;
    }
    // Nothing to tell the user in words: no empty notification, only the line.
    LOGF(Log::WRN, "[recording] failure not shown code=%u text=\"%s\"", code, text.c_str());
}

}  // namespace Meeting
