#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/DialoutFeature.h"

#include <string>

namespace rz::meeting {

// The session object's dial-out feature; untraced forwarder to the session.
class DialoutFeatureImpl : public MeetingFeatureImpl<DialoutFeature> {
public:
    explicit DialoutFeatureImpl(MeetingSessionProxy* session);
    ~DialoutFeatureImpl() override;

    void request(const std::string& first, const std::string& second, const std::string& third,
                 const std::string& fourth) override;
    void drop(types::SessionId id) override;
};

}  // namespace rz::meeting
