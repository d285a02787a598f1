/*
 * Collects ids from the bundled attendee events for as long as the object lives.
 */
#include "Meeting/Attendee/AttendeeIdList.h"

#include "Meeting/Events/MeetingEvents.h"

#include <algorithm>

namespace Meeting::Attendee {

AttendeeIdList::AttendeeIdList(MeetingEvents* events) : m_events(events ? events : &getMeetingEvents()) {
    m_events->bundledAttendee.addListener(this);
}

AttendeeIdList::~AttendeeIdList() { m_events->bundledAttendee.removeListener(this); }

void AttendeeIdList::onAttendeeJoined(const rz::types::SessionId& id) {
    // A repeated join keeps its first place.
    if (std::find(m_ids.begin(), m_ids.end(), id) == m_ids.end()) m_ids.push_back(id);
}

// Does nothing for an id that is not in the list.
void AttendeeIdList::onAttendeeLeft(const rz::types::SessionId& id) { m_ids.remove(id); }

}  // namespace Meeting::Attendee
