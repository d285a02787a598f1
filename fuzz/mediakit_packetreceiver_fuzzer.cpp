// Feeds arbitrary RTP and RTCP packets to a call's packet receiver and plays out what it buffered. Input: packets,
// each a 2-byte big-endian length followed by its bytes.
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/Call.h"
#include "cvn_platform_mediakit/Transport.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// Runs a call with one sender and one receiver over a transport that discards what it is given,
// and aborts on an unexpected delivery status or a short playout. Each packet is delivered and
// followed by one pull of mixed audio, while a hand-driven clock moves on by a fixed step, so a
// run does not depend on real time for it.
struct NullTransport final : mediakit::Transport {
    bool SendRtp(const uint8_t*, size_t, const mediakit::PacketOptions&) override { return true; }
    bool SendRtcp(const uint8_t*, size_t) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 1 << 16) return 0;
    // Shared by all inputs of the process, while the mixer, audio state and call are made anew for
    // each.
    static const std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
    auto mixer = std::make_shared<mediakit::AudioMixer>();
    auto state = mediakit::AudioState::Create({mixer, apm, nullptr});
    int64_t now = 0;
    mediakit::CallConfig config;
    config.audio_state = state;
    // Captures by reference, so the call sees each later step of now.
    config.clock = [&now] { return now; };
    auto call = mediakit::Call::Create(config);
    NullTransport transport;
    mediakit::AudioSendStream::Config send(&transport);
    send.rtp.ssrc = 0x55667788;
    send.encoder_factory = mediakit::CreateBuiltinAudioEncoderFactory();
    send.send_codec_spec.emplace(0, mediakit::SdpAudioFormat{"PCMU", 8000, 1, {}});
    call->CreateAudioSendStream(send)->Start();
    mediakit::AudioReceiveStream::Config receive;
    receive.rtp.remote_ssrc = 0x11223344;
    // Repeats the sender's ssrc, so both streams share one local identity.
    receive.rtp.local_ssrc = 0x55667788;
    receive.rtcp_send_transport = &transport;
    receive.decoder_factory = mediakit::CreateBuiltinAudioDecoderFactory();
    // G722 is listed at 8000 because that is its RTP clock rate, although it samples at 16 kHz.
    receive.decoder_map = {{0, {"PCMU", 8000, 1, {}}}, {9, {"G722", 8000, 1, {}}}, {120, {"opus", 48000, 2, {}}}};
    call->CreateAudioReceiveStream(receive)->Start();

    std::vector<int16_t> played(960);
    size_t offset = 0;
    while (size - offset >= 2) {
        // Big-endian: bytes 01 02 give 258. Zero is allowed and delivers an empty packet.
        const size_t length = static_cast<size_t>(bytes[offset] << 8 | bytes[offset + 1]);
        offset += 2;
        if (length > size - offset) break;
        // A copy of exactly the packet's size, so reads beyond it show under the address sanitizer.
        std::vector<uint8_t> packet(bytes + offset, bytes + offset + length);
        offset += length;
        now += 20000;
        const mediakit::CopyOnWriteBuffer buffer(packet.data(), packet.size());
        const auto status = call->Receiver()->DeliverPacket(mediakit::MediaType::AUDIO, buffer, -1);
        if (status != mediakit::PacketReceiver::DELIVERY_OK &&
            status != mediakit::PacketReceiver::DELIVERY_UNKNOWN_SSRC &&
            status != mediakit::PacketReceiver::DELIVERY_PACKET_ERROR)
            std::abort();
        size_t out = 0;
        // 480 samples per channel at 48000 Hz are 10 ms; two channels make 960 values, exactly the
        // size of played, at 4 bytes per stereo pair.
        state->audio_transport()->NeedMorePlayData(480, 4, 2, 48000, played.data(), out);
        // The full count is due even when the packet was rejected.
        if (out != 480) std::abort();
    }
    return 0;
}
