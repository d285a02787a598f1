#pragma once

#include "cvn_common/Utils/ThreadSafety.h"
#include "cvn_voe/KrispAudio.h"
#include "cvn_voe/VoETypes.h"
#include "cvn_voip_core/SessionRecords.h"
#include "cvn_voip_media/MediaEngine.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct vqr_collector;

namespace mediakit {
class AudioMixer;
class AudioProcessing;
class AudioProcessingBuilder;
class AudioReceiveStream;
class AudioSendStream;
class AudioState;
class Call;
}  // namespace mediakit

namespace vz::VoE {

class CustomAudioTransport;
class DeviceManager;
class ExternalCaptureDevice;
class FileSource;

// The voice of one call: the audio media engine of a session, with its own device module, mixer, processing,
// kit call and streams, and a dual transport to the bridge or a peer. Always owned by a shared pointer. Every
// handler runs on the voice engine's thread; waited operations must never be called there.
class Channel : public MediaEngine {
public:
    struct Config {
        bool operator==(const Config& other) const = default;

        Endpoint destination;
        uint32_t sessionId = 0;
        int32_t codecId = -1;
        int32_t playoutDevice = -1;
        int32_t recordDevice = -1;
        bool ringingToneEnabled = false;
        uint32_t ringingToneTimeout = 0;
        bool busyToneEnabled = false;
        uint32_t busyToneTimeout = 0;
        bool mute = false;
        bool hold = false;
        bool serverMute = false;
        bool playoutEnabled = true;
        bool recordingEnabled = true;
    };

    explicit Channel(uint32_t id);
    ~Channel() override;

    uint32_t id() const { return m_id; }
    // Engine thread.
    std::shared_ptr<mediakit::AudioProcessing> apm() const { return m_apm; }

    // Any thread but the engine's: waited.
    void setup(const Config& config);
    void start() override;
    void stop() override;
    uint32_t speechInputLevel();
    uint32_t speechOutputLevel();
    KrispAudioState krispState();
    // Sound sharing and soft mute answer false (or 0) once stopped or before a device module was found.
    bool setSoundSharingEnabled(bool enabled);
    bool isSoundSharingEnabled();
    bool setSoundSharingPaused(bool paused);
    bool isSoundSharingPaused();
    bool setSoftMuteMode(unsigned mode);
    unsigned getSoftMuteMode();

    // Any thread: posted.
    void mute(bool on);
    void hold(bool on);
    void serverMuteChanged(bool on);
    void enablePlayout(bool on);
    void enableRecording(bool on);
    void sendDTMF(int event, bool last);
    void playMutePrompt(bool mute);
    void participantJoined(const SessionRecords::Participant& participant);
    void participantLeft(const SessionRecords::Participant& participant);
    void restartAudioDevices();

    // Engine thread.
    void setPlayoutDevice(int index, bool force);
    void setRecordDevice(int index, bool force);
    void updateSoundSharingPlayoutDevice();
    void enableKrispAudioProcessing(bool on);
    // Once a second, from the engine's timer.
    void onTimerEvent();
    void fileSourceEnded(const std::shared_ptr<FileSource>& source);

    int localReceivePort() const override { return -1; }
    void onTransportSelected(int transportType, bool selected) override;
    void onIncomingRTP(const uint8_t* data, int length) override;
    void onIncomingRTCP(const uint8_t* data, int length) override;
    void onEncryptionEnabled(bool enabled) override;

    // The applied configuration; read it from the engine thread, or after a waited call.
    const Config& config() const { return m_config; }
    // What the dispatcher asked, oldest first, recorded by the calling thread.
    std::vector<std::pair<int, bool>> dtmfForTesting() const;
    // "+id" for a join, "-id" for a leave.
    std::vector<std::string> participantEventsForTesting() const;
    int setupCountForTesting() const;
    // Engine thread.
    bool sendMutedForTesting() const { return m_sendMuted; }
    const std::shared_ptr<FileSource>& fileSourceForTesting() const { return m_fileSource; }
    std::string fileSourcePathForTesting() const { return m_filePath; }

private:
    template <class Handler>
    void post(Handler&& handler);
    template <class Result, class Handler>
    Result wait(Result notAvailable, Handler&& handler);

    void onSetup(const Config& next);
    void setupTransport(const Config& next);
    void setupChannel(const Config& next);
    bool createKitObjects();
    void createSendStream(uint32_t ssrc);
    void createReceiveStream(uint32_t localSsrc, uint32_t remoteSsrc);
    void destroySendStream();
    void destroyReceiveStream();
    void onMuteStream();
    void applyServerMute(bool on);
    void applyPlayout(bool on);
    void applyRecording(bool on);
    void deliver(const uint8_t* data, int length);
    uint32_t speechLevel(bool input) const;
    void onStop();

    // Tones, prompts and the quality report.
    void playRingingTone();
    void playBusyTone();
    void playFile(const char* name, bool loop);
    void stopPlayingFile();
    void updateRingingStatus();
    void checkFilePlayingStatus();
    void onRingingTerminated(bool busy);
    void onPlayMutePrompt(bool mute);
    void checkGain();
    void createVQR();
    void updateVQRCodec();
    void destroyVQR();
    void sendVQRReport();

    const uint32_t m_id;
    Config m_config;
    // Carries the waiting protocol of the waited operations.
    Utils::Mutex m_lock;
    std::condition_variable m_done;

    // Engine thread only.
    std::unique_ptr<mediakit::AudioProcessingBuilder> m_apmBuilder;
    std::unique_ptr<mediakit::Call> m_call;
    std::shared_ptr<mediakit::AudioMixer> m_mixer;
    std::shared_ptr<mediakit::AudioProcessing> m_apm;
    std::shared_ptr<mediakit::AudioState> m_audioState;
    std::shared_ptr<DeviceManager> m_deviceManager;
    mediakit::AudioSendStream* m_sendStream = nullptr;
    mediakit::AudioReceiveStream* m_receiveStream = nullptr;
    std::shared_ptr<CustomAudioTransport> m_audioTransport;
    std::shared_ptr<ExternalCaptureDevice> m_soundSharingDevice;
    // Owned by m_apm once installed; kept only to switch it and read its state.
    KrispAudio::Processor* m_krispProcessor = nullptr;
    std::shared_ptr<MediaEncryption> m_channelEncryption;
    vqr_collector* m_vqr = nullptr;
    uint32_t m_localSsrc = 0;
    uint32_t m_remoteSsrc = 0;
    std::shared_ptr<FileSource> m_fileSource;
    std::string m_filePath;
    uint32_t m_ringingSeconds = 0;
    uint32_t m_busySeconds = 0;
    uint32_t m_lastMicVolume = 0;
    uint32_t m_lastAnalogLevel = 0;
    bool m_started = false;
    bool m_promptPlayed = false;
    bool m_peerSeen = false;
    bool m_othersPresent = false;
    bool m_busy = false;
    bool m_ringingTerminated = false;
    bool m_promptMuted = false;
    bool m_sendMuted = false;
    bool m_p2pConnected = false;
    bool m_alive = true;

    // Test records, any thread.
    mutable Utils::Mutex m_testLock;
    int m_setups GUARDED_BY(m_testLock) = 0;
    std::vector<std::pair<int, bool>> m_dtmf GUARDED_BY(m_testLock);
    std::vector<std::string> m_participants GUARDED_BY(m_testLock);
};

}  // namespace vz::VoE
