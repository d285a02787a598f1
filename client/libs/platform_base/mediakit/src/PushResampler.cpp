#include "cvn_platform_mediakit/PushResampler.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_platform_cholders/Speex.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstring>

namespace mediakit {

namespace {

using SpeexPtr = cvn::cholders::SpeexResamplerPtr;

// Quality 3 is speexdsp's VoIP setting: cheap enough for every 10 ms block.
constexpr int kQuality = 3;

}  // namespace

struct PushResampler::Impl {
    SpeexPtr state;
    int srcRate = 0;
    int dstRate = 0;
    size_t channels = 0;
};

PushResampler::PushResampler() : m_impl(std::make_unique<Impl>()) {}
PushResampler::~PushResampler() = default;

int PushResampler::InitializeIfNeeded(int srcRateHz, int dstRateHz, size_t numChannels) {
    if (srcRateHz <= 0 || dstRateHz <= 0 || numChannels == 0 || numChannels > 8) return -1;
    Impl& d = *m_impl;
    if (d.srcRate == srcRateHz && d.dstRate == dstRateHz && d.channels == numChannels) return 0;
    d.state.reset();
    d.srcRate = srcRateHz;
    d.dstRate = dstRateHz;
    d.channels = numChannels;
    if (srcRateHz == dstRateHz) return 0;
    int err = 0;
    d.state.reset(speex_resampler_init(static_cast<spx_uint32_t>(numChannels), static_cast<spx_uint32_t>(srcRateHz),
                                       static_cast<spx_uint32_t>(dstRateHz), kQuality, &err));
    if (!d.state || err != RESAMPLER_ERR_SUCCESS) {
        d.state.reset();
        d.srcRate = d.dstRate = 0;
        d.channels = 0;
        return -1;
    }
    // Starts the output at the first input sample instead of after the filter's delay of zeros.
    speex_resampler_skip_zeros(d.state.get());
    return 0;
}

int PushResampler::Resample(const int16_t* src, size_t srcLength, int16_t* dst, size_t dstCapacity) {
    Impl& d = *m_impl;
    if (d.channels == 0 || srcLength % d.channels != 0) return -1;
    const size_t frames = srcLength / d.channels;
    const size_t dstFrames = frames * static_cast<size_t>(d.dstRate) / static_cast<size_t>(d.srcRate);
    const size_t dstLength = dstFrames * d.channels;
    if (dstLength > dstCapacity) return -1;
    if (!d.state) {
        std::memcpy(dst, src, srcLength * sizeof(int16_t));
        return static_cast<int>(srcLength);
    }
    spx_uint32_t inLen = static_cast<spx_uint32_t>(frames);
    spx_uint32_t outLen = static_cast<spx_uint32_t>(dstFrames);
    speex_resampler_process_interleaved_int(d.state.get(), src, &inLen, dst, &outLen);
    const size_t produced = static_cast<size_t>(outLen) * d.channels;
    std::fill(dst + produced, dst + dstLength, int16_t{0});
    return static_cast<int>(dstLength);
}

namespace {

// Channel conversion of the counts the engine uses: down by averaging groups, up by repeating.
void remix(const int16_t* src, size_t frames, size_t inCh, size_t outCh, int16_t* dst) {
    if (inCh == outCh) {
        std::memcpy(dst, src, frames * inCh * sizeof(int16_t));
        return;
    }
    if (inCh > outCh) {
        const size_t group = inCh / outCh;
        for (size_t f = 0; f < frames; ++f) {
            for (size_t o = 0; o < outCh; ++o) {
                int sum = 0;
                for (size_t g = 0; g < group; ++g) sum += src[f * inCh + o * group + g];
                dst[f * outCh + o] = static_cast<int16_t>(sum / static_cast<int>(group));
            }
        }
        return;
    }
    for (size_t f = 0; f < frames; ++f)
        for (size_t o = 0; o < outCh; ++o) dst[f * outCh + o] = src[f * inCh + (o % inCh)];
}

}  // namespace

void RemixAndResample(const int16_t* src, size_t samplesPerChannel, size_t numChannels, int sampleRateHz,
                      PushResampler* resampler, AudioFrame* dst) {
    const size_t outCh = dst->num_channels_;
    const int outRate = dst->sample_rate_hz_;
    if (outCh == 0 || numChannels == 0 || outRate <= 0 || sampleRateHz <= 0) return;
    const size_t outFrames = static_cast<size_t>(outRate) / 100;
    if (samplesPerChannel * std::max(numChannels, outCh) > AudioFrame::kMaxDataSizeSamples ||
        outFrames * outCh > AudioFrame::kMaxDataSizeSamples)
        return;
    // Equal channel counts need no remixed copy: the resampler reads the source itself.
    int16_t remixed[AudioFrame::kMaxDataSizeSamples];
    const int16_t* input = src;
    if (numChannels != outCh) {
        remix(src, samplesPerChannel, numChannels, outCh, remixed);
        input = remixed;
    }
    int16_t* out = dst->mutable_data();
    if (resampler->InitializeIfNeeded(sampleRateHz, outRate, outCh) != 0 ||
        resampler->Resample(input, samplesPerChannel * outCh, out, AudioFrame::kMaxDataSizeSamples) < 0) {
        std::memset(out, 0, outFrames * outCh * sizeof(int16_t));
    }
    dst->samples_per_channel_ = outFrames;
}

}  // namespace mediakit
