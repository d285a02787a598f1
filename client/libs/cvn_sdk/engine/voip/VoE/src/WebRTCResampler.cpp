/*
 * Converts 16-bit PCM between sample rates and channel counts in 10 ms blocks. init() checks the
 * formats and sizes the ring, putData() queues input pieces, and getData() converts one block into
 * m_frame, where pcmData() reads it until the next conversion.
 */
#include "cvn_voe/WebRTCResampler.h"

#include "cvn_voip_core/VoIPException.h"

#include <algorithm>
#include <string>

namespace vz::VoE {

namespace {

bool supportedRate(unsigned rate) {
    constexpr unsigned kRates[] = {8000, 16000, 32000, 44100, 48000, 96000};
    return std::find(std::begin(kRates), std::end(kRates), rate) != std::end(kRates);
}

bool supportedChannels(unsigned channels) { return channels == 1 || channels == 2 || channels == 4; }

}  // namespace

WebRTCResampler::WebRTCResampler() = default;
WebRTCResampler::~WebRTCResampler() { m_ring.release(); }

void WebRTCResampler::init(unsigned inRate, unsigned inChannels, unsigned outRate, unsigned outChannels) {
    // Cleared first, so an init() that throws leaves putData() and getData() refusing work, even
    // after an earlier successful init().
    m_initialized = false;
    if (!supportedRate(inRate)) throw VoIPException("unsupported input frame rate " + std::to_string(inRate));
    if (!supportedRate(outRate)) throw VoIPException("unsopported output frame rate " + std::to_string(outRate));
    if (!supportedChannels(inChannels)) throw VoIPException("unsupported input channels " + std::to_string(inChannels));
    if (!supportedChannels(outChannels))
        throw VoIPException("unsupported output channels " + std::to_string(outChannels));
    // The frame carries the output rate and channel count to RemixAndResample(), which gets
    // neither as an argument.
    m_frame.UpdateFrame(0, nullptr, 0, static_cast<int>(outRate), mediakit::AudioFrame::kUndefined,
                        mediakit::AudioFrame::kVadUnknown, outChannels);
    // At 44100 Hz this is 441 frames. The ring is sized for two such blocks, with one 16-bit
    // sample per channel in each element.
    m_inFrames = inRate * 10 / 1000;
    m_ring.init(inChannels * 2, m_inFrames * 2);
    m_outFrames = outRate * 10 / 1000;
    m_inRate = inRate;
    m_inChannels = inChannels;
    m_outChannels = outChannels;
    m_initialized = true;
}

void WebRTCResampler::putData(const void* data, unsigned frames) {
    if (m_initialized) m_ring.putData(frames, data);
}

bool WebRTCResampler::getData() {
    // A null destination leaves the block in the ring's scratch buffer, which the next statement
    // reads.
    if (!m_initialized || !m_ring.getData(m_inFrames, nullptr)) return false;
    mediakit::RemixAndResample(static_cast<const int16_t*>(m_ring.scratch()), m_inFrames, m_inChannels,
                               static_cast<int>(m_inRate), &m_resampler, &m_frame);
    return true;
}

const int16_t* WebRTCResampler::pcmData() const { return m_frame.data(); }
unsigned WebRTCResampler::pcmDataBytes() const { return m_outFrames * m_outChannels * 2; }
unsigned WebRTCResampler::pcmDataFrames() const { return m_outFrames; }

}  // namespace vz::VoE
