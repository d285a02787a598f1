#include "cvn_voe/SoundSharingDeviceLinux.h"

#include "cvn_common/Log/Logger.h"

namespace vz::VoE {

SoundSharingDeviceLinux::SoundSharingDeviceLinux() {
    LOGF(Log::MA1, "VoE::SoundSharingDeviceLinux::SoundSharingDeviceLinux(%p)", static_cast<void*>(this));
}

SoundSharingDeviceLinux::~SoundSharingDeviceLinux() {
    LOGF(Log::MA1, "VoE::SoundSharingDeviceLinux::~SoundSharingDeviceLinux(%p)", static_cast<void*>(this));
}

int32_t SoundSharingDeviceLinux::init() {
    LOGF(Log::WRN, "VoE::SoundSharingDeviceLinux(%p): no sound-sharing device to capture", static_cast<void*>(this));
    return -1;
}

void SoundSharingDeviceLinux::setPlayoutDeviceName(const std::string& name) { m_playoutDeviceName = name; }

}  // namespace vz::VoE
