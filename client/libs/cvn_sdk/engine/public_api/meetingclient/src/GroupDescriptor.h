#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

#include <boost/thread/shared_mutex.hpp>

#include <array>

namespace rz {

// One role's group as the conference last reported it; role 0 means there is no such group.
struct GroupState {
    types::CallRole callRole = types::CallRole::None;
    types::MutePolicy mutePolicy = types::MutePolicy::None;
    bool groupHold = false;
    bool groupVideo = false;
    bool groupScreenSharing = false;
    bool groupChat = false;
};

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
