#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <memory>
#include <set>
#include <vector>

namespace Meeting::Attendee {

// The session ids waiting in the lobby, kept by the attendee manager. A departure leaves the list only after the
// current notification has been handled everywhere: one posted pass takes every departure of a burst. Main thread
// only; owned by a shared pointer.
class WaitingList final : public std::enable_shared_from_this<WaitingList> {
public:
    void setList(const std::vector<rz::types::SessionId>& ids);
    void joinedWithLobby(rz::types::SessionId id);
    void left(rz::types::SessionId id);
    bool isInList(rz::types::SessionId id) const;
    void admitted(rz::types::SessionId id);
    void rejected(rz::types::SessionId id);
    const std::set<rz::types::SessionId>& getWaiting() const { return m_waiting; }

private:
    void queueRemove();
    void removeProc();

    std::set<rz::types::SessionId> m_waiting;
    std::set<rz::types::SessionId> m_leaving;
    bool m_removeQueued = false;
};

}  // namespace Meeting::Attendee
