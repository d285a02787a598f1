#pragma once

#include "cvn_voe/VoETypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace mediakit {
class AudioSystem;
enum class SystemProperty;
}  // namespace mediakit

namespace vz::VoE {

// Keeps the engine's devices in step with the system: on a change of the device list or of a default device it has
// the engine rebuild its device manager and selects again the devices in use, by guid, or the new default when
// they are gone or the choice follows the default. Engine thread, except the system callback.
class DeviceMonitor {
public:
    using SystemFactory = std::function<std::shared_ptr<mediakit::AudioSystem>()>;
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    DeviceMonitor();
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor&) = delete;
    DeviceMonitor& operator=(const DeviceMonitor&) = delete;

    void onDeviceListChanged();
    // The device the engine ended on after a selection applied to the channels.
    void setDevice(const Device& device, bool record, bool automatic);
    void updateVolumeLevels() {}
    void close();

    // The system's notification thread; answers 0.
    static int audioHardwareChangedCallback(const mediakit::SystemProperty* properties, uint32_t count, void* client);

    // Tests: the system whose events are listened to (empty restores the sound server's), and the retry pause.
    static void setSystemFactoryForTesting(SystemFactory factory);
    static void setSleepForTesting(Sleep sleep);

    const Device& currentRecordDevice() const { return m_currentRecordDevice; }
    const Device& currentPlayoutDevice() const { return m_currentPlayoutDevice; }

private:
    void startSystemEventsListener();
    void stopSystemEventsListener();
    void updateSystemEventsListener(bool add);
    void selectRecordDevice();
    void selectPlayoutDevice();
    void select(bool playout);

    Device m_currentRecordDevice;
    Device m_currentPlayoutDevice;
    bool m_recordAutomatic = false;
    bool m_playoutAutomatic = false;
    bool m_updating = false;
    bool m_updateFailed = false;
    bool m_closed = false;
    std::shared_ptr<mediakit::AudioSystem> m_system;
};

}  // namespace vz::VoE
