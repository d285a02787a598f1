#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <functional>
#include <vector>

namespace rz {
class MeetingAttendeeReadonly;
}

namespace Meeting::Attendee {

// Who in the running meeting asks a question, can go to a breakout room or waits in the lobby, read from the SDK's
// attendee store in ascending session-id order (a bundle once). Empty without an active session. Main thread only.
namespace AttendeesQuery {
std::vector<rz::types::SessionId> getQAQueueAttendees();
// Everyone but hosts and those still in the lobby.
std::vector<rz::types::SessionId> getAttendeesForBreakoutRooms();
std::vector<rz::types::SessionId> getInLobbyAttendees();
}  // namespace AttendeesQuery

// Walks the session's attendees as every count of the model does: any room, moderator consoles left out,
// broadcasters and "Private-ASD" attendees in; the walk stops at the first false. False without an active session.
bool queryAttendees(const std::function<bool(const rz::MeetingAttendeeReadonly&)>& predicate);

}  // namespace Meeting::Attendee
