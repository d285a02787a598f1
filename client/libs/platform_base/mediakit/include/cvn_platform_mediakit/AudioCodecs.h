#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mediakit {

// A codec as the session description names it.
struct SdpAudioFormat {
    std::string name;
    int clockrate_hz = 0;
    size_t num_channels = 0;
    std::map<std::string, std::string> parameters;

    bool Matches(const SdpAudioFormat& other) const;  // name (any case), clock rate and channel count
    bool operator==(const SdpAudioFormat&) const = default;
};

// What a codec works at, which may differ from the description (G722 runs at 16 kHz under an 8 kHz clock).
struct AudioCodecInfo {
    int sample_rate_hz = 0;
    size_t num_channels = 0;
    int default_bitrate_bps = 0;
};

struct AudioCodecSpec {
    SdpAudioFormat format;
    AudioCodecInfo info;
};

// Encodes 10 ms blocks of interleaved 16-bit audio into packets of 20 ms.
class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    virtual int SampleRateHz() const = 0;
    virtual size_t NumChannels() const = 0;
    virtual int RtpTimestampRateHz() const = 0;
    // Takes SampleRateHz() / 100 samples per channel. Appends a packet to encoded when one is complete and answers
    // its size; 0 while a packet is still being gathered, -1 on a codec failure.
    virtual int Encode(const int16_t* audio, std::vector<uint8_t>& encoded) = 0;
    virtual void Reset() = 0;
};

class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    virtual int SampleRateHz() const = 0;
    virtual size_t Channels() const = 0;
    // Decodes one packet into interleaved samples; answers the sample count over all channels, -1 on a bad packet.
    virtual int Decode(const uint8_t* payload, size_t size, int16_t* out, size_t outCapacity) = 0;
};

class AudioEncoderFactory {
public:
    std::vector<AudioCodecSpec> GetSupportedEncoders() const;
    // Null for a format it does not know.
    std::unique_ptr<AudioEncoder> MakeAudioEncoder(int payloadType, const SdpAudioFormat& format) const;
};

class AudioDecoderFactory {
public:
    std::vector<AudioCodecSpec> GetSupportedDecoders() const;
    bool IsSupportedDecoder(const SdpAudioFormat& format) const;
    std::unique_ptr<AudioDecoder> MakeAudioDecoder(const SdpAudioFormat& format) const;
};

std::shared_ptr<AudioEncoderFactory> CreateBuiltinAudioEncoderFactory();
std::shared_ptr<AudioDecoderFactory> CreateBuiltinAudioDecoderFactory();

// G.711 of one sample; exposed for tests against the standard's code tables.
uint8_t LinearToAlaw(int16_t sample);
int16_t AlawToLinear(uint8_t code);
uint8_t LinearToUlaw(int16_t sample);
int16_t UlawToLinear(uint8_t code);

}  // namespace mediakit
