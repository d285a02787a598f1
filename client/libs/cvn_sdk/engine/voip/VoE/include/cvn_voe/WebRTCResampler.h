#pragma once

#include "cvn_voe/AudioResampler.h"
#include "cvn_voe/AudioRingBuffer.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/PushResampler.h"

namespace vz::VoE {

// 16-bit interleaved audio of 8, 16, 32, 44.1, 48 or 96 kHz with 1, 2 or 4 channels, converted into 10 ms blocks.
// One thread at a time.
class WebRTCResampler final : public AudioResampler {
public:
    WebRTCResampler();
    ~WebRTCResampler() override;

    // Throws vz::VoIPException on an unsupported rate or channel count.
    void init(unsigned inRate, unsigned inChannels, unsigned outRate, unsigned outChannels);

    void putData(const void* data, unsigned frames) override;
    bool getData() override;
    const int16_t* pcmData() const override;
    unsigned pcmDataBytes() const override;
    unsigned pcmDataFrames() const override;

    unsigned inputFramesPer10ms() const { return m_inFrames; }

private:
    bool m_initialized = false;
    unsigned m_inRate = 0;
    unsigned m_inFrames = 0;
    unsigned m_inChannels = 0;
    unsigned m_outFrames = 0;
    unsigned m_outChannels = 0;
    mediakit::PushResampler m_resampler;
    mediakit::AudioFrame m_frame;
    AudioRingBuffer m_ring;
};

}  // namespace vz::VoE
