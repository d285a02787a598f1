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

private:
    size_t m_frames;
    size_t m_channels;
    std::vector<int16_t> m_data;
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
};

}  // namespace mediakit
