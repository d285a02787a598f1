#pragma once

#include "cvn_voe/VoETypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {
class AudioDeviceModule;
}

namespace vz::VoE {

// One kit device module of one user (the engine, a channel, a player): device lists with the system default
// first, selection by list index, start and stop of the directions, volumes on a 0-255 scale. Engine thread only.
class DeviceManager {
public:
    DeviceManager();
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Possibly null (creation failed).
    std::shared_ptr<mediakit::AudioDeviceModule> adm() const { return m_adm; }

    std::vector<Device> playoutDevices();
    std::vector<Device> recordDevices();
    // The selected device as a list index; -1 while none.
    int playoutDevice();
    int recordDevice();
    int defaultPlayoutDevice();
    int defaultRecordDevice();
    void setPlayoutDevice(int index, bool apply);
    void setRecordDevice(int index, bool apply);
    unsigned micVolume();
    unsigned speakerVolume();
    void setMicVolume(unsigned volume);
    void setSpeakerVolume(unsigned volume);
    void pinDefaultPlayoutDevice(bool pin);

    // Any thread; process-wide. The ignored name (the virtual sound-sharing output) is never taken as the default.
    static void setIgnoredPlayoutDeviceName(const std::string& name);

private:
    int osxlinDefaultPlayoutDevice();
    int osxlinDefaultRecordDevice();
    Device playoutDeviceByID(int index);
    Device recordDeviceByID(int index);
    std::vector<Device> devices(bool playout);
    int toKitIndex(bool playout, int index);
    int toListIndex(bool playout, int kitIndex);
    void stopPlayoutDevice();
    void stopRecordDevice();
    void setPlayoutDeviceID(int index);
    void setRecordDeviceID(int index);
    void initPlayoutDevice();
    void initRecordDevice();
    void startPlayoutDevice();
    void startRecordDevice();
    unsigned convertVolume(unsigned value, bool toPublic, bool record);
    std::string tag() const;

    class ErrorObserver;
    // Registered with m_adm for as long as this manager lives.
    std::unique_ptr<ErrorObserver> m_errorObserver;
    std::shared_ptr<mediakit::AudioDeviceModule> m_adm;
    int32_t m_playoutIndex = -1;
    int32_t m_recordIndex = -1;
    bool m_sameDevice = false;
};

}  // namespace vz::VoE
