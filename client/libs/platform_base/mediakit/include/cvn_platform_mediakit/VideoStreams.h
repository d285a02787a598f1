#pragma once

#include "cvn_platform_mediakit/RtpNtpMapping.h"
#include "cvn_platform_mediakit/Transport.h"
#include "cvn_platform_mediakit/VideoCapture.h"
#include "cvn_platform_mediakit/VideoCodecs.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace mediakit {

using VideoEncoderFactory = std::function<std::unique_ptr<VideoEncoder>(VideoCodecType)>;
using VideoDecoderFactory = std::function<std::unique_ptr<VideoDecoder>(VideoCodecType)>;

// One simulcast layer: its own SSRC, size and target. There is no congestion control: the layer encodes at its
// target; the server's flow control switches layers.
struct VideoStreamLayer {
    uint32_t ssrc = 0;
    int width = 0;
    int height = 0;
    int target_kbps = 0;
    int max_framerate = 30;
};

struct RtpPacketCounts {
    uint64_t packets = 0;
    uint64_t header_bytes = 0;
    uint64_t payload_bytes = 0;
    uint64_t padding_bytes = 0;
};

// Pictures in, RTP packets of at most 1200 bytes out (VP8, VP9 or H.264 payloads), one SSRC per layer. Lost packets
// asked for by NACK within the history are sent again on their layer's own SSRC; a PLI or FIR makes the layer's next
// frame a key frame. Each layer sends a sender report with the call's CNAME on the RTCP schedule.
class VideoSendStream : public VideoSinkInterface<VideoFrame> {
public:
    struct Config {
        Transport* send_transport = nullptr;
        std::vector<VideoStreamLayer> layers;
        uint8_t payload_type = 98;
        VideoCodecType codec = VideoCodecType::kVideoCodecVP8;
        int nack_history_ms = 5000;
        // Empty: the built-in encoders.
        VideoEncoderFactory encoder_factory;
    };
    struct SubstreamStats {
        int64_t total_bitrate_bps = 0;  // over the last second
        RtpPacketCounts transmitted;
        RtpPacketCounts retransmitted;
        int width = 0;
        int height = 0;
        uint32_t key_frames = 0;
        uint32_t delta_frames = 0;
        // From the receivers' reports.
        uint8_t fraction_lost = 0;
        int32_t packets_lost = 0;
        uint32_t jitter = 0;
        uint32_t nack_packets = 0;
        uint32_t unique_nack_requests = 0;
        uint32_t pli_packets = 0;
        uint32_t fir_packets = 0;
        // From the receivers' answers to our sender reports; -1 until one came.
        int64_t rtt_ms = -1;
    };
    struct Stats {
        int encode_frame_rate = 0;  // frames encoded over the last second
        std::map<uint32_t, SubstreamStats> substreams;
        // The last REMB received, only reported.
        uint64_t remb_bps = 0;
    };

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual Stats GetStats() = 0;
};

// RTP packets of one SSRC in, pictures out: depacketised, assembled, repaired by NACK, decoded on the stream's own
// thread and handed to the renderer 10 ms after arrival. A frame that cannot be decoded asks for a key frame by PLI.
// Feedback leaves as compound RTCP: a receiver report first, then the call's CNAME. The sender's reports give the
// stream its RTP-to-NTP mapping.
class VideoReceiveStream {
public:
    struct Config {
        uint32_t remote_ssrc = 0;
        uint32_t local_ssrc = 0;
        Transport* rtcp_send_transport = nullptr;
        VideoSinkInterface<VideoFrame>* renderer = nullptr;
        uint8_t payload_type = 98;
        VideoCodecType codec = VideoCodecType::kVideoCodecVP8;
        int render_delay_ms = 10;
        // The receive bitrate this side reports by REMB with each report; 0 sends none.
        uint64_t remb_bps = 0;
        // Empty: the built-in decoders.
        VideoDecoderFactory decoder_factory;
    };
    struct Stats {
        int64_t total_bitrate_bps = 0;  // over the last second
        RtpPacketCounts received;       // every packet, retransmissions included
        RtpPacketCounts retransmitted;  // packets that arrived after they were asked for
        uint64_t packets_received = 0;
        uint64_t bytes_received = 0;
        int32_t packets_lost = 0;   // expected and not received, repairs counted as received
        uint8_t fraction_lost = 0;  // of the last report sent
        uint32_t jitter = 0;        // interarrival jitter, in 90 kHz units
        uint32_t frames_assembled = 0;
        uint32_t frames_decoded = 0;
        uint32_t frames_rendered = 0;
        uint32_t key_frames = 0;
        uint32_t delta_frames = 0;
        int width = 0;
        int height = 0;
        uint32_t nack_packets_sent = 0;
        uint32_t nack_requests_sent = 0;  // each sequence number is asked for once: these are unique requests
        uint32_t pli_packets_sent = 0;
        uint32_t decode_failures = 0;
        uint32_t sender_reports_rcvd = 0;
        // From the last sender report; none before the first.
        std::optional<RtpNtpMapping> ntp_mapping;
    };

    virtual ~VideoReceiveStream() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual Stats GetStats() = 0;
};

}  // namespace mediakit
