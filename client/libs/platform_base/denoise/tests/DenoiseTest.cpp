/*
 * Tests the denoise interface without installing a scripted backend: which model files it takes,
 * what it answers after shutdown, how far it lowers noise and how it counts frames. The fixture
 * only initialises the library, so each test registers the model it needs before it creates a
 * session. Noise comes from generators with fixed seeds. The last test cleans no samples and
 * drives the counters with voice probabilities alone.
 */
#include "cvn_platform_denoise/Denoise.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

namespace dn = cvn::denoise;

// Copies char by char without decoding, so it suits ASCII paths.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class DenoiseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(dn::globalInit(nullptr), 0); }
    void TearDown() override { dn::globalDestroy(); }
};

TEST_F(DenoiseTest, ModelFileMustBeOurs) {
    const std::string dir = ::testing::TempDir();
    const std::string bad = dir + "/denoise-bad-model";
    std::ofstream(bad) << "not a model\n";
    struct Case {
        std::string path;
        int code;
    };
    // The last entry is a directory: it exists, so the expected code is the one for a bad model,
    // not the one for a missing file.
    const Case cases[] = {{CVN_DENOISE_MODEL, dn::kOk},
                          {dir + "/missing-model-file", dn::kModelUnreadable},
                          {bad, dn::kModelInvalid},
                          {dir, dn::kModelInvalid}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(dn::setModel(widen(c.path).c_str(), "m"), c.code);
    }
    std::remove(bad.c_str());
    // Shuts down early to check the calls that follow. TearDown then calls globalDestroy a second
    // time and ignores its answer.
    EXPECT_EQ(dn::globalDestroy(), 0);
    EXPECT_EQ(dn::setModel(widen(CVN_DENOISE_MODEL).c_str(), "m"), dn::kNotInitialized);
    EXPECT_EQ(dn::createSession(16000, 16000, 10, "m"), nullptr);
    EXPECT_EQ(dn::globalDestroy(), dn::kNotInitialized);
}

TEST_F(DenoiseTest, NoiseIsReducedAndCountedAndVoiceIsCounted) {
    ASSERT_EQ(dn::setModel(widen(CVN_DENOISE_MODEL).c_str(), "m"), 0);
    dn::SessionHandle session = dn::createSession(16000, 16000, 10, "m");
    ASSERT_NE(session, nullptr);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 600);
    double inEnergy = 0, outEnergy = 0;
    // Two seconds of steady noise: the preprocessor learns it and takes it down.
    for (int f = 0; f < 200; ++f) {
        int16_t frame[160];
        for (auto& s : frame) s = static_cast<int16_t>(noise(rng));
        // The frame is cleaned in place, so the input has to be kept for the energy sums.
        const std::vector<int16_t> in(frame, frame + 160);
        ASSERT_EQ(dn::cleanInt16(session, frame, 160, frame, 160, nullptr), 0);
        // The first 100 frames, one second, are left for learning. The limit of a quarter of the
        // energy below means at most half the amplitude.
        if (f >= 100) {
            for (int i = 0; i < 160; ++i) {
                inEnergy += double(in[i]) * in[i];
                outEnergy += double(frame[i]) * frame[i];
            }
        }
    }
    EXPECT_LT(outEnergy, inEnergy / 4);
    dn::Stats stats;
    ASSERT_EQ(dn::retrieveStats(session, &stats), 0);
    EXPECT_EQ(stats.totalFrames, 200u);
    EXPECT_GT(stats.noiseFrames, 100u);  // most of them, once the noise is learnt
    // The counters run on for the life of the session, so the voice part is judged by the
    // difference.
    const uint32_t voiceBefore = stats.voiceFrames;
    // Then a loud voiced tone with harmonics.
    for (int f = 0; f < 100; ++f) {
        int16_t frame[160];
        for (int i = 0; i < 160; ++i) {
            // Time runs on across frames, so the tone has no jump at their edges: frame 1 starts
            // at 160 / 16000 = 0.01 s.
            const double t = (f * 160 + i) / 16000.0;
            frame[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 660 * t) +
                                            noise(rng));
        }
        ASSERT_EQ(dn::cleanInt16(session, frame, 160, frame, 160, nullptr), 0);
    }
    ASSERT_EQ(dn::retrieveStats(session, &stats), 0);
    EXPECT_GT(stats.voiceFrames - voiceBefore, 50u);
    EXPECT_EQ(dn::closeSession(session), 0);
}

// A model with the host's suppressor chosen; the level must be one of the host's four.
TEST_F(DenoiseTest, HostCleanedFramesAreCountedWithTheHostsThresholds) {
    const std::string dir = ::testing::TempDir();
    struct ModelCase {
        const char* line;
        int setModel;
        int level;
    };
    const ModelCase models[] = {{"", dn::kOk, -1},
                                {"host_level=2\n", dn::kOk, 2},
                                {"host_level=4\n", dn::kModelInvalid, 0},
                                {"host_voice_start=0\n", dn::kModelInvalid, 0}};
    for (const ModelCase& m : models) {
        SCOPED_TRACE(m.line);
        const std::string path = dir + "/denoise-host-model";
        std::ofstream(path) << "cvn-denoise-model 1\nsuppress_db=-30\n" << m.line;
        ASSERT_EQ(dn::setModel(widen(path).c_str(), "h"), m.setModel);
        // Removed before the session is created, so the session has to work from what setModel has
        // already read.
        std::remove(path.c_str());
        if (m.setModel != dn::kOk) continue;
        dn::SessionHandle session = dn::createSession(48000, 48000, 10, "h");
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(dn::hostSuppressionLevel(session), m.level);
        EXPECT_EQ(dn::closeSession(session), 0);
    }
    EXPECT_EQ(dn::hostSuppressionLevel(nullptr), -1);

    // The last two models were refused under the same name, so this also needs a refused model to
    // leave the earlier one registered.
    dn::SessionHandle session = dn::createSession(48000, 48000, 10, "h");
    ASSERT_NE(session, nullptr);
    // Voice starts at 50 % and carries on down to 40 %.
    struct Frame {
        float probability;
        bool voice;
    };
    // The same 0.45 is noise at first, voice after 0.55 has started it, and noise again once 0.35
    // has ended it.
    const Frame frames[] = {{0.45f, false}, {0.55f, true}, {0.45f, true}, {0.35f, false}, {0.45f, false}, {1.f, true}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.probability);
        dn::FrameStats frame;
        ASSERT_EQ(dn::countHostCleanedFrame(session, f.probability, &frame), 0);
        EXPECT_EQ(frame.voice, f.voice);
        EXPECT_EQ(frame.noise, !f.voice);
    }
    // NaN is listed because every ordered comparison with it is false, so a check for below 0 or
    // above 1 alone would let it through.
    for (float bad : {-0.1f, 1.5f, std::nanf("")})
        EXPECT_EQ(dn::countHostCleanedFrame(session, bad, nullptr), dn::kBadArgument);
    EXPECT_EQ(dn::countHostCleanedFrame(nullptr, 0.5f, nullptr), dn::kBadArgument);
    dn::Stats stats;
    ASSERT_EQ(dn::retrieveStats(session, &stats), 0);
    // Only the six accepted frames count, three of each kind; the refused probabilities add
    // nothing.
    EXPECT_EQ(stats.totalFrames, 6u);
    EXPECT_EQ(stats.voiceFrames, 3u);
    EXPECT_EQ(stats.noiseFrames, 3u);
    EXPECT_EQ(dn::closeSession(session), 0);
}

}  // namespace
