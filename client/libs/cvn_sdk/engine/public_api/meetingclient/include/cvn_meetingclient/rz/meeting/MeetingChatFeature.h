#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/rz/types/Types.h"

#include <cstdint>
#include <string>

namespace rz::meeting {

// In-meeting chat. Any thread. Each send answers the command id that the chat delegate's report of its outcome
// carries; 0 when the session has gone or has no meeting client.
class MeetingChatFeature : public MeetingFeature {
public:
    virtual unsigned sendPrivateMessage(types::SessionId to, const std::string& text) = 0;
    // `roles` is a mask: 1 moderators, 2 speakers, 4 listeners.
    virtual unsigned sendBroadcastMessage(unsigned roles, const std::string& text) = 0;
    virtual unsigned sendRoomMessage(int room, const std::string& text) = 0;
    virtual ~MeetingChatFeature() = default;
};

}  // namespace rz::meeting
