/*
 * Adapts Opus, G.722 and G.711 to the kit's audio encoder and decoder interfaces and decides which
 * SDP formats get a codec at all. The encoders share a base that stores 10 ms blocks and hands a
 * full packet to the codec's encodePacket, so a call to Encode yields bytes only when it completes
 * a packet. The decoders turn one payload at a time into interleaved samples. Opus and G.722
 * objects own a library state that carries over between packets, so each object belongs to one
 * stream, fed in order. The factories answer null for unsupported formats and for codecs whose
 * state could not be created.
 */
#include "cvn_platform_mediakit/AudioCodecs.h"

#include "cvn_platform_cholders/Handle.h"

#include <opus.h>
#include <spandsp.h>

#include <strings.h>
#include <algorithm>
#include <cstring>

namespace mediakit {

namespace {

// Every encoder sends 20 ms packets: two 10 ms blocks.
constexpr size_t kBlocksPerPacket = 2;
// Serves both as the room the Opus encoder gets for one packet and as the largest payload the Opus
// decoder accepts.
constexpr size_t kMaxOpusPacket = 1500;

// Only the exact value "1" selects two channels; a missing parameter or another value means mono.
bool isStereo(const SdpAudioFormat& format) {
    auto it = format.parameters.find("stereo");
    return it != format.parameters.end() && it->second == "1";
}

// Gathers blocks into one packet's worth of samples before encoding.
class PacketEncoder : public AudioEncoder {
public:
    // The buffer holds interleaved samples of both blocks: 48000 Hz stereo gives 480 * 2 * 2 =
    // 1920.
    PacketEncoder(int rate, size_t channels, int rtpRate)
        : m_rate(rate),
          m_channels(channels),
          m_rtpRate(rtpRate),
          m_pending(static_cast<size_t>(rate) / 100 * channels * kBlocksPerPacket) {}
    int SampleRateHz() const override { return m_rate; }
    size_t NumChannels() const override { return m_channels; }
    int RtpTimestampRateHz() const override { return m_rtpRate; }
    // The caller must supply exactly 10 ms of interleaved samples, since no length is passed to
    // check: 160 for G.722, 960 for stereo Opus. Answers 0 while the packet is still filling,
    // otherwise what encodePacket answers.
    int Encode(const int16_t* audio, std::vector<uint8_t>& encoded) override {
        const size_t block = static_cast<size_t>(m_rate) / 100 * m_channels;
        std::memcpy(m_pending.data() + m_blocks * block, audio, block * sizeof(int16_t));
        if (++m_blocks < kBlocksPerPacket) return 0;
        // Cleared before encoding, so that a failed packet is dropped and the next block starts a
        // new one.
        m_blocks = 0;
        return encodePacket(m_pending.data(), m_pending.size() / m_channels, encoded);
    }
    // Stale samples may stay in the buffer, because both blocks are overwritten before the next
    // packet is encoded.
    void Reset() override { m_blocks = 0; }

protected:
    // Appends one packet to encoded, keeping what is already there, and answers the bytes added or
    // a negative value on failure. frames counts samples per channel: 960 for Opus, whether mono
    // or stereo.
    virtual int encodePacket(const int16_t* pcm, size_t frames, std::vector<uint8_t>& encoded) = 0;

    int m_rate;
    size_t m_channels;
    int m_rtpRate;

private:
    std::vector<int16_t> m_pending;
    size_t m_blocks = 0;
};

class G711Encoder final : public PacketEncoder {
public:
    explicit G711Encoder(bool alaw) : PacketEncoder(8000, 1, 8000), m_alaw(alaw) {}

private:
    // One byte per sample, so a 20 ms packet is 160 bytes.
    int encodePacket(const int16_t* pcm, size_t frames, std::vector<uint8_t>& encoded) override {
        const size_t start = encoded.size();
        encoded.resize(start + frames);
        for (size_t i = 0; i < frames; ++i) encoded[start + i] = m_alaw ? LinearToAlaw(pcm[i]) : LinearToUlaw(pcm[i]);
        return static_cast<int>(frames);
    }
    bool m_alaw;
};

class G711Decoder final : public AudioDecoder {
public:
    explicit G711Decoder(bool alaw) : m_alaw(alaw) {}
    int SampleRateHz() const override { return 8000; }
    size_t Channels() const override { return 1; }
    int Decode(const uint8_t* payload, size_t size, int16_t* out, size_t outCapacity) override {
        if (size > outCapacity) return -1;
        for (size_t i = 0; i < size; ++i) out[i] = m_alaw ? AlawToLinear(payload[i]) : UlawToLinear(payload[i]);
        return static_cast<int>(size);
    }

private:
    bool m_alaw;
};

// Samples run at 16000 Hz but RTP timestamps at 8000 Hz, as the RTP audio profile fixes for G.722;
// a 20 ms packet therefore advances the timestamp by 160, not 320.
class G722Encoder final : public PacketEncoder {
public:
    G722Encoder() : PacketEncoder(16000, 1, 8000), m_state(g722_encode_init(nullptr, 64000, 0)) {}
    bool ok() const { return m_state != nullptr; }
    // A new library state forgets the adaptation to earlier audio. If it cannot be created, later
    // packets answer -1.
    void Reset() override {
        PacketEncoder::Reset();
        m_state.reset(g722_encode_init(nullptr, 64000, 0));
    }

private:
    int encodePacket(const int16_t* pcm, size_t frames, std::vector<uint8_t>& encoded) override {
        if (!m_state) return -1;
        const size_t start = encoded.size();
        // At 64 kbit/s two samples make one byte: 320 samples become 160 bytes. The size is then
        // trimmed to what the library wrote, or back to start on failure.
        encoded.resize(start + frames / 2);
        const int n = g722_encode(m_state.get(), encoded.data() + start, pcm, static_cast<int>(frames));
        encoded.resize(start + static_cast<size_t>(std::max(n, 0)));
        return n;
    }
    cvn::cholders::Unique<g722_encode_state_t, g722_encode_free> m_state;
};

class G722Decoder final : public AudioDecoder {
public:
    G722Decoder() : m_state(g722_decode_init(nullptr, 64000, 0)) {}
    bool ok() const { return m_state != nullptr; }
    int SampleRateHz() const override { return 16000; }
    size_t Channels() const override { return 1; }
    // The fixed upper bound on size keeps the cast to int in range and also rejects sizes whose
    // doubling would wrap around.
    int Decode(const uint8_t* payload, size_t size, int16_t* out, size_t outCapacity) override {
        // Each byte carries two 16 kHz samples.
        if (!m_state || size * 2 > outCapacity || size > (1u << 20)) return -1;
        return g722_decode(m_state.get(), out, payload, static_cast<int>(size));
    }

private:
    cvn::cholders::Unique<g722_decode_state_t, g722_decode_free> m_state;
};

class OpusAudioEncoder final : public PacketEncoder {
public:
    // The base is constructed first, which create() relies on when it reads m_channels.
    explicit OpusAudioEncoder(size_t channels) : PacketEncoder(48000, channels, 48000) { create(); }
    bool ok() const { return m_state != nullptr; }
    void Reset() override {
        PacketEncoder::Reset();
        create();
    }

private:
    void create() {
        int err = 0;
        m_state.reset(opus_encoder_create(48000, static_cast<int>(m_channels), OPUS_APPLICATION_VOIP, &err));
        if (err != OPUS_OK) m_state.reset();
    }
    int encodePacket(const int16_t* pcm, size_t frames, std::vector<uint8_t>& encoded) override {
        if (!m_state) return -1;
        const size_t start = encoded.size();
        // Opus packets vary in length, so the full room is reserved first and trimmed to the real
        // length afterwards; a failure leaves encoded as it was.
        encoded.resize(start + kMaxOpusPacket);
        const opus_int32 n = opus_encode(m_state.get(), pcm, static_cast<int>(frames), encoded.data() + start,
                                         static_cast<opus_int32>(kMaxOpusPacket));
        encoded.resize(start + static_cast<size_t>(std::max<opus_int32>(n, 0)));
        return n < 0 ? -1 : static_cast<int>(n);
    }
    cvn::cholders::Unique<OpusEncoder, opus_encoder_destroy> m_state;
};

class OpusAudioDecoder final : public AudioDecoder {
public:
    explicit OpusAudioDecoder(size_t channels) : m_channels(channels) {
        int err = 0;
        m_state.reset(opus_decoder_create(48000, static_cast<int>(channels), &err));
        if (err != OPUS_OK) m_state.reset();
    }
    bool ok() const { return m_state != nullptr; }
    int SampleRateHz() const override { return 48000; }
    size_t Channels() const override { return m_channels; }
    int Decode(const uint8_t* payload, size_t size, int16_t* out, size_t outCapacity) override {
        if (!m_state || size > kMaxOpusPacket) return -1;
        // A null payload makes Opus conceal a lost packet, and the frame count passed then sets
        // how much audio it generates. That count is per channel, so the capacity is divided by
        // the channels and the result multiplied back: 960 stereo frames answer 1920.
        const int frames = opus_decode(m_state.get(), size == 0 ? nullptr : payload, static_cast<opus_int32>(size), out,
                                       static_cast<int>(outCapacity / m_channels), 0);
        return frames < 0 ? -1 : frames * static_cast<int>(m_channels);
    }

private:
    size_t m_channels;
    cvn::cholders::Unique<OpusDecoder, opus_decoder_destroy> m_state;
};

// Both factories offer this one list. Opus is always written with 2 channels in SDP, even for
// mono; the stereo parameter decides the real count.
std::vector<AudioCodecSpec> builtinSpecs() {
    return {
        {{"opus", 48000, 2, {{"minptime", "10"}, {"useinbandfec", "1"}}}, {48000, 1, 32000}},
        {{"G722", 8000, 1, {}}, {16000, 1, 64000}},
        {{"PCMU", 8000, 1, {}}, {8000, 1, 64000}},
        {{"PCMA", 8000, 1, {}}, {8000, 1, 64000}},
    };
}

bool named(const SdpAudioFormat& format, const char* name) { return strcasecmp(format.name.c_str(), name) == 0; }

template <typename T>
std::unique_ptr<T> keepIfOk(std::unique_ptr<T> codec) {
    return codec->ok() ? std::move(codec) : nullptr;
}

}  // namespace

// Parameters are left out of the comparison, so Opus matches with or without stereo; names ignore
// case.
bool SdpAudioFormat::Matches(const SdpAudioFormat& other) const {
    return strcasecmp(name.c_str(), other.name.c_str()) == 0 && clockrate_hz == other.clockrate_hz &&
           num_channels == other.num_channels;
}

std::vector<AudioCodecSpec> AudioEncoderFactory::GetSupportedEncoders() const { return builtinSpecs(); }

std::unique_ptr<AudioEncoder> AudioEncoderFactory::MakeAudioEncoder(int payloadType,
                                                                    const SdpAudioFormat& format) const {
    // RTP payload types have 7 bits; the number is only range-checked and does not influence the
    // choice of codec.
    if (payloadType < 0 || payloadType > 127) return nullptr;
    // Must come before the 8000 Hz mono test below, which would refuse Opus.
    if (named(format, "opus") && format.clockrate_hz == 48000 && format.num_channels == 2)
        return keepIfOk(std::make_unique<OpusAudioEncoder>(isStereo(format) ? 2 : 1));
    if (format.clockrate_hz != 8000 || format.num_channels != 1) return nullptr;
    if (named(format, "G722")) return keepIfOk(std::make_unique<G722Encoder>());
    if (named(format, "PCMA")) return std::make_unique<G711Encoder>(true);
    if (named(format, "PCMU")) return std::make_unique<G711Encoder>(false);
    return nullptr;
}

std::vector<AudioCodecSpec> AudioDecoderFactory::GetSupportedDecoders() const { return builtinSpecs(); }

bool AudioDecoderFactory::IsSupportedDecoder(const SdpAudioFormat& format) const {
    for (const auto& spec : builtinSpecs())
        if (spec.format.Matches(format)) return true;
    return false;
}

std::unique_ptr<AudioDecoder> AudioDecoderFactory::MakeAudioDecoder(const SdpAudioFormat& format) const {
    // This check already ties the name to its clock rate and channels, so the names alone decide
    // below.
    if (!IsSupportedDecoder(format)) return nullptr;
    if (named(format, "opus")) return keepIfOk(std::make_unique<OpusAudioDecoder>(isStereo(format) ? 2 : 1));
    if (named(format, "G722")) return keepIfOk(std::make_unique<G722Decoder>());
    if (named(format, "PCMA")) return std::make_unique<G711Decoder>(true);
    if (named(format, "PCMU")) return std::make_unique<G711Decoder>(false);
    return nullptr;
}

std::shared_ptr<AudioEncoderFactory> CreateBuiltinAudioEncoderFactory() {
    return std::make_shared<AudioEncoderFactory>();
}

std::shared_ptr<AudioDecoderFactory> CreateBuiltinAudioDecoderFactory() {
    return std::make_shared<AudioDecoderFactory>();
}

}  // namespace mediakit
