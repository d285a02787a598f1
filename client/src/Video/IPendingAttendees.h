#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

namespace Video {

// Attendee ids that slots show before the attendee manager knows them; the slots are refreshed when they join.
// Main thread only.
class IPendingAttendees {
public:
    virtual void add(rz::types::SessionId id) = 0;
    virtual bool hasPending() const = 0;
    virtual void applyAttendeeJoined(rz::types::SessionId id) = 0;
    virtual ~IPendingAttendees() = default;
};

// The current conference's video controller as its pending list, or null; use it at once, never keep it.
IPendingAttendees* getPendingAttendees();

}  // namespace Video
