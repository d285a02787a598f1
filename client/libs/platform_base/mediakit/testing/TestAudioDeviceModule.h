#pragma once

#include "cvn_platform_mediakit/AudioDeviceModule.h"

#include <chrono>
#include <string>
#include <vector>

namespace cvn::testing {

struct ScriptedAudioDevice {
    std::string name;
    std::string guid;
};

// A device module on a virtual clock: advance() runs the 10 ms cycles, recording delivers a generated tone (or
// silence) and playout is kept for the test to read. Devices, volumes and failures are scripted. Test thread only.
class TestAudioDeviceModule : public mediakit::AudioDeviceModule {
public:
    enum class Op {
        Init,
        SetPlayoutDevice,
        SetRecordingDevice,
        InitPlayout,
        InitRecording,
        StartPlayout,
        StartRecording
    };

    TestAudioDeviceModule(int sampleRate = 48000, size_t recordChannels = 1, size_t playoutChannels = 2);

    // The first device named by defaultIndex is the system default of that direction (index 0 of the module).
    void setPlayoutDevices(std::vector<ScriptedAudioDevice> devices, size_t defaultIndex);
    void setRecordingDevices(std::vector<ScriptedAudioDevice> devices, size_t defaultIndex);
    // Input of every recording cycle: a sine of hz at amplitude on all channels; 0 Hz gives silence.
    void setInputTone(double hz, double amplitude);
    void failNext(Op op);
    // Runs every whole 10 ms cycle within the time.
    void advance(std::chrono::milliseconds time);

    const std::vector<int16_t>& played() const { return m_played; }
    int recordedCycles() const { return m_recordedCycles; }
    int selectedPlayoutDevice() const { return m_playoutIndex; }
    int selectedRecordingDevice() const { return m_recordingIndex; }

    int32_t RegisterAudioCallback(mediakit::AudioTransport* callback) override;
    int32_t Init() override;
    int32_t Terminate() override;
    bool Initialized() const override { return m_initialized; }
    int16_t PlayoutDevices() override;
    int16_t RecordingDevices() override;
    int32_t PlayoutDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t RecordingDeviceName(uint16_t index, char* name, char* guid) override;
    int32_t SetPlayoutDevice(uint16_t index) override;
    int32_t SetRecordingDevice(uint16_t index) override;
    int32_t InitPlayout() override;
    bool PlayoutIsInitialized() const override { return m_playoutInitialized; }
    int32_t StartPlayout() override;
    int32_t StopPlayout() override;
    bool Playing() const override { return m_playing; }
    int32_t InitRecording() override;
    bool RecordingIsInitialized() const override { return m_recordingInitialized; }
    int32_t StartRecording() override;
    int32_t StopRecording() override;
    bool Recording() const override { return m_recording; }
    int32_t SpeakerVolume(uint32_t& volume) const override;
    int32_t SetSpeakerVolume(uint32_t volume) override;
    int32_t MaxSpeakerVolume(uint32_t& volume) const override;
    int32_t MinSpeakerVolume(uint32_t& volume) const override;
    int32_t MicrophoneVolume(uint32_t& volume) const override;
    int32_t SetMicrophoneVolume(uint32_t volume) override;
    int32_t MaxMicrophoneVolume(uint32_t& volume) const override;
    int32_t MinMicrophoneVolume(uint32_t& volume) const override;

    // The range of the scripted volumes (as PulseAudio's: 0 to 65536).
    static constexpr uint32_t kMaxVolume = 65536;

private:
    bool failing(Op op);
    static int32_t name(const std::vector<ScriptedAudioDevice>& devices, size_t defaultIndex, uint16_t index,
                        char* name, char* guid);

    int m_rate;
    size_t m_recordChannels;
    size_t m_playoutChannels;
    std::vector<ScriptedAudioDevice> m_playoutDevices;
    std::vector<ScriptedAudioDevice> m_recordingDevices;
    size_t m_playoutDefault = 0;
    size_t m_recordingDefault = 0;
    mediakit::AudioTransport* m_callback = nullptr;
    std::vector<Op> m_failures;
    bool m_initialized = false;
    int m_playoutIndex = -1;
    int m_recordingIndex = -1;
    bool m_playoutInitialized = false;
    bool m_recordingInitialized = false;
    bool m_playing = false;
    bool m_recording = false;
    uint32_t m_speakerVolume = kMaxVolume;
    uint32_t m_micVolume = kMaxVolume / 2;
    double m_toneHz = 0;
    double m_toneAmplitude = 0;
    uint64_t m_inputFrame = 0;
    std::chrono::milliseconds m_pending{0};
    std::vector<int16_t> m_played;
    int m_recordedCycles = 0;
};

}  // namespace cvn::testing
