#include "Platform/SoundSharingDevice/SoundSharingDevice.h"

#include <cstdlib>

namespace Devices {

const std::string cvnAudioDeviceName = "In-meeting Audio Device";

SoundSharingDevice::~SoundSharingDevice() = default;

void SoundSharingDevice::notifyStateChanged(State state) {
    raise([state](SoundSharingDeviceListener* l) { l->onSoundSharingDeviceStateChanged(state); });
}

bool isAcceptedDeviceId(const std::string& uniqueId) {
    const size_t dot = uniqueId.find('.');
    if (dot == std::string::npos || uniqueId.find('.', dot + 1) != std::string::npos) return true;
    uint32_t version = 0;
    for (size_t i = dot + 1; i < uniqueId.size() && uniqueId[i] >= '0' && uniqueId[i] <= '9'; ++i) {
        version = version * 10 + uint32_t(uniqueId[i] - '0');
        if (version > 1000000) break;  // past any version; keeps the number from wrapping
    }
    return version >= cvnAudioDeviceMinVersion;
}

}  // namespace Devices
