#pragma once

#include "MeetingFeatureImpl.h"

#include "cvn_meetingclient/rz/meeting/MeetingAdvancedCallFeature.h"

#include <vector>

namespace rz::meeting {

// The session object's retained-call feature: each call is forwarded to the SDK session while it lives.
class MeetingAdvancedCallFeatureImpl : public MeetingFeatureImpl<MeetingAdvancedCallFeature> {
public:
    explicit MeetingAdvancedCallFeatureImpl(MeetingSessionProxy* session);
    ~MeetingAdvancedCallFeatureImpl() override;

    bool hasRetainedCalls() const override;
    std::vector<types::CallId> retainedCalls() const override;
    bool retainCall(types::CallId id) override;
    void hangupCall(types::CallId id) override;

    // Hangs up every call of the session while it still exists.
    void onSessionClosed() override;
};

}  // namespace rz::meeting
