#pragma once

#include "cvn_meetingclient/rz/MeetingAttendee.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/function.hpp>

#include <cstdint>
#include <vector>

namespace rz {
class IActiveSpeakerNotificationsDelegate;
}

namespace rz::meeting {

// Keeps the order in which the attendee views show the conference's legs and speakers: priority order, speaker
// states aged from active to passive to idle by the time since each leg's last level, and a fixed number of
// leading speaker seats. Driven from one thread at a time (the application's main thread); its two callbacks run
// inside the poll.
class ActiveSpeakerManager {
public:
    virtual ~ActiveSpeakerManager() = default;
    // Seconds without a speaker-level report after which an attendee counts as idle.
    virtual uint64_t getIdleTime() const = 0;
    // Seconds after which an active attendee becomes passive.
    virtual uint64_t getPassiveTime() const = 0;
    // The full limit while no more attendees are tracked than it, else the reduced one.
    virtual uint64_t speakersLimit() const = 0;
    virtual void setSpeakersLimit(uint64_t reduced, uint64_t full) = 0;
    // Null turns the callbacks off.
    virtual void setNotificationsDelegate(IActiveSpeakerNotificationsDelegate* delegate) = 0;
    virtual void onAttendeeJoined(types::SessionId id) = 0;
    virtual void onAttendeeLeft(types::SessionId id) = 0;
    virtual void onAttendeeMediaChanged(types::SessionId id, uint32_t flags) = 0;
    virtual void onAttendeeRoleChanged(types::SessionId id, types::CallRole role) = 0;
    // The poll: ages the states, seats the speakers; true when something changed.
    virtual bool update(bool presence) = 0;
    // Forgets every tracked attendee; the session closed or the conference stopped.
    virtual void restart() = 0;
    // Ages the listed attendees only and hands each one's snapshot to the callback.
    virtual void update(const std::vector<types::SessionId>& ids,
                        const boost::function<void(MeetingAttendeeData&)>& callback) = 0;
    virtual bool isAttendeeVisible(types::SessionId id) const = 0;
    virtual std::vector<MeetingAttendeeData> getOrderedCollection() const = 0;
    virtual std::vector<MeetingAttendeeData> getPresenceActiveSpeakers() const = 0;
};

}  // namespace rz::meeting
