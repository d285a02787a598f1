/*
 * Takes the capture blocks the audio transport hands over on its record thread, brings them to the
 * encoder's format and sends the result as RTP. A block passes through resampling, muting, level
 * metering and encoding; once the encoder has filled a packet, either that audio or the current
 * telephone event goes out, followed by a sender report if one is due. Control calls and incoming
 * report blocks meet the record thread under m_lock. The transport's lock is taken before m_lock,
 * so Start and Stop must not call the transport while holding m_lock.
 */
#include "AudioSendStreamImpl.h"

#include "cvn_platform_mediakit/Transport.h"

#include "cvn_platform_threadsafety/ThreadSafety.h"

#include <cstring>
#include <random>

namespace mediakit {

namespace {

// Copies of an event's closing packet; each takes its own sequence number but carries the same
// timestamp and duration.
constexpr int kEndRepeats = 3;
constexpr uint8_t kEventVolume = 10;  // -10 dBm0

// Gives the sequence number and the timestamp their unpredictable starting points, as RTP advises.
uint32_t randomValue() {
    std::random_device device;
    return device();
}

}  // namespace

AudioSendStreamImpl::AudioSendStreamImpl(const Config& config, std::shared_ptr<AudioState> state,
                                         std::function<int64_t()> clock, std::function<int64_t()> wallClock,
                                         std::string cname)
    : m_config(config),
      m_state(std::move(state)),
      m_clock(std::move(clock)),
      m_wallClock(std::move(wallClock)),
      m_cname(std::move(cname)),
      m_sequence(static_cast<uint16_t>(randomValue())),
      m_timestamp(randomValue()) {
    // clear() keeps this capacity, so packets up to this size need no allocation on the record
    // thread.
    m_encoded.reserve(rtp::kMaxPacket);
    m_stats.local_ssrc = config.rtp.ssrc;
    // Runs without m_lock: no other thread can know the object before the constructor returns.
    applyCodec();
}

// The transport keeps a bare pointer to the stream, so it has to be removed before the members go.
// For a stream that was never started the removal finds nothing.
AudioSendStreamImpl::~AudioSendStreamImpl() { Stop(); }

// Clears the old codec first, so that a missing spec, a missing factory or a refused format leaves
// m_encoder null; blocks are then ignored and telephone events refused. A packet the old encoder
// had half filled is lost with it, but m_sequence and m_timestamp run on, so the receiver sees one
// continuous stream.
void AudioSendStreamImpl::applyCodec() {
    m_encoder.reset();
    m_payloadType = -1;
    m_packetOpen = false;
    m_stats.codec_payload_type.reset();
    m_stats.codec_name.clear();
    if (!m_config.send_codec_spec || !m_config.encoder_factory) return;
    m_encoder = m_config.encoder_factory->MakeAudioEncoder(m_config.send_codec_spec->payload_type,
                                                           m_config.send_codec_spec->format);
    if (!m_encoder) return;
    m_payloadType = m_config.send_codec_spec->payload_type;
    m_stats.codec_payload_type = m_payloadType;
    m_stats.codec_name = m_config.send_codec_spec->format.name;
}

void AudioSendStreamImpl::Reconfigure(const Config& config) {
    Utils::LockGuard guard(m_lock);
    // The encoder is rebuilt only if its factory, payload type or format differs; a new SSRC or
    // transport alone keeps the audio it has gathered. The has_value comparison comes before the
    // dereferences: past it, a spec in the new config means there is one in the old.
    const bool codecChanged =
        config.encoder_factory != m_config.encoder_factory ||
        config.send_codec_spec.has_value() != m_config.send_codec_spec.has_value() ||
        (config.send_codec_spec && (config.send_codec_spec->payload_type != m_config.send_codec_spec->payload_type ||
                                    !(config.send_codec_spec->format == m_config.send_codec_spec->format)));
    m_config = config;
    m_stats.local_ssrc = config.rtp.ssrc;
    if (codecChanged) applyCodec();
}

void AudioSendStreamImpl::Start() {
    {
        Utils::LockGuard guard(m_lock);
        if (m_started) return;
        m_started = true;
        // The first audio packet after a start carries the marker, which tells the receiver that a
        // stretch of sound begins.
        m_marker = true;
        m_reports.Restart();
    }
    // Outside m_lock: the record thread holds the transport's lock while it calls into us.
    m_state->audio_transport()->AddSender(this);
}

void AudioSendStreamImpl::Stop() {
    // Comes first and without m_lock. It waits for a block in progress, which holds the
    // transport's lock and may itself be waiting for m_lock; holding that here would deadlock.
    // Once it returns, no further block arrives.
    m_state->audio_transport()->RemoveSender(this);
    Utils::LockGuard guard(m_lock);
    m_started = false;
}

void AudioSendStreamImpl::SetMuted(bool muted) {
    Utils::LockGuard guard(m_lock);
    m_muted = muted;
}

// Only queues the event; true means accepted, not sent. The limits also keep the later arithmetic
// within 32 bits: 8000 ms times 48000 Hz is 384,000,000.
bool AudioSendStreamImpl::SendTelephoneEvent(int payloadType, int payloadFrequency, int event, int durationMs) {
    if (payloadType < 0 || payloadType > 127 || payloadFrequency < 8000 || payloadFrequency > 48000 || event < 0 ||
        event > 255 || durationMs <= 0 || durationMs > 8000)
        return false;
    Utils::LockGuard guard(m_lock);
    if (!m_started || !m_encoder || m_eventCount == m_events.size()) return false;
    // Ring of 16: with the head at 14 and three events waiting, the new one goes to (14 + 3) % 16
    // = 1.
    m_events[(m_eventHead + m_eventCount) % m_events.size()] = Event{payloadType, payloadFrequency, event, durationMs};
    ++m_eventCount;
    return true;
}

AudioSendStream::Stats AudioSendStreamImpl::GetStats() const {
    Utils::LockGuard guard(m_lock);
    return m_stats;
}

uint32_t AudioSendStreamImpl::ssrc() const {
    Utils::LockGuard guard(m_lock);
    return m_config.rtp.ssrc;
}

void AudioSendStreamImpl::sendPacket(bool marker, uint8_t payloadType, uint32_t timestamp, const uint8_t* payload,
                                     size_t size) {
    // Leaves room for the 12 bytes of a plain RTP header. Returning before m_sequence is touched
    // means that a packet dropped here leaves no gap in the numbering.
    if (m_config.send_transport == nullptr || size > rtp::kMaxPacket - 12) return;
    const size_t header =
        rtp::WriteRtpHeader(m_packet, marker, payloadType, m_sequence++, timestamp, m_config.rtp.ssrc);
    std::memcpy(m_packet + header, payload, size);
    m_config.send_transport->SendRtp(m_packet, header + size, PacketOptions{});
    ++m_stats.packets_sent;
    m_stats.payload_bytes_sent += static_cast<int64_t>(size);
}

// Builds the four-byte event payload: event, end bit with volume, then the duration in network
// order. Event 5 after 320 ticks gives 05 0a 01 40, and the second byte becomes 8a at the end. The
// timestamp stays that of the event's start, by which the receiver knows the packets for one
// event.
void AudioSendStreamImpl::sendEventPacket(uint32_t duration, bool end, bool marker) {
    const uint32_t clamped = std::min<uint32_t>(duration, 0xffff);
    const uint8_t payload[4] = {static_cast<uint8_t>(m_current.event),
                                static_cast<uint8_t>((end ? 0x80 : 0) | kEventVolume),
                                static_cast<uint8_t>(clamped >> 8), static_cast<uint8_t>(clamped)};
    sendPacket(marker, static_cast<uint8_t>(m_current.payloadType), m_eventTimestamp, payload, sizeof payload);
    ++m_stats.telephone_event_packets_sent;
}

void AudioSendStreamImpl::SendAudioData(const AudioFrame& frame) {
    Utils::LockGuard guard(m_lock);
    if (!m_started || !m_encoder) return;
    // The block was just recorded: its end is now.
    const int64_t frameUs = m_clock();
    const int rate = m_encoder->SampleRateHz();
    const size_t channels = m_encoder->NumChannels();
    // Samples per channel in 10 ms: 480 at 48000 Hz.
    const size_t frames = static_cast<size_t>(rate) / 100;
    // A block already in the encoder's format goes to it as it is: no copy, and no resampler between equal rates.
    const AudioFrame* block = &frame;
    if (frame.sample_rate_hz_ == rate && frame.num_channels_ == channels && frame.samples_per_channel_ == frames) {
        // Kept in step with the format, so that a later change of rate starts the resampler afresh.
        m_resampler.InitializeIfNeeded(rate, rate, channels);
    } else {
        m_frame.UpdateFrame(0, nullptr, 0, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
        RemixAndResample(frame.data(), frame.samples_per_channel_, frame.num_channels_, frame.sample_rate_hz_,
                         &m_resampler, &m_frame);
        block = &m_frame;
    }
    // A muted stream still encodes and sends, so its numbering, timestamps and reports go on. The
    // resampler above has already run, which keeps its history in step with the capture.
    if (m_muted) {
        m_frame.UpdateFrame(0, nullptr, frames, rate, AudioFrame::kNormalSpeech, AudioFrame::kVadUnknown, channels);
        block = &m_frame;
    }
    const size_t samples = block->samples_per_channel_ * block->num_channels_;
    m_level.ComputeLevel(block->data(), samples);
    // Ten blocks make the reported level cover 100 ms. It is measured after muting.
    if (++m_levelFrames == 10) {
        m_stats.audio_level = m_level.LevelFullRange();
        m_level.Clear();
        m_levelFrames = 0;
    }

    // A packet is stamped with the time of its first block. With 20 ms packets on a 48000 Hz
    // clock, a packet opened at T is sent when m_timestamp has reached T + 960.
    if (!m_packetOpen) {
        m_packetTimestamp = m_timestamp;
        m_packetOpen = true;
    }
    m_encoded.clear();
    const int size = m_encoder->Encode(block->data(), m_encoded);
    // Advances on the codec's RTP clock, which need not equal its sample rate, and before the
    // result is looked at, so time also passes for blocks that yield no packet.
    m_timestamp += static_cast<uint32_t>(m_encoder->RtpTimestampRateHz() / 100);
    // Zero means that the encoder wants more blocks, so the packet stays open. A negative size is
    // a failure: the packet is given up and the next one starts at the current timestamp.
    if (size == 0) return;
    m_packetOpen = false;
    if (size < 0) return;

    // A whole packet's time has passed: it carries either the audio or the current event.
    if (!m_inEvent && m_eventCount > 0) {
        m_current = m_events[m_eventHead];
        m_eventHead = (m_eventHead + 1) % m_events.size();
        --m_eventCount;
        m_inEvent = true;
        m_eventTimestamp = m_packetTimestamp;
        m_eventDuration = 0;
    }
    if (m_inEvent) {
        const bool first = m_eventDuration == 0;
        // The unsigned difference stays right when the timestamp wraps: 960 ticks at 48000 Hz are
        // 20 ms, which is 160 ticks for an event clock of 8000 Hz. A 100 ms event then reports
        // 160, 320, 480 and 640, and ends on the fifth packet with 800.
        const uint32_t packetMs =
            (m_timestamp - m_packetTimestamp) * 1000u / static_cast<uint32_t>(m_encoder->RtpTimestampRateHz());
        m_eventDuration += packetMs * static_cast<uint32_t>(m_current.frequency) / 1000u;
        const uint32_t total =
            static_cast<uint32_t>(m_current.durationMs) * static_cast<uint32_t>(m_current.frequency) / 1000u;
        if (m_eventDuration < total) {
            sendEventPacket(m_eventDuration, false, first);
        } else {
            // The end is sent three times so that one lost packet does not leave the key held.
            for (int i = 0; i < kEndRepeats; ++i) sendEventPacket(total, true, first && i == 0);
            m_inEvent = false;
            // Audio resumes after a gap, so its first packet is marked again.
            m_marker = true;
        }
    } else {
        sendPacket(m_marker, static_cast<uint8_t>(m_payloadType), m_packetTimestamp, m_encoded.data(),
                   static_cast<size_t>(size));
        m_marker = false;
    }
    maybeSendReport(frameUs);
}

void AudioSendStreamImpl::maybeSendReport(int64_t frameUs) {
    if (!m_reports.Due(frameUs) || m_config.send_transport == nullptr) return;
    // Read after the encode: the report's times are those of its leaving, which the answer measures from.
    const int64_t now = m_clock();
    rtp::SenderInfo info;
    rtp::NtpFromMicros(m_wallClock(), info.ntpSeconds, info.ntpFraction);
    // m_timestamp belongs to the end of the block at frameUs; it is carried forward to now so that
    // the RTP and NTP times name the same moment.
    info.rtpTimestamp = rtp::RtpTimestampAt(m_timestamp, frameUs, now, m_encoder->RtpTimestampRateHz());
    info.packetCount = static_cast<uint32_t>(m_stats.packets_sent);
    info.octetCount = static_cast<uint32_t>(m_stats.payload_bytes_sent);
    size_t size = rtp::WriteReport(m_packet, m_config.rtp.ssrc, &info, nullptr);
    size += rtp::WriteSdesCname(m_packet + size, m_config.rtp.ssrc, m_cname);
    // Remembered so that OnReportBlock can match the remote side's answer to this report and
    // measure the round trip.
    m_sentReports.Sent(rtp::CompactNtp(info.ntpSeconds, info.ntpFraction), now);
    m_config.send_transport->SendRtcp(m_packet, size);
}

// The loss fraction comes in 256ths, so 64 is 0.25. Jitter comes in RTP ticks: 160 at 8000 Hz is
// 20 ms, and -1 stands in when there is no encoder to give the rate. The last round trip is kept
// when this block yields none.
void AudioSendStreamImpl::OnReportBlock(const rtp::ReportBlock& block, int64_t arrivalUs) {
    Utils::LockGuard guard(m_lock);
    m_stats.packets_lost = block.cumulativeLost;
    m_stats.fraction_lost = static_cast<float>(block.fractionLost) / 256.0f;
    const int rate = m_encoder ? m_encoder->RtpTimestampRateHz() : 0;
    m_stats.jitter_ms = rate > 0 ? static_cast<int32_t>(int64_t{block.jitter} * 1000 / rate) : -1;
    if (const auto rtt = m_sentReports.RoundTripMs(block, arrivalUs)) m_stats.rtt_ms = *rtt;
}

}  // namespace mediakit
