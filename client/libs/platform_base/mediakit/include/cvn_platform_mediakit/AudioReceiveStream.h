#pragma once

#include "cvn_platform_mediakit/AudioCodecs.h"
#include "cvn_platform_mediakit/RtpNtpMapping.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace mediakit {

class Transport;

class AudioReceiveStream {
public:
    struct Config {
        struct Rtp {
            uint32_t remote_ssrc = 0;
            uint32_t local_ssrc = 0;
        } rtp;
        // Not owned; outlives the stream. Receiver reports leave through it.
        Transport* rtcp_send_transport = nullptr;
        std::shared_ptr<AudioDecoderFactory> decoder_factory;
        // Payload type to format; packets of other types are dropped.
        std::map<int, SdpAudioFormat> decoder_map;
    };

    struct Stats {
        uint32_t remote_ssrc = 0;
        int64_t payload_bytes_rcvd = 0;
        int32_t packets_rcvd = 0;
        int32_t packets_lost = 0;
        float fraction_lost = 0;
        int32_t jitter_ms = 0;
        int32_t jitter_buffer_ms = 0;
        // 10 ms blocks played from decoded audio, and those filled with silence for want of it.
        int64_t frames_decoded = 0;
        int64_t frames_concealed = 0;
        int32_t sender_reports_rcvd = 0;
        // From the last sender report; none before the first.
        std::optional<RtpNtpMapping> ntp_mapping;
        std::optional<int> codec_payload_type;
        std::string codec_name;
        int32_t audio_level = 0;
    };

    virtual ~AudioReceiveStream() = default;
    // Engine thread. A started stream is a source of the call's mixer.
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual Stats GetStats() const = 0;
};

}  // namespace mediakit
