#include "Meeting/Attendee/AttendeeManager.h"

#include "Application/RURevodore.h"
#include "Meeting/Attendee/DialOutAttendeeManager.h"
#include "Meeting/IConference.h"
#include "Meeting/IMeetingController.h"
#include "Meeting/MeetingEvents.h"

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/meeting/MeetingAttendeeFeature.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"

namespace Meeting::Attendee {

AttendeeManager::AttendeeManager(rz::types::SessionId self, const std::list<rz::types::SessionId>& known)
    : m_self(self), m_attendees(known.begin(), known.end()), m_dialOut(std::make_shared<DialOutAttendeeManager>()) {}

AttendeeManager::~AttendeeManager() { stop(); }

void AttendeeManager::start(bool) {
    if (m_started) return;
    m_started = true;
    getMeetingEvents().bundledAttendee.addListener(this);
}

void AttendeeManager::stop() {
    if (!m_started) return;
    m_started = false;
    getMeetingEvents().bundledAttendee.removeListener(this);
}

std::shared_ptr<ConferenceAttendee> AttendeeManager::getSelf() const {
    const auto session = RURevodore::instance().session();
    auto* feature = session ? session->attendees() : nullptr;
    const auto attendee = feature ? feature->getAttendee(m_self) : nullptr;
    if (!attendee) return nullptr;
    return std::make_shared<ConferenceAttendee>(m_self, attendee->getMediaFlags());
}

boost::signals2::connection AttendeeManager::connectAttendeeChanged(
    std::function<void(rz::types::SessionId, ChangedReason)> slot) {
    return m_attendeeChanged.connect(std::move(slot));
}

boost::signals2::connection AttendeeManager::connectCountChanged(std::function<void()> slot) {
    return m_countChanged.connect(std::move(slot));
}

void AttendeeManager::onAttendeeJoined(const rz::types::SessionId& id) {
    if (m_attendees.insert(id).second) attendeesCountChanged();
}

void AttendeeManager::onAttendeeLeft(const rz::types::SessionId& id) {
    if (m_attendees.erase(id) != 0) attendeesCountChanged();
}

void AttendeeManager::onAttendeeMediaChanged(const rz::types::SessionId& id, unsigned int) {
    m_attendeeChanged(id, MediaFlags);
}

void AttendeeManager::attendeesCountChanged() { m_countChanged(); }

std::shared_ptr<AttendeeManager> getAttendeeManager() {
    const auto controller = getMeetingController();
    auto* conference = controller ? controller->getConference() : nullptr;
    return conference ? conference->getAttendeeManager() : nullptr;
}

}  // namespace Meeting::Attendee
