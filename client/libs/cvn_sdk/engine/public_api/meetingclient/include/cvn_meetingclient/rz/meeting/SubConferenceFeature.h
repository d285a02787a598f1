#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"

#include <set>

namespace rz::meeting {

// The meeting's breakout rooms. Any thread; the requests are handed to the SDK thread and do nothing once the
// session has gone.
class SubConferenceFeature : public MeetingFeature {
public:
    virtual void createRooms(int count) = 0;
    virtual void closeAllRooms() = 0;
    virtual void updateRooms(const std::set<int>& rooms) = 0;
    // When the timeout passes the room is closed (`closeRoom`) or the whole sub-conference stops.
    virtual void setRoomTimeout(int room, unsigned timeout, bool closeRoom) = 0;
    virtual ~SubConferenceFeature() = default;
};

}  // namespace rz::meeting
