#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/RawRTMessagesFeature.h"

#include <string>

namespace rz::meeting {

// The session object's raw in-call message feature.
class RawRTMessagesFeatureImpl : public MeetingFeatureImpl<RawRTMessagesFeature> {
public:
    explicit RawRTMessagesFeatureImpl(MeetingSessionProxy* session);
    ~RawRTMessagesFeatureImpl() override;

    void sendMessage(const std::string& message) override;
};

}  // namespace rz::meeting
