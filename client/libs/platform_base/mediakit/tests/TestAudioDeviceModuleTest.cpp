/*
 * Drives TestAudioDeviceModule by hand: devices are scripted, and audio moves in 10 ms cycles only
 * as advance() passes virtual time. In each cycle the registered transport receives recorded
 * samples and is asked for samples to play. The set-up order matters: Init, device choice,
 * InitPlayout or InitRecording, then start.
 */
#include "TestAudioDeviceModule.h"

#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_audio_device_module_test {

using cvn::testing::TestAudioDeviceModule;

// Keeps what was recorded and plays a fixed ramp.
class LoopTransport : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels,
                                    uint32_t rate, uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
        const auto* s = static_cast<const int16_t*>(samples);
        recorded.insert(recorded.end(), s, s + samplesPerChannel * channels);
        recordRate = rate;
        return 0;
    }
    // The ramp goes on from call to call through next, so a skipped or repeated block would show
    // in the played samples.
    int32_t NeedMorePlayData(size_t samplesPerChannel, size_t, size_t channels, uint32_t, void* samples,
                             size_t& samplesOut) override {
        auto* s = static_cast<int16_t*>(samples);
        for (size_t i = 0; i < samplesPerChannel * channels; ++i) s[i] = static_cast<int16_t>(next++);
        samplesOut = samplesPerChannel;
        return 0;
    }
    std::vector<int16_t> recorded;
    uint32_t recordRate = 0;
    int next = 0;
};

TEST(TestAudioDeviceModuleTest, ListsTheDefaultFirstAndRunsOnTheVirtualClock) {
    TestAudioDeviceModule adm(16000, 1, 2);
    // The 1 makes Headset the default. Index 0 of the listing is the default entry and the real
    // devices follow from 1, so two devices list as three.
    adm.setPlayoutDevices({{"Speakers", "spk"}, {"Headset", "hs"}}, 1);
    adm.setRecordingDevices({{"Mic", "mic"}}, 0);
    char name[mediakit::AudioDeviceModule::kAdmMaxDeviceNameSize];
    char guid[mediakit::AudioDeviceModule::kAdmMaxGuidSize];
    ASSERT_EQ(adm.PlayoutDevices(), 3);
    ASSERT_EQ(adm.PlayoutDeviceName(0, name, guid), 0);
    EXPECT_STREQ(name, "default (Headset)");
    ASSERT_EQ(adm.PlayoutDeviceName(2, name, guid), 0);
    EXPECT_STREQ(guid, "hs");
    EXPECT_EQ(adm.PlayoutDeviceName(3, name, guid), -1);

    LoopTransport transport;
    adm.RegisterAudioCallback(&transport);
    EXPECT_EQ(adm.InitPlayout(), -1);  // before Init
    ASSERT_EQ(adm.Init(), 0);
    ASSERT_EQ(adm.SetPlayoutDevice(0), 0);
    ASSERT_EQ(adm.SetRecordingDevice(1), 0);
    ASSERT_EQ(adm.InitPlayout(), 0);
    ASSERT_EQ(adm.InitRecording(), 0);
    EXPECT_EQ(adm.SetPlayoutDevice(1), -1);  // not while initialised
    adm.setInputTone(500, 3000);
    ASSERT_EQ(adm.StartRecording(), 0);
    ASSERT_EQ(adm.StartPlayout(), 0);
    // 205 ms make 20 whole cycles, and the 5 ms left over are kept for the next advance.
    adm.advance(std::chrono::milliseconds(205));
    EXPECT_EQ(adm.recordedCycles(), 20);
    // A cycle at 16 kHz holds 160 samples per channel: 160 for mono recording, 320 for stereo
    // playout.
    EXPECT_EQ(transport.recorded.size(), 20u * 160);
    EXPECT_EQ(transport.recordRate, 16000u);
    EXPECT_GT(cvn::testing::toneShare(transport.recorded, 500, 16000), 0.95);
    ASSERT_EQ(adm.played().size(), 20u * 320);
    // The ramp starts at 0, so the last of 6400 samples is 6399 only if every block arrived once
    // and in order.
    EXPECT_EQ(adm.played()[6399], 6399);
    adm.advance(std::chrono::milliseconds(5));  // completes the 21st cycle
    EXPECT_EQ(adm.recordedCycles(), 21);
    adm.StopRecording();
    adm.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(adm.recordedCycles(), 21);
}

TEST(TestAudioDeviceModuleTest, ScriptedFailuresHitOnce) {
    using Op = TestAudioDeviceModule::Op;
    const Op ops[] = {Op::Init, Op::SetPlayoutDevice, Op::InitPlayout, Op::StartPlayout};
    for (Op op : ops) {
        SCOPED_TRACE(static_cast<int>(op));
        TestAudioDeviceModule adm;
        adm.setPlayoutDevices({{"Speakers", "spk"}}, 0);
        adm.failNext(op);
        // The && chain stops at the first step that fails, so the later steps are not tried in
        // that run.
        auto steps = [&] {
            return adm.Init() == 0 && adm.SetPlayoutDevice(1) == 0 && adm.InitPlayout() == 0 && adm.StartPlayout() == 0;
        };
        EXPECT_FALSE(steps());
        // Going back to the start is needed because a device cannot be chosen while playout is
        // initialised, as it is after a failed StartPlayout.
        adm.Terminate();
        EXPECT_TRUE(steps());
    }
    TestAudioDeviceModule adm;
    EXPECT_EQ(adm.SetSpeakerVolume(TestAudioDeviceModule::kMaxVolume + 1), -1);
    // The microphone volume is set and read back here without Init.
    EXPECT_EQ(adm.SetMicrophoneVolume(1000), 0);
    uint32_t volume = 0;
    adm.MicrophoneVolume(volume);
    EXPECT_EQ(volume, 1000u);
}

}  // namespace test_audio_device_module_test
