/*
 * Converts 16-bit audio between interleaved samples and one contiguous plane per channel. Both
 * copies move exactly frames times channels samples, so the caller's array must hold that many.
 */
#include "cvn_platform_mediakit/CustomProcessing.h"

#include <cstring>

namespace mediakit {

AudioBuffer::AudioBuffer(size_t frames, size_t channels)
    : m_frames(frames), m_channels(channels), m_data(frames * channels) {}

void AudioBuffer::CopyFromInterleaved(const int16_t* interleaved) {
    // One channel is already laid out as its own plane.
    if (m_channels == 1) {
        std::memcpy(m_data.data(), interleaved, m_frames * sizeof(int16_t));
        return;
    }
    // With 2 channels of 480 frames, frame 3 of channel 1 moves from interleaved[7] to
    // m_data[483].
    for (size_t f = 0; f < m_frames; ++f)
        for (size_t c = 0; c < m_channels; ++c) m_data[c * m_frames + f] = interleaved[f * m_channels + c];
}

void AudioBuffer::CopyToInterleaved(int16_t* interleaved) const {
    if (m_channels == 1) {
        std::memcpy(interleaved, m_data.data(), m_frames * sizeof(int16_t));
        return;
    }
    for (size_t f = 0; f < m_frames; ++f)
        for (size_t c = 0; c < m_channels; ++c) interleaved[f * m_channels + c] = m_data[c * m_frames + f];
}

}  // namespace mediakit
