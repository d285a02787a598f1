#pragma once

#include "cvn_meetingclient/rz/types/Types.h"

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

}  // namespace rz
