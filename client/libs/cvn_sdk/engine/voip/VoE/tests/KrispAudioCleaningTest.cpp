#include "cvn_voe/KrispAudio.h"

#include "cvn_platform_mediakit/AudioFrame.h"
#include "cvn_platform_mediakit/AudioProcessing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using vz::VoE::KrispAudio;

constexpr int kRate = 48000;
constexpr size_t kFrame = kRate / 100;
constexpr size_t kFrames = 600;
constexpr size_t kLearnFrames = 150;  // both cleaners settle on the noise first

// Syllables of a voiced sound with a gliding pitch, its harmonics and an envelope, 25 frames on and 15 off.
bool speaking(size_t frame) { return frame >= 50 && frame % 40 < 25; }

std::vector<double> speech() {
    std::vector<double> s(kFrame * kFrames, 0.0);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t frame = i / kFrame;
        if (!speaking(frame)) continue;
        const double t = static_cast<double>(i) / kRate;
        const double within = static_cast<double>(i % (40 * kFrame)) / (25.0 * kFrame);
        const double pitch = 140 + 60 * std::sin(2 * std::numbers::pi * 0.7 * t);
        phase += 2 * std::numbers::pi * pitch / kRate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        s[i] = 5000 * std::sin(std::numbers::pi * within) * v;
    }
    return s;
}

std::vector<int16_t> mixture(const std::vector<double>& clean) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 700);
    std::vector<int16_t> m(clean.size());
    for (size_t i = 0; i < m.size(); ++i) m[i] = static_cast<int16_t>(std::lround(clean[i] + noise(rng)));
    return m;
}

// Speech power over the noise power left in the pauses, in dB, after the learning frames: the speech frames' power
// less the pauses' power is the speech's.
double snrDb(const std::vector<int16_t>& samples) {
    double speechSum = 0, pauseSum = 0;
    size_t speechCount = 0, pauseCount = 0;
    for (size_t i = kLearnFrames * kFrame; i < samples.size(); ++i) {
        const double v = samples[i];
        if (speaking(i / kFrame)) {
            speechSum += v * v;
            ++speechCount;
        } else {
            pauseSum += v * v;
            ++pauseCount;
        }
    }
    const double pause = pauseSum / static_cast<double>(pauseCount);
    const double voice = speechSum / static_cast<double>(speechCount) - pause;
    return 10 * std::log10(voice / pause);
}

// Against the clean speech through the same filters, at the delay that fits it best: whatever differs from it, noise
// or harm done to the speech, counts against the cleaner.
double referenceSnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& samples) {
    double best = -1e9;
    // The cleaners lag by up to a frame (the preprocessor one, the module's suppressor its window's overlap).
    for (size_t lag = 0; lag <= kFrame + kFrame / 4; ++lag) {
        double signal = 0, error = 0;
        for (size_t i = kLearnFrames * kFrame; i + lag < samples.size(); ++i) {
            const double r = reference[i];
            const double e = samples[i + lag] - r;
            signal += r * r;
            error += e * e;
        }
        best = std::max(best, 10 * std::log10(signal / error));
    }
    return best;
}

class KrispAudioCleaningTest : public ::testing::Test {
protected:
    void TearDown() override { KrispAudio::destroy(); }

    // A model folder holding our model with the host's suppressor and the band split taken out: the preprocessor
    // cleans alone, over the whole band at the frame's rate.
    static std::string preprocessorOnlyModel() {
        const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "krisp-preprocessor-only";
        std::filesystem::create_directories(dir);
        std::ifstream in(std::string(CVN_DENOISE_MODEL_DIR "/") + KrispAudio::g_pcNcFullBandModel);
        std::ofstream out(dir / KrispAudio::g_pcNcFullBandModel);
        std::string line;
        for (int n = 0; n < 64 && std::getline(in, line); ++n)
            if (line.rfind("host_level=", 0) != 0 && line.rfind("band_split", 0) != 0) out << line << '\n';
        return dir.string() + "/";
    }

    // The capture frames through the audio processing as the engine sets it with the noise canceller chosen, less the
    // gain control, which would move the level under the measure.
    static std::vector<int16_t> capture(const std::string& modelFolder, std::vector<int16_t> samples, bool enabled) {
        KrispAudio::init(modelFolder);
        EXPECT_TRUE(KrispAudio::g_bInitialized);
        auto processor = std::make_unique<KrispAudio::Processor>();
        processor->enable(enabled);
        auto apm = mediakit::AudioProcessingBuilder().SetCapturePostProcessing(std::move(processor)).Create();
        EXPECT_NE(apm, nullptr);
        if (!apm) return {};
        mediakit::AudioProcessing::Config config;
        config.echo_canceller.enabled = true;
        config.high_pass_filter.enabled = true;
        apm->ApplyConfig(config);
        apm->EnableNoiseSuppression(false);
        mediakit::AudioFrame frame;
        for (size_t f = 0; f < kFrames; ++f) {
            frame.UpdateFrame(0, &samples[f * kFrame], kFrame, kRate, mediakit::AudioFrame::kNormalSpeech,
                              mediakit::AudioFrame::kVadUnknown, 1);
            EXPECT_EQ(apm->ProcessStream(&frame), 0);
            std::copy(frame.data(), frame.data() + kFrame, &samples[f * kFrame]);
        }
        KrispAudio::destroy();
        return samples;
    }
};

// However the model has the canceller clean (the preprocessor itself, or the audio processing's own suppressor in
// its bands), it must take as much noise out of speech as the preprocessor does on the same mixture, by both measures.
TEST_F(KrispAudioCleaningTest, CleansSpeechInNoiseAtLeastAsWellAsThePreprocessor) {
    const std::vector<double> voice = speech();
    const std::vector<int16_t> noisy = mixture(voice);
    std::vector<int16_t> clean(voice.size());
    for (size_t i = 0; i < voice.size(); ++i) clean[i] = static_cast<int16_t>(std::lround(voice[i]));
    const std::string model = CVN_DENOISE_MODEL_DIR "/";
    const auto reference = capture(model, clean, false);
    const auto untouched = capture(model, noisy, false);
    const auto preprocessor = capture(preprocessorOnlyModel(), noisy, true);
    const auto canceller = capture(model, noisy, true);
    ASSERT_EQ(canceller.size(), noisy.size());

    const double pausesIn = snrDb(untouched);
    const double referenceIn = referenceSnrDb(reference, untouched);
    struct Gain {
        const char* what;
        double pauses;
        double reference;
    };
    const Gain preprocessorGain{"preprocessor", snrDb(preprocessor) - pausesIn,
                                referenceSnrDb(reference, preprocessor) - referenceIn};
    const Gain cancellerGain{"canceller", snrDb(canceller) - pausesIn,
                             referenceSnrDb(reference, canceller) - referenceIn};
    for (const Gain& g : {preprocessorGain, cancellerGain}) {
        RecordProperty(std::string(g.what) + "_gain_db", std::to_string(g.pauses) + " " + std::to_string(g.reference));
        std::printf("SNR gain of the %s: %.2f dB over the pauses, %.2f dB against the clean speech\n", g.what, g.pauses,
                    g.reference);
    }
    // The measures themselves: the preprocessor gained 14.3 and 12.3 dB here; the module alone nothing.
    EXPECT_GT(preprocessorGain.pauses, 10.0);
    EXPECT_GT(preprocessorGain.reference, 10.0);
    EXPECT_NEAR(snrDb(noisy), pausesIn, 1.0);
    EXPECT_GE(cancellerGain.pauses, preprocessorGain.pauses);
    EXPECT_GE(cancellerGain.reference, preprocessorGain.reference);
}

}  // namespace
