#pragma once

#include "Platform/Devices/DevicesMonitor.h"

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <boost/asio/ts/netfwd.hpp>
#include <boost/shared_ptr.hpp>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>

namespace ASIO {
class ITimerQueue;
class Processor;
class Timer;
}  // namespace ASIO
namespace cvn::devices {
class AudioHardware;
class HotplugWatch;
}  // namespace cvn::devices
namespace rz::capture {
class ScreenCapture;
}
namespace rz::meeting {
class MeetingSession;
}

namespace Devices {

// The Linux devices monitor: sound devices from the sound server, cameras from the meeting SDK's video feature
// when the kernel reports camera plugging, monitors from the SDK's screen-capture module when the display
// reports a change. Each kind of change is coalesced by a timer and refreshed on the "MACDEVS" thread; a list
// that differs from the stored one is stored and announced on the main thread.
class DevicesMonitorLinux final : public DevicesMonitor {
public:
    struct AudioDeviceHWInfo {
        uint32_t deviceId = 0;
        std::string uid;
        bool volumeSettable = false;
    };

    struct Options {
        // The SDK's handles, asked on the "MACDEVS" thread; an empty function or handle reads nothing.
        std::function<boost::shared_ptr<rz::meeting::MeetingSession>()> session;
        std::function<boost::shared_ptr<rz::capture::ScreenCapture>()> screenCapture;
        // Whether start listens to camera plugging and display changes (tests raise them by hand).
        bool watchHotplug = true;
        // Tests: a clock for the coalescing timers, made on the "MACDEVS" io context at start.
        std::function<std::unique_ptr<ASIO::ITimerQueue>(boost::asio::io_context&)> timerQueue;
    };

    // Delays from the first event of a burst, in milliseconds.
    static constexpr uint32_t kImmediateDelay = 100;
    static constexpr uint32_t kVideoDelay = 1000;
    static constexpr uint32_t kAudioDelay = 500;
    static constexpr uint32_t kMonitorsDelay = 500;

    explicit DevicesMonitorLinux(Options options);
    ~DevicesMonitorLinux() override;

    // Main thread only. Started once in the monitor's life.
    void start() override;
    void stop() override;

    // Any thread.
    bool isVideoDevicesReady() const override;
    std::vector<vz::ViE::Device> getVideoDevices() const override;
    bool isAudioDevicesReady() const override;
    AudioDevicesInfo getAudioDevices() const override;
    bool isAudioDeviceVolumeSettable(const std::string& name, bool input) override;
    unsigned getAudioDeviceVolume(const std::string& name, bool input) override;
    void setAudioDeviceVolume(const std::string& name, bool input, unsigned volume) override;
    std::string getAudioDeviceUID(const std::string& name, bool input) override;
    bool isMonitorsReady() const override;
    std::vector<MonitorInfo> getMonitors() const override;

    // Main thread only.
    void enableVolumeNotifications(const std::string& name, bool input) override;

    // Any thread: schedule a refresh of that kind (events join one already scheduled).
    void onVideoDevicesChanged(bool immediate);
    void onAudioDevicesChanged(bool immediate);
    void onMonitorsChanged(bool immediate);
    // Any thread: the watched device of that direction changed its volume.
    void onAudioDeviceVolumeChanged(bool input);

    // Any thread: how many audio change events arrived and how many audio refreshes ran to their end.
    uint64_t audioEventsForTesting() const { return m_audioEvents; }
    uint64_t audioRefreshesForTesting() const { return m_audioRefreshes; }

private:
    struct VolumeWatch {
        std::string name;
        uint32_t deviceId = 0;
    };

    // The flag and the timer are this object's, named as members: both are read and set under the lock.
    void schedule(bool DevicesMonitorLinux::*pending, RefObj::Ptr<ASIO::Timer> DevicesMonitorLinux::*timer,
                  uint32_t delay, void (DevicesMonitorLinux::*refresh)());
    void refreshVideoDevices();
    void refreshAudioDevices();
    void refreshMonitors();
    // Under the exclusive lock; holds the monitor in the posted call, nothing once it is being destroyed.
    void postToMain(void (DevicesMonitor::*notify)());
    const AudioDeviceHWInfo* find(const std::string& name, bool input) const;

    const Options m_options;
    bool m_started = false;  // Main thread.
    std::unique_ptr<ASIO::Processor> m_processor;
    std::unique_ptr<ASIO::ITimerQueue> m_timerQueue;
    std::unique_ptr<cvn::devices::AudioHardware> m_audio;   // Made in start, released in stop (main thread).
    std::unique_ptr<cvn::devices::HotplugWatch> m_hotplug;  // Main thread.

    std::atomic<uint64_t> m_audioEvents{0};
    std::atomic<uint64_t> m_audioRefreshes{0};

    mutable Utils::SharedMutex m_lock;
    bool m_videoReady GUARDED_BY(m_lock) = false;
    std::vector<vz::ViE::Device> m_videoDevices GUARDED_BY(m_lock);
    bool m_videoPending GUARDED_BY(m_lock) = false;
    RefObj::Ptr<ASIO::Timer> m_videoTimer GUARDED_BY(m_lock);
    bool m_audioReady GUARDED_BY(m_lock) = false;
    AudioDevicesInfo m_audioDevices GUARDED_BY(m_lock);
    std::map<std::string, AudioDeviceHWInfo> m_recordHardware GUARDED_BY(m_lock);
    std::map<std::string, AudioDeviceHWInfo> m_playoutHardware GUARDED_BY(m_lock);
    bool m_audioPending GUARDED_BY(m_lock) = false;
    RefObj::Ptr<ASIO::Timer> m_audioTimer GUARDED_BY(m_lock);
    std::array<VolumeWatch, 2> m_volumeWatch GUARDED_BY(m_lock);  // 0 record, 1 playout
    bool m_monitorsReady GUARDED_BY(m_lock) = false;
    std::vector<MonitorInfo> m_monitors GUARDED_BY(m_lock);
    bool m_monitorsPending GUARDED_BY(m_lock) = false;
    RefObj::Ptr<ASIO::Timer> m_monitorsTimer GUARDED_BY(m_lock);
};

}  // namespace Devices
