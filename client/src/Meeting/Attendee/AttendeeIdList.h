#pragma once

#include "cvn_meetingclient/rz/BundledAttendeeNotificationsDelegate.h"

#include <list>

namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

// The session ids of the attendees who joined, in join order, while nothing else follows the attendees yet.
// Main thread only.
class AttendeeIdList final : private rz::BundledAttendeeNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit AttendeeIdList(MeetingEvents* events = nullptr);
    ~AttendeeIdList() override;
    AttendeeIdList(const AttendeeIdList&) = delete;
    AttendeeIdList& operator=(const AttendeeIdList&) = delete;

    const std::list<rz::types::SessionId>& getIds() const { return m_ids; }

private:
    void onAttendeeJoined(const rz::types::SessionId& id) override;
    void onAttendeeLeft(const rz::types::SessionId& id) override;

    MeetingEvents* m_events;
    std::list<rz::types::SessionId> m_ids;
};

}  // namespace Meeting::Attendee
