#pragma once

#include "cvn_meetingclient/rz/meeting/MeetingFeature.h"
#include "cvn_meetingclient/vz/ViE/Device.h"

#include <vector>

namespace rz::meeting {

// The session's video feature. Any thread. Its operations answer their defaults once the meeting has gone.
class MeetingVideoFeature : public MeetingFeature {
public:
    // The video engine's current cameras; empty when the session's client side is gone.
    virtual std::vector<vz::ViE::Device> getCaptureDevices() const = 0;
    // The set of cameras may have changed: the engine looks for new ones.
    virtual void onCaptureDevicesNumberChanged() = 0;

    virtual ~MeetingVideoFeature() = default;
};

}  // namespace rz::meeting
