#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

namespace rz::meeting {

class MeetingAttendeeProxy;

// The session's attendee feature. Its operations answer their defaults once the meeting has gone.
class MeetingAttendeeFeature : public MeetingFeature {
public:
    // Sends the local user's reaction to the conference.
    virtual void reactWithEmoji(types::ReactionType reaction) = 0;
    // The public object of the attendee with that session id; empty when there is none or the meeting has gone.
    virtual boost::shared_ptr<MeetingAttendeeProxy> getAttendee(types::SessionId id) const = 0;

    virtual ~MeetingAttendeeFeature() = default;
};

}  // namespace rz::meeting
