/*
 * Checks the kit's small audio helpers one at a time: ring buffer, resampler, WAV reader, level
 * meter, audio frame and log sinks. The tests do not depend on one another, and several run
 * through a table of cases whose trace names the failing one. WAV input is put together in memory
 * by a helper, so broken headers can be produced without files on disk.
 */
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioLevel.h"
#include "cvn_platform_mediakit/Log.h"
#include "cvn_platform_mediakit/PushResampler.h"
#include "cvn_platform_mediakit/RingBuffer.h"
#include "cvn_platform_mediakit/WavReader.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace audio_utilities_test {

TEST(RingBufferTest, WrapsAroundAndRefusesBeyondCapacity) {
    mediakit::PaUtilRingBuffer ring;
    int32_t memory[8];
    // Six elements are refused because the capacity has to be a power of two. The refused ring
    // must still report no room for writing.
    EXPECT_EQ(mediakit::PaUtil_InitializeRingBuffer(&ring, 4, 6, memory), -1);
    EXPECT_EQ(mediakit::PaUtil_GetRingBufferWriteAvailable(&ring), 0);
    // 8 elements of 4 bytes fill memory exactly.
    ASSERT_EQ(mediakit::PaUtil_InitializeRingBuffer(&ring, 4, 8, memory), 0);

    int32_t next = 0;
    int32_t expect = 0;
    // Uneven writes and reads walk the indexes around the ring several times.
    for (int round = 0; round < 20; ++round) {
        // 5 and 8 share no factor, so rounds start at slots 0, 5, 2, 7, 4, 1, 6 and 3 in turn,
        // which puts the wrap at different places within a block. Twenty rounds move 100 elements,
        // over twelve times around.
        int32_t in[5];
        for (auto& v : in) v = next++;
        ASSERT_EQ(mediakit::PaUtil_WriteRingBuffer(&ring, in, 5), 5);
        int32_t out[5] = {};
        ASSERT_EQ(mediakit::PaUtil_ReadRingBuffer(&ring, out, 5), 5);
        for (int32_t v : out) ASSERT_EQ(v, expect++);
    }
    int32_t fill[10] = {};
    // A write that does not fit is cut, not rejected: of ten elements offered, eight go in and the
    // count says so.
    EXPECT_EQ(mediakit::PaUtil_WriteRingBuffer(&ring, fill, 10), 8);
    EXPECT_EQ(mediakit::PaUtil_GetRingBufferWriteAvailable(&ring), 0);
    EXPECT_EQ(mediakit::PaUtil_GetRingBufferReadAvailable(&ring), 8);
    mediakit::PaUtil_FlushRingBuffer(&ring);
    EXPECT_EQ(mediakit::PaUtil_GetRingBufferReadAvailable(&ring), 0);
    EXPECT_EQ(mediakit::PaUtil_ReadRingBuffer(&ring, fill, 1), 0);
}

TEST(PushResamplerTest, RemixAndResampleKeepsTheTone) {
    struct Case {
        int inRate;
        size_t inCh;
        int outRate;
        size_t outCh;
    };
    // The cases cover rates going up and down, a ratio that is no whole number (44100 to 48000),
    // and channels being both merged and spread.
    const Case cases[] = {{44100, 2, 48000, 1}, {48000, 1, 16000, 2}, {8000, 1, 48000, 4}, {96000, 4, 32000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inRate) + "x" + std::to_string(c.inCh) + " -> " + std::to_string(c.outRate) +
                     "x" + std::to_string(c.outCh));
        const size_t inBlock = static_cast<size_t>(c.inRate) / 100;
        const auto input = cvn::testing::sine(600, c.inRate, inBlock * 30, c.inCh);
        // One resampler serves all 30 blocks of a case, so the joins between blocks are part of
        // what is measured.
        mediakit::PushResampler resampler;
        mediakit::AudioFrame frame;
        std::vector<int16_t> output;
        for (size_t b = 0; b < 30; ++b) {
            // With no data, this call just sets the wanted rate and channel count, which
            // RemixAndResample takes from the frame as its target.
            frame.UpdateFrame(0, nullptr, 0, c.outRate, mediakit::AudioFrame::kUndefined,
                              mediakit::AudioFrame::kVadUnknown, c.outCh);
            // Samples are interleaved, so a block is inBlock * inCh values long: for 44100 Hz
            // stereo, block 2 starts at 2 * 441 * 2 = 1764.
            mediakit::RemixAndResample(input.data() + b * inBlock * c.inCh, inBlock, c.inCh, c.inRate, &resampler,
                                       &frame);
            ASSERT_EQ(frame.samples_per_channel_, static_cast<size_t>(c.outRate) / 100);
            output.insert(output.end(), frame.data(), frame.data() + frame.samples_per_channel_ * c.outCh);
        }
        for (size_t ch = 0; ch < c.outCh; ++ch)
            EXPECT_GT(cvn::testing::toneShare(output, 600, c.outRate, c.outCh, ch, c.outRate / 50), 0.95);
    }
}

std::vector<uint8_t> wav(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                         const std::vector<int16_t>& samples, uint32_t announcedData = 0xFFFFFFFF) {
    // Builds a WAV image with a chunk to skip ahead of the format. The default of announcedData
    // means the true data size is written; another value lets the header promise more than is
    // there.
    std::vector<uint8_t> out;
    auto u32 = [&](uint32_t v) {
        // WAV numbers are little-endian: 16000, or 0x3E80, becomes 80 3E 00 00.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    u32(36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'L', 'I', 'S', 'T'});
    u32(3);  // an odd chunk before the format, padded to even
    // The fourth byte is padding outside the announced length of 3. A reader that steps on by 3
    // alone would look for the format chunk one byte too early.
    out.insert(out.end(), {'a', 'b', 'c', 0});
    out.insert(out.end(), {'f', 'm', 't', ' '});
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<uint16_t>(channels * bits / 8));
    u16(bits);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    u32(announcedData == 0xFFFFFFFF ? dataBytes : announcedData);
    for (int16_t s : samples) u16(static_cast<uint16_t>(s));
    return out;
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t size) {
    // Used with 30, which ends the image inside the size field of the format chunk: that chunk
    // starts at byte 24 and its size takes bytes 28 to 31.
    bytes.resize(size);
    return bytes;
}

TEST(WavReaderTest, ReadsPcmAndRefusesWhatItCannotPlay) {
    const std::vector<int16_t> samples = {1, -2, 300, -32768, 32767, 5};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool ok;
        size_t samples;
    };
    // Counts are samples over all channels, not frames. The announced 4000 bytes shrink to the 12
    // present, so 6 samples. Three samples in stereo are 6 bytes, which hold one whole frame of 4,
    // so 2 samples remain.
    const Case cases[] = {
        {"stereo pcm", wav(1, 2, 16000, 16, samples), true, 6},
        {"data longer than the file", wav(1, 2, 16000, 16, samples, 4000), true, 6},
        {"odd sample cut to whole frames", wav(1, 2, 16000, 16, {1, 2, 3}), true, 2},
        {"float", wav(3, 1, 16000, 32, samples), false, 0},
        {"8 bit", wav(1, 1, 8000, 8, samples), false, 0},
        {"no channels", wav(1, 0, 8000, 16, samples), false, 0},
        {"truncated header", truncated(wav(1, 1, 8000, 16, samples), 30), false, 0},
        {"not riff", std::vector<uint8_t>(64, 'x'), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = mediakit::WavReader::FromBytes(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.ok(), c.ok) << reader.error();
        EXPECT_EQ(reader.num_samples(), c.samples);
    }
    auto reader = mediakit::WavReader::FromBytes(cases[0].bytes.data(), cases[0].bytes.size());
    EXPECT_EQ(reader.sample_rate(), 16000);
    EXPECT_EQ(reader.num_channels(), 2u);
    int16_t out[4];
    EXPECT_EQ(reader.ReadSamples(4, out), 4u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), std::vector<int16_t>(samples.begin(), samples.begin() + 4));
    // Two of the six samples are left, so the read comes back short and writes just the first two
    // places of out. After that a read gives 0.
    EXPECT_EQ(reader.ReadSamples(4, out), 2u);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(reader.ReadSamples(4, out), 0u);
    // A file that cannot be opened shows in ok(), not as an exception.
    EXPECT_FALSE(mediakit::WavReader("/nonexistent/file.wav").ok());
}

TEST(AudioLevelTest, PeakOfTheBlockClampedToTheRange) {
    struct Case {
        std::vector<int16_t> samples;
        int level;
    };
    // The level is the largest magnitude, so -2000 counts as 2000. The magnitude of -32768 is
    // 32768, one more than a 16-bit sample can hold, and is cut to 32767.
    const Case cases[] = {{{0, 0, 0}, 0}, {{100, -2000, 30}, 2000}, {{-32768, 5}, 32767}, {{32767}, 32767}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        mediakit::AudioLevel level;
        level.ComputeLevel(c.samples.data(), c.samples.size());
        EXPECT_EQ(level.LevelFullRange(), c.level);
    }
}

TEST(AudioFrameTest, MutedFrameReadsSilenceUntilWritten) {
    mediakit::AudioFrame frame;
    const int16_t data[4] = {1, 2, 3, 4};
    // Two samples per channel in two channels make four values, so index 3 is the last one.
    frame.UpdateFrame(7, data, 2, 8000, mediakit::AudioFrame::kNormalSpeech, mediakit::AudioFrame::kVadActive, 2);
    EXPECT_FALSE(frame.muted());
    EXPECT_EQ(frame.data()[3], 4);
    frame.Mute();
    // Reading through data() gives zeros and leaves the frame muted. Asking for mutable_data()
    // ends the muting, and the buffer handed out holds zeros, not the earlier 4.
    EXPECT_EQ(frame.data()[3], 0);
    EXPECT_EQ(frame.mutable_data()[3], 0);
    EXPECT_FALSE(frame.muted());
}

class RecordingSink : public mediakit::LogSink {
public:
    using mediakit::LogSink::OnLogMessage;
    void OnLogMessage(const std::string& message) override { messages.push_back(message); }
    std::vector<std::string> messages;
};

TEST(KitLogTest, SinksGetMessagesAtOrAboveTheirThresholdWithALineBreak) {
    RecordingSink sink;
    mediakit::LogMessage::AddLogToStream(&sink, mediakit::LS_WARNING);
    mediakit::LogMessage::Log(mediakit::LS_INFO, "info");
    mediakit::LogMessage::Log(mediakit::LS_WARNING, "warn");
    mediakit::LogMessage::Log(mediakit::LS_ERROR, "err");
    // The registration is not tied to this test's scope, so the sink has to be taken out before it
    // is destroyed.
    mediakit::LogMessage::RemoveLogToStream(&sink);
    mediakit::LogMessage::Log(mediakit::LS_ERROR, "after");
    EXPECT_EQ(sink.messages, (std::vector<std::string>{"warn\n", "err\n"}));
}

}  // namespace audio_utilities_test
