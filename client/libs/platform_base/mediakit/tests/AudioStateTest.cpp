#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_platform_mediakit/AudioState.h"
#include "cvn_platform_mediakit/PushResampler.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace audio_state_test {

struct RecordingSender final : mediakit::AudioSender {
    void SendAudioData(const mediakit::AudioFrame& frame) override {
        ++frames;
        rate = frame.sample_rate_hz_;
        channels = frame.num_channels_;
        energy = 0;
        const size_t samples = frame.samples_per_channel_ * frame.num_channels_;
        for (size_t i = 0; i < samples; ++i) energy += double(frame.data()[i]) * frame.data()[i];
    }
    int frames = 0;
    int rate = 0;
    size_t channels = 0;
    double energy = 0;  // of the last frame
};

// A far-end talker: a tone with a little noise, at its own rate.
struct ToneSource final : mediakit::AudioMixer::Source {
    explicit ToneSource(int rate) : rate(rate) {}
    AudioFrameInfo GetAudioFrameWithInfo(int, mediakit::AudioFrame* frame) override {
        const size_t block = static_cast<size_t>(rate / 100);
        std::vector<int16_t> samples(block);
        for (size_t i = 0; i < block; ++i) {
            const double t = static_cast<double>(next + i) / rate;
            samples[i] = static_cast<int16_t>(6000 * std::sin(2 * std::numbers::pi * 400 * t) + noise(rng));
        }
        next += block;
        frame->UpdateFrame(0, samples.data(), block, rate, mediakit::AudioFrame::kNormalSpeech,
                           mediakit::AudioFrame::kVadUnknown, 1);
        return AudioFrameInfo::kNormal;
    }
    int PreferredSampleRate() const override { return rate; }
    int rate;
    size_t next = 0;
    std::mt19937 rng{3};
    std::normal_distribution<double> noise{0, 1500};
};

class AudioStateTest : public ::testing::Test {
protected:
    // Answers the last new microphone level the transport asked for (0 for none) over n blocks.
    uint32_t record(int blocks, double amplitude, uint32_t micLevel, size_t channels = 1) {
        uint32_t asked = 0;
        for (int i = 0; i < blocks; ++i) {
            const auto block = cvn::testing::syllables(48000, 480, channels, amplitude, nextFrame);
            nextFrame += 480;
            uint32_t newLevel = 0;
            state->audio_transport()->RecordedDataIsAvailable(block.data(), 480, 2 * channels, channels, 48000, 0, 0,
                                                              micLevel, false, newLevel);
            if (newLevel != 0) asked = newLevel;
        }
        return asked;
    }
    size_t nextFrame = 0;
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
    EXPECT_EQ(a.frames, 5);
    EXPECT_EQ(b.frames, 3);
    EXPECT_EQ(a.rate, 48000);
    EXPECT_EQ(a.channels, 1u);
}

TEST_F(AudioStateTest, MicrophoneLevelMovesOnlyUnderAnalogGainControl) {
    EXPECT_EQ(record(800, 100, 100), 0u);
    ASSERT_EQ(apm->EnableGainControl(true), 0);
    ASSERT_EQ(apm->SetGainControlMode(1), 0);  // digital: the device level is left alone
    EXPECT_EQ(record(800, 100, 100), 0u);
    ASSERT_EQ(apm->SetGainControlMode(0), 0);
    EXPECT_GT(record(800, 100, 100), 100u);
}

TEST_F(AudioStateTest, PlayoutWithoutSourcesIsSilenceOfTheAskedShape) {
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

// A call's audio on a speaker and a microphone of their own rates: what the speaker plays, the microphone hears back at
// half strength. Answers the energy the senders got over the last second, with the echo canceller on or off.
struct EchoCase {
    const char* name;
    int micRate;
    size_t micChannels;
    int playRate;
    size_t playChannels;
    int playedFirst;  // blocks the speaker plays before the microphone starts
};

void PrintTo(const EchoCase& c, std::ostream* out) { *out << c.name; }

double echoAtSender(const EchoCase& c, bool echoCanceller) {
    auto apm = std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create());
    mediakit::AudioProcessing::Config config;
    config.echo_canceller.enabled = echoCanceller;
    config.high_pass_filter.enabled = true;
    apm->ApplyConfig(config);
    auto mixer = std::make_shared<mediakit::AudioMixer>();
    ToneSource far(16000);
    mixer->AddSource(&far);
    auto state = mediakit::AudioState::Create({mixer, apm, nullptr});
    RecordingSender sender;
    state->audio_transport()->AddSender(&sender);
    const size_t playBlock = static_cast<size_t>(c.playRate / 100);
    const size_t micBlock = static_cast<size_t>(c.micRate / 100);
    std::vector<int16_t> played(playBlock * c.playChannels);
    std::vector<int16_t> heard(micBlock);
    std::vector<int16_t> mic(micBlock * c.micChannels);
    mediakit::PushResampler air;
    double energy = 0;
    constexpr int kBlocks = 500;
    for (int b = 0; b < c.playedFirst + kBlocks; ++b) {
        size_t samplesOut = 0;
        EXPECT_EQ(
            state->audio_transport()->NeedMorePlayData(playBlock, 2 * c.playChannels, c.playChannels,
                                                       static_cast<uint32_t>(c.playRate), played.data(), samplesOut),
            0);
        if (b < c.playedFirst) continue;
        // The room: the first speaker channel, at the microphone's rate, at half strength, on every mic channel.
        std::vector<int16_t> first(playBlock);
        for (size_t i = 0; i < playBlock; ++i) first[i] = played[i * c.playChannels];
        EXPECT_EQ(air.InitializeIfNeeded(c.playRate, c.micRate, 1), 0);
        EXPECT_EQ(air.Resample(first.data(), playBlock, heard.data(), micBlock), static_cast<int>(micBlock));
        for (size_t i = 0; i < micBlock; ++i)
            for (size_t ch = 0; ch < c.micChannels; ++ch) mic[i * c.micChannels + ch] = heard[i] / 2;
        uint32_t newLevel = 0;
        state->audio_transport()->RecordedDataIsAvailable(mic.data(), micBlock, 2 * c.micChannels, c.micChannels,
                                                          static_cast<uint32_t>(c.micRate), 0, 0, 128, false, newLevel);
        if (b >= c.playedFirst + kBlocks - 100) energy += sender.energy;
    }
    mixer->RemoveSource(&far);
    EXPECT_EQ(sender.frames, kBlocks);
    return energy;
}

class AudioStateEchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(AudioStateEchoTest, EchoCancellerTakesThePlayedToneOutOfTheMicrophone) {
    const EchoCase c = GetParam();
    const double without = echoAtSender(c, false);
    const double with = echoAtSender(c, true);
    EXPECT_GT(without, 0);
    EXPECT_LT(with, without / 10);
}

INSTANTIATE_TEST_SUITE_P(Devices, AudioStateEchoTest,
                         ::testing::Values(EchoCase{"SameRates", 48000, 1, 48000, 2, 0},
                                           EchoCase{"HeadsetMicrophone", 16000, 1, 48000, 2, 0},
                                           EchoCase{"WideMicrophoneNarrowSpeaker", 48000, 2, 16000, 1, 0},
                                           EchoCase{"SpeakerStartsFirst", 16000, 1, 48000, 2, 30},
                                           EchoCase{"SpeakerStartsFirstSameRates", 48000, 1, 48000, 2, 30}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace audio_state_test
