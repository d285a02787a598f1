/*
 * Plays the part of an audio device towards an AudioState: recorded blocks are pushed in through
 * its audio transport and fan out to the registered senders, and playout blocks are pulled back
 * out. The fixture keeps hold of the processing module, so a test can change gain control between
 * runs of blocks. The echo tests run a simulated room twice, with the canceller off and on, and
 * compare what the senders got.
 */
#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"

#include "EchoRoom.h"
#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace audio_state_test {

struct RecordingSender final : mediakit::AudioSender {
    void SendAudioData(const mediakit::AudioFrame& frame) override {
        ++frames;
        rate = frame.sample_rate_hz_;
        channels = frame.num_channels_;
    }
    int frames = 0;
    int rate = 0;
    size_t channels = 0;
};

class AudioStateTest : public ::testing::Test {
protected:
    // Answers the last new microphone level the transport asked for (0 for none) over n blocks.
    uint32_t record(int blocks, double amplitude, uint32_t micLevel, size_t channels = 1) {
        // Holds the last non-zero answer, so a later block that asks for nothing does not wipe out
        // an earlier request.
        uint32_t asked = 0;
        for (int i = 0; i < blocks; ++i) {
            // A block is 480 frames, 10 ms at 48000 Hz. The running offset continues the signal
            // from block to block and from one call of record to the next.
            const auto block = cvn::testing::syllables(48000, 480, channels, amplitude, nextFrame);
            nextFrame += 480;
            uint32_t newLevel = 0;
            // Samples are 16 bit, so a frame takes 2 * channels bytes, 8 for four channels. The
            // reported microphone level stays at micLevel however often a new one is asked for.
            state->audio_transport()->RecordedDataIsAvailable(block.data(), 480, 2 * channels, channels, 48000, 0, 0,
                                                              micLevel, false, newLevel);
            if (newLevel != 0) asked = newLevel;
        }
        return asked;
    }
    size_t nextFrame = 0;
    // Must be declared before state, whose initializer takes it.
    std::shared_ptr<mediakit::AudioProcessing> apm = mediakit::AudioProcessingBuilder().Create();
    std::shared_ptr<mediakit::AudioState> state =
        mediakit::AudioState::Create({std::make_shared<mediakit::AudioMixer>(), apm, nullptr});
};

TEST_F(AudioStateTest, CaptureReachesEverySenderUntilRemoved) {
    RecordingSender a;
    RecordingSender b;
    state->audio_transport()->AddSender(&a);
    state->audio_transport()->AddSender(&b);
    state->audio_transport()->AddSender(&a);  // once only
    record(3, 1000, 128);
    state->audio_transport()->RemoveSender(&b);
    record(2, 1000, 128, 4);  // four channels arrive as one
    // Three blocks reach both senders and two more reach a alone. Had the second AddSender
    // counted, a would show 10.
    EXPECT_EQ(a.frames, 5);
    EXPECT_EQ(b.frames, 3);
    EXPECT_EQ(a.rate, 48000);
    EXPECT_EQ(a.channels, 1u);
}

TEST_F(AudioStateTest, MicrophoneLevelMovesOnlyUnderAnalogGainControl) {
    // 800 blocks are 8 seconds of quiet sound, ample time for a gain control to react if one were
    // running.
    EXPECT_EQ(record(800, 100, 100), 0u);
    ASSERT_EQ(apm->EnableGainControl(true), 0);
    ASSERT_EQ(apm->SetGainControlMode(1), 0);  // digital: the device level is left alone
    EXPECT_EQ(record(800, 100, 100), 0u);
    ASSERT_EQ(apm->SetGainControlMode(0), 0);
    EXPECT_GT(record(800, 100, 100), 100u);
}

TEST_F(AudioStateTest, PlayoutWithoutSourcesIsSilenceOfTheAskedShape) {
    // Filled with 123 so that the zeros checked below must have been written by the call.
    std::vector<int16_t> out(480 * 2, 123);
    size_t samplesOut = 0;
    ASSERT_EQ(state->audio_transport()->NeedMorePlayData(480, 4, 2, 48000, out.data(), samplesOut), 0);
    EXPECT_EQ(samplesOut, 480u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    // A block of another length than 10 ms is silence too, never a read past the buffer.
    std::vector<int16_t> odd(441 * 2, 5);
    ASSERT_EQ(state->audio_transport()->NeedMorePlayData(441, 4, 2, 48000, odd.data(), samplesOut), 0);
    EXPECT_TRUE(std::all_of(odd.begin(), odd.end(), [](int16_t v) { return v == 0; }));
}

// The call's audio as the kit's audio state processes it, on a speaker and a microphone of their own formats.
double echoAtSenders(const cvn::testing::EchoRoom& room, bool echoCanceller) {
    auto apm = std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create());
    mediakit::AudioProcessing::Config config;
    config.echo_canceller.enabled = echoCanceller;
    // On in both runs, which leaves the canceller as the one difference between the two results.
    config.high_pass_filter.enabled = true;
    apm->ApplyConfig(config);
    auto mixer = std::make_shared<mediakit::AudioMixer>();
    auto state = mediakit::AudioState::Create({mixer, apm, nullptr});
    return cvn::testing::echoReachingSenders(room, *mixer, *state->audio_transport(), *state->audio_transport());
}

class AudioStateEchoTest : public ::testing::TestWithParam<cvn::testing::EchoRoom> {};

TEST_P(AudioStateEchoTest, EchoCancellerTakesThePlayedToneOutOfTheMicrophone) {
    const cvn::testing::EchoRoom room = GetParam();
    const double without = echoAtSenders(room, false);
    const double with = echoAtSenders(room, true);
    // Tells a room that produced no echo apart from a canceller that fails to remove it.
    EXPECT_GT(without, 0);
    EXPECT_LT(with, without / 10);
}

// The last two cases repeat the formats of HeadsetMicrophone and SameRates with 30 as the final
// value. The names end up in test names, so they must be unique and hold nothing but letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Devices, AudioStateEchoTest,
                         ::testing::Values(cvn::testing::EchoRoom{"SameRates", 48000, 1, 48000, 2, 0},
                                           cvn::testing::EchoRoom{"HeadsetMicrophone", 16000, 1, 48000, 2, 0},
                                           cvn::testing::EchoRoom{"WideMicrophoneNarrowSpeaker", 48000, 2, 16000, 1, 0},
                                           cvn::testing::EchoRoom{"SpeakerStartsFirst", 16000, 1, 48000, 2, 30},
                                           cvn::testing::EchoRoom{"SpeakerStartsFirstSameRates", 48000, 1, 48000, 2,
                                                                  30}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace audio_state_test
