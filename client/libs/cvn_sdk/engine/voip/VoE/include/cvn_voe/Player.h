#pragma once

#include "cvn_common/RefObj.h"

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_platform_mediakit/Transport.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ASIO {
class Timer;
}

namespace mediakit {
class AudioMixer;
class AudioProcessing;
class AudioReceiveStream;
class AudioSendStream;
class AudioState;
class Call;
}  // namespace mediakit

namespace vz::VoE {

class DeviceManager;
class Engine;
class FileSource;

// Plays a WAV file on one playout device and captures from one recording device, outside any call, through a
// private pipeline of its own (device manager, mixer, processing, audio state, kit call). Its send stream's packets
// are thrown away. Always held by a shared pointer.
//
// The public operations run their step on the voice engine's thread and wait for it, so they must never be called
// there. While the engine is not activated they return at once with nothing done.
class Player : public mediakit::Transport, public std::enable_shared_from_this<Player> {
public:
    Player();
    virtual ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Packets of the private streams go nowhere.
    bool SendRtp(const uint8_t* data, size_t length, const mediakit::PacketOptions& options) override;
    bool SendRtcp(const uint8_t* data, size_t length) override;

    // Stored only; device list indexes of the device manager.
    void setPlayoutDevice(int32_t index) { playoutDevice = index; }
    void setRecordDevice(int32_t index) { recordDevice = index; }

    // Raises vz::VoIPException with the reason when the start fails (a missing file among them).
    void startPlayingFile(const std::string& path, bool loop, float volumeScaling);
    void stopPlayingFile();
    bool isPlayingFile();
    void startRecording();
    void stopRecording();
    // 0 to 9.
    unsigned speechInputLevel();
    unsigned speechOutputLevel();

private:
    // Runs step on the engine thread and waits for it; false when the engine is not activated or not running.
    bool runStep(const char* what, std::function<void(Player&)> step);

    void onStartPlaying(const std::string& path, bool loop, float volumeScaling);
    void onStartRecording();
    void createChannel() REQUIRES(m_lock);
    void createReceiveStream() REQUIRES(m_lock);
    void createSendStream() REQUIRES(m_lock);
    void destroyChannel() REQUIRES(m_lock);
    void engageTimer();
    void onTimer();
    unsigned inputLevel() const REQUIRES(m_lock);
    unsigned outputLevel() const REQUIRES(m_lock);

    std::shared_ptr<mediakit::Call> call GUARDED_BY(m_lock);
    std::shared_ptr<mediakit::AudioMixer> mixer GUARDED_BY(m_lock);
    std::shared_ptr<mediakit::AudioProcessing> audioProcessing GUARDED_BY(m_lock);
    std::shared_ptr<mediakit::AudioState> audioState GUARDED_BY(m_lock);
    std::shared_ptr<DeviceManager> deviceManager;
    mediakit::AudioSendStream* sendStream GUARDED_BY(m_lock) = nullptr;
    mediakit::AudioReceiveStream* receiveStream GUARDED_BY(m_lock) = nullptr;
    int32_t playoutDevice = -1;
    int32_t recordDevice = -1;
    std::shared_ptr<FileSource> fileSource GUARDED_BY(m_lock);
    Utils::Mutex m_lock;
    // Keeps the io context of the timer alive as long as the timer.
    std::shared_ptr<Engine> m_timerEngine;
    RefObj::Ptr<ASIO::Timer> m_timer;
    // The error text of the last start step, carried back to the caller.
    std::string m_error;
};

// The 0-9 scale of the players from a 0-32767 peak: rounded down unless the fraction is above 0.3.
unsigned playerLevel(int level);

}  // namespace vz::VoE
