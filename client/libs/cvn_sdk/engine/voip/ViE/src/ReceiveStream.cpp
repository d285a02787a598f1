/*
 * Runs one incoming video stream of a channel, from the media kit's receive stream to the frame
 * handling of RenderStream. start registers with the renderer and creates the kit stream, whose
 * pictures come back through OnFrame; stop undoes both. An inactive configuration gets an empty
 * frame and no kit stream, so getStats leaves its output untouched for it.
 */
#include "cvn_vie/ReceiveStream.h"

#include "cvn_common/Log/Logger.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_voip_core/VoIPException.h"

#include <exception>

namespace vz::ViE {

ReceiveStream::ReceiveStream(RenderHost& host, uint32_t channelId, const StreamSource& source)
    : RenderStream(host, source), m_channelId(channelId) {}

ReceiveStream::~ReceiveStream() = default;

void ReceiveStream::start(const Config& config) {
    // The old run must end before m_config is overwritten, because stop destroys the kit stream
    // through the call held there.
    if (m_started) stop();
    m_config = config;
    // Set before the work begins: stop returns early when this is false, so a failure halfway
    // would not be cleaned up.
    m_started = true;
    try {
        LOGF(Log::INF, " Starting receive stream for channel(id=%u) from %s...", m_channelId,
             source().toString().c_str());
        init();
        if (config.inactive) {
            renderEmptyFrame();
        } else {
            Codec codec;
            uint32_t width = 0;
            uint32_t height = 0;
            Codec::Type p2pType = Codec::VP8;
            // A peer-to-peer call may replace the default codec type; when p2pCodecSettings
            // declines, the default stays.
            if (config.p2p && p2pCodecSettings(p2pType, width, height)) codec.type = p2pType;
            mediakit::VideoReceiveStream::Config kit;
            kit.rtcp_send_transport = config.transport;
            kit.remote_ssrc = config.remoteSsrc;
            kit.local_ssrc = config.localSsrc;
            kit.payload_type = uint8_t(codec.plType());
            kit.codec = mediakit::VideoCodecType(Codec::convertTypeToNative(codec.type));
            kit.renderer = this;
            // Without a call m_stream stays null and the start fails just below.
            if (config.call) m_stream = config.call->CreateVideoReceiveStream(kit);
            if (!m_stream) throw VoIPException("Failed to create video receive stream");
            if (source().bss) renderEmptyFrame();
            m_stream->Start();
        }
        LOGF(Log::INF, " Receive stream for channel(id=%u) has been started", m_channelId);
    } catch (const std::exception&) {
        stop();
        // Callers get a bare std::exception whatever failed, after everything has been torn down.
        throw std::exception();
    }
}

void ReceiveStream::stop() {
    if (!m_started) return;
    const std::string text = source().toString();
    LOGF(Log::INF, " Stopping receive stream(%s) for channel(id=%u) ...", text.c_str(), m_channelId);
    // Cleared first, so a second stop does nothing. The reset below takes the stream out of the
    // renderer and gives up its frames.
    m_started = false;
    reset();
    if (m_stream) {
        m_stream->Stop();
        // Has to be the call that created the stream, which is why the configuration is kept after
        // start.
        if (m_config.call) m_config.call->DestroyVideoReceiveStream(m_stream);
        m_stream = nullptr;
    }
    LOGF(Log::INF, " Receive stream(%s) for channel(id=%u) has been stopped", text.c_str(), m_channelId);
}

void ReceiveStream::getStats(StreamStats& stats) {
    if (!m_started || !m_stream) return;
    const mediakit::VideoReceiveStream::Stats kit = m_stream->GetStats();
    const auto bytes = [](const mediakit::RtpPacketCounts& c) {
        return uint32_t(c.header_bytes + c.payload_bytes + c.padding_bytes);
    };
    stats.bitrate = uint32_t(kit.total_bitrate_bps);
    // The tx and rtx fields carry received traffic here: first-time and retransmitted packets,
    // with headers and padding counted in the bytes.
    stats.txBytes = bytes(kit.received);
    stats.txPackets = uint32_t(kit.received.packets);
    stats.rtxBytes = bytes(kit.retransmitted);
    stats.rtxPackets = uint32_t(kit.retransmitted.packets);
    uint32_t width = 0;
    uint32_t height = 0;
    getFrameResolution(width, height);
    stats.width = int32_t(width);
    stats.height = int32_t(height);
    // Both rates stay without samples for a bss source, since RenderStream does not count its
    // pictures.
    stats.codecRate = uint32_t(decoderRate());
    stats.frameRate = uint32_t(renderRate());
    stats.keyFrames = kit.key_frames;
    stats.deltaFrames = kit.delta_frames;
    stats.fractionLost = kit.fraction_lost;
    stats.cumulativeLost = uint32_t(kit.packets_lost);
    stats.jitter = int32_t(kit.jitter);
    stats.nackPackets = kit.nack_packets_sent;
    stats.nackRequests = kit.nack_requests_sent;
    stats.blackStream = source().bss;
}

void ReceiveStream::OnFrame(const mediakit::VideoFrame& frame) { RenderFrame(frame); }

}  // namespace vz::ViE
