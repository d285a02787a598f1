#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediakit {

// One 10 ms capture block, one 16-bit array per channel, as the audio processing hands it to a post-processor.
class AudioBuffer {
public:
    AudioBuffer(size_t frames, size_t channels);

    size_t num_frames() const { return m_frames; }
    size_t num_channels() const { return m_channels; }
    int16_t* channel(size_t index) { return m_data.data() + index * m_frames; }
    const int16_t* channel(size_t index) const { return m_data.data() + index * m_frames; }

    void CopyFromInterleaved(const int16_t* interleaved);
    void CopyToInterleaved(int16_t* interleaved) const;

    // The speech probability (0 to 1) the module's noise suppressor gave this frame when it ran for the
    // post-processor; -1 when it did not.
    float speech_probability() const { return m_speechProbability; }
    void set_speech_probability(float probability) { m_speechProbability = probability; }

private:
    size_t m_frames;
    size_t m_channels;
    std::vector<int16_t> m_data;
    float m_speechProbability = -1;
};

// A post-processor of the captured signal, run on the capture thread after the audio processing's own stages.
class CustomProcessing {
public:
    struct RuntimeSetting {};

    virtual ~CustomProcessing() = default;
    virtual void Initialize(int sampleRateHz, int numChannels) = 0;
    virtual void Process(AudioBuffer* audio) = 0;
    virtual std::string ToString() const = 0;
    virtual void SetRuntimeSetting(RuntimeSetting /*setting*/) {}
    // Asked before every frame: the level (0 low to 3 very high) at which the module's own noise suppressor is to
    // clean the frame for this post-processor, in the bands the module splits it into for its other stages anyway;
    // -1 for none. While it answers a level the module's own switch and level are set aside.
    virtual int ModuleNoiseSuppressionLevel() { return -1; }
};

}  // namespace mediakit
