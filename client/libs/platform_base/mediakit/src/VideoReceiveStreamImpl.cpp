/*
 * Turns incoming RTP packets into rendered pictures and reports back to the sender. On the
 * delivery thread, OnRtpPacket updates the counters, extends sequence numbers past 16 bits, feeds
 * the assembler for the codec and queues whole frames in decodable order. A second thread, in
 * decodeLoop, decodes and renders them. m_lock guards the state the two share, and both leave it
 * before they send RTCP or call the renderer.
 */
#include "VideoReceiveStreamImpl.h"

#include "cvn_platform_mediakit/RtcpFeedback.h"

#include <algorithm>
#include <cstdlib>

namespace mediakit {

namespace {

// Sequence numbers further ahead than this are a new start, not a loss.
constexpr int64_t kMaxGap = 1000;

}  // namespace

VideoReceiveStreamImpl::VideoReceiveStreamImpl(Config config, std::function<int64_t()> clock, std::string cname)
    : m_config(std::move(config)), m_clock(std::move(clock)), m_cname(std::move(cname)) {
    // Without a renderer or a decoder no thread is started, and valid() stays false. The thread
    // comes last because decodeLoop uses the decoder at once.
    if (m_config.renderer == nullptr) return;
    m_decoder =
        m_config.decoder_factory ? m_config.decoder_factory(m_config.codec) : CreateBuiltinVideoDecoder(m_config.codec);
    if (m_decoder) m_decodeThread = std::thread([this] { decodeLoop(); });
}

VideoReceiveStreamImpl::~VideoReceiveStreamImpl() {
    {
        // Setting the flag under the lock keeps decodeLoop from missing the wake-up between its
        // test and its sleep. Frames still queued are dropped, and the join ends use of the
        // members before they are destroyed.
        Utils::LockGuard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_decodeThread.joinable()) m_decodeThread.join();
}

void VideoReceiveStreamImpl::Start() {
    Utils::LockGuard lock(m_lock);
    m_started = true;
}

void VideoReceiveStreamImpl::Stop() {
    Utils::LockGuard lock(m_lock);
    // Stops the intake of packets only; frames already queued are still decoded and rendered.
    m_started = false;
}

VideoReceiveStream::Stats VideoReceiveStreamImpl::GetStats() {
    Utils::LockGuard lock(m_lock);
    Stats stats = m_stats;
    stats.jitter = uint32_t(m_jitter);
    int64_t bytes = 0;
    for (const auto& [t, n] : m_recentBytes) bytes += int64_t(n);
    // OnRtpPacket trims the list to one second of traffic, so the sum in bits is already a rate
    // per second.
    stats.total_bitrate_bps = bytes * 8;
    if (m_highest)
        stats.packets_lost = int32_t(std::max<int64_t>(0, *m_highest - m_base + 1 - int64_t(stats.packets_received)));
    return stats;
}

// Builds the report block and closes the current loss interval, so each call after the first
// packet starts a new one. Call it once per report sent.
rtp::ReportBlock VideoReceiveStreamImpl::reportBlockLocked(int64_t nowUs) {
    rtp::ReportBlock block;
    block.ssrc = m_config.remote_ssrc;
    if (m_highest) {
        const int64_t expected = *m_highest - m_base + 1;
        const int64_t expectedInterval = expected - m_expectedAtLastReport;
        const int64_t lostInterval = expectedInterval - int64_t(m_receivedInInterval);
        // Loss since the last report in 256ths: with 100 expected and 90 received, (10 << 8) / 100
        // gives 25. Duplicates can push the loss below zero, which counts as none.
        block.fractionLost =
            expectedInterval > 0 && lostInterval > 0 ? uint8_t((lostInterval << 8) / expectedInterval) : 0;
        block.cumulativeLost = int32_t(std::max<int64_t>(0, expected - int64_t(m_stats.packets_received)));
        block.extendedHighestSequence = uint32_t(*m_highest);
        block.jitter = uint32_t(m_jitter);
        m_stats.fraction_lost = block.fractionLost;
        m_expectedAtLastReport = expected;
        m_receivedInInterval = 0;
    }
    if (m_lastSrArrivalUs >= 0) {
        block.lastSr = m_lastSr;
        // The delay is in units of 1/65536 second, as RTCP defines it: half a second, 500000 us,
        // becomes 32768.
        block.delaySinceLastSr = uint32_t((std::max<int64_t>(0, nowUs - m_lastSrArrivalUs)) * 65536 / 1000000);
    }
    return block;
}

void VideoReceiveStreamImpl::OnSenderInfo(const rtp::SenderInfo& info, int64_t arrivalUs) {
    Utils::LockGuard lock(m_lock);
    m_lastSr = rtp::CompactNtp(info.ntpSeconds, info.ntpFraction);
    // The start value of -1 means that no sender report has arrived, and report blocks then leave
    // lastSr and the delay unset.
    m_lastSrArrivalUs = arrivalUs;
    ++m_stats.sender_reports_rcvd;
    m_stats.ntp_mapping = RtpNtpMapping{info.ntpSeconds, info.ntpFraction, info.rtpTimestamp, arrivalUs};
}

// Takes m_lock itself, so callers must have released it. The report and CNAME are written first
// because a compound RTCP packet has to begin with a report.
void VideoReceiveStreamImpl::sendRtcp(const uint8_t* feedback, size_t size) {
    if (m_config.rtcp_send_transport == nullptr) return;
    const int64_t now = m_clock();
    uint8_t packet[rtp::kMaxPacket];
    size_t n;
    {
        Utils::LockGuard lock(m_lock);
        const rtp::ReportBlock block = reportBlockLocked(now);
        // Before the first RTP packet there is nothing to describe, and the report goes out
        // without a block.
        n = rtp::WriteReport(packet, m_config.local_ssrc, nullptr, m_highest ? &block : nullptr);
        n += rtp::WriteSdesCname(packet + n, m_config.local_ssrc, m_cname);
        if (m_config.remb_bps > 0)
            n += WriteRtcpRemb(packet + n, m_config.local_ssrc, m_config.remb_bps, {m_config.remote_ssrc});
    }
    // Feedback that does not fit is left out, and the report is still sent.
    if (size > 0 && n + size <= sizeof packet) {
        std::copy(feedback, feedback + size, packet + n);
        n += size;
    }
    m_config.rtcp_send_transport->SendRtcp(packet, n);
}

void VideoReceiveStreamImpl::OnRtpPacket(const rtp::RtpHeader& header, const uint8_t* packet, size_t size,
                                         int64_t nowUs) {
    std::vector<uint16_t> newlyMissing;
    bool report = false;
    bool askKey = false;
    {
        Utils::LockGuard lock(m_lock);
        // Packets that arrive before Start or with another payload type leave no trace, not even
        // in the counters.
        if (!m_started || header.payloadType != m_config.payload_type) return;
        ++m_stats.packets_received;
        ++m_receivedInInterval;
        m_stats.bytes_received += header.headerSize + header.payloadSize;
        const size_t padding = size - header.headerSize - header.payloadSize;
        m_stats.received.packets++;
        m_stats.received.header_bytes += header.headerSize;
        m_stats.received.payload_bytes += header.payloadSize;
        m_stats.received.padding_bytes += padding;
        m_recentBytes.emplace_back(nowUs, size);
        while (!m_recentBytes.empty() && nowUs - m_recentBytes.front().first > kReportIntervalUs)
            m_recentBytes.pop_front();
        // Unwrap against the highest seen.
        int64_t seq = header.sequence;
        if (m_highest) {
            // Puts the 16-bit number in the cycle of the highest one, then shifts it by one cycle
            // if it lands over half a range away. With highest 65534, number 2 becomes 65538; with
            // highest 65538, number 65535 stays 65535 rather than 131071.
            const int64_t cycle = *m_highest & ~int64_t(0xFFFF);
            seq = cycle | header.sequence;
            if (seq - *m_highest > 0x8000) seq -= 0x10000;
            if (*m_highest - seq > 0x8000) seq += 0x10000;
        } else {
            // The first packet fixes where the count of expected packets begins and starts the
            // report timer.
            m_base = seq;
            m_lastReportUs = nowUs;
        }
        if (!m_highest || seq > *m_highest) {
            if (m_highest && seq - *m_highest > 1 && seq - *m_highest <= kMaxGap)
                for (int64_t s = *m_highest + 1; s < seq; ++s) {
                    // A step from 10 to 13 records 11 and 12 as missing, and they are requested
                    // once the lock is released.
                    m_missing.insert(s);
                    newlyMissing.push_back(uint16_t(s));
                }
            m_highest = seq;
        } else if (m_missing.erase(seq) != 0) {
            // A packet that fills a known gap counts as retransmitted, even if it was merely late.
            // A duplicate is not in m_missing and adds nothing here.
            m_stats.retransmitted.packets++;
            m_stats.retransmitted.header_bytes += header.headerSize;
            m_stats.retransmitted.payload_bytes += header.payloadSize;
            m_stats.retransmitted.padding_bytes += padding;
        }
        if (seq == *m_highest) {
            // Interarrival jitter over packets in order, in the 90 kHz clock of the stream.
            const int64_t transit = nowUs * 90 / 1000 - int64_t(header.timestamp);
            // Moves one sixteenth of the way to the newest change in transit time: from 0, a
            // change of 160 ticks gives 10.
            if (m_lastTransit) m_jitter += (double(std::abs(transit - *m_lastTransit)) - m_jitter) / 16.0;
            m_lastTransit = transit;
        }
        while (m_missing.size() > size_t(kMaxGap)) m_missing.erase(m_missing.begin());
        const uint8_t* payload = packet + header.headerSize;
        std::vector<Vp8FrameAssembler::Frame> complete;
        switch (m_config.codec) {
            case VideoCodecType::kVideoCodecH264:
                m_h264.Insert(header.sequence, header.timestamp, header.marker, payload, header.payloadSize);
                complete = m_h264.TakeCompleteFrames();
                break;
            case VideoCodecType::kVideoCodecVP9:
                m_vp9.Insert(header.sequence, header.timestamp, header.marker, payload, header.payloadSize);
                complete = m_vp9.TakeCompleteFrames();
                break;
            default:
                m_assembler.Insert(header.sequence, header.timestamp, header.marker, payload, header.payloadSize);
                complete = m_assembler.TakeCompleteFrames();
                break;
        }
        for (auto& frame : complete) {
            ++m_stats.frames_assembled;
            // Frames carry 16-bit numbers, so the first one is extended in the same way, this time
            // around the packet just received.
            int64_t first = frame.first_seq;
            const int64_t cycle = seq & ~int64_t(0xFFFF);
            first = cycle | frame.first_seq;
            if (first - seq > 0x8000) first -= 0x10000;
            if (seq - first > 0x8000) first += 0x10000;
            m_complete.emplace(first, std::move(frame));
        }
        // Frames leave in order: a key frame from anywhere, else the frame that begins where the last one ended.
        for (;;) {
            auto key =
                std::find_if(m_complete.begin(), m_complete.end(), [](const auto& f) { return f.second.key_frame; });
            auto next = m_nextSeq ? m_complete.find(*m_nextSeq) : m_complete.end();
            // A key frame depends on nothing earlier, so it may jump a gap. Waiting frames before
            // it are discarded, as they would now come too late.
            if (m_waitingForKey || next == m_complete.end()) {
                if (key == m_complete.end()) break;
                m_complete.erase(m_complete.begin(), key);
                next = key;
                m_waitingForKey = false;
            }
            // The 16-bit subtraction survives the wrap: first 65534 and last 1 give 3, so the
            // frame spans 4 packets and the next starts 4 later.
            const int64_t length = int64_t(uint16_t(next->second.last_seq - next->second.first_seq)) + 1;
            m_nextSeq = next->first + length;
            m_toDecode.push_back(std::move(next->second));
            m_complete.erase(next);
        }
        if (m_complete.size() > kMaxWaitingFrames) {
            // The gap will not be filled: start again from a key frame.
            m_complete.clear();
            m_waitingForKey = true;
            askKey = true;
        }
        if (nowUs - m_lastReportUs >= kReportIntervalUs) {
            m_lastReportUs = nowUs;
            report = true;
        }
        // Counted while the lock is held, although the requests leave after it is released.
        if (!newlyMissing.empty()) {
            ++m_stats.nack_packets_sent;
            m_stats.nack_requests_sent += uint32_t(newlyMissing.size());
        }
        if (askKey) ++m_stats.pli_packets_sent;
    }
    m_wake.notify_all();
    uint8_t feedback[kMaxRtcpFeedback];
    if (!newlyMissing.empty()) {
        const size_t n = WriteRtcpNack(feedback, m_config.local_ssrc, m_config.remote_ssrc, newlyMissing);
        if (n > 0) sendRtcp(feedback, n);
    }
    if (askKey) sendRtcp(feedback, WriteRtcpPli(feedback, m_config.local_ssrc, m_config.remote_ssrc));
    // Feedback already travels with a report, so a bare one is sent only when there was no NACK or
    // PLI.
    if (report && newlyMissing.empty() && !askKey) sendRtcp(nullptr, 0);
}

void VideoReceiveStreamImpl::decodeLoop() {
    // After a frame that did not decode, the frames that build on it are skipped until a key frame.
    bool needKey = false;
    for (;;) {
        Vp8FrameAssembler::Frame frame;
        {
            Utils::UniqueLock lock(m_lock);
            // OnRtpPacket notifies after each accepted packet, with or without a new frame, so the
            // condition is tested again on waking.
            lock.wait(m_wake, [this]() REQUIRES(m_lock) { return m_stopping || !m_toDecode.empty(); });
            if (m_stopping) return;
            frame = std::move(m_toDecode.front());
            m_toDecode.pop_front();
        }
        if (needKey && !frame.key_frame) continue;
        needKey = false;
        // Decoding runs without the lock, so packets keep being accepted meanwhile.
        const std::shared_ptr<I420Buffer> picture = m_decoder->Decode(frame.data.data(), frame.data.size());
        if (!picture) {
            {
                Utils::LockGuard lock(m_lock);
                ++m_stats.decode_failures;
                ++m_stats.pli_packets_sent;
            }
            needKey = true;
            uint8_t pli[16];
            // The lock scope above has closed, which sendRtcp needs. Later delta frames are then
            // skipped without another request.
            sendRtcp(pli, WriteRtcpPli(pli, m_config.local_ssrc, m_config.remote_ssrc));
            continue;
        }
        VideoFrame out;
        out.buffer = picture;
        out.rtp_timestamp = frame.rtp_timestamp;
        // The clock is in microseconds: 5000000 with a delay of 10 ms gives a render time of 5010
        // ms.
        out.render_time_ms = m_clock() / 1000 + m_config.render_delay_ms;
        out.timestamp_us = out.render_time_ms * 1000;
        {
            Utils::LockGuard lock(m_lock);
            ++m_stats.frames_decoded;
            ++(frame.key_frame ? m_stats.key_frames : m_stats.delta_frames);
            m_stats.width = picture->width();
            m_stats.height = picture->height();
            ++m_stats.frames_rendered;
        }
        m_config.renderer->OnFrame(out);
    }
}

}  // namespace mediakit
