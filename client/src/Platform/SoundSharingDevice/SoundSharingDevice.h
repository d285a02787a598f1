#pragma once

#include "Utils/Signals/Observable.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Devices {

class SoundSharingDeviceListener;

// What users see as the virtual output device for shared sound.
extern const std::string cvnAudioDeviceName;
// The least device version accepted, carried in the device's unique id ("<name>.<version>").
inline constexpr uint32_t cvnAudioDeviceMinVersion = 2;

// The virtual output device through which the computer's sound is shared: whether it is there in an accepted
// version, and its installation, whose progress reaches the listeners on the main thread.
class SoundSharingDevice : public std::enable_shared_from_this<SoundSharingDevice>,
                           public vz::Observable<SoundSharingDeviceListener> {
public:
    enum State { Installing = 0, Installed = 1, Failed = 2, Cancelled = 3 };

    virtual ~SoundSharingDevice();
    virtual void start() {}
    virtual void stop() {}
    virtual bool isSupported() = 0;
    // Any thread.
    virtual bool isInstalled() = 0;
    // Main thread; returns at once. An installation that is not refused reports Installing, then its outcome.
    virtual void install() = 0;

    void notifyStateChanged(State state);
};

class SoundSharingDeviceListener {
public:
    virtual ~SoundSharingDeviceListener() = default;
    virtual void onSoundSharingDeviceStateChanged(SoundSharingDevice::State state) = 0;
};

std::shared_ptr<SoundSharingDevice> createSoundSharingDevice();

// Whether a device of the shared-sound name with that unique id is of an accepted version: an id of exactly two
// parts separated by "." carries the version (its leading digits) in the second; any other id is accepted.
bool isAcceptedDeviceId(const std::string& uniqueId);

}  // namespace Devices
