#pragma once

#include "Utils/Signals/Observable.h"

#include "cvn_meetingclient/vz/ViE/Device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Devices {

// Told on the main thread when a list of the devices monitor changes; read the new list through its getter.
class DevicesMonitorListener {
public:
    virtual ~DevicesMonitorListener() = default;
    virtual void onAudioDevicesChanged() {}
    // name is the one given to enableVolumeNotifications.
    virtual void onAudioDeviceVolumeChanged(std::string /*name*/, bool /*input*/) {}
    virtual void onVideoDevicesChanged() {}
    virtual void onMonitorsChanged() {}
};

// The machine's media hardware: audio devices, cameras and monitors. Getters answer from any thread with copies;
// listeners are called on the main thread. The base class knows nothing; the platform monitor does the watching.
// Always owned by a shared pointer.
class DevicesMonitor : public std::enable_shared_from_this<DevicesMonitor>,
                       public vz::Observable<DevicesMonitorListener> {
public:
    struct AudioDevicesInfo {
        std::vector<std::string> playoutDevices;
        std::string defaultPlayoutDevice;
        std::vector<std::string> recordDevices;
        std::string defaultRecordDevice;

        bool operator!=(const AudioDevicesInfo& other) const;
    };

    struct MonitorInfo {
        int32_t id = 0;
        std::string name;
        // name, " - " and the monitor's zero-based position in the screen-capture list.
        std::string title;

        bool operator==(const MonitorInfo&) const = default;
    };

    virtual ~DevicesMonitor() = default;

    virtual void start() {}
    virtual void stop() {}
    virtual bool isVideoDevicesReady() const { return false; }
    virtual std::vector<vz::ViE::Device> getVideoDevices() const { return {}; }
    virtual bool isAudioDevicesReady() const { return false; }
    virtual AudioDevicesInfo getAudioDevices() const { return {}; }
    // Devices are named by display name; input selects the record side, else the playout side.
    virtual bool isAudioDeviceVolumeSettable(const std::string& name, bool input);
    // 0 to 100.
    virtual unsigned getAudioDeviceVolume(const std::string& name, bool input);
    virtual void setAudioDeviceVolume(const std::string& name, bool input, unsigned volume);
    // Watches the hardware volume of one device per direction; an empty or unknown name drops the watch.
    virtual void enableVolumeNotifications(const std::string& name, bool input);
    virtual std::string getAudioDeviceUID(const std::string& name, bool input);
    virtual bool isMonitorsReady() const { return false; }
    virtual std::vector<MonitorInfo> getMonitors() const { return {}; }

    // The only way a change reaches the listeners; the platform monitor posts them to the main thread.
    void notifyAudioDevicesChanged();
    void notifyAudioDeviceVolumeChanged(const std::string& name, bool input);
    void notifyVideoDevicesChanged();
    void notifyMonitorsChanged();
};

// The titled monitor records of a screen-capture module's list, in its order.
template <class CaptureMonitors>
std::vector<DevicesMonitor::MonitorInfo> makeMonitorInfos(const CaptureMonitors& list) {
    std::vector<DevicesMonitor::MonitorInfo> out;
    out.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i)
        out.push_back({int32_t(list[i].id), list[i].name, list[i].name + " - " + std::to_string(i)});
    return out;
}

// The platform monitor, not started.
std::shared_ptr<DevicesMonitor> createDevicesMonitor();

// The process's monitor, as the application's controller set holds it; null before it is set.
std::shared_ptr<DevicesMonitor> getDevicesMonitor();
void setDevicesMonitor(std::shared_ptr<DevicesMonitor> monitor);

}  // namespace Devices
