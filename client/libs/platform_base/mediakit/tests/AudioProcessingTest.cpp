#include "cvn_platform_mediakit/AudioProcessing.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace audio_processing_test {

constexpr int kRate = 16000;
constexpr size_t kBlock = kRate / 100;

void load(mediakit::AudioFrame& frame, const int16_t* samples) {
    frame.UpdateFrame(0, samples, kBlock, kRate, mediakit::AudioFrame::kNormalSpeech, mediakit::AudioFrame::kVadUnknown,
                      1);
}

// Plays a tone with a little noise and captures it back at half strength; answers the captured energy of the last
// second after processing.
double echoLeft(bool echoCanceller) {
    auto apm = mediakit::AudioProcessingBuilder().Create();
    mediakit::AudioProcessing::Config config;
    config.echo_canceller.enabled = echoCanceller;
    apm->ApplyConfig(config);
    const auto tone = cvn::testing::sine(400, kRate, kBlock * 500, 1, 6000);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 1500);
    double energy = 0;
    mediakit::AudioFrame frame;
    for (size_t b = 0; b < 500; ++b) {
        int16_t played[kBlock];
        int16_t captured[kBlock];
        for (size_t i = 0; i < kBlock; ++i) {
            played[i] = static_cast<int16_t>(tone[b * kBlock + i] + noise(rng));
            captured[i] = static_cast<int16_t>(played[i] / 2);
        }
        load(frame, played);
        EXPECT_EQ(apm->ProcessReverseStream(&frame), 0);
        load(frame, captured);
        EXPECT_EQ(apm->set_stream_delay_ms(0), 0);
        EXPECT_EQ(apm->ProcessStream(&frame), 0);
        if (b >= 400)
            for (size_t i = 0; i < kBlock; ++i) energy += double(frame.data()[i]) * frame.data()[i];
    }
    return energy;
}

TEST(AudioProcessingTest, EchoCancellerTakesThePlayedToneOutOfTheCapture) {
    const double without = echoLeft(false);
    const double with = echoLeft(true);
    EXPECT_GT(without, 0);
    EXPECT_LT(with, without / 10);
}

TEST(AudioProcessingTest, AnalogGainRecommendsAHigherLevelOnQuietInput) {
    auto apm = mediakit::AudioProcessingBuilder().Create();
    ASSERT_EQ(apm->EnableGainControl(true), 0);
    ASSERT_EQ(apm->SetGainControlMode(0), 0);
    // The controller waits a few seconds of speech before it moves the level.
    constexpr size_t kBlocks = 800;
    const auto quiet = cvn::testing::syllables(kRate, kBlock * kBlocks, 1, 150);
    mediakit::AudioFrame frame;
    int level = 100;
    for (size_t b = 0; b < kBlocks; ++b) {
        ASSERT_EQ(apm->set_stream_analog_level(level), 0);
        load(frame, quiet.data() + b * kBlock);
        ASSERT_EQ(apm->ProcessStream(&frame), 0);
        level = apm->recommended_stream_analog_level();
    }
    EXPECT_GT(level, 100);
}

TEST(AudioProcessingTest, SettingsOutsideTheModuleRangeAreRefused) {
    auto apm = mediakit::AudioProcessingBuilder().Create();
    struct Case {
        const char* name;
        int result;
    };
    const Case cases[] = {{"ns 3", apm->SetNoiseSuppressionLevel(3)},
                          {"ns 4", apm->SetNoiseSuppressionLevel(4)},
                          {"agc 2", apm->SetGainControlMode(2)},
                          {"agc 3", apm->SetGainControlMode(3)},
                          {"level 256", apm->set_stream_analog_level(256)},
                          {"ns on", apm->EnableNoiseSuppression(true)}};
    const int expected[] = {0, -1, 0, -1, -1, 0};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(cases[i].result, expected[i]);
    }
    mediakit::AudioProcessing::Config config;
    config.residual_echo_detector.enabled = false;
    config.gain_controller2.enabled = true;
    config.gain_controller2.adaptive_digital.enabled = true;
    config.echo_canceller = {true, true, false};
    apm->ApplyConfig(config);
    const auto answered = apm->GetConfig();
    EXPECT_FALSE(answered.residual_echo_detector.enabled);
    EXPECT_TRUE(answered.gain_controller2.adaptive_digital.enabled);
    EXPECT_TRUE(answered.echo_canceller.mobile_mode);
}

class RecordingPostProcessing : public mediakit::CustomProcessing {
public:
    explicit RecordingPostProcessing(std::vector<int>& calls) : m_calls(calls) {}
    void Initialize(int rate, int channels) override { m_calls.push_back(rate * 10 + channels); }
    void Process(mediakit::AudioBuffer* audio) override {
        m_calls.push_back(static_cast<int>(audio->num_frames()));
        audio->channel(0)[0] = 1234;  // seen in the processed frame
    }
    std::string ToString() const override { return "recording"; }

private:
    std::vector<int>& m_calls;
};

TEST(AudioProcessingTest, PostProcessorRunsAfterEachCaptureFrame) {
    std::vector<int> calls;
    auto apm = mediakit::AudioProcessingBuilder()
                   .SetCapturePostProcessing(std::make_unique<RecordingPostProcessing>(calls))
                   .Create();
    mediakit::AudioFrame frame;
    int16_t stereo[960] = {};
    for (int rate : {16000, 16000, 48000}) {
        frame.UpdateFrame(0, stereo, static_cast<size_t>(rate / 100), rate, mediakit::AudioFrame::kNormalSpeech,
                          mediakit::AudioFrame::kVadUnknown, 2);
        ASSERT_EQ(apm->ProcessStream(&frame), 0);
        EXPECT_EQ(frame.data()[0], 1234);
    }
    EXPECT_EQ(calls, (std::vector<int>{160002, 160, 160, 480002, 480}));
}

}  // namespace audio_processing_test
