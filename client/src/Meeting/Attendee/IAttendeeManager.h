#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include "Utils/Signals/SignalConnection.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Meeting::Attendee {

class ConferenceAttendee;

// Which part of an attendee's record changed; 0 is never sent.
enum ChangedReason : int32_t {
    Avatar = 1,
    MediaFlags = 2,
    Role = 3,
    MuteState = 4,
    Associate = 5,
    HoldState = 6,
    QARequest = 7,
    QATalk = 8,
    SubConference = 9,
    BundleUpdated = 10,
    Proposed = 11,
    Director = 12,
    Reaction = 13,
    Lobby = 14,
    CustomName = 15,
    CallingNumber = 16,
};

// The current conference's attendee manager, as far as the platform layer, the audio controller and the meeting
// pages follow it.
// Main thread only; the signal fires there after the attendee's record has changed.
class IAttendeeManager {
public:
    virtual boost::signals2::connection connectAttendeeChanged(
        std::function<void(rz::types::SessionId, ChangedReason)> slot) = 0;
    // The local attendee; empty until its record exists.
    virtual std::shared_ptr<ConferenceAttendee> getSelf() const = 0;
    virtual rz::types::SessionId getSelfId() const = 0;
    virtual unsigned getAttendeesCount() const = 0;
    // Fires when the number of attendees the list shows changes.
    virtual boost::signals2::connection connectCountChanged(std::function<void()> slot) = 0;
    // The speaking level of each requested attendee the meeting knows, as (id, level) in the order asked: -1 while
    // not an active speaker, else 0 to 4. A manager without the meeting's speaker levels answers no pairs.
    // How many attendees send video; a manager that counts none answers 0.
    virtual unsigned getVideoPresentersCount() const { return 0; }
    virtual std::vector<std::pair<rz::types::SessionId, int>> getVolumes(const std::vector<rz::types::SessionId>&) {
        return {};
    }

protected:
    ~IAttendeeManager() = default;
};

}  // namespace Meeting::Attendee
