#pragma once

#include "cvn_voe/Tracer.h"
#include "cvn_voe/VQEConfig.h"
#include "cvn_voe/VoETypes.h"

#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_voip_core/EngineBase.h"
#include "cvn_voip_core/EngineThreads.h"

#include <boost/asio/ts/netfwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {
class AudioProcessing;
class AudioState;
class Call;
}  // namespace mediakit

namespace vz::VoE {

class Channel;
class DeviceManager;
class DeviceMonitor;
class FileSource;

// The process-wide voice engine: the engine thread all voice work runs on (with a backup thread while the primary
// one is stuck in its start-up), the kit objects every call shares, the codec list, the device manager and monitor,
// the registry of voice channels and the voice-quality settings.
//
// Calls from other threads are direct, posted, or posted and waited. A posted-and-waited call made on an engine
// thread could never be answered: it is refused with an FLT line and its not-available value instead.
class Engine : public EngineBase<Engine>, public std::enable_shared_from_this<Engine> {
public:
    using BackupThreadInterruptException = EngineThreads::BackupThreadInterruptException;

    // The engine, or null before create() and after destroy(); never creates one.
    static std::shared_ptr<Engine> instance();
    static void create();
    static void destroy();
    static void setActivated(bool on);
    static bool isActivated();
    static bool krispEnabled();
    // Takes effect at the next activated start.
    static void enableWebRTCTrace(Tracer::Level level);

    Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    virtual ~Engine();

    // Any thread but an engine thread; stop() on one is refused (logged): that thread cannot join itself.
    void start();
    void stop();

    // Any thread.
    bool isStarted() const;
    // Whether the calling thread is one of this engine's threads.
    bool onEngineThread() const;
    // Any thread but an engine thread: runs work on the engine thread and waits for it, without a time limit.
    // False (with an FLT line naming what) when called on an engine thread or when the engine is not running; the
    // work then does not run. An exception escaping work is logged at FLT and the call still returns true.
    bool postAndWait(const char* what, std::function<void()> work);

    // A new channel with the next identifier (1, 2, 3 ... never reused), or null when deactivated or failed.
    std::shared_ptr<Channel> createChannel();
    // Called by the channel's destructor.
    void destroyChannel(uint32_t id);
    std::vector<Codec> codecs() const;
    void setCodecsForTesting(std::vector<Codec> codecs);

    // Posted and waited; -1, 0 or empty when not available.
    int playoutDevice();
    int recordDevice();
    std::vector<Device> playoutDevices();
    std::vector<Device> recordDevices();
    int defaultPlayoutDevice();
    int defaultRecordDevice();
    unsigned micVolume();
    unsigned speakerVolume();
    VQEConfig getVQEConfig();
    // Any thread, the engine's included: the current settings, read under the engine lock.
    VQEConfig vqeConfig() const;
    void setVQEConfig(const VQEConfig& config);

    // Posted, not waited; nothing when not available.
    void setPlayoutDevice(int index, bool applyToChannels, bool automatic);
    void setRecordDevice(int index, bool applyToChannels, bool automatic);
    void setMicVolume(unsigned volume);
    void setSpeakerVolume(unsigned volume);
    void setSoundSharingDeviceName(const std::string& name);
    std::string getSoundSharingDeviceName() const;
    // The system's devices changed: a fresh device manager, then the monitor's reselection.
    void deviceListChanged();
    // The kit's audio thread: a file source of the channel has played out.
    void fileSourceEnded(uint32_t channelId, std::shared_ptr<FileSource> source);

    // Engine thread only.
    std::unique_ptr<mediakit::Call> createCall(Channel* channel, std::shared_ptr<mediakit::AudioProcessing> apm,
                                               std::shared_ptr<mediakit::AudioState> state);
    void applyVQEConfig(Channel* channel, mediakit::AudioProcessing& apm);
    // Selects a device on the engine's device manager and, with applyToChannels, on every channel and the monitor.
    void onSetDevice(int index, bool applyToChannels, bool playout, bool automatic);
    // Null while deactivated or stopped.
    std::shared_ptr<DeviceManager> deviceManager() const;
    std::shared_ptr<DeviceMonitor> deviceMonitor() const;

    // Any thread.
    mediakit::SdpAudioFormat findEncFormat(const Codec& codec) const;
    mediakit::SdpAudioFormat findDecFormat(const Codec& codec) const;
    std::shared_ptr<mediakit::AudioEncoderFactory> encoderFactory() const;
    std::shared_ptr<mediakit::AudioDecoderFactory> decoderFactory() const;

private:
    struct Impl;

    void startupWork();
    void stopWork();
    void loadCodecs();
    void onTimer();
    void onProcessMsgsTimer();
    // Posts work and waits for it under the engine lock when started and activated; false when refused.
    bool waitedLocked(const char* what, const std::function<void()>& work);

    std::unique_ptr<Impl> m_impl;
};

}  // namespace vz::VoE

namespace vz {
template <>
EngineBase<VoE::Engine>::Hooks& EngineBase<VoE::Engine>::hooks();
}  // namespace vz
