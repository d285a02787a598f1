#pragma once

#include "cvn_voe/ExternalCaptureDevice.h"

#include <string>

namespace vz::VoE {

// The capture of the virtual sound-sharing output device. Until that device is captured here it cannot be
// initialised, so sound sharing stays off.
class SoundSharingDeviceLinux : public ExternalCaptureDevice {
public:
    SoundSharingDeviceLinux();
    ~SoundSharingDeviceLinux() override;

    // -1: there is no device to capture.
    int32_t init() override;
    // Where the shared sound is played through for the user.
    void setPlayoutDeviceName(const std::string& name);
    std::string playoutDeviceName() const { return m_playoutDeviceName; }

private:
    std::string m_playoutDeviceName;
};

}  // namespace vz::VoE
