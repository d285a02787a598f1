#include "Platform/SoundSharingDevice/linux/SoundSharingDeviceLinux.h"

#include "async/SDK/RURevodore.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_meetingclient/rz/meeting/MeetingSession.h"
#include "cvn_meetingclient/rz/meeting/MeetingVoIPFeature.h"
#include "cvn_platform_devices/AudioHardware.h"

namespace Devices {

std::shared_ptr<SoundSharingDevice> createSoundSharingDevice() {
    SoundSharingDeviceLinux::Options options;
    options.hardware = [](std::function<void()> changed) {
        cvn::devices::AudioHardware::Events events;
        events.devicesChanged = std::move(changed);
        return cvn::devices::AudioHardware::createPulse(std::move(events));
    };
    options.announceName = [](const std::string& name) {
        const auto session = RURevodore::instance().session();
        if (!session) {
            LOGS(Log::FLT, "[SoundSharingDeviceLinux] no valid RZ session found");
            return;
        }
        auto* voip = session->voip();
        if (!voip) {
            LOGS(Log::FLT, "[SoundSharingDeviceLinux] no valid RZ VoIP feature found");
            return;
        }
        voip->setSoundSharingDeviceName(name);
    };
    return std::make_shared<SoundSharingDeviceLinux>(std::move(options));
}

}  // namespace Devices
