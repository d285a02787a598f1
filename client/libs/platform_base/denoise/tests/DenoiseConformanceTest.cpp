/*
 * Holds two denoise backends, the speexdsp one and the scripted one, to the same expectations
 * through the handle-based interface. The fixture initialises the library, registers the model as
 * "m" and then installs the backend, so a test can create sessions straight away. Tests feed 10 ms
 * frames, whose length in samples is the rate divided by 100, and check refusals, counters, signal
 * energy and sessions on separate threads. The limits on the signal are loose because a real
 * suppressor and plain halving must both meet them.
 */
#include "cvn_platform_denoise/Backend.h"
#include "cvn_platform_denoise/Denoise.h"

#include "ScriptedDenoise.h"
#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dn = cvn::denoise;

// The backend behind the C-style interface: null for the speexdsp one the program uses.
struct Backend {
    const char* name;
    // A factory rather than an instance, so that every test gets a fresh backend and no counters
    // carry over.
    std::shared_ptr<dn::Backend> (*make)();
};

const Backend kBackends[] = {
    {"Speex", [] { return std::shared_ptr<dn::Backend>(); }},
    {"Scripted", [] { return std::shared_ptr<dn::Backend>(std::make_shared<cvn::testing::ScriptedDenoise>()); }},
};

// A plain sum of squares, not divided by the length, so only ranges of equal size compare. It adds
// up in double because one square can reach 32768 * 32768 = 1073741824, and two of those no longer
// fit a 32-bit int.
double energy(const std::vector<int16_t>& samples, size_t from = 0) {
    double sum = 0;
    for (size_t i = from; i < samples.size(); ++i) sum += double(samples[i]) * samples[i];
    return sum;
}

class DenoiseConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    // A failed ASSERT returns from here; gtest then skips the test body but still runs TearDown.
    void SetUp() override {
        ASSERT_EQ(dn::globalInit(nullptr), dn::kOk);
        const std::string model = CVN_DENOISE_MODEL;
        ASSERT_EQ(dn::setModel(std::wstring(model.begin(), model.end()).c_str(), "m"), dn::kOk);
        dn::setBackendForTesting(GetParam().make());
    }
    void TearDown() override {
        // Goes back to the default backend, so the next test or suite in this process doesn't
        // inherit this one.
        dn::setBackendForTesting(nullptr);
        dn::globalDestroy();
    }

    // Cleans the signal frame by frame in place; empty when a frame was refused.
    static std::vector<int16_t> cleanAll(dn::SessionHandle session, std::vector<int16_t> samples, unsigned frame) {
        // A tail shorter than a frame comes back uncleaned: 1000 samples in frames of 480 give two
        // cleaned frames and 40 samples as they were. Callers here pass whole frames.
        for (size_t at = 0; at + frame <= samples.size(); at += frame) {
            if (dn::cleanInt16(session, &samples[at], frame, &samples[at], frame, nullptr) != dn::kOk) return {};
        }
        return samples;
    }
};

TEST_P(DenoiseConformanceTest, SessionsNeedARegisteredModelAndMatchingRates) {
    // Each call breaks one rule and keeps the others: an unknown model name, a null name, unequal
    // rates, a 20 ms frame and a rate outside the list below.
    EXPECT_EQ(dn::createSession(16000, 16000, 10, "other"), nullptr);
    EXPECT_EQ(dn::createSession(16000, 16000, 10, nullptr), nullptr);
    EXPECT_EQ(dn::createSession(16000, 48000, 10, "m"), nullptr);
    EXPECT_EQ(dn::createSession(16000, 16000, 20, "m"), nullptr);
    EXPECT_EQ(dn::createSession(4000, 4000, 10, "m"), nullptr);
    for (int rate : {8000, 16000, 32000, 48000}) {
        SCOPED_TRACE(rate);
        dn::SessionHandle session = dn::createSession(rate, rate, 10, "m");
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(dn::closeSession(session), dn::kOk);
    }
    EXPECT_EQ(dn::closeSession(nullptr), dn::kBadArgument);
}

TEST_P(DenoiseConformanceTest, FramesOfTheWrongSizeAreRefusedAndLeaveTheOutputAlone) {
    dn::SessionHandle session = dn::createSession(48000, 48000, 10, "m");
    ASSERT_NE(session, nullptr);
    std::vector<int16_t> input(960, 1234);
    struct Case {
        const char* what;
        unsigned inputSamples;
        unsigned outputSamples;
        bool nullInput;
        bool nullOutput;
    };
    const Case cases[] = {
        {"a frame of 16 kHz", 160, 160, false, false},
        {"a frame and a half", 720, 720, false, false},
        {"two frames", 960, 960, false, false},
        {"a shorter output", 480, 479, false, false},
        {"no samples", 0, 0, false, false},
        {"no input", 480, 480, true, false},
        {"no output", 480, 480, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled with -7 so that any write shows, even one that only clears the buffer to zero.
        std::vector<int16_t> output(960, -7);
        EXPECT_EQ(dn::cleanInt16(session, c.nullInput ? nullptr : input.data(), c.inputSamples,
                                 c.nullOutput ? nullptr : output.data(), c.outputSamples, nullptr),
                  dn::kBadArgument);
        EXPECT_EQ(output, std::vector<int16_t>(960, -7));
    }
    EXPECT_EQ(dn::cleanInt16(nullptr, input.data(), 480, input.data(), 480, nullptr), dn::kBadArgument);
    dn::Stats stats;
    ASSERT_EQ(dn::retrieveStats(session, &stats), dn::kOk);
    // Refused frames must not count, so the total is still zero after all the bad calls.
    EXPECT_EQ(stats.totalFrames, 0u);
    EXPECT_EQ(dn::retrieveStats(session, nullptr), dn::kBadArgument);
    EXPECT_EQ(dn::retrieveStats(nullptr, &stats), dn::kBadArgument);
    EXPECT_EQ(dn::closeSession(session), dn::kOk);
}

TEST_P(DenoiseConformanceTest, SeparateBuffersCleanAsInPlaceAndFramesAreCounted) {
    // Two sessions are needed because a suppressor adapts to what it has heard. Both get the same
    // frames in the same order, so their results can be compared sample for sample.
    dn::SessionHandle inPlace = dn::createSession(16000, 16000, 10, "m");
    dn::SessionHandle apart = dn::createSession(16000, 16000, 10, "m");
    ASSERT_NE(inPlace, nullptr);
    ASSERT_NE(apart, nullptr);
    std::mt19937 rng(11);
    std::normal_distribution<double> noise(0, 800);
    for (int f = 0; f < 30; ++f) {
        SCOPED_TRACE(f);
        std::vector<int16_t> input(160);
        for (auto& s : input) s = static_cast<int16_t>(noise(rng));
        const std::vector<int16_t> kept = input;
        std::vector<int16_t> output(160, 0);
        dn::FrameStats frame;
        ASSERT_EQ(dn::cleanInt16(apart, input.data(), 160, output.data(), 160, &frame), dn::kOk);
        EXPECT_EQ(input, kept);  // the input is only read
        // This call overwrites input, so it has to come after the one that reads it; from here on
        // input holds the in-place result.
        ASSERT_EQ(dn::cleanInt16(inPlace, input.data(), 160, input.data(), 160, nullptr), dn::kOk);
        ASSERT_EQ(input, output);
    }
    dn::Stats stats;
    ASSERT_EQ(dn::retrieveStats(apart, &stats), dn::kOk);
    EXPECT_EQ(stats.totalFrames, 30u);
    EXPECT_EQ(stats.cleanedFrames, 30u);
    EXPECT_EQ(dn::closeSession(inPlace), dn::kOk);
    EXPECT_EQ(dn::closeSession(apart), dn::kOk);
}

TEST_P(DenoiseConformanceTest, SilenceStaysSilent) {
    dn::SessionHandle session = dn::createSession(48000, 48000, 10, "m");
    ASSERT_NE(session, nullptr);
    const std::vector<int16_t> out = cleanAll(session, std::vector<int16_t>(480 * 100, 0), 480);
    ASSERT_EQ(out.size(), 480u * 100);
    EXPECT_EQ(out, std::vector<int16_t>(480 * 100, 0));
    EXPECT_EQ(dn::closeSession(session), dn::kOk);
}

TEST_P(DenoiseConformanceTest, ANoisyToneGetsQuieterAndStaysATone) {
    constexpr int kRate = 16000;
    dn::SessionHandle session = dn::createSession(kRate, kRate, 10, "m");
    ASSERT_NE(session, nullptr);
    // Two seconds of steady noise with a voiced tone in bursts, as syllables come; the second second is judged,
    // once a backend has learnt the noise.
    std::vector<int16_t> input(2 * kRate);
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0, 1500);
    for (size_t i = 0; i < input.size(); ++i) {
        const double t = double(i) / kRate;
        // Blocks of 4000 samples, a quarter of a second, alternate: 0 to 3999 is noise alone, 4000
        // to 7999 adds the tone. The judged second, from sample 16000, holds two blocks of each
        // kind.
        const bool burst = (i / (kRate / 4)) % 2 == 1;
        const double tone = burst ? 6000 * std::sin(2 * M_PI * 220 * t) + 3000 * std::sin(2 * M_PI * 660 * t) : 0;
        // The tone peaks below 9000, which leaves over 23000 for noise with a deviation of 1500,
        // so the cast stays in range.
        input[i] = static_cast<int16_t>(tone + noise(rng));
    }
    const std::vector<int16_t> output = cleanAll(session, input, kRate / 100);
    ASSERT_EQ(output.size(), input.size());
    // Halving the amplitude leaves a quarter of the energy, 0.25, which lies between the two
    // limits of 0.8 and 0.01.
    EXPECT_LT(energy(output, kRate), energy(input, kRate) * 0.8);
    EXPECT_GT(energy(output, kRate), energy(input, kRate) * 0.01);  // cleaned, not muted
    const double toneIn = cvn::testing::toneShare(input, 220, kRate, 1, 0, kRate);
    const double toneOut = cvn::testing::toneShare(output, 220, kRate, 1, 0, kRate);
    EXPECT_GE(toneOut, toneIn * 0.95);
    EXPECT_EQ(dn::closeSession(session), dn::kOk);
}

TEST_P(DenoiseConformanceTest, SessionsCleanOnTheirOwnThreadsAtOnce) {
    dn::SessionHandle sessions[2] = {dn::createSession(16000, 16000, 10, "m"),
                                     dn::createSession(16000, 16000, 10, "m")};
    ASSERT_NE(sessions[0], nullptr);
    ASSERT_NE(sessions[1], nullptr);
    // Each thread writes only its own element and the main thread reads them after the joins, so
    // plain ints need no lock.
    int failures[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // rest goes by reference and stays valid, as the threads are joined before those variables
        // go out of scope.
        threads.emplace_back([&, t] {
            std::vector<int16_t> frame = cvn::testing::sine(300 + 200 * t, 16000, 160);
            for (int f = 0; f < 200; ++f)
                failures[t] += dn::cleanInt16(sessions[t], frame.data(), 160, frame.data(), 160, nullptr) != dn::kOk;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 2; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(failures[t], 0);
        dn::Stats stats;
        ASSERT_EQ(dn::retrieveStats(sessions[t], &stats), dn::kOk);
        EXPECT_EQ(stats.totalFrames, 200u);
        EXPECT_EQ(dn::closeSession(sessions[t]), dn::kOk);
    }
}

// gtest accepts only letters, digits and underscores in these names, so a new backend's name must
// keep to them.
INSTANTIATE_TEST_SUITE_P(Backends, DenoiseConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
