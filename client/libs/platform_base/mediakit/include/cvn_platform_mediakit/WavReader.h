#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mediakit {

// A 16-bit PCM WAV reader. Everything else (other formats, broken chunks) is refused with a reason.
class WavReader {
public:
    // Reads the header; ok() says whether it was accepted.
    explicit WavReader(const std::string& path);
    // The whole file in memory (for tests and fuzzing).
    static WavReader FromBytes(const uint8_t* data, size_t size);

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    int sample_rate() const { return m_sampleRate; }
    size_t num_channels() const { return m_channels; }
    size_t num_samples() const { return m_samples.size(); }

    // Copies up to count interleaved samples from the read position; answers how many.
    size_t ReadSamples(size_t count, int16_t* samples);
    // Back to the first sample.
    void Reset() { m_position = 0; }

private:
    WavReader() = default;
    void parse(const uint8_t* data, size_t size);

    std::string m_error;
    int m_sampleRate = 0;
    size_t m_channels = 0;
    std::vector<int16_t> m_samples;
    size_t m_position = 0;
};

}  // namespace mediakit
