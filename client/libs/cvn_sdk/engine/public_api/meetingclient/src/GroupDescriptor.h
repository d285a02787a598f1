#pragma once

#include "cvn_meetingclient/rz/GroupState.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/thread/shared_mutex.hpp>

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
    std::array<GroupState, 4> m_xGroups;
    mutable boost::shared_mutex m_xMutex;
};

}  // namespace rz
