/*
 * Turns the attendee manager's count signal into a named event and answers the count reads that
 * follow it, since the event itself carries no number. A helper made when the meeting is already
 * past Starting connects at once; an earlier one waits for the status signal to report the meeting
 * active.
 */
#include "Meeting/Attendee/MeetingEventsHelper.h"

#include "Meeting/Attendee/AttendeeManager.h"
#include "Meeting/Conference/IConference.h"
#include "Meeting/IMeetingController.h"

#include "cvn_platform_mainloop/MainLoop.h"

#include <utility>

namespace Meeting {

namespace {
constexpr const char* kCountChanged = "attendees-count-change";
}

// The helper sends named events only; the base's own event is never sent.
MeetingEventsHelper::MeetingEventsHelper() : MeetingEventsHelper(getMeetingController()) {}

MeetingEventsHelper::MeetingEventsHelper(std::shared_ptr<IMeetingController> controller)
    : Controllers::WithStateChangedSignal("unused"), m_controller(std::move(controller)) {
    CVN_DCHECK_MAIN_THREAD();
    if (!m_controller) return;
    if (m_controller->getMeetingState() > Starting) {
        connect();
        return;
    }
    // The destructor cuts the connection, so the slot never outlives the helper.
    statusConnection = m_controller->connectMeetingStatus([this](bool active) { onMeetingStatusChanged(active); });
}

std::shared_ptr<Attendee::AttendeeManager> MeetingEventsHelper::attendeeManager() const {
    IConference* conference = m_controller ? m_controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

MeetingEventsHelper::~MeetingEventsHelper() {
    CVN_DCHECK_MAIN_THREAD();
    // Either connection may never have been made; disconnecting an empty one does nothing.
    countConnection.disconnect();
    statusConnection.disconnect();
}

void MeetingEventsHelper::connect() {
    // Keeps a repeated call from adding a second slot, which would send the event twice for one
    // change.
    if (connected) return;
    const auto manager = attendeeManager();
    // Without an attendee manager the helper stays waiting and its reads give 0.
    if (!manager) return;
    countConnection = manager->connectCountChanged([this] { onAttendeesCountChanged(); });
    connected = true;
}

void MeetingEventsHelper::onMeetingStatusChanged(bool active) {
    if (!active) return;
    connect();
    // Sent even when connect had nothing left to do, so that listeners read the count again on
    // activation.
    notifyEvent(kCountChanged);
}

void MeetingEventsHelper::onAttendeesCountChanged() { notifyEvent(kCountChanged); }

unsigned MeetingEventsHelper::getAttendeesCount() {
    CVN_DCHECK_MAIN_THREAD();
    if (!connected) return 0;
    // Looked up at each read rather than kept, so a controller that no longer has a conference
    // gives 0.
    const auto manager = attendeeManager();
    if (!manager) return 0;
    return manager->getVisualAttendeesCount();
}

}  // namespace Meeting
