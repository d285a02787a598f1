#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingChatFeature.h"

#include <string>

namespace rz::meeting {

// The session object's chat feature: each call is forwarded to the SDK session while it lives.
class MeetingChatFeatureImpl : public MeetingTaggedFeatureImpl<MeetingChatFeature> {
public:
    MeetingChatFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingChatFeatureImpl() override;

    unsigned sendPrivateMessage(types::SessionId to, const std::string& text) override;
    unsigned sendBroadcastMessage(unsigned roles, const std::string& text) override;
    unsigned sendRoomMessage(int room, const std::string& text) override;
};

}  // namespace rz::meeting
