/*
 * Runs the built-in audio codecs through their factories, and the G.711 conversion functions on
 * their own. A sine is cut into 10 ms blocks, encoded, decoded and then measured at its own
 * frequency, which shows a codec that loses, repeats or misplaces samples. The G.711 functions are
 * checked against fixed codes and by a round trip over the 256 codes. The other tests fix what is
 * refused: formats, payload types and packets. Each test builds what it needs, so no codec state
 * passes between them.
 */
#include "cvn_platform_mediakit/AudioCodecs.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <string>

namespace audio_codecs_test {

using mediakit::SdpAudioFormat;

TEST(AudioCodecsTest, EachCodecCarriesASineAtItsFrequency) {
    struct Case {
        SdpAudioFormat format;
        // Sampling rate of the PCM, which can differ from the clock rate in the format: G722 is
        // announced at 8000 but works on 16000 samples a second.
        int rate;
        double hz;
    };
    const Case cases[] = {
        {{"opus", 48000, 2, {}}, 48000, 1000}, {{"opus", 48000, 2, {{"stereo", "1"}}}, 48000, 440},
        {{"G722", 8000, 1, {}}, 16000, 1000},  {{"PCMA", 8000, 1, {}}, 8000, 1000},
        {{"PCMU", 8000, 1, {}}, 8000, 700},
    };
    auto encoders = mediakit::CreateBuiltinAudioEncoderFactory();
    auto decoders = mediakit::CreateBuiltinAudioDecoderFactory();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.name + " " + std::to_string(c.hz));
        auto encoder = encoders->MakeAudioEncoder(111, c.format);
        auto decoder = decoders->MakeAudioDecoder(c.format);
        ASSERT_TRUE(encoder && decoder);
        ASSERT_EQ(encoder->SampleRateHz(), c.rate);
        const size_t channels = encoder->NumChannels();
        const size_t block = static_cast<size_t>(c.rate) / 100;
        const auto input = cvn::testing::sine(c.hz, c.rate, block * 50, channels);
        std::vector<int16_t> output;
        int packets = 0;
        // Fifty blocks make half a second. An encoder answers 0 while it is still gathering input
        // and a packet at every second block, hence 25 packets of 20 ms.
        for (size_t b = 0; b < 50; ++b) {
            std::vector<uint8_t> packet;
            const int n = encoder->Encode(input.data() + b * block * channels, packet);
            ASSERT_GE(n, 0);
            ASSERT_EQ(static_cast<size_t>(n), packet.size());
            if (n == 0) continue;
            ++packets;
            // Holds 120 ms of stereo at 48 kHz, the longest Opus packet: 48000 * 0.12 = 5760
            // samples per channel.
            int16_t pcm[5760 * 2];
            const int samples = decoder->Decode(packet.data(), packet.size(), pcm, std::size(pcm));
            // Decode counts samples over the channels together: 2 * 80 = 160 for mono PCMA, and 2
            // * 480 * 2 = 1920 for Opus decoded to two channels.
            ASSERT_EQ(samples, static_cast<int>(2 * block * decoder->Channels()));
            output.insert(output.end(), pcm, pcm + samples);
        }
        EXPECT_EQ(packets, 25);
        for (size_t ch = 0; ch < decoder->Channels(); ++ch)
            EXPECT_GT(cvn::testing::toneShare(output, c.hz, c.rate, decoder->Channels(), ch, block * 4), 0.9);
    }
}

TEST(AudioCodecsTest, G711MatchesTheStandardCodeValues) {
    struct Case {
        int16_t linear;
        uint8_t alaw;
        uint8_t ulaw;
    };
    const Case encodeCases[] = {{0, 0xD5, 0xFF}, {32767, 0xAA, 0x80}, {-32768, 0x2A, 0x00}};
    for (const auto& c : encodeCases) {
        SCOPED_TRACE(c.linear);
        EXPECT_EQ(mediakit::LinearToAlaw(c.linear), c.alaw);
        EXPECT_EQ(mediakit::LinearToUlaw(c.linear), c.ulaw);
    }
    struct Decode {
        bool alaw;
        uint8_t code;
        int16_t linear;
    };
    // A-law has no code for zero: its smallest steps are 8 and -8, so 0 encodes to 0xD5 and comes
    // back as 8. Mu-law has two codes for zero.
    const Decode decodeCases[] = {{true, 0xD5, 8},  {true, 0x55, -8}, {true, 0xAA, 32256},  {true, 0x2A, -32256},
                                  {false, 0xFF, 0}, {false, 0x7F, 0}, {false, 0x80, 32124}, {false, 0x00, -32124}};
    for (const auto& c : decodeCases) {
        SCOPED_TRACE(static_cast<int>(c.code));
        EXPECT_EQ(c.alaw ? mediakit::AlawToLinear(c.code) : mediakit::UlawToLinear(c.code), c.linear);
    }
    // Every code survives decode and re-encode.
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        EXPECT_EQ(mediakit::LinearToAlaw(mediakit::AlawToLinear(static_cast<uint8_t>(code))), code);
        // 0x7F is the negative zero of mu-law; it comes back as 0xFF.
        if (code != 0x7F) {
            EXPECT_EQ(mediakit::LinearToUlaw(mediakit::UlawToLinear(static_cast<uint8_t>(code))), code);
        }
    }
}

TEST(AudioCodecsTest, FactoriesListTheBuiltinCodecsAndRefuseOthers) {
    auto encoders = mediakit::CreateBuiltinAudioEncoderFactory();
    auto decoders = mediakit::CreateBuiltinAudioDecoderFactory();
    std::vector<std::string> names;
    for (const auto& spec : encoders->GetSupportedEncoders())
        names.push_back(spec.format.name + "/" + std::to_string(spec.format.clockrate_hz) + "/" +
                        std::to_string(spec.format.num_channels) + "@" + std::to_string(spec.info.sample_rate_hz));
    EXPECT_EQ(names, (std::vector<std::string>{"opus/48000/2@48000", "G722/8000/1@16000", "PCMU/8000/1@8000",
                                               "PCMA/8000/1@8000"}));
    EXPECT_EQ(decoders->GetSupportedDecoders().size(), 4u);

    // A known name is not enough: the clock rate and the channel count must match the listed
    // format as well.
    const SdpAudioFormat refused[] = {{"ISAC", 16000, 1, {}}, {"opus", 48000, 1, {}}, {"PCMA", 16000, 1, {}}};
    for (const auto& f : refused) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(encoders->MakeAudioEncoder(0, f), nullptr);
        EXPECT_EQ(decoders->MakeAudioDecoder(f), nullptr);
    }
    // An RTP payload type has seven bits, so 127 is the highest and 128 gets no encoder even for a
    // listed format.
    EXPECT_EQ(encoders->MakeAudioEncoder(128, {"PCMU", 8000, 1, {}}), nullptr);
    // Codec names are matched without regard to case.
    EXPECT_NE(decoders->MakeAudioDecoder({"pcmu", 8000, 1, {}}), nullptr);
}

TEST(AudioCodecsTest, DecodersRefuseOversizedOrBrokenPackets) {
    auto decoders = mediakit::CreateBuiltinAudioDecoderFactory();
    int16_t pcm[960];
    // PCMA carries one sample per byte and G722 two, so these 2000 bytes stand for 2000 and 4000
    // samples. The buffer takes 960, and the decoder must answer -1 rather than write past it.
    const std::vector<uint8_t> big(2000, 0x55);
    for (const char* name : {"PCMA", "G722"}) {
        SCOPED_TRACE(name);
        auto decoder = decoders->MakeAudioDecoder({name, 8000, 1, {}});
        EXPECT_EQ(decoder->Decode(big.data(), big.size(), pcm, std::size(pcm)), -1);
    }
    auto opus = decoders->MakeAudioDecoder({"opus", 48000, 2, {}});
    const uint8_t broken[] = {0xFF, 0xFF, 0xFF};
    EXPECT_EQ(opus->Decode(broken, sizeof(broken), pcm, std::size(pcm)), -1);
}

}  // namespace audio_codecs_test
