/*
 * Checks the ring buffer's sizing, overflow and read rules, then the resampler that queues its
 * input in such a ring. The ring tests use numbered or constant frames to show which audio
 * survived; the resampler tests cover rejected formats and the conversion of a tone fed in uneven
 * pieces.
 */
#include "cvn_voe/AudioRingBuffer.h"
#include "cvn_voe/WebRTCResampler.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_voip_core/VoIPException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

namespace {

using vz::VoE::AudioRingBuffer;

// One int32_t stands for a whole 4-byte frame, so lost or reordered frames show up by number:
// frames(1000, 500) runs from 1000 to 1499.
std::vector<int32_t> frames(int32_t first, unsigned count) {
    std::vector<int32_t> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(AudioRingBufferTest, SizesFollowTheLimit) {
    struct Case {
        unsigned element;
        unsigned limit;
        unsigned capacity;
        unsigned memory;
        unsigned scratch;
    };
    // The capacity is the limit rounded up to a power of two, and at least 1: 1920 becomes 2048
    // frames, or 8192 bytes at 4 bytes each. Scratch matches the memory size until the last row,
    // where it stops at 15360 bytes against 32768.
    const Case cases[] = {{4, 1920, 2048, 8192, 8192},
                          {2, 0, 1, 2, 2},
                          {2, 1, 1, 2, 2},
                          {4, 3, 4, 16, 16},
                          {2, 10000, 16384, 32768, 15360}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.element) + "x" + std::to_string(c.limit));
        AudioRingBuffer ring;
        ASSERT_TRUE(ring.init(c.element, c.limit));
        EXPECT_EQ(ring.capacityFrames(), c.capacity);
        EXPECT_EQ(ring.memoryBytes(), c.memory);
        EXPECT_EQ(ring.scratchBytes(), c.scratch);
        ring.release();
        EXPECT_EQ(ring.memoryBytes(), 0u);
        EXPECT_EQ(ring.scratchBytes(), 0u);
    }
}

TEST(AudioRingBufferTest, WriterDropsUnreadAudioWhenFull) {
    AudioRingBuffer ring;
    ASSERT_TRUE(ring.init(4, 512));  // 512 frames
    const auto old = frames(0, 212);
    ring.putData(212, old.data());  // 300 free
    const auto fresh = frames(1000, 500);
    // 500 frames do not fit in the 300 free, so the 212 unread ones go and the new block is kept
    // whole. Dropping just enough old frames would leave 512 buffered, not 500.
    ring.putData(500, fresh.data());
    EXPECT_EQ(ring.bufferedFrames(), 500u);
    std::vector<int32_t> out(500);
    ASSERT_TRUE(ring.getData(500, out.data()));
    EXPECT_EQ(out, fresh);
    EXPECT_EQ(ring.lastReadFrames(), 500u);
}

TEST(AudioRingBufferTest, ReadsAreAllOrNothing) {
    cvn::testing::LogCapture capture;
    AudioRingBuffer ring;
    ASSERT_TRUE(ring.init(4, 480));
    const auto in = frames(1, 479);
    ring.putData(479, in.data());
    // A read of zero frames succeeds even without a destination.
    ASSERT_TRUE(ring.getData(0, nullptr));
    // One frame short of the request, the read fails and consumes nothing, so all 479 stay
    // buffered.
    EXPECT_FALSE(ring.getData(480, nullptr));
    EXPECT_EQ(ring.lastReadFrames(), 0u);
    EXPECT_EQ(ring.bufferedFrames(), 479u);

    // 481 is above the limit given to init(), which is logged as well as refused. The log is
    // checked before the oversized write below, so the message must come from this read.
    EXPECT_FALSE(ring.getData(481, nullptr));
    EXPECT_TRUE(
        capture.contains(::Log::FLT, "AudioRingBuffer::write() trying to write more than buffer capacity (480/481)"));
    const auto tooMany = frames(0, 481);
    ring.putData(481, tooMany.data());
    // A write above the limit is refused as a whole and, unlike a write that merely finds the ring
    // full, leaves the unread audio in place.
    EXPECT_EQ(ring.bufferedFrames(), 479u);

    ASSERT_TRUE(ring.getData(479, nullptr));
    EXPECT_EQ(std::memcmp(ring.scratch(), in.data(), 479 * 4), 0);
}

TEST(AudioRingBufferTest, ScratchReadNeverRunsPastTheScratchBuffer) {
    AudioRingBuffer ring;
    ASSERT_TRUE(ring.init(2, 10000));
    const std::vector<int16_t> in(9000, 7);
    ring.putData(9000, in.data());
    // 9000 frames of 2 bytes need 18000 bytes, more than the 15360 of scratch. The refused read
    // consumes nothing, so the same frames can still be read into the caller's own buffer.
    EXPECT_FALSE(ring.getData(9000, nullptr));
    std::vector<int16_t> out(9000);
    EXPECT_TRUE(ring.getData(9000, out.data()));
    EXPECT_EQ(out, in);
}

TEST(AudioRingBufferTest, UninitializedRingIgnoresWrites) {
    AudioRingBuffer ring;
    int16_t sample = 1;
    ring.putData(1, &sample);
    EXPECT_FALSE(ring.getData(1, &sample));
}

TEST(WebRTCResamplerTest, RejectsUnsupportedFormats) {
    struct Case {
        unsigned inRate, inCh, outRate, outCh;
        const char* text;
    };
    // The texts must match init() letter for letter. The last row breaks all four values and
    // expects the input rate to be reported, which pins the order of the checks.
    const Case cases[] = {{22050, 1, 48000, 1, "unsupported input frame rate 22050"},
                          {48000, 1, 11025, 1, "unsopported output frame rate 11025"},
                          {48000, 3, 48000, 1, "unsupported input channels 3"},
                          {48000, 1, 48000, 3, "unsupported output channels 3"},
                          {22050, 3, 11025, 3, "unsupported input frame rate 22050"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        vz::VoE::WebRTCResampler resampler;
        try {
            resampler.init(c.inRate, c.inCh, c.outRate, c.outCh);
            ADD_FAILURE() << "no exception";
        } catch (const vz::VoIPException& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
        EXPECT_FALSE(resampler.getData());
    }
}

TEST(WebRTCResamplerTest, ConvertsTenMillisecondBlocks) {
    vz::VoE::WebRTCResampler resampler;
    const int16_t before[4] = {1, 2, 3, 4};
    resampler.putData(before, 2);
    EXPECT_FALSE(resampler.getData());

    resampler.init(44100, 2, 48000, 1);
    EXPECT_EQ(resampler.inputFramesPer10ms(), 441u);
    EXPECT_EQ(resampler.pcmDataFrames(), 480u);
    EXPECT_EQ(resampler.pcmDataBytes(), 960u);
    // Twenty stereo blocks of 441 frames, or 200 ms. Both channels carry the same tone, so mixing
    // down to mono does not change its level.
    std::vector<int16_t> input(441 * 2 * 20);
    for (size_t i = 0; i < input.size() / 2; ++i)
        input[2 * i] = input[2 * i + 1] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 500 * i / 44100.0));
    std::vector<int16_t> output;
    int blocks = 0;
    // Input arrives in 300-frame pieces that do not line up with the 441-frame blocks.
    for (size_t pos = 0; pos < input.size() / 2; pos += 300) {
        const unsigned n = static_cast<unsigned>(std::min<size_t>(300, input.size() / 2 - pos));
        resampler.putData(input.data() + 2 * pos, n);
        // Draining after each piece leaves at most 440 frames, and with the next 300 that makes
        // 740, within the ring's limit of 882. The bound of 100 ends the loop should getData()
        // keep succeeding.
        while (resampler.getData() && blocks < 100) {
            ++blocks;
            output.insert(output.end(), resampler.pcmData(), resampler.pcmData() + resampler.pcmDataFrames());
        }
    }
    EXPECT_EQ(blocks, 20);
    // The tone's peak survives the conversion (after the filter has settled).
    int16_t peak = 0;
    // Skips the first two output blocks of 480 samples.
    for (size_t i = 960; i < output.size(); ++i)
        peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(output[i])));
    EXPECT_NEAR(peak, 6000, 400);
}

}  // namespace
