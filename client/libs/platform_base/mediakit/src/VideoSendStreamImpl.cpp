/*
 * Sends video as one or more layers, each with its own size, encoder, SSRC and sequence numbers.
 * OnFrame scales and encodes a picture per layer, cuts the result into RTP packets and keeps
 * copies for a while. OnFeedback answers NACKs from those copies and turns PLI and FIR into key
 * frame requests for the next OnFrame. Sender reports have no timer and go out behind a frame when
 * due. State is guarded by m_lock, and packets are gathered under it but sent after its release.
 */
#include "VideoSendStreamImpl.h"

#include "cvn_platform_mediakit/RtpH264.h"
#include "cvn_platform_mediakit/RtpVp8.h"
#include "cvn_platform_mediakit/RtpVp9.h"

#include <algorithm>

namespace mediakit {

namespace {

constexpr int64_t kSecondUs = 1000000;

}  // namespace

VideoSendStreamImpl::VideoSendStreamImpl(Config config, std::function<int64_t()> clock,
                                         std::function<int64_t()> wallClock, std::string cname,
                                         const std::map<uint32_t, uint16_t>& nextSequences)
    : m_config(std::move(config)),
      m_clock(std::move(clock)),
      m_wallClock(std::move(wallClock)),
      m_cname(std::move(cname)) {
    // Returning here leaves no layers, so valid() is false and the later methods find nothing to
    // send through the null transport.
    if (m_config.send_transport == nullptr) return;
    uint16_t seed = 1;
    for (const VideoStreamLayer& l : m_config.layers) {
        if (l.width <= 0 || l.height <= 0) continue;
        Layer layer;
        layer.config = l;
        layer.encoder = m_config.encoder_factory ? m_config.encoder_factory(m_config.codec)
                                                 : CreateBuiltinVideoEncoder(m_config.codec);
        // A layer whose encoder cannot be made or set up is left out, and the others still work.
        if (!layer.encoder) continue;
        VideoEncoderSettings settings;
        settings.width = l.width;
        settings.height = l.height;
        settings.max_framerate = l.max_framerate;
        settings.target_kbps = l.target_kbps;
        if (!layer.encoder->InitEncode(settings)) continue;
        // Sequence numbers start apart per layer, so that one layer's numbers never look like another's.
        const auto before = nextSequences.find(l.ssrc);
        // An SSRC found in nextSequences carries on where it stopped, so a receiver sees no jump.
        // Others start at 7919, 15838 and so on, modulo 65536.
        layer.sequence = before != nextSequences.end() ? before->second : uint16_t(seed * 7919u);
        ++seed;
        layer.stats.width = l.width;
        layer.stats.height = l.height;
        m_layers.push_back(std::move(layer));
    }
}

bool VideoSendStreamImpl::valid() const {
    Utils::LockGuard lock(m_lock);
    return !m_layers.empty();
}

bool VideoSendStreamImpl::HasSsrc(uint32_t ssrc) const {
    Utils::LockGuard lock(m_lock);
    return hasSsrcLocked(ssrc);
}

std::map<uint32_t, uint16_t> VideoSendStreamImpl::NextSequences() const {
    Utils::LockGuard lock(m_lock);
    std::map<uint32_t, uint16_t> out;
    // The stored number is the next unused one, ready to be passed to the constructor of a
    // following stream.
    for (const Layer& layer : m_layers) out[layer.config.ssrc] = layer.sequence;
    return out;
}

bool VideoSendStreamImpl::hasSsrcLocked(uint32_t ssrc) const {
    return std::any_of(m_layers.begin(), m_layers.end(), [ssrc](const Layer& l) { return l.config.ssrc == ssrc; });
}

void VideoSendStreamImpl::Start() {
    Utils::LockGuard lock(m_lock);
    // A repeated Start must not restart the report schedules of a running stream.
    if (m_started) return;
    m_started = true;
    for (Layer& layer : m_layers) layer.reports.Restart();
}

void VideoSendStreamImpl::Stop() {
    Utils::LockGuard lock(m_lock);
    m_started = false;
}

// Drops packets older than the NACK history and byte counts older than one second. Call it with
// m_lock held.
void VideoSendStreamImpl::prune(Layer& layer, int64_t now) {
    const int64_t keepUs = int64_t(m_config.nack_history_ms) * 1000;
    while (!layer.historyOrder.empty()) {
        const auto it = layer.history.find(layer.historyOrder.front());
        // historyOrder is in sending order, so the first packet still young enough ends the
        // search. With a history of 1000 ms, a packet sent 1000001 us ago goes.
        if (it != layer.history.end() && now - it->second.sentUs <= keepUs) break;
        if (it != layer.history.end()) layer.history.erase(it);
        // Forgotten along with the packet, because the number comes round again after 65536
        // packets.
        layer.nacked.erase(layer.historyOrder.front());
        layer.historyOrder.pop_front();
    }
    while (!layer.recentBytes.empty() && now - layer.recentBytes.front().first > kSecondUs)
        layer.recentBytes.pop_front();
}

void VideoSendStreamImpl::OnFrame(const VideoFrame& frame) {
    if (!frame.buffer) return;
    std::vector<std::vector<uint8_t>> out;
    std::vector<size_t> reports;
    {
        Utils::LockGuard lock(m_lock);
        if (!m_started) return;
        const int64_t now = m_clock();
        I420Buffer* source = frame.buffer->GetI420();
        if (source == nullptr) return;
        // Without a timestamp from the source, one is made from the clock at 90 ticks per
        // millisecond: 2000500 us gives 180000. It is computed once, so the layers of one picture
        // share it.
        const uint32_t timestamp = frame.rtp_timestamp != 0 ? frame.rtp_timestamp : uint32_t(int64_t(now / 1000) * 90);
        bool encoded = false;
        for (Layer& layer : m_layers) {
            VideoFrame scaled = frame;
            if (source->width() != layer.config.width || source->height() != layer.config.height) {
                auto buffer = I420Buffer::Create(layer.config.width, layer.config.height);
                // Each layer scales from the original picture, not from another layer's result, so
                // losses do not add up.
                buffer->ScaleFrom(*source);
                scaled.buffer = std::move(buffer);
            }
            scaled.rtp_timestamp = timestamp;
            const auto image = layer.encoder->Encode(scaled, layer.keyRequested);
            // No output means no packets and no sequence number used. A pending key frame request
            // stays pending.
            if (!image || image->data.empty()) continue;
            encoded = true;
            // Cleared only when a key frame really came out; a delta frame leaves the request
            // standing for the next picture.
            if (image->key_frame) layer.keyRequested = false;
            ++(image->key_frame ? layer.stats.key_frames : layer.stats.delta_frames);
            // The picture ID has 15 bits, so 32767 is followed by 0.
            const uint16_t pictureId = layer.pictureId++ & 0x7FFF;
            std::vector<std::vector<uint8_t>> payloads;
            // The 12 bytes taken off leave room for the RTP header that is put before each
            // payload.
            if (m_config.codec == VideoCodecType::kVideoCodecH264)
                payloads = PacketizeH264(image->data.data(), image->data.size(), kMaxPacketSize - 12);
            else if (m_config.codec == VideoCodecType::kVideoCodecVP9)
                payloads = PacketizeVp9(image->data.data(), image->data.size(), pictureId, image->key_frame,
                                        image->width, image->height, kMaxPacketSize - 12);
            else
                payloads = PacketizeVp8(image->data.data(), image->data.size(), pictureId, kMaxPacketSize - 12);
            prune(layer, now);
            // The pair ties an RTP timestamp to a clock time, from which sendReports works out the
            // timestamp of a report.
            layer.lastTimestamp = timestamp;
            layer.lastTimestampUs = now;
            for (size_t i = 0; i < payloads.size(); ++i) {
                std::vector<uint8_t> packet(12 + payloads[i].size());
                // The flag is true for the last payload alone and marks the end of the picture.
                rtp::WriteRtpHeader(packet.data(), i + 1 == payloads.size(), m_config.payload_type, layer.sequence,
                                    timestamp, layer.config.ssrc);
                std::copy(payloads[i].begin(), payloads[i].end(), packet.begin() + 12);
                // The history gets a copy, since the packet itself is moved to the send list
                // below.
                layer.history[layer.sequence] = Sent{now, packet};
                layer.historyOrder.push_back(layer.sequence);
                // After a wrap this number names a new packet, so an earlier request for it must
                // not count against it.
                layer.nacked.erase(layer.sequence);
                ++layer.sequence;
                layer.stats.transmitted.packets++;
                layer.stats.transmitted.header_bytes += 12;
                layer.stats.transmitted.payload_bytes += payloads[i].size();
                layer.recentBytes.emplace_back(now, packet.size());
                out.push_back(std::move(packet));
            }
        }
        if (encoded) {
            // One entry per picture, however many layers were encoded, so the frame rate is not
            // multiplied by the layers.
            m_encodeTimes.push_back(now);
            while (!m_encodeTimes.empty() && now - m_encodeTimes.front() > kSecondUs) m_encodeTimes.pop_front();
        }
        reports = reportsDue(now);
    }
    // Sent without the lock, so a slow transport does not hold up feedback or statistics.
    for (const auto& packet : out) m_config.send_transport->SendRtp(packet.data(), packet.size(), PacketOptions{});
    if (!reports.empty()) sendReports(reports);
}

// Returns positions in m_layers. They stay valid after the lock is released because layers are
// added only in the constructor.
std::vector<size_t> VideoSendStreamImpl::reportsDue(int64_t now) {
    std::vector<size_t> due;
    for (size_t i = 0; i < m_layers.size(); ++i) {
        // A layer that has sent nothing yet has nothing to report.
        if (m_layers[i].lastTimestampUs >= 0 && m_layers[i].reports.Due(now)) due.push_back(i);
    }
    return due;
}

void VideoSendStreamImpl::sendReports(const std::vector<size_t>& layers) {
    for (const size_t i : layers) {
        std::vector<uint8_t> packet(rtp::kMaxPacket);
        {
            Utils::LockGuard lock(m_lock);
            Layer& layer = m_layers[i];
            // Read after the frame was encoded and sent: the report's times are those of its leaving, which the
            // receiver's answer measures the round trip from.
            const int64_t now = m_clock();
            rtp::SenderInfo info;
            rtp::NtpFromMicros(m_wallClock(), info.ntpSeconds, info.ntpFraction);
            // The RTP timestamp must name the same instant as the NTP time beside it, so it is
            // derived for now rather than taken from the last frame.
            info.rtpTimestamp = rtp::RtpTimestampAt(layer.lastTimestamp, layer.lastTimestampUs, now, 90000);
            const RtpPacketCounts& sent = layer.stats.transmitted;
            const RtpPacketCounts& resent = layer.stats.retransmitted;
            // Resent packets count too, as they also went out under this SSRC.
            info.packetCount = uint32_t(sent.packets + resent.packets);
            info.octetCount = uint32_t(sent.payload_bytes + resent.payload_bytes);
            size_t n = rtp::WriteReport(packet.data(), layer.config.ssrc, &info, nullptr);
            n += rtp::WriteSdesCname(packet.data() + n, layer.config.ssrc, m_cname);
            packet.resize(n);
            // Noted before the packet leaves, so an answer cannot arrive ahead of the record it is
            // matched with.
            layer.sentReports.Sent(rtp::CompactNtp(info.ntpSeconds, info.ntpFraction), now);
        }
        m_config.send_transport->SendRtcp(packet.data(), packet.size());
    }
}

void VideoSendStreamImpl::OnReportBlock(const rtp::ReportBlock& block, int64_t arrivalUs) {
    Utils::LockGuard lock(m_lock);
    for (Layer& layer : m_layers)
        if (layer.config.ssrc == block.ssrc) {
            layer.stats.fraction_lost = block.fractionLost;
            layer.stats.packets_lost = block.cumulativeLost;
            layer.stats.jitter = block.jitter;
            // A block that yields no round trip leaves the last known value in place.
            if (const auto rtt = layer.sentReports.RoundTripMs(block, arrivalUs)) layer.stats.rtt_ms = *rtt;
        }
}

void VideoSendStreamImpl::OnFeedback(const RtcpFeedback& feedback) {
    std::vector<std::vector<uint8_t>> out;
    {
        Utils::LockGuard lock(m_lock);
        const int64_t now = m_clock();
        for (Layer& layer : m_layers) {
            const uint32_t ssrc = layer.config.ssrc;
            for (const auto& nack : feedback.nacks) {
                if (nack.media != ssrc) continue;
                ++layer.stats.nack_packets;
                // Pruned before the lookup, so a packet past its time is not resent even if no
                // frame has been sent lately.
                prune(layer, now);
                for (const uint16_t seq : nack.sequences) {
                    const auto it = layer.history.find(seq);
                    // The number was not sent or has expired, and the request for it is passed
                    // over.
                    if (it == layer.history.end()) continue;
                    // Insertion succeeds the first time only: two requests for one packet count as
                    // two retransmissions but one unique request.
                    if (layer.nacked.insert(seq).second) ++layer.stats.unique_nack_requests;
                    layer.stats.retransmitted.packets++;
                    layer.stats.retransmitted.header_bytes += 12;
                    layer.stats.retransmitted.payload_bytes += it->second.bytes.size() - 12;
                    layer.recentBytes.emplace_back(now, it->second.bytes.size());
                    // Copied, because the history may change once the lock is released. The packet
                    // goes out again with its old sequence number and timestamp.
                    out.push_back(it->second.bytes);
                }
            }
            for (const auto& pli : feedback.plis)
                if (pli.media == ssrc) {
                    ++layer.stats.pli_packets;
                    // Only a flag, so several requests before the next picture lead to one key
                    // frame.
                    layer.keyRequested = true;
                }
            for (const auto& fir : feedback.firs)
                if (fir.media == ssrc) {
                    ++layer.stats.fir_packets;
                    layer.keyRequested = true;
                }
        }
        for (const auto& remb : feedback.rembs) {
            // An estimate that names no SSRC is taken as meant for this stream. When several
            // match, the last one stays.
            const bool ours =
                remb.ssrcs.empty() || std::any_of(remb.ssrcs.begin(), remb.ssrcs.end(),
                                                  [this](uint32_t s) REQUIRES(m_lock) { return hasSsrcLocked(s); });
            if (ours) m_rembBps = remb.bitrate_bps;
        }
    }
    for (const auto& packet : out) m_config.send_transport->SendRtp(packet.data(), packet.size(), PacketOptions{});
}

VideoSendStream::Stats VideoSendStreamImpl::GetStats() {
    Utils::LockGuard lock(m_lock);
    const int64_t now = m_clock();
    Stats stats;
    while (!m_encodeTimes.empty() && now - m_encodeTimes.front() > kSecondUs) m_encodeTimes.pop_front();
    // The list now spans at most one second, so its length is the frame rate.
    stats.encode_frame_rate = int(m_encodeTimes.size());
    stats.remb_bps = m_rembBps;
    for (Layer& layer : m_layers) {
        // Pruning here lets the bitrate fall to zero after sending stops, when OnFrame no longer
        // does it.
        prune(layer, now);
        SubstreamStats s = layer.stats;
        int64_t bytes = 0;
        for (const auto& [t, n] : layer.recentBytes) bytes += int64_t(n);
        s.total_bitrate_bps = bytes * 8;
        stats.substreams[layer.config.ssrc] = s;
    }
    return stats;
}

}  // namespace mediakit
