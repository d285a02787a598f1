#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Audio {

// The microphone and speaker choices, volumes, checks and voice options, as the pages drive them. Main thread only.
class IAudioDevicesController {
public:
    struct State {
        // "Same as System" first, then the device names; empty when there is no device.
        std::vector<std::string> playoutDevicesList;
        std::string currentPlayoutDevice = "Same as System";
        uint32_t playoutDeviceVolume = 100;
        bool playoutDeviceVolumeSettable = false;
        uint32_t playoutDeviceLevel = 0;
        bool playoutDeviceCheckInProgress = false;
        std::vector<std::string> recordDevicesList;
        std::string currentRecordDevice = "Same as System";
        uint32_t recordDeviceVolume = 100;
        bool recordDeviceVolumeSettable = false;
        uint32_t recordDeviceLevel = 0;
        bool recordDeviceCheckInProgress = false;
        bool permissionsGranted = true;
        bool pttEnabled = true;
        bool autoAdjustLevel = false;
    };

    virtual State getState() = 0;
    virtual void enableAuxEvents(bool enable) = 0;
    virtual void setPlayoutDevice(const std::string& name) = 0;
    virtual void setPlayoutDeviceVolume(uint32_t volume) = 0;
    virtual void checkPlayoutDevice(bool notify) = 0;
    virtual void setRecordDevice(const std::string& name) = 0;
    virtual void setAutoAdjustLevel(bool enable) = 0;
    virtual void setRecordDeviceVolume(uint32_t volume) = 0;
    virtual void enablePtt(bool enable) = 0;
    virtual void checkRecordDevice(bool notify) = 0;
    virtual void openSystemPreferences() = 0;
    virtual void setKrispEnabled(bool enable) = 0;
    virtual bool getKrispEnabled() = 0;

protected:
    ~IAudioDevicesController() = default;
};

}  // namespace Audio
