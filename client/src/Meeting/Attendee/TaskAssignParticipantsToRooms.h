#pragma once

#include "async/Task.h"

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <vector>

namespace rz::meeting {
class MeetingSession;
}

namespace Meeting::Attendee {

class IBatchProcess;

// Sends the listed attendees, shuffled, into rooms 1 to n: the first k mod n rooms get one more than the others.
// Ten moves per step, each group after a pause of at least 950 ms; the count handled goes to the sink. Main thread
// only (a scheduler task).
class TaskAssignParticipantsToRooms final : public async::task<TaskAssignParticipantsToRooms> {
public:
    static constexpr uint32_t kPauseMs = 950;
    static constexpr unsigned kGroup = 10;

    // The sink outlives the task or cancels it first. Holds the session only while it is active.
    TaskAssignParticipantsToRooms(IBatchProcess& sink, unsigned rooms, std::vector<rz::types::SessionId> ids,
                                  uint32_t seed);
    int run();
    void cancel();
    bool hasSession() const { return m_session != nullptr; }
    // The room of each position of the shuffled list, in order.
    int roomOf(size_t position) const;
    const std::vector<rz::types::SessionId>& getShuffled() const { return m_ids; }

private:
    IBatchProcess& m_sink;
    std::vector<rz::types::SessionId> m_ids;
    bool m_cancelled = false;
    unsigned m_rooms;
    // Rooms 1 to m_larger take m_size + 1 attendees, the rest m_size.
    unsigned m_larger;
    size_t m_size;
    boost::shared_ptr<rz::meeting::MeetingSession> m_session;
    uint64_t m_start = 0;
    uint64_t m_deadline = 0;
    size_t m_position = 0;
    unsigned m_sincePause = 0;
};

}  // namespace Meeting::Attendee
