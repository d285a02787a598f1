/*
 * Holds one block of interleaved 16-bit samples with its format, plus a muted flag that stands for
 * silence. While the flag is set, the buffer may still hold old samples: readers get a shared
 * block of zeros instead, and mutable_data() clears the buffer and lifts the flag before handing
 * it out.
 */
#include "cvn_platform_mediakit/AudioFrame.h"

#include <algorithm>
#include <cstring>

namespace mediakit {

namespace {
const int16_t kZeros[AudioFrame::kMaxDataSizeSamples] = {};
}

AudioFrame::AudioFrame() { std::memset(m_data, 0, sizeof(m_data)); }

void AudioFrame::UpdateFrame(uint32_t timestamp, const int16_t* data, size_t samplesPerChannel, int sampleRateHz,
                             SpeechType speechType, VADActivity vadActivity, size_t numChannels) {
    timestamp_ = timestamp;
    samples_per_channel_ = samplesPerChannel;
    sample_rate_hz_ = sampleRateHz;
    speech_type_ = speechType;
    vad_activity_ = vadActivity;
    num_channels_ = numChannels;
    // Counts samples over all channels: 480 per channel in stereo make 960, copied as 1920 bytes.
    const size_t length = std::min(samplesPerChannel * numChannels, kMaxDataSizeSamples);
    if (data != nullptr) {
        std::memcpy(m_data, data, length * sizeof(int16_t));
        m_muted = false;
    } else {
        m_muted = true;
    }
}

void AudioFrame::CopyFrom(const AudioFrame& src) {
    if (this == &src) return;
    timestamp_ = src.timestamp_;
    samples_per_channel_ = src.samples_per_channel_;
    sample_rate_hz_ = src.sample_rate_hz_;
    num_channels_ = src.num_channels_;
    speech_type_ = src.speech_type_;
    vad_activity_ = src.vad_activity_;
    m_muted = src.m_muted;
    // A muted source leaves the old samples here; the copied flag alone makes data() read as
    // zeros.
    if (!m_muted) {
        const size_t length = std::min(samples_per_channel_ * num_channels_, kMaxDataSizeSamples);
        std::memcpy(m_data, src.m_data, length * sizeof(int16_t));
    }
}

void AudioFrame::Mute() { m_muted = true; }

const int16_t* AudioFrame::data() const { return m_muted ? kZeros : m_data; }

int16_t* AudioFrame::mutable_data() {
    if (m_muted) {
        std::memset(m_data, 0, sizeof(m_data));
        m_muted = false;
    }
    return m_data;
}

}  // namespace mediakit
