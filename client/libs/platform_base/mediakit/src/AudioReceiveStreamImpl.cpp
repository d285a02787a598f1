/*
 * Turns the RTP packets of one remote stream into 10 ms frames for the mixer. OnRtpPacket files
 * payloads by sequence number in a ring of slots; GetAudioFrameWithInfo starts playout once enough
 * of them wait, decodes them in order into a PCM buffer and cuts frames from it. Gaps become
 * silence, and running dry stops playout until the ring refills. Arriving packets also drive the
 * loss and jitter figures and the receiver reports. Both sides share this state under m_lock,
 * which must not be held when calling into the mixer.
 */
#include "AudioReceiveStreamImpl.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/Transport.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mediakit {

namespace {

// Must divide 65536, so that neighbouring sequence numbers keep neighbouring slots across the
// wrap: 65535 lands in slot 63 and 0 in slot 0.
constexpr size_t kSlots = 64;
// Playout starts, and starts again after running dry, once this many packets wait: 40 ms of the 20 ms packets the
// senders use, enough for a loopback's or a LAN's jitter without adding a packet's time to every call's delay.
constexpr size_t kPrefetchPackets = 2;
// Beyond this the oldest are dropped, so the delay stays bounded when the sender runs fast.
constexpr size_t kMaxBufferedPackets = 25;
// 120 ms of 48 kHz stereo, the longest packet a decoder gives.
constexpr size_t kMaxDecoded = 5760 * 2;
constexpr int64_t kFirstReportUs = 1000000;
constexpr int64_t kReportIntervalUs = 5000000;

// Forward distance from a to b in sequence space.
uint16_t ahead(uint16_t a, uint16_t b) { return static_cast<uint16_t>(b - a); }

}  // namespace

AudioReceiveStreamImpl::AudioReceiveStreamImpl(const Config& config, std::shared_ptr<AudioState> state,
                                               std::function<int64_t()> clock, std::string cname)
    : m_config(config),
      m_state(std::move(state)),
      m_clock(std::move(clock)),
      m_cname(std::move(cname)),
      m_slots(kSlots) {
    // Twice the longest packet: leftovers and gap silence go in front, and a full packet still
    // fits behind them.
    m_pcm.resize(kMaxDecoded * 2);
    m_stats.remote_ssrc = config.rtp.remote_ssrc;
    for (const auto& [payloadType, format] : config.decoder_map) {
        if (!config.decoder_factory || payloadType < 0 || payloadType > 127) continue;
        auto decoder = config.decoder_factory->MakeAudioDecoder(format);
        if (!decoder) continue;
        if (m_decoders.empty()) m_preferredRate = decoder->SampleRateHz();
        // The RTP clock is kept apart from the decoder's output rate because they can differ:
        // G.722 stamps at 8000 but decodes to 16000.
        m_decoders[payloadType] = Decoder{std::move(decoder), format.clockrate_hz};
    }
}

AudioReceiveStreamImpl::~AudioReceiveStreamImpl() { Stop(); }

void AudioReceiveStreamImpl::Start() {
    {
        Utils::LockGuard guard(m_lock);
        if (m_started) return;
        m_started = true;
    }
    // Outside m_lock: the mixer holds its own lock while it asks us for audio.
    m_state->config().audio_mixer->AddSource(this);
}

void AudioReceiveStreamImpl::Stop() {
    // Called before m_lock is taken: a running Mix holds the mixer's lock and may be waiting for
    // m_lock, so the opposite order could deadlock.
    m_state->config().audio_mixer->RemoveSource(this);
    Utils::LockGuard guard(m_lock);
    m_started = false;
}

AudioReceiveStream::Stats AudioReceiveStreamImpl::GetStats() const {
    Utils::LockGuard guard(m_lock);
    Stats stats = m_stats;
    // Waiting packets times the length of the last decoded one: 3 packets of 20 ms give 60.
    // Samples already decoded are not counted.
    stats.jitter_buffer_ms = static_cast<int32_t>(m_count) * m_packetMs;
    // m_jitter is in RTP clock ticks: 480 at 48000 Hz is 10 ms.
    stats.jitter_ms = m_clockRate > 0 ? static_cast<int32_t>(m_jitter * 1000 / m_clockRate) : 0;
    return stats;
}

int AudioReceiveStreamImpl::PreferredSampleRate() const { return m_preferredRate; }

// A clockRate of 0 marks a payload type without a decoder: the packet counts as received but
// leaves the jitter alone.
void AudioReceiveStreamImpl::updateReceptionStats(const rtp::RtpHeader& h, int64_t arrivalUs, int clockRate) {
    if (!m_anyPacket) {
        m_baseSequence = h.sequence;
        m_highestSequence = h.sequence;
        m_anyPacket = true;
    } else {
        const uint16_t delta = ahead(m_highestSequence, h.sequence);
        // Only a step of less than half the sequence space counts as forward. From 65535 to 2 the
        // distance is 3, and the smaller number adds a cycle; from 100 to 98 it is 65534, a
        // reordered packet that changes nothing.
        if (delta != 0 && delta < 0x8000) {
            if (h.sequence < m_highestSequence) m_cycles += 0x10000;
            m_highestSequence = h.sequence;
        }
    }
    ++m_received;
    if (clockRate > 0) {
        m_clockRate = clockRate;
        // Microseconds to clock ticks: 20000 at 48000 Hz give 960, the same unit as the time
        // stamp.
        const int64_t arrival = arrivalUs * clockRate / 1000000;
        const int64_t transit = arrival - static_cast<int64_t>(h.timestamp);
        if (m_haveTransit) {
            int64_t d = transit - m_lastTransit;
            // Time stamps wrap at 32 bits; so does their difference.
            d = static_cast<int32_t>(static_cast<uint32_t>(d));
            // Running mean that moves a sixteenth of the way each time: from 0, a deviation of 160
            // ticks gives 10.
            m_jitter += (std::abs(static_cast<double>(d)) - m_jitter) / 16.0;
        }
        m_lastTransit = transit;
        m_haveTransit = true;
    }
    const uint32_t extended = m_cycles + m_highestSequence;
    // Both ends count: base 10 and highest 14 make 5 expected, so 4 received means 1 lost.
    // Duplicates count as received and can push the loss below zero.
    const uint32_t expected = extended - m_baseSequence + 1;
    m_stats.packets_lost = static_cast<int32_t>(expected - m_received);
    m_stats.packets_rcvd = static_cast<int32_t>(m_received);
}

void AudioReceiveStreamImpl::OnRtpPacket(const rtp::RtpHeader& h, const uint8_t* packet, int64_t arrivalUs) {
    Utils::LockGuard guard(m_lock);
    auto decoder = m_decoders.find(h.payloadType);
    updateReceptionStats(h, arrivalUs, decoder != m_decoders.end() ? decoder->second.clockRate : 0);
    m_stats.payload_bytes_rcvd += static_cast<int64_t>(h.payloadSize);
    if (decoder != m_decoders.end() && h.payloadSize > 0) {
        // Late: its turn has passed.
        const uint16_t behind = ahead(h.sequence, m_nextSequence);
        // With 100 next, packet 98 is 2 behind and is dropped; 103 gives 65533, which means it
        // lies ahead. Before playout starts no packet is late.
        if (!(m_playing && behind != 0 && behind < 0x8000)) {
            Slot& slot = m_slots[h.sequence % kSlots];
            // A duplicate keeps the first copy. A different packet still in the slot is
            // overwritten, and the count stays as it was.
            if (!(slot.used && slot.sequence == h.sequence)) {
                if (!slot.used) ++m_count;
                slot.used = true;
                slot.sequence = h.sequence;
                slot.payloadType = h.payloadType;
                slot.size = static_cast<uint16_t>(h.payloadSize);
                std::memcpy(slot.data, packet + h.headerSize, h.payloadSize);
            }
            Slot* dropped = nullptr;
            uint16_t missing = 0;
            // Taking packets without decoding them moves m_nextSequence along, so playout jumps
            // forward; the missing count is ignored and no silence fills the skipped time. Before
            // playout m_nextSequence is not set yet, hence the m_playing check.
            while (m_playing && m_count > kMaxBufferedPackets && nextPacket(dropped, missing)) {
            }
        }
    }
    maybeSendReport(arrivalUs);
}

void AudioReceiveStreamImpl::OnSenderInfo(const rtp::SenderInfo& info, int64_t arrivalUs) {
    Utils::LockGuard guard(m_lock);
    // Echoed in the next report with the delay since its arrival, from which the sender can work
    // out the round trip.
    m_lastSr = rtp::CompactNtp(info.ntpSeconds, info.ntpFraction);
    m_lastSrArrivalUs = arrivalUs;
    ++m_stats.sender_reports_rcvd;
    m_stats.ntp_mapping = RtpNtpMapping{info.ntpSeconds, info.ntpFraction, info.rtpTimestamp, arrivalUs};
}

void AudioReceiveStreamImpl::maybeSendReport(int64_t nowUs) {
    // A negative time means nothing is scheduled: the first packet only sets the clock going.
    // Reports are driven by arriving packets, so a silent sender gets none.
    if (m_nextReportUs < 0) m_nextReportUs = nowUs + kFirstReportUs;
    if (nowUs < m_nextReportUs || m_config.rtcp_send_transport == nullptr) return;
    m_nextReportUs = nowUs + kReportIntervalUs;
    const uint32_t extended = m_cycles + m_highestSequence;
    const uint32_t expected = extended - m_baseSequence + 1;
    const uint32_t expectedInterval = expected - m_expectedPrior;
    const uint32_t receivedInterval = m_received - m_receivedPrior;
    m_expectedPrior = expected;
    m_receivedPrior = m_received;
    const int64_t lostInterval = static_cast<int64_t>(expectedInterval) - receivedInterval;
    rtp::ReportBlock block;
    block.ssrc = m_config.rtp.remote_ssrc;
    // Loss since the last report in 256ths: 50 expected and 45 received give 1280 / 50 = 25. The
    // packet that led here is already counted, so the loss is below the expected number and the
    // result fits in 8 bits.
    block.fractionLost =
        expectedInterval == 0 || lostInterval <= 0 ? 0 : static_cast<uint8_t>((lostInterval << 8) / expectedInterval);
    block.cumulativeLost = static_cast<int32_t>(expected - m_received);
    block.extendedHighestSequence = extended;
    block.jitter = static_cast<uint32_t>(m_jitter);
    if (m_lastSrArrivalUs >= 0) {
        block.lastSr = m_lastSr;
        // In units of 1/65536 s: half a second becomes 32768.
        block.delaySinceLastSr = static_cast<uint32_t>((nowUs - m_lastSrArrivalUs) * 65536 / 1000000);
    }
    m_stats.fraction_lost = static_cast<float>(block.fractionLost) / 256.0f;
    size_t size = rtp::WriteReport(m_report, m_config.rtp.local_ssrc, nullptr, &block);
    // Written right behind the report, so both leave as one compound packet.
    size += rtp::WriteSdesCname(m_report + size, m_config.rtp.local_ssrc, m_cname);
    m_config.rtcp_send_transport->SendRtcp(m_report, size);
}

// Takes the packet at m_nextSequence, or the nearest later one, and sets missing to the number
// skipped. The slot is already marked free while out still points into it, so its data must be
// used before m_lock is released and a new packet can overwrite it.
bool AudioReceiveStreamImpl::nextPacket(Slot*& out, uint16_t& missing) {
    missing = 0;
    if (m_count == 0) return false;
    Slot* slot = &m_slots[m_nextSequence % kSlots];
    if (!(slot->used && slot->sequence == m_nextSequence)) {
        // Lost: go on with the nearest packet after it.
        Slot* best = nullptr;
        uint16_t bestDistance = 0xffff;
        for (Slot& s : m_slots) {
            if (!s.used) continue;
            const uint16_t d = ahead(m_nextSequence, s.sequence);
            // With 100 next and 103 and 105 waiting, 103 wins and missing becomes 3, for 100 to
            // 102.
            if (d < 0x8000 && d < bestDistance) {
                bestDistance = d;
                best = &s;
            }
        }
        if (best == nullptr) {
            // Only stale packets are left.
            for (Slot& s : m_slots) s.used = false;
            m_count = 0;
            return false;
        }
        slot = best;
        missing = bestDistance;
    }
    slot->used = false;
    --m_count;
    m_nextSequence = static_cast<uint16_t>(slot->sequence + 1);
    out = slot;
    return true;
}

// Answers false only when no packet is left. One that has no decoder or fails to decode still
// answers true, so the caller's loop goes on to the next.
bool AudioReceiveStreamImpl::decodeMore() {
    Slot* slot = nullptr;
    uint16_t missing = 0;
    if (!nextPacket(slot, missing)) return false;
    auto it = m_decoders.find(slot->payloadType);
    if (it == m_decoders.end()) return true;
    AudioDecoder& decoder = *it->second.decoder;
    m_stats.codec_payload_type = slot->payloadType;
    m_stats.codec_name = m_config.decoder_map.at(slot->payloadType).name;
    if (decoder.SampleRateHz() != m_pcmRate || decoder.Channels() != m_pcmChannels) {
        m_pcmRate = decoder.SampleRateHz();
        m_pcmChannels = decoder.Channels();
        // Leftover samples of the old format are dropped, because a frame is cut in one format
        // only.
        m_pcmStart = m_pcmEnd = 0;
    }
    if (m_pcmStart > 0) {
        std::memmove(m_pcm.data(), m_pcm.data() + m_pcmStart, (m_pcmEnd - m_pcmStart) * sizeof(int16_t));
        m_pcmEnd -= m_pcmStart;
        m_pcmStart = 0;
    }
    // Lost packets keep their time as silence, so what follows plays when it should.
    if (missing > 0 && missing <= kMaxBufferedPackets && m_pcmRate > 0) {
        // Two missing 20 ms packets at 48000 Hz stereo give 2 * 20 * 48000 / 1000 * 2 = 3840
        // samples. The cap leaves room for the longest packet behind the gap.
        const size_t gap = std::min(static_cast<size_t>(missing) * static_cast<size_t>(m_packetMs) *
                                        static_cast<size_t>(m_pcmRate) / 1000 * m_pcmChannels,
                                    m_pcm.size() - m_pcmEnd - kMaxDecoded);
        std::fill_n(m_pcm.begin() + static_cast<long>(m_pcmEnd), gap, int16_t{0});
        m_pcmEnd += gap;
    }
    const size_t room = std::min(m_pcm.size() - m_pcmEnd, kMaxDecoded);
    const int decoded = decoder.Decode(slot->data, slot->size, m_pcm.data() + m_pcmEnd, room);
    if (decoded > 0) {
        m_pcmEnd += static_cast<size_t>(decoded);
        // Decoded samples are counted over all channels: 1920 in stereo are 960 each, 20 ms at
        // 48000 Hz. The next gap and the reported buffer length use this value.
        m_packetMs =
            static_cast<int>(static_cast<size_t>(decoded) / m_pcmChannels * 1000 / static_cast<size_t>(m_pcmRate));
    }
    return true;
}

AudioMixer::Source::AudioFrameInfo AudioReceiveStreamImpl::GetAudioFrameWithInfo(int /*sampleRateHz*/,
                                                                                 AudioFrame* frame) {
    Utils::LockGuard guard(m_lock);
    if (!m_playing) {
        if (m_count < kPrefetchPackets) {
            // Silence before the first packet is not counted as concealed.
            if (m_anyPacket) ++m_stats.frames_concealed;
            return AudioFrameInfo::kMuted;
        }
        // Start at the oldest packet waiting.
        uint16_t oldest = m_highestSequence;
        for (const Slot& s : m_slots)
            if (s.used && ahead(s.sequence, m_highestSequence) < 0x8000 &&
                ahead(s.sequence, m_highestSequence) > ahead(oldest, m_highestSequence))
                oldest = s.sequence;
        m_nextSequence = oldest;
        m_playing = true;
    }
    // A 20 ms packet covers two calls, so decoding happens about every second one. The rate is 0
    // until a first packet has set the format.
    while (m_pcmRate == 0 || m_pcmEnd - m_pcmStart < static_cast<size_t>(m_pcmRate) / 100 * m_pcmChannels) {
        if (!decodeMore()) {
            // Ran dry: silence until the buffer has filled again.
            m_playing = false;
            m_pcmStart = m_pcmEnd = 0;
            ++m_stats.frames_concealed;
            return AudioFrameInfo::kMuted;
        }
    }
    const size_t perChannel = static_cast<size_t>(m_pcmRate) / 100;
    // Goes out at the decoder's own rate, not the one asked for; the mixer resamples it.
    frame->UpdateFrame(0, m_pcm.data() + m_pcmStart, perChannel, m_pcmRate, AudioFrame::kNormalSpeech,
                       AudioFrame::kVadUnknown, m_pcmChannels);
    m_level.ComputeLevel(m_pcm.data() + m_pcmStart, perChannel * m_pcmChannels);
    if (++m_levelFrames == 10) {
        m_stats.audio_level = m_level.LevelFullRange();
        m_level.Clear();
        m_levelFrames = 0;
    }
    m_pcmStart += perChannel * m_pcmChannels;
    ++m_stats.frames_decoded;
    return AudioFrameInfo::kNormal;
}

}  // namespace mediakit
