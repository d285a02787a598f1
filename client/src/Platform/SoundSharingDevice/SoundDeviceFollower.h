#pragma once

#include "Platform/SoundSharingDevice/SoundSharingDevice.h"

#include <functional>
#include <memory>

namespace Devices {

// Hands the sound device's states to a slot, as their numbers, from its construction until its destruction.
class SoundDeviceFollower final : public SoundSharingDeviceListener {
public:
    SoundDeviceFollower(std::shared_ptr<SoundSharingDevice> device, std::function<void(int)> slot);
    ~SoundDeviceFollower() override;
    SoundDeviceFollower(const SoundDeviceFollower&) = delete;
    SoundDeviceFollower& operator=(const SoundDeviceFollower&) = delete;

    void onSoundSharingDeviceStateChanged(SoundSharingDevice::State state) override;

private:
    std::shared_ptr<SoundSharingDevice> m_device;
    std::function<void(int)> m_slot;
};

}  // namespace Devices
