/*
 * Checks our audio processing in two ways. Some tests look at its effect on made-up signals: echo
 * removed, microphone level raised, noise suppressed, settings refused, post-processor called. The
 * others run it side by side with a bare WebRTC module set up alike, and allow only rare rounding
 * differences. Audio goes through in 10 ms frames that are changed in place, and the stream delay
 * or microphone level is set before the captured frame it belongs to. Random noise has fixed
 * seeds, so each run sees the same samples.
 */
#include "cvn_platform_mediakit/AudioProcessing.h"

#include "cvn_platform_mediakit/AudioFrame.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace audio_processing_test {

constexpr int kRate = 16000;
// Samples in 10 ms, the length of one processing call: 160 at 16 kHz.
constexpr size_t kBlock = kRate / 100;

// Fills the frame with one 10 ms mono block at kRate. The samples are read from the frame again
// after processing, so it has to be loaded anew before each call.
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
    // The same seed in both calls of this function gives them identical input, which makes the two
    // energies comparable.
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
        // The played block goes in before the capture that contains it, so the canceller already
        // has its reference. The delay of 0 set below fits this, as the echo is in the same block.
        load(frame, played);
        EXPECT_EQ(apm->ProcessReverseStream(&frame), 0);
        load(frame, captured);
        EXPECT_EQ(apm->set_stream_delay_ms(0), 0);
        EXPECT_EQ(apm->ProcessStream(&frame), 0);
        // Blocks 0 to 399 are four seconds in which the canceller adapts; only the fifth second is
        // counted.
        if (b >= 400)
            for (size_t i = 0; i < kBlock; ++i) energy += double(frame.data()[i]) * frame.data()[i];
    }
    return energy;
}

TEST(AudioProcessingTest, EchoCancellerTakesThePlayedToneOutOfTheCapture) {
    const double without = echoLeft(false);
    const double with = echoLeft(true);
    EXPECT_GT(without, 0);
    // A tenth of the energy is a reduction of 10 dB.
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
    // The level goes round in a loop: each block is announced with the level recommended after the
    // previous one. The samples themselves don't grow with it, as they would with a real
    // microphone, so the input stays quiet and the controller keeps asking for more.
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
    // The calls run here, in the order written, since a braced list is evaluated from left to
    // right. Their results are compared below with the entry of the same index in expected.
    const Case cases[] = {{"ns 3", apm->SetNoiseSuppressionLevel(3)},
                          {"ns 4", apm->SetNoiseSuppressionLevel(4)},
                          {"agc 2", apm->SetGainControlMode(2)},
                          {"agc 3", apm->SetGainControlMode(3)},
                          {"level 256", apm->set_stream_analog_level(256)},
                          {"ns on", apm->EnableNoiseSuppression(true)}};
    // Levels 0 to 3 and modes 0 to 2 are in range, so 3 and 2 pass while 4 and 3 are refused. The
    // microphone level ends at 255.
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
    // The configuration is answered as it was applied.
    const auto answered = apm->GetConfig();
    EXPECT_FALSE(answered.residual_echo_detector.enabled);
    EXPECT_TRUE(answered.gain_controller2.adaptive_digital.enabled);
    EXPECT_TRUE(answered.echo_canceller.mobile_mode);
}

// Writes each call into a list owned by the test, which has to outlive the module that owns this
// object. An Initialize is stored as rate * 10 + channels, so 16000 Hz stereo becomes 160002 and
// can't be mistaken for the frame count that a Process stores.
class RecordingPostProcessing : public mediakit::CustomProcessing {
public:
    explicit RecordingPostProcessing(std::vector<int>& calls) : m_calls(calls) {}
    void Initialize(int rate, int channels) override { m_calls.push_back(rate * 10 + channels); }
    void Process(mediakit::AudioBuffer* audio) override {
        m_calls.push_back(static_cast<int>(audio->num_frames()));
        // Comes out as exactly 1234 in the 16-bit frame, so the buffer holds samples on the 16-bit
        // scale and nothing alters them after the post-processor.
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
    // Large enough for the biggest frame below: 480 samples in each of two channels.
    int16_t stereo[960] = {};
    for (int rate : {16000, 16000, 48000}) {
        frame.UpdateFrame(0, stereo, static_cast<size_t>(rate / 100), rate, mediakit::AudioFrame::kNormalSpeech,
                          mediakit::AudioFrame::kVadUnknown, 2);
        ASSERT_EQ(apm->ProcessStream(&frame), 0);
        EXPECT_EQ(frame.data()[0], 1234);
    }
    // Initialize comes before the first frame and again when the rate changes, but not for the
    // second frame at 16000.
    EXPECT_EQ(calls, (std::vector<int>{160002, 160, 160, 480002, 480}));
}

// Borrows the module's suppressor while its level is set, and keeps what the module told it.
class BorrowingPostProcessing : public mediakit::CustomProcessing {
public:
    void Initialize(int, int) override {}
    void Process(mediakit::AudioBuffer* audio) override { probabilities.push_back(audio->speech_probability()); }
    std::string ToString() const override { return "borrowing"; }
    int ModuleNoiseSuppressionLevel() override { return level; }

    // -1 asks for no suppression. The module asks for the level while it runs, so the test can
    // change it between frames.
    int level = -1;
    std::vector<float> probabilities;
};

TEST(AudioProcessingTest, PostProcessorBorrowsTheSuppressorOnlyWhileItAsks) {
    auto owned = std::make_unique<BorrowingPostProcessing>();
    // The module takes ownership below; this reference stays valid as long as apm lives.
    BorrowingPostProcessing& post = *owned;
    auto apm = mediakit::AudioProcessingBuilder().SetCapturePostProcessing(std::move(owned)).Create();
    ASSERT_NE(apm, nullptr);
    // The module's own suppression is off, so any cleaning comes from the borrowing alone.
    ASSERT_EQ(apm->EnableNoiseSuppression(false), 0);
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0, 800);
    // Frames of steady noise: passed through untouched, cleaned while borrowed, untouched again after.
    struct Phase {
        int level;
        bool cleaned;
    };
    // The third phase shows that the module gives up the suppressor again and doesn't go on
    // cleaning.
    const Phase phases[] = {{-1, false}, {3, true}, {-1, false}};
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.level);
        post.level = phase.level;
        post.probabilities.clear();
        double in = 0, out = 0;
        for (int f = 0; f < 100; ++f) {
            int16_t samples[480];
            for (auto& s : samples) s = static_cast<int16_t>(noise(rng));
            mediakit::AudioFrame frame;
            frame.UpdateFrame(0, samples, 480, 48000, mediakit::AudioFrame::kNormalSpeech,
                              mediakit::AudioFrame::kVadUnknown, 1);
            ASSERT_EQ(apm->ProcessStream(&frame), 0);
            // Only the second half of each phase is measured, which gives the suppressor 50
            // frames, half a second, to settle after the level changed.
            for (int i = 0; i < 480 && f >= 50; ++i) {
                in += double(samples[i]) * samples[i];
                out += double(frame.data()[i]) * frame.data()[i];
            }
        }
        ASSERT_EQ(post.probabilities.size(), 100u);
        // While the suppressor runs, the post-processor sees a speech probability from 0 to 1;
        // without it the value is -1, which can't be taken for a probability.
        for (float p : post.probabilities) {
            if (phase.cleaned) {
                EXPECT_GE(p, 0.f);
                EXPECT_LE(p, 1.f);
            } else {
                EXPECT_EQ(p, -1.f);
            }
        }
        // The sums are equal only if the samples are: with nothing switched on, a frame must pass
        // without even a rounding step.
        if (phase.cleaned)
            EXPECT_LT(out, in / 10);
        else
            EXPECT_EQ(out, in);
    }
}

// The module set up as the engine has it in a call (high-pass filter, echo canceller, analog gain control), with the
// played side heard back, through our processing and through the module's own 16-bit interface alone: the same
// samples, but for a rare step of rounding.
struct Format {
    const char* name;
    int rate;
    size_t channels;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a parameter instead
// of its raw bytes.
void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

class AudioProcessingFormatTest : public ::testing::TestWithParam<Format> {};

TEST_P(AudioProcessingFormatTest, ProcessesAsTheModuleAloneDoes) {
    const Format format = GetParam();
    const size_t frames = static_cast<size_t>(format.rate / 100);
    const size_t samples = frames * format.channels;
    auto ours = mediakit::AudioProcessingBuilder().Create();
    ASSERT_NE(ours, nullptr);
    mediakit::AudioProcessing::Config config;
    config.echo_canceller.enabled = true;
    config.high_pass_filter.enabled = true;
    ours->ApplyConfig(config);
    ASSERT_EQ(ours->EnableGainControl(true), 0);
    ASSERT_EQ(ours->SetGainControlMode(0), 0);

    // From here the bare module gets by hand the settings that our class is expected to make for
    // the configuration above. A setting changed there must be changed here too, or the outputs
    // drift apart.
    webrtc::Config options;
    // The options object takes ownership of the pointer.
    options.Set<webrtc::ExperimentalAgc>(new webrtc::ExperimentalAgc(false));
    std::unique_ptr<webrtc::AudioProcessing> alone(webrtc::AudioProcessing::Create(options));
    ASSERT_NE(alone, nullptr);
    alone->echo_cancellation()->enable_drift_compensation(false);
    alone->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    alone->echo_cancellation()->Enable(true);
    alone->high_pass_filter()->Enable(true);
    alone->gain_control()->set_analog_level_limits(0, 255);
    alone->gain_control()->set_mode(webrtc::GainControl::kAdaptiveAnalog);
    alone->gain_control()->Enable(true);

    // Speech-like syllables in the first channel, a lower voice in the second, noise over the whole band; the
    // microphone hears the played tone back at a third, 20 ms late.
    constexpr size_t kFrames = 300;
    const auto speech = cvn::testing::syllables(format.rate, frames * kFrames, 1, 7000);
    // Two frames longer than the capture, because the played side below reads two frames ahead.
    const auto played = cvn::testing::sine(500, format.rate, frames * (kFrames + 2), 1, 9000);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 400);
    std::vector<int16_t> mic(samples);
    std::vector<int16_t> far(frames);
    mediakit::AudioFrame ourFrame;
    mediakit::AudioFrame ourFar;
    webrtc::AudioFrame aloneFrame;
    webrtc::AudioFrame aloneFar;
    int ourLevel = 100;
    int aloneLevel = 100;
    size_t differing = 0;
    int largest = 0;
    for (size_t f = 0; f < kFrames; ++f) {
        for (size_t i = 0; i < frames; ++i) {
            const size_t n = f * frames + i;
            // The played side runs 20 ms ahead of the microphone. At 48 kHz, frame 3 plays from
            // sample 3 * 480 + 960 = 2400, which is where the microphone's tone starts in frame 5.
            far[i] = played[n + 2 * frames];
            for (size_t c = 0; c < format.channels; ++c) {
                const double voice = c == 0 ? speech[n] : speech[n] * 0.5;
                mic[i * format.channels + c] = static_cast<int16_t>(voice + played[n] / 3 + noise(rng));
            }
        }
        ASSERT_EQ(ours->set_stream_analog_level(ourLevel), 0);
        // Matches the two frames by which the echo is late.
        ASSERT_EQ(ours->set_stream_delay_ms(20), 0);
        ourFrame.UpdateFrame(0, mic.data(), frames, format.rate, mediakit::AudioFrame::kNormalSpeech,
                             mediakit::AudioFrame::kVadUnknown, format.channels);
        ASSERT_EQ(ours->ProcessStream(&ourFrame), 0);
        // Each side follows its own recommendation, so the two gain loops stay independent and are
        // compared, not forced together.
        ourLevel = ours->recommended_stream_analog_level();
        // The played frame after the captured one: the module takes the played side only at the captured rate.
        ourFar.UpdateFrame(0, far.data(), frames, format.rate, mediakit::AudioFrame::kNormalSpeech,
                           mediakit::AudioFrame::kVadUnknown, 1);
        ASSERT_EQ(ours->ProcessReverseStream(&ourFar), 0);

        ASSERT_EQ(alone->gain_control()->set_stream_analog_level(aloneLevel), 0);
        ASSERT_EQ(alone->set_stream_delay_ms(20), 0);
        aloneFrame.UpdateFrame(0, 0, mic.data(), frames, format.rate, webrtc::AudioFrame::kNormalSpeech,
                               webrtc::AudioFrame::kVadUnknown, static_cast<int>(format.channels));
        ASSERT_EQ(alone->ProcessStream(&aloneFrame), 0);
        aloneLevel = alone->gain_control()->stream_analog_level();
        aloneFar.UpdateFrame(0, 0, far.data(), frames, format.rate, webrtc::AudioFrame::kNormalSpeech,
                             webrtc::AudioFrame::kVadUnknown, 1);
        ASSERT_EQ(alone->AnalyzeReverseStream(&aloneFar), 0);

        // Stops at the first frame where the levels part; after that the inputs to the two gain
        // controls differ and the sample counts would say nothing.
        ASSERT_EQ(ourLevel, aloneLevel) << "frame " << f;
        for (size_t i = 0; i < samples; ++i) {
            const int step = std::abs(ourFrame.data()[i] - aloneFrame.data_[i]);
            largest = std::max(largest, step);
            if (step != 0) ++differing;
        }
    }
    EXPECT_LE(largest, 1);
    // One sample in ten thousand may differ: for 48 kHz mono that is 480 * 300 / 10000, rounded
    // down to 14.
    EXPECT_LE(differing, samples * kFrames / 10000);
}

INSTANTIATE_TEST_SUITE_P(Formats, AudioProcessingFormatTest,
                         ::testing::Values(Format{"mono48k", 48000, 1}, Format{"stereo32k", 32000, 2},
                                           Format{"mono16k", 16000, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The speaker often starts before the microphone. What it played meanwhile is the echo reference of the first captured
// frames: taken at once, and processed as by the module alone when it is told the formats from the start.
TEST(AudioProcessingTest, PlayedFramesBeforeTheFirstCaptureAreKept) {
    struct Case {
        const char* name;
        int rate;
        size_t early;
    };
    // early counts the 10 ms frames played before the first capture. 20 frames are kept whole; 80
    // are more than is kept, so the oldest are dropped.
    const Case cases[] = {{"wide", 48000, 20}, {"narrow", 16000, 20}, {"longer than the echo path", 48000, 80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t frames = static_cast<size_t>(c.rate / 100);
        auto ours = mediakit::AudioProcessingBuilder().Create();
        ASSERT_NE(ours, nullptr);
        mediakit::AudioProcessing::Config config;
        config.echo_canceller.enabled = true;
        ours->ApplyConfig(config);
        std::unique_ptr<webrtc::AudioProcessing> alone(webrtc::AudioProcessing::Create());
        ASSERT_NE(alone, nullptr);
        alone->echo_cancellation()->enable_drift_compensation(false);
        alone->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
        alone->echo_cancellation()->Enable(true);
        // The bare module is told the rate and the single channel of its streams in advance, so it
        // can take played frames before any capture. Our class gets no such call and has to cope
        // without.
        webrtc::ProcessingConfig formats;
        for (auto* stream : {&formats.input_stream(), &formats.output_stream(), &formats.reverse_input_stream(),
                             &formats.reverse_output_stream()})
            *stream = webrtc::StreamConfig(c.rate, 1);
        ASSERT_EQ(alone->Initialize(formats), 0);

        // The microphone hears what was played 100 ms before, so its first frames echo the early ones.
        constexpr size_t kFrames = 100;
        const size_t total = c.early + kFrames;
        const auto played = cvn::testing::sine(500, c.rate, frames * total, 1, 9000);
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0, 800);
        std::vector<int16_t> far(frames * total);
        for (size_t i = 0; i < far.size(); ++i) far[i] = static_cast<int16_t>(played[i] + noise(rng));
        // These two frames serve both the played and the captured side, so each play overwrites
        // the result of the last capture.
        mediakit::AudioFrame ourFrame;
        webrtc::AudioFrame aloneFrame;
        auto play = [&](size_t f) {
            ourFrame.UpdateFrame(0, far.data() + f * frames, frames, c.rate, mediakit::AudioFrame::kNormalSpeech,
                                 mediakit::AudioFrame::kVadUnknown, 1);
            EXPECT_EQ(ours->ProcessReverseStream(&ourFrame), 0) << "played frame " << f;
            aloneFrame.UpdateFrame(0, 0, far.data() + f * frames, frames, c.rate, webrtc::AudioFrame::kNormalSpeech,
                                   webrtc::AudioFrame::kVadUnknown, 1);
            // Kept to the echo path's length: what the module would have taken of it.
            if (f + 50 >= c.early) {
                EXPECT_EQ(alone->AnalyzeReverseStream(&aloneFrame), 0);
            }
        };
        for (size_t f = 0; f < c.early; ++f) play(f);
        std::vector<int16_t> mic(frames);
        size_t differing = 0;
        for (size_t f = c.early; f < total; ++f) {
            // Ten frames back is 100 ms, the delay announced below. With 20 early frames the first
            // capture echoes played frame 10, which only a module that kept the early frames can
            // cancel. The index can't go negative, since early is at least 20.
            for (size_t i = 0; i < frames; ++i) mic[i] = static_cast<int16_t>(far[(f - 10) * frames + i] / 3);
            ASSERT_EQ(ours->set_stream_delay_ms(100), 0);
            ourFrame.UpdateFrame(0, mic.data(), frames, c.rate, mediakit::AudioFrame::kNormalSpeech,
                                 mediakit::AudioFrame::kVadUnknown, 1);
            ASSERT_EQ(ours->ProcessStream(&ourFrame), 0);
            ASSERT_EQ(alone->set_stream_delay_ms(100), 0);
            aloneFrame.UpdateFrame(0, 0, mic.data(), frames, c.rate, webrtc::AudioFrame::kNormalSpeech,
                                   webrtc::AudioFrame::kVadUnknown, 1);
            ASSERT_EQ(alone->ProcessStream(&aloneFrame), 0);
            // Compared before play(f), which reuses both frames. Steps of 1 are rounding and are
            // not counted.
            for (size_t i = 0; i < frames; ++i)
                if (std::abs(ourFrame.data()[i] - aloneFrame.data_[i]) > 1) ++differing;
            play(f);
        }
        // At most 4 samples at 48 kHz and 1 at 16 kHz may differ by more than a rounding step.
        EXPECT_LE(differing, frames * kFrames / 10000);
    }
}

}  // namespace audio_processing_test
