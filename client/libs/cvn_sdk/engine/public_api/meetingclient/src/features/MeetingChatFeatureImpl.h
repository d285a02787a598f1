/*
 * Declares the chat feature as a thin class over the tagged base, adding just a constructor and a
 * destructor.
 */
#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingChatFeature.h"

#include <string>

namespace rz::meeting {

// The session object's chat feature.
class MeetingChatFeatureImpl : public MeetingTaggedFeatureImpl<MeetingChatFeature> {
public:
    MeetingChatFeatureImpl(MeetingSessionProxy* session, std::string tag);
    ~MeetingChatFeatureImpl() override;
};

}  // namespace rz::meeting
