#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace mediakit {

// Receives and supplies the device's audio, one 10 ms block per call, on the device's audio threads.
// Implementations neither allocate nor log in these calls.
class AudioTransport {
public:
    virtual ~AudioTransport() = default;
    virtual int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t bytesPerSample,
                                            size_t channels, uint32_t sampleRate, uint32_t totalDelayMs,
                                            int32_t clockDrift, uint32_t currentMicLevel, bool keyPressed,
                                            uint32_t& newMicLevel) = 0;
    // Fills samples with samplesPerChannel x channels values and reports the count per channel in samplesOut.
    virtual int32_t NeedMorePlayData(size_t samplesPerChannel, size_t bytesPerSample, size_t channels,
                                     uint32_t sampleRate, void* samples, size_t& samplesOut) = 0;
};

// Told, on a thread of the device module, when a running direction stops because its device or sound server went
// away, and when the module has it running again on the same device. Implementations return quickly.
class AudioDeviceObserver {
public:
    enum ErrorCode { kRecordingError = 0, kPlayoutError = 1 };
    virtual ~AudioDeviceObserver() = default;
    virtual void OnErrorIsReported(ErrorCode error) = 0;
    virtual void OnRestored(ErrorCode direction) = 0;
};

// Audio devices of one direction each for playout and recording. Index 0 of each direction is the system default,
// named "default (<name of the default device>)"; the real devices follow. Answers 0 on success, -1 on failure.
class AudioDeviceModule {
public:
    static constexpr size_t kAdmMaxDeviceNameSize = 128;
    static constexpr size_t kAdmMaxGuidSize = 128;

    enum AudioLayer { kPlatformDefaultAudio = 0, kLinuxPulseAudio = 1 };
    // The platform's module (PulseAudio), or the one a test put in its place; null for a layer not built here.
    static std::shared_ptr<AudioDeviceModule> Create(AudioLayer layer);
    // Tests run the voice path on their own module; an empty factory restores the platform's.
    static void SetFactoryForTesting(std::function<std::shared_ptr<AudioDeviceModule>()> factory);

    virtual ~AudioDeviceModule() = default;

    virtual int32_t RegisterAudioCallback(AudioTransport* callback) = 0;
    // Null removes the observer; once this returns, the old one is not called any more. Modules whose devices
    // cannot go away report nothing.
    virtual int32_t RegisterEventObserver(AudioDeviceObserver*) { return 0; }
    virtual int32_t Init() = 0;
    virtual int32_t Terminate() = 0;
    virtual bool Initialized() const = 0;

    virtual int16_t PlayoutDevices() = 0;
    virtual int16_t RecordingDevices() = 0;
    // name and guid are buffers of kAdmMaxDeviceNameSize and kAdmMaxGuidSize bytes, always terminated.
    virtual int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) = 0;
    virtual int32_t SetPlayoutDevice(uint16_t index) = 0;
    virtual int32_t SetRecordingDevice(uint16_t index) = 0;

    virtual int32_t InitPlayout() = 0;
    virtual bool PlayoutIsInitialized() const = 0;
    virtual int32_t StartPlayout() = 0;
    virtual int32_t StopPlayout() = 0;
    virtual bool Playing() const = 0;
    virtual int32_t InitRecording() = 0;
    virtual bool RecordingIsInitialized() const = 0;
    virtual int32_t StartRecording() = 0;
    virtual int32_t StopRecording() = 0;
    virtual bool Recording() const = 0;

    virtual int32_t SpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t SetSpeakerVolume(uint32_t volume) = 0;
    virtual int32_t MaxSpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t MinSpeakerVolume(uint32_t& volume) const = 0;
    virtual int32_t MicrophoneVolume(uint32_t& volume) const = 0;
    virtual int32_t SetMicrophoneVolume(uint32_t volume) = 0;
    virtual int32_t MaxMicrophoneVolume(uint32_t& volume) const = 0;
    virtual int32_t MinMicrophoneVolume(uint32_t& volume) const = 0;
};

}  // namespace mediakit
