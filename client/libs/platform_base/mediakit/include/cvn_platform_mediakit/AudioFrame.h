#pragma once

#include <cstddef>
#include <cstdint>

namespace mediakit {

// Interleaved 16-bit audio of one 10 ms block (at most 7680 samples over all channels).
class AudioFrame {
public:
    static constexpr size_t kMaxDataSizeSamples = 7680;

    enum SpeechType { kNormalSpeech = 0, kPLC = 1, kCNG = 2, kPLCCNG = 3, kCodecPLC = 5, kUndefined = 4 };
    enum VADActivity { kVadActive = 0, kVadPassive = 1, kVadUnknown = 2 };

    AudioFrame();

    // Sets the frame's description; data null leaves the frame muted (reads as zeros).
    void UpdateFrame(uint32_t timestamp, const int16_t* data, size_t samplesPerChannel, int sampleRateHz,
                     SpeechType speechType, VADActivity vadActivity, size_t numChannels);
    void CopyFrom(const AudioFrame& src);
    void Mute();
    bool muted() const { return m_muted; }

    // Zeros when muted.
    const int16_t* data() const;
    // Unmutes, zeroing the samples first when the frame was muted.
    int16_t* mutable_data();

    uint32_t timestamp_ = 0;
    size_t samples_per_channel_ = 0;
    int sample_rate_hz_ = 0;
    size_t num_channels_ = 0;
    SpeechType speech_type_ = kUndefined;
    VADActivity vad_activity_ = kVadUnknown;

private:
    int16_t m_data[kMaxDataSizeSamples];
    bool m_muted = true;
};

}  // namespace mediakit
