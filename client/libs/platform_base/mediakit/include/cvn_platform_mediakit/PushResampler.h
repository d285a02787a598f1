#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mediakit {

class AudioFrame;

// Resamples interleaved 16-bit blocks between fixed rates, keeping filter state across calls. One thread at a time.
class PushResampler {
public:
    PushResampler();
    ~PushResampler();
    PushResampler(const PushResampler&) = delete;
    PushResampler& operator=(const PushResampler&) = delete;

    // Sets up (or keeps) the converter; answers 0, or -1 on a rate or channel count it cannot take.
    int InitializeIfNeeded(int srcRateHz, int dstRateHz, size_t numChannels);
    // Converts srcLength interleaved samples into dst; answers the samples written, -1 on misuse. The output is
    // exactly srcLength * dstRate / srcRate samples (zero-padded while the filter fills).
    int Resample(const int16_t* src, size_t srcLength, int16_t* dst, size_t dstCapacity);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Converts one 10 ms block to the frame's channel count and rate (the frame's sample_rate_hz_ and num_channels_ say
// what is wanted); the frame then holds dstRate / 100 samples per channel.
void RemixAndResample(const int16_t* src, size_t samplesPerChannel, size_t numChannels, int sampleRateHz,
                      PushResampler* resampler, AudioFrame* dst);

}  // namespace mediakit
