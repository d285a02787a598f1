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

// Admits or rejects the listed lobby attendees ten per step, each group after a pause of at least 950 ms, and
// reports the count handled to its sink. Main thread only (a scheduler task).
class TaskLobbyAdmitReject final : public async::task<TaskLobbyAdmitReject> {
public:
    static constexpr uint32_t kPauseMs = 950;
    static constexpr unsigned kGroup = 10;

    // The sink outlives the task or cancels it first. Holds the session only while it is active.
    TaskLobbyAdmitReject(IBatchProcess& sink, bool admit, std::vector<rz::types::SessionId> ids);
    int run();
    void cancel();
    bool hasSession() const { return m_session != nullptr; }

private:
    IBatchProcess& m_sink;
    bool m_admit;
    std::vector<rz::types::SessionId> m_ids;
    boost::shared_ptr<rz::meeting::MeetingSession> m_session;
    bool m_cancelled = false;
    uint64_t m_start = 0;
    uint64_t m_deadline = 0;
    size_t m_index = 0;
    unsigned m_sincePause = 0;
};

}  // namespace Meeting::Attendee
