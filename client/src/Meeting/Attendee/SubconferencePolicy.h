#pragma once

#include "cvn_meetingclient/rz/SessionNotificationsDelegate.h"

namespace Meeting {
class MeetingEvents;
}

namespace Meeting::Attendee {

// Who may switch breakout rooms: hosts, participants too, or nobody. Starts from the plan and follows the
// conference's "conference_subconf_policy" attribute. Main thread only.
class SubconferencePolicy final : private rz::SessionNotificationsNullDelegate {
public:
    // events: null for the process's adaptors.
    explicit SubconferencePolicy(MeetingEvents* events = nullptr);
    ~SubconferencePolicy() override;
    SubconferencePolicy(const SubconferencePolicy&) = delete;
    SubconferencePolicy& operator=(const SubconferencePolicy&) = delete;

    void assignFromSubscription();
    // Asks the conference for "hpl" or "h"; the flags follow its report.
    void updateValue(bool allowAttendees);
    bool isAllowAttendeesSwitchRooms() const;
    // Whether the local user may move themselves (`self`) or another attendee.
    bool isAllowMeSwitchRoom(bool self) const;

private:
    void sessionAttributeChanged(const rz::meeting::Attribute& attribute) override;

    MeetingEvents* m_events;
    bool m_attendeesMaySwitch = false;
    bool m_hostsMaySwitch = false;
};

}  // namespace Meeting::Attendee
