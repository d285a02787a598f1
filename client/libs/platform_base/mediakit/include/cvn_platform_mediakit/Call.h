#pragma once

#include "cvn_platform_mediakit/AudioReceiveStream.h"
#include "cvn_platform_mediakit/AudioSendStream.h"
#include "cvn_platform_mediakit/CopyOnWriteBuffer.h"
#include "cvn_platform_mediakit/VideoStreams.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace mediakit {

class AudioProcessing;
class AudioState;

enum class MediaType { ANY, AUDIO, VIDEO, DATA };

class PacketReceiver {
public:
    enum DeliveryStatus { DELIVERY_OK, DELIVERY_UNKNOWN_SSRC, DELIVERY_PACKET_ERROR };
    // One RTP or RTCP packet from the network; packetTimeUs is its arrival time, -1 for now.
    virtual DeliveryStatus DeliverPacket(MediaType mediaType, CopyOnWriteBuffer packet, int64_t packetTimeUs) = 0;

protected:
    virtual ~PacketReceiver() = default;
};

// The call's event log; the null log records nothing.
class RtcEventLog {
public:
    virtual ~RtcEventLog() = default;
    static std::unique_ptr<RtcEventLog> CreateNull();
};

struct BitrateConstraints {
    int min_bitrate_bps = 0;
    int start_bitrate_bps = -1;
    int max_bitrate_bps = -1;
};

struct CallConfig {
    RtcEventLog* event_log = nullptr;
    BitrateConstraints bitrate_config;
    std::shared_ptr<AudioProcessing> audio_processing;
    std::shared_ptr<AudioState> audio_state;
    // Microseconds of a monotonic clock, for the report intervals and delays; the steady clock when empty.
    std::function<int64_t()> clock;
    // Microseconds since 1970 of the wall clock, for the NTP time of the sender reports; the system clock when empty.
    std::function<int64_t()> wall_clock;
};

// The streams of one call and the receiver of its packets. Streams are made and destroyed on the engine thread;
// packets may be delivered from any one thread at a time. Every compound RTCP packet of the call's streams carries
// one CNAME, made new for each call.
class Call {
public:
    // Null without an audio state.
    static std::unique_ptr<Call> Create(const CallConfig& config);
    virtual ~Call() = default;

    virtual AudioSendStream* CreateAudioSendStream(const AudioSendStream::Config& config) = 0;
    virtual void DestroyAudioSendStream(AudioSendStream* stream) = 0;
    virtual AudioReceiveStream* CreateAudioReceiveStream(const AudioReceiveStream::Config& config) = 0;
    virtual void DestroyAudioReceiveStream(AudioReceiveStream* stream) = 0;
    // Null without a transport or layers (or with no encoder for the codec).
    virtual VideoSendStream* CreateVideoSendStream(VideoSendStream::Config config) = 0;
    virtual void DestroyVideoSendStream(VideoSendStream* stream) = 0;
    // Null without a renderer or with no decoder for the codec.
    virtual VideoReceiveStream* CreateVideoReceiveStream(VideoReceiveStream::Config config) = 0;
    virtual void DestroyVideoReceiveStream(VideoReceiveStream* stream) = 0;
    virtual PacketReceiver* Receiver() = 0;
};

class CallFactory {
public:
    virtual ~CallFactory() = default;
    virtual std::unique_ptr<Call> CreateCall(const CallConfig& config) = 0;
};

std::unique_ptr<CallFactory> CreateCallFactory();

}  // namespace mediakit
