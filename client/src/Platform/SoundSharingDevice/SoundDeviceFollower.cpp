#include "Platform/SoundSharingDevice/SoundDeviceFollower.h"

#include <utility>

namespace Devices {

SoundDeviceFollower::SoundDeviceFollower(std::shared_ptr<SoundSharingDevice> device, std::function<void(int)> slot)
    : m_device(std::move(device)), m_slot(std::move(slot)) {
    m_device->add(this);
}

SoundDeviceFollower::~SoundDeviceFollower() { m_device->remove(this); }

void SoundDeviceFollower::onSoundSharingDeviceStateChanged(SoundSharingDevice::State state) { m_slot(int(state)); }

}  // namespace Devices
