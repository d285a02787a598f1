#include "cvn_voe/KrispAudio.h"

#include "ScriptedDenoise.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_denoise/Backend.h"
#include "cvn_testing/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using vz::VoE::KrispAudio;

class KrispAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        cvn::denoise::setBackendForTesting(denoise);
        KrispAudio::init(CVN_DENOISE_MODEL_DIR "/");
        ASSERT_TRUE(KrispAudio::g_bInitialized);
    }
    void TearDown() override {
        KrispAudio::destroy();
        cvn::denoise::setBackendForTesting(nullptr);
    }
    size_t linesWith(const std::string& text) const {
        size_t n = 0;
        for (const auto& line : capture.lines()) n += line.text.find(text) != std::string::npos;
        return n;
    }

    cvn::testing::LogCapture capture;
    std::shared_ptr<cvn::testing::ScriptedDenoise> denoise = std::make_shared<cvn::testing::ScriptedDenoise>();
};

TEST_F(KrispAudioTest, MissingModelLeavesTheKitUninitialized) {
    KrispAudio::init(::testing::TempDir() + "/no-such-folder/");
    EXPECT_FALSE(KrispAudio::g_bInitialized);
    EXPECT_TRUE(capture.contains(::Log::FLT, "[krisp] Failed to initialize: krispAudioSetModel() failed with code=2"));
    KrispAudio::Processor processor;
    processor.Initialize(16000, 1);
    EXPECT_TRUE(capture.contains(::Log::FLT, "[krisp] Failed to create audio NC session"));
    processor.enable(true);
    mediakit::AudioBuffer buffer(160, 1);
    buffer.channel(0)[5] = 1000;
    processor.Process(&buffer);
    EXPECT_EQ(buffer.channel(0)[5], 1000);
    KrispAudio::init(CVN_DENOISE_MODEL_DIR "/");
    EXPECT_TRUE(KrispAudio::g_bInitialized);
}

TEST_F(KrispAudioTest, OneSessionPerRate) {
    KrispAudio::Processor processor;
    EXPECT_EQ(processor.ToString(), "ZORN_APM_KRISP_PROCESSOR");
    processor.Initialize(16000, 1);
    processor.Initialize(16000, 2);
    EXPECT_EQ(linesWith("[krisp] Created audio NC session="), 1u);
    processor.Initialize(48000, 1);
    EXPECT_EQ(linesWith("[krisp] Created audio NC session="), 2u);
    EXPECT_EQ(linesWith("[krisp] Destroyed audio NC session"), 1u);
    EXPECT_EQ(denoise->createdRates(), (std::vector<int>{16000, 48000}));
}

TEST_F(KrispAudioTest, CleansChannelZeroOnlyAndOnlyWhileEnabled) {
    KrispAudio::Processor processor;
    processor.Initialize(48000, 2);
    mediakit::AudioBuffer buffer(480, 2);
    for (size_t i = 0; i < 480; ++i) buffer.channel(0)[i] = buffer.channel(1)[i] = static_cast<int16_t>(i * 13 - 3001);
    const std::vector<int16_t> original(buffer.channel(0), buffer.channel(0) + 480);

    processor.Process(&buffer);
    EXPECT_EQ(std::vector<int16_t>(buffer.channel(0), buffer.channel(0) + 480), original);
    EXPECT_EQ(denoise->cleanedFrames(), 0);

    processor.enable(true);
    processor.Process(&buffer);
    EXPECT_EQ(denoise->cleanedFrames(), 1);
    EXPECT_EQ(buffer.channel(0)[100], original[100] / 2);
    EXPECT_EQ(std::vector<int16_t>(buffer.channel(1), buffer.channel(1) + 480), original);
}

TEST_F(KrispAudioTest, FlagsRiseOnGrowthAndFallWhenCountersStop) {
    KrispAudio::Processor processor;
    processor.Initialize(16000, 1);
    processor.enable(true);
    struct Row {
        uint32_t voice;
        uint32_t noise;
        bool voiceDetected;
        bool noiseDetected;
    };
    const Row rows[] = {
        {900, 100, false, false},   // voice counter not above 1000; noise grew by less than 201
        {1000, 100, false, false},  // noise counter did not move
        {1500, 301, true, true},    // both grew by 201 or more since their marks
        {1600, 400, true, true},    // moved, but less than 201 past the marks
        {1800, 502, true, true},    // 300 past the voice mark, 201 past the noise mark
        {1800, 502, false, false},  // nothing moved since the last query
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        denoise->setCounters(rows[i].voice, rows[i].noise);
        const auto state = processor.state();
        EXPECT_EQ(state.voiceDetected, rows[i].voiceDetected);
        EXPECT_EQ(state.noiseDetected, rows[i].noiseDetected);
    }
    denoise->setCounters(5000, 5000);
    EXPECT_TRUE(processor.state().voiceDetected);
    processor.enable(true);
    EXPECT_EQ(processor.state(), vz::VoE::KrispAudioState({true, true}));
    processor.enable(false);
    EXPECT_TRUE(capture.contains(::Log::EVT, "[krisp] KrispAudio::Processor::enable(NO)"));
}

TEST_F(KrispAudioTest, StateWithoutASessionIsTheStoredOne) {
    KrispAudio::Processor processor;
    denoise->setCounters(5000, 5000);
    EXPECT_EQ(processor.state(), vz::VoE::KrispAudioState{});
    denoise->failNextSession();
    processor.Initialize(16000, 1);
    EXPECT_EQ(processor.state(), vz::VoE::KrispAudioState{});
}

}  // namespace
