/*
 * Holds two audio device modules, the one for tests and the PulseAudio one, to the same rules, so
 * that what is tested against the first also holds for the second. Each backend supplies a
 * function that builds a module with the same two playout devices; the fixture calls it,
 * initialises the module and runs every parameterised test once per backend. A separate test
 * covers the factory hook that puts a chosen module in the platform's place.
 */
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/PulseAudio.h"

#include "TestAudioDeviceModule.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace audio_device_module_conformance_test {

// Either backend with two playout devices, "alpha" (the default) and "beta".
struct Backend {
    const char* name;
    // Builds the module. The argument is the fixture's daemon slot, which a backend fills if it
    // needs a server that must live as long as the module.
    std::function<std::shared_ptr<mediakit::AudioDeviceModule>(std::unique_ptr<cvn::testing::PulseAudioDaemon>&)> make;
};

const Backend kBackends[] = {
    {"Test",
     [](auto&) {
         auto adm = std::make_shared<cvn::testing::TestAudioDeviceModule>();
         adm->setPlayoutDevices({{"alpha", "alpha"}, {"beta", "beta"}}, 0);
         return std::shared_ptr<mediakit::AudioDeviceModule>(adm);
     }},
    {"PulseAudio",
     [](auto& daemon) -> std::shared_ptr<mediakit::AudioDeviceModule> {
         daemon = std::make_unique<cvn::testing::PulseAudioDaemon>();
         if (!daemon->start({"alpha", "beta"})) {
             ADD_FAILURE() << "the private PulseAudio server did not start";
             return nullptr;
         }
         return mediakit::CreatePulseAudioDeviceModule(daemon->server());
     }},
};

class AudioDeviceModuleConformanceTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        adm = GetParam().make(daemon);
        // A backend that could not be built ends here: after a fatal failure in SetUp, GoogleTest
        // skips the test body, so no test uses a null module.
        ASSERT_NE(adm, nullptr);
        ASSERT_EQ(adm->Init(), 0);
    }
    // Answers "<failed>" when the module refuses the index; guid is written only on success.
    std::string playoutName(uint16_t index, std::string* guid = nullptr) {
        char n[mediakit::AudioDeviceModule::kAdmMaxDeviceNameSize] = {};
        char g[mediakit::AudioDeviceModule::kAdmMaxGuidSize] = {};
        if (adm->PlayoutDeviceName(index, n, g) != 0) return "<failed>";
        if (guid) *guid = g;
        return n;
    }
    // Declared before adm so that it is destroyed after it: the module lets go of its server while
    // that is still running.
    std::unique_ptr<cvn::testing::PulseAudioDaemon> daemon;
    std::shared_ptr<mediakit::AudioDeviceModule> adm;
};

TEST_P(AudioDeviceModuleConformanceTest, IndexZeroNamesTheDefaultAndTheDevicesFollow) {
    ASSERT_EQ(adm->PlayoutDevices(), 3);
    std::string guid;
    EXPECT_EQ(playoutName(0), "default (alpha)");
    EXPECT_EQ(playoutName(1, &guid), "alpha");
    EXPECT_EQ(guid, "alpha");
    EXPECT_EQ(playoutName(2, &guid), "beta");
    EXPECT_EQ(guid, "beta");
    EXPECT_EQ(playoutName(3), "<failed>");
}

TEST_P(AudioDeviceModuleConformanceTest, SelectionAndInitialisationRules) {
    EXPECT_EQ(adm->InitPlayout(), -1);  // nothing selected
    EXPECT_EQ(adm->SetPlayoutDevice(3), -1);
    ASSERT_EQ(adm->SetPlayoutDevice(2), 0);
    ASSERT_EQ(adm->InitPlayout(), 0);
    EXPECT_TRUE(adm->PlayoutIsInitialized());
    // An initialised playout holds its device. The selection can change again only after
    // StopPlayout, which also undoes the initialisation.
    EXPECT_EQ(adm->SetPlayoutDevice(1), -1);
    ASSERT_EQ(adm->StopPlayout(), 0);
    EXPECT_FALSE(adm->PlayoutIsInitialized());
    EXPECT_EQ(adm->SetPlayoutDevice(1), 0);
    EXPECT_EQ(adm->StartPlayout(), -1);  // not initialised again
}

TEST_P(AudioDeviceModuleConformanceTest, VolumesSpanTheFullScale) {
    ASSERT_EQ(adm->SetPlayoutDevice(1), 0);
    // The starting values are the opposite of the expected ones, so a getter that answers 0
    // without writing fails the test.
    uint32_t max = 0;
    uint32_t min = 1;
    ASSERT_EQ(adm->MaxSpeakerVolume(max), 0);
    ASSERT_EQ(adm->MinSpeakerVolume(min), 0);
    EXPECT_EQ(max, 65536u);
    EXPECT_EQ(min, 0u);
    ASSERT_EQ(adm->SetSpeakerVolume(max / 2), 0);
    uint32_t volume = 0;
    ASSERT_EQ(adm->SpeakerVolume(volume), 0);
    EXPECT_EQ(volume, max / 2);
    EXPECT_EQ(adm->SetSpeakerVolume(max + 1), -1);
}

INSTANTIATE_TEST_SUITE_P(Backends, AudioDeviceModuleConformanceTest, ::testing::ValuesIn(kBackends),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AudioDeviceModuleFactoryTest, TestsPutTheirModuleInThePlatformsPlace) {
    auto mine = std::make_shared<cvn::testing::TestAudioDeviceModule>();
    mediakit::AudioDeviceModule::SetFactoryForTesting([mine] { return mine; });
    EXPECT_EQ(mediakit::AudioDeviceModule::Create(mediakit::AudioDeviceModule::kPlatformDefaultAudio), mine);
    // The factory is static and would outlast this test. An empty one brings the platform's own
    // module back, and the check above is an EXPECT so that this line is reached even when it
    // fails.
    mediakit::AudioDeviceModule::SetFactoryForTesting({});
    auto platform = mediakit::AudioDeviceModule::Create(mediakit::AudioDeviceModule::kPlatformDefaultAudio);
    ASSERT_NE(platform, nullptr);
    EXPECT_NE(platform, mine);
    EXPECT_FALSE(platform->Initialized());
}

}  // namespace audio_device_module_conformance_test
