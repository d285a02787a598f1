#pragma once

namespace rz::meeting {

class MeetingVideoFeature;

// The SDK's meeting session, as far as the platform layer uses it.
class MeetingSession {
public:
    virtual ~MeetingSession() = default;
    // Owned by the session and valid while it lives; null when the feature cannot be made.
    virtual MeetingVideoFeature* video() = 0;
};

}  // namespace rz::meeting
