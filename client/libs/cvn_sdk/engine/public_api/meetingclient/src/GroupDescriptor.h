#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <array>

namespace rz {

// The groups of the moderator, speaker, listener and team roles; read from any thread.
class GroupDescriptor {
public:
    GroupDescriptor();
    virtual ~GroupDescriptor();

    // A copy of the role's group; a zero-filled state for any role without one.
    GroupState getGroupState(types::CallRole role) const;
    // Replaces the group of the state's role; a state of any other role changes nothing.
    void updateGroup(const GroupState& state);

private:
    mutable Utils::SharedMutex m_xMutex;
    std::array<GroupState, 4> m_xGroups GUARDED_BY(m_xMutex);
};

}  // namespace rz
