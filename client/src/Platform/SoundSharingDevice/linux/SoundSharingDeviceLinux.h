#pragma once

#include "Platform/SoundSharingDevice/SoundSharingDevice.h"

#include "cvn_common/Utils/ThreadSafety.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace cvn::devices {
class AudioHardware;
}

namespace Devices {

// The unique name of the sink we load: two parts, the version in the second.
extern const char* const cvnAudioSinkName;

// The shared-sound device as a null sink of the sound server, loaded on request (no administrator step) and
// unloaded when the object ends. The installation runs on a thread of its own, joined by stop and the destructor.
class SoundSharingDeviceLinux final : public SoundSharingDevice {
public:
    struct Options {
        // The sound server's devices, with the events it raises (called once, by the constructor).
        std::function<std::unique_ptr<cvn::devices::AudioHardware>(std::function<void()> devicesChanged)> hardware;
        // Tells the meeting's audio feature the device's name; empty when there is no meeting SDK.
        std::function<void(const std::string&)> announceName;
        // How long an installation waits for the sink to show.
        std::chrono::milliseconds readyTimeout{10000};
    };

    explicit SoundSharingDeviceLinux(Options options);
    ~SoundSharingDeviceLinux() override;

    // Waits for a running installation and unloads the sink loaded here.
    void stop() override;
    bool isSupported() override { return true; }
    bool isInstalled() override;
    void install() override;

private:
    void installProc();
    void postStateChanged(State state);
    void onDevicesChanged();
    void unloadOwnSink();

    Options m_options;
    std::unique_ptr<cvn::devices::AudioHardware> m_hardware;

    Utils::Mutex m_lock;
    std::condition_variable m_ready;
    bool m_installing GUARDED_BY(m_lock) = false;
    bool m_changed GUARDED_BY(m_lock) = false;  // The server's devices changed since the last look
    bool m_stopping GUARDED_BY(m_lock) = false;
    bool m_haveModule GUARDED_BY(m_lock) = false;
    uint32_t m_module GUARDED_BY(m_lock) = 0;
    std::thread m_thread;  // main thread only
};

}  // namespace Devices
