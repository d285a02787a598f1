#pragma once

#include "cvn_platform_mediakit/AudioDeviceModule.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mediakit {

class AudioFrame;
class AudioMixer;
class AudioProcessing;

// Takes each processed 10 ms capture frame, on the record thread.
class AudioSender {
public:
    virtual void SendAudioData(const AudioFrame& frame) = 0;

protected:
    ~AudioSender() = default;
};

// The device callback of a call: captured audio goes through the processing to the senders; playout is the
// mixer's output at the device's rate and channel count, which also feeds the processing as the echo reference.
class AudioTransportImpl : public AudioTransport {
public:
    AudioTransportImpl(std::shared_ptr<AudioMixer> mixer, std::shared_ptr<AudioProcessing> apm);
    ~AudioTransportImpl() override;
    AudioTransportImpl(const AudioTransportImpl&) = delete;
    AudioTransportImpl& operator=(const AudioTransportImpl&) = delete;

    // Record thread. newMicLevel is the level the gain control recommends (0 to 255), 0 for no change.
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                    size_t channels, uint32_t sampleRate, uint32_t totalDelayMs, int32_t clockDrift,
                                    uint32_t currentMicLevel, bool keyPressed, uint32_t& newMicLevel) override;
    // Playout thread.
    int32_t NeedMorePlayData(size_t samplesPerChannel, size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                             void* samples, size_t& samplesOut) override;
    // The mix without feeding the echo reference (for a second consumer of the playout).
    void PullRenderData(int bitsPerSample, int sampleRate, size_t channels, size_t samplesPerChannel, void* audioData,
                        int64_t* elapsedTimeMs, int64_t* ntpTimeMs);

    // Any thread; a sender is not owned and must be removed before it dies.
    void AddSender(AudioSender* sender);
    void RemoveSender(AudioSender* sender);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Ties a call's mixer, processing module and device module together; the streams of its calls reach the devices
// through it.
class AudioState {
public:
    struct Config {
        std::shared_ptr<AudioMixer> audio_mixer;
        std::shared_ptr<AudioProcessing> audio_processing;
        std::shared_ptr<AudioDeviceModule> audio_device_module;
    };

    // Null when the mixer or the processing module is missing.
    static std::shared_ptr<AudioState> Create(const Config& config);
    ~AudioState();
    AudioState(const AudioState&) = delete;
    AudioState& operator=(const AudioState&) = delete;

    // The transport that processes captured audio for the senders and mixes the receivers for playout.
    AudioTransportImpl* audio_transport() { return m_transport.get(); }
    const Config& config() const { return m_config; }

private:
    explicit AudioState(const Config& config);
    Config m_config;
    std::unique_ptr<AudioTransportImpl> m_transport;
};

}  // namespace mediakit
