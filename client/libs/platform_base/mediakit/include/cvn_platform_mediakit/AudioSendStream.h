#pragma once

#include "cvn_platform_mediakit/AudioCodecs.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mediakit {

class Transport;

class AudioSendStream {
public:
    struct Config {
        explicit Config(Transport* transport) : send_transport(transport) {}
        struct Rtp {
            uint32_t ssrc = 0;
        } rtp;
        // Not owned; outlives the stream. Called on the record thread.
        Transport* send_transport;
        std::shared_ptr<AudioEncoderFactory> encoder_factory;
        struct SendCodecSpec {
            SendCodecSpec(int payloadType, SdpAudioFormat sdpFormat)
                : payload_type(payloadType), format(std::move(sdpFormat)) {}
            int payload_type;
            SdpAudioFormat format;
        };
        std::optional<SendCodecSpec> send_codec_spec;
    };

    struct Stats {
        uint32_t local_ssrc = 0;
        int64_t payload_bytes_sent = 0;
        int32_t packets_sent = 0;
        int32_t telephone_event_packets_sent = 0;
        // From the remote side's reports; -1 until one came.
        int32_t packets_lost = -1;
        float fraction_lost = -1;
        int32_t jitter_ms = -1;
        int64_t rtt_ms = -1;
        std::optional<int> codec_payload_type;
        std::string codec_name;
        // Peak of the sent signal over the last 100 ms, 0 to 32767.
        int32_t audio_level = 0;
    };

    virtual ~AudioSendStream() = default;
    virtual const Config& GetConfig() const = 0;
    // Engine thread. A new codec takes over at the next frame; the sequence numbers and time stamps go on.
    virtual void Reconfigure(const Config& config) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // A muted stream keeps sending, with silence as its input.
    virtual void SetMuted(bool muted) = 0;
    // Queues an RFC 4733 event (0-15 for the keys) of the given length; false for a value it does not take.
    virtual bool SendTelephoneEvent(int payloadType, int payloadFrequency, int event, int durationMs) = 0;
    virtual Stats GetStats() const = 0;
};

}  // namespace mediakit
