#pragma once

#include "cvn_meetingclient/vz/ViE/Device.h"

#include <vector>

namespace rz::meeting {

// The session's video feature, as far as the devices monitor uses it. Any thread.
class MeetingVideoFeature {
public:
    virtual ~MeetingVideoFeature() = default;
    // The video engine's current cameras; empty when the session's client side is gone.
    virtual std::vector<vz::ViE::Device> getCaptureDevices() const = 0;
    // The set of cameras may have changed: the engine looks for new ones.
    virtual void onCaptureDevicesNumberChanged() = 0;
};

}  // namespace rz::meeting
