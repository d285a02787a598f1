/*
 * Tests the sharing of the computer's own sound through a virtual output device, with scripted
 * system devices. init() finds or loads the virtual device, startRecording() makes it the default
 * output and captures what is played into it, and stopRecording() or destruction undoes this. The
 * captured sound takes two paths: as frames from getAudioFrame(), for mixing with the microphone
 * in the custom audio transport, and through the play-through to a real output. The tests push
 * sound in with play() and look at the far end of a path or at the device counts. The engine must
 * exist first, as it keeps the virtual device's name.
 */
#include "cvn_voe/SoundSharingDeviceLinux.h"

#include "TestAudioDeviceModule.h"
#include "TestPlayThroughDevices.h"
#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioMixer.h"
#include "cvn_platform_mediakit/AudioProcessing.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/Tone.h"
#include "cvn_voe/CustomAudioTransport.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using mediakit::DeviceId;
using vz::VoE::CustomAudioTransport;
using vz::VoE::Engine;
using vz::VoE::SoundSharingDeviceLinux;

constexpr const char* kName = "CVN Sound Sharing";
constexpr DeviceId kSpeakers = 1;
constexpr DeviceId kHeadset = 2;

mediakit::StreamFormat format(double rate) {
    mediakit::StreamFormat f;
    f.sampleRate = rate;
    f.formatId = 0x6c70636d;
    f.formatFlags = 0x4 | 0x8;
    f.bytesPerPacket = f.bytesPerFrame = 4;
    f.framesPerPacket = 1;
    f.channelsPerFrame = 2;
    f.bitsPerChannel = 16;
    return f;
}

// The capture path behind the custom audio transport: keeps every block it was given.
class CapturePath : public mediakit::AudioTransport {
public:
    int32_t RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel, size_t, size_t channels,
                                    uint32_t sampleRate, uint32_t, int32_t, uint32_t, bool, uint32_t&) override {
        // Rate and channels are those of the last block, while the samples of all blocks are
        // strung together for the tone checks.
        rate = sampleRate;
        this->channels = channels;
        const auto* s = static_cast<const int16_t*>(samples);
        heard.insert(heard.end(), s, s + samplesPerChannel * channels);
        return 0;
    }
    int32_t NeedMorePlayData(size_t, size_t, size_t, uint32_t, void*, size_t& samplesOut) override {
        samplesOut = 0;
        return 0;
    }

    uint32_t rate = 0;
    size_t channels = 0;
    std::vector<int16_t> heard;
};

// The voice engine keeps the virtual device's name; the system's devices are scripted: the speakers (the default
// output) and a headset.
class SoundSharingDeviceTest : public ::testing::Test {
protected:
    SoundSharingDeviceTest() {
        Engine::destroy();
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting([] { return nullptr; });
        mediakit::AudioDeviceModule::SetFactoryForTesting(
            [] { return std::make_shared<cvn::testing::TestAudioDeviceModule>(); });
        Engine::create();
        engine = Engine::instance();
        engine->setSoundSharingDeviceName(kName);
        // Waits for the engine thread to get this far, so that the name is set before a sharing
        // device is made.
        EXPECT_TRUE(engine->postAndWait("sync", [] {}));
        system->addDevice(kSpeakers, format(48000), format(48000), "Speakers");
        system->addDevice(kHeadset, format(48000), format(48000), "Headset");
        // The member is read when the factory is called, so a test can put a new system in its
        // place before it starts sharing.
        SoundSharingDeviceLinux::setSystemFactoryForTesting([this] { return system; });
    }
    ~SoundSharingDeviceTest() override {
        // The device goes first, while the engine and the scripted system on which it undoes its
        // changes still exist.
        device.reset();
        SoundSharingDeviceLinux::setSystemFactoryForTesting(nullptr);
        Engine::destroy();
        engine.reset();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting(nullptr);
    }

    // Plays frames of a stereo tone at 48 kHz into the device, going on from where the last call ended.
    void play(DeviceId into, double hz, size_t frames, double amplitude = 8000) {
        std::vector<int16_t> block(frames * 2);
        // The phase is kept between calls, so blocks of 480 frames join into one unbroken sine; a
        // jump would spread the tone over other frequencies.
        for (size_t i = 0; i < frames; ++i, ++phase)
            block[2 * i] = block[2 * i + 1] =
                int16_t(amplitude * std::sin(2 * std::numbers::pi * hz * double(phase) / 48000));
        system->runInput(into, block.data(), block.size() * 2);
    }
    // init() has to come first: startRecording() returns -1 without it. The returned id is 0 if
    // there is no virtual device.
    DeviceId startSharing() {
        device = std::make_shared<SoundSharingDeviceLinux>();
        EXPECT_EQ(device->init(), 0);
        EXPECT_EQ(device->startRecording(), 0);
        return device->virtualDeviceForTesting();
    }

    std::shared_ptr<Engine> engine;
    std::shared_ptr<cvn::testing::TestPlayThroughDevices> system =
        std::make_shared<cvn::testing::TestPlayThroughDevices>();
    std::shared_ptr<SoundSharingDeviceLinux> device;
    uint64_t phase = 0;
};

TEST_F(SoundSharingDeviceTest, VirtualDeviceIsLoadedOnlyWhenMissingAndUnloadedWhenSharingEnds) {
    struct Case {
        const char* name;
        bool exists;
        bool destroyWhileSharing;
    };
    // The existing device comes last because it stays in the scripted system; placed earlier, it
    // would be found by the cases that need it missing.
    const Case cases[] = {
        {"missing, stopped", false, false},
        {"missing, destroyed while sharing", false, true},
        {"existing", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.exists) system->addDevice(9, format(48000), format(48000), kName);
        const DeviceId shared = startSharing();
        ASSERT_NE(shared, 0u);
        EXPECT_EQ(system->findDevice(kName), shared);
        EXPECT_EQ(system->loadedVirtualDevices(), c.exists ? 0u : 1u);
        EXPECT_EQ(system->defaultOutputDevice(), shared) << "every application plays into the virtual device";
        // One callback runs, the capture. No playout device was named, so there is no play-through
        // to add its own.
        EXPECT_EQ(system->runningCount(), 1u) << "its input is captured";

        if (c.destroyWhileSharing)
            device.reset();
        else
            device->stopRecording();
        EXPECT_EQ(system->defaultOutputDevice(), kSpeakers);
        // A device that was there before must survive; the one unloaded is the one that sharing
        // loaded.
        EXPECT_EQ(system->findDevice(kName) != 0, c.exists);
        EXPECT_EQ(system->loadedVirtualDevices(), 0u);
        EXPECT_EQ(system->runningCount(), 0u);
        device.reset();
        // The callback is made in init(), not in startRecording(), so its removal is checked after
        // the device object itself has gone.
        EXPECT_EQ(system->procCount(), 0u);
    }
}

TEST_F(SoundSharingDeviceTest, StopRestoresTheSavedDefaultOrTheFirstRealOutput) {
    struct Case {
        const char* name;
        DeviceId defaultBefore;  // 0: the virtual device itself
        bool headsetUnplugged;
        DeviceId defaultAfter;
    };
    const Case cases[] = {
        {"saved default alive", kHeadset, false, kHeadset},
        {"saved default gone", kHeadset, true, kSpeakers},
        {"virtual device was the default", 0, false, kSpeakers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new system, since the unplugged headset and the changed default would
        // otherwise carry over into the next.
        system = std::make_shared<cvn::testing::TestPlayThroughDevices>();
        system->addDevice(kSpeakers, format(48000), format(48000), "Speakers");
        system->addDevice(kHeadset, format(48000), format(48000), "Headset");
        system->addDevice(9, format(48000), format(48000), kName);
        system->setDefaultOutputDevice(c.defaultBefore != 0 ? c.defaultBefore : 9);
        startSharing();
        // The headset goes while sharing is on, so the saved id is dead at the stop and the first
        // real output, the speakers, takes over. The same happens when the saved default is the
        // virtual device, which must not become the default again.
        if (c.headsetUnplugged) system->removeDevice(kHeadset);
        device->stopRecording();
        EXPECT_EQ(system->defaultOutputDevice(), c.defaultAfter);
        device.reset();
    }
}

TEST_F(SoundSharingDeviceTest, DeviceAtAnotherRateIsRefused) {
    system->addDevice(9, format(44100), format(44100), kName);
    cvn::testing::LogCapture log;
    device = std::make_shared<SoundSharingDeviceLinux>();
    EXPECT_EQ(device->init(), -1);
    EXPECT_TRUE(
        log.contains(Log::PNC, "SoundSharingDeviceLinux::init() incorrect CVN audio device sample rate (44100)"));
    // A refused init() leaves the object uninitialized, so startRecording() fails too and the
    // user's default output stays as it was.
    EXPECT_EQ(device->startRecording(), -1);
    EXPECT_TRUE(log.contains(Log::PNC, "SoundSharingDeviceLinux::startRecording() not initialized yet"));
    EXPECT_EQ(system->defaultOutputDevice(), kSpeakers);
    EXPECT_EQ(system->procCount(), 0u);
}

TEST_F(SoundSharingDeviceTest, SecondInitTouchesNothing) {
    device = std::make_shared<SoundSharingDeviceLinux>();
    ASSERT_EQ(device->init(), 0);
    const DeviceId shared = device->virtualDeviceForTesting();
    // Any call the second init made on the device would now fail.
    system->failNext(cvn::testing::TestPlayThroughDevices::Op::GetFormat, shared);
    system->failNext(cvn::testing::TestPlayThroughDevices::Op::SetFormat, shared);
    system->failNext(cvn::testing::TestPlayThroughDevices::Op::CreateProc, shared);
    EXPECT_EQ(device->init(), 0);
    // One callback and one loaded device, both from the first call; repeating the work would add
    // to these counts.
    EXPECT_EQ(system->procCount(), 1u);
    EXPECT_EQ(system->loadedVirtualDevices(), 1u);
}

TEST_F(SoundSharingDeviceTest, FramesWaitForAWholeBlockAndKeepTheRest) {
    const DeviceId shared = startSharing();
    device->setAudioFrameFormat(48000, 2);
    play(shared, 440, 300);
    // 300 frames are fewer than the 480 asked for, so nothing is returned and they stay. With 300
    // more, 480 of 600 go out and 120 remain.
    EXPECT_EQ(device->getAudioFrame(480), nullptr);
    play(shared, 440, 300);
    mediakit::AudioFrame* frame = device->getAudioFrame(480);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->samples_per_channel_, 480u);
    EXPECT_EQ(frame->sample_rate_hz_, 48000);
    EXPECT_EQ(frame->num_channels_, 2u);
    // Index 200 is the left sample of frame 100. It equals the source exactly because the
    // requested rate and channels match the device's, so there is nothing to convert.
    EXPECT_EQ(frame->data()[2 * 100], int16_t(8000 * std::sin(2 * std::numbers::pi * 440 * 100 / 48000)));
    EXPECT_EQ(device->getAudioFrame(480), nullptr) << "120 frames are left";

    // A larger callback than ever before enlarges the ring: 4 x 1024 frames.
    play(shared, 440, 1024);
    EXPECT_EQ(device->ringCapacityForTesting(), 4096u);
}

// A 1 kHz tone played into the virtual device reaches the capture path of a 16 kHz mono microphone as 1 kHz; the
// soft-mute modes and the pause take it out of the mix or the microphone.
TEST_F(SoundSharingDeviceTest, SharedToneJoinsTheMicrophoneAtItsRate) {
    struct Case {
        const char* name;
        uint32_t mode;
        bool paused;
        bool shared;
        bool voice;
    };
    const Case cases[] = {
        {"both", 0, false, true, true},
        {"microphone muted", CustomAudioTransport::kMuteMicrophone, false, true, false},
        {"shared sound muted", CustomAudioTransport::kMuteExternal, false, false, true},
        {"sharing paused", 0, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the transport, which gets a plain pointer to it, so that it is destroyed
        // after the transport.
        CapturePath path;
        CustomAudioTransport transport(
            std::make_shared<mediakit::AudioMixer>(),
            std::shared_ptr<mediakit::AudioProcessing>(mediakit::AudioProcessingBuilder().Create()), &path);
        const DeviceId shared = startSharing();
        transport.addExternalCaptureDevice(device, false);
        transport.setSoftMuteMode(c.mode);
        transport.pauseExternalCaptureDevices(c.paused);
        // 50 blocks of 160 samples are half a second at 16 kHz. The voice is at 250 Hz, well apart
        // from the shared 1000 Hz, so each can be measured in the same signal.
        const std::vector<int16_t> voice = cvn::testing::sine(250, 16000, 160 * 50, 1, 6000);
        for (int block = 0; block < 50; ++block) {
            // 480 frames at 48 kHz and 160 at 16 kHz are both 10 ms. The shared block goes in
            // first so that a whole one is waiting when the microphone's block arrives to be
            // mixed.
            play(shared, 1000, 480);
            uint32_t level = 0;
            transport.RecordedDataIsAvailable(voice.data() + 160 * block, 160, 2, 1, 16000, 0, 0, 0, false, level);
        }
        EXPECT_EQ(path.rate, 16000u);
        EXPECT_EQ(path.channels, 1u);
        const double sharedShare = cvn::testing::toneShare(path.heard, 1000, 16000, 1, 0, 1600);
        const double voiceShare = cvn::testing::toneShare(path.heard, 250, 16000, 1, 0, 1600);
        // Two tones divide the signal in the first case, so the threshold is 0.3 and not close to
        // 1.
        EXPECT_EQ(sharedShare > 0.3, c.shared) << sharedShare;
        EXPECT_EQ(voiceShare > 0.3, c.voice) << voiceShare;
        transport.removeExternalCaptureDevice(device);
        device.reset();
    }
}

TEST_F(SoundSharingDeviceTest, SharedSoundIsPlayedThroughToTheUsersOutput) {
    device = std::make_shared<SoundSharingDeviceLinux>();
    device->setPlayoutDeviceName("Headset");
    ASSERT_EQ(device->init(), 0);
    ASSERT_EQ(device->startRecording(), 0);
    const DeviceId shared = device->virtualDeviceForTesting();
    EXPECT_EQ(device->playThroughDeviceForTesting(), kHeadset);

    std::vector<int16_t> out(480 * 2);
    std::vector<int16_t> heard;
    for (int i = 0; i < 20; ++i) {
        // The output runs before the input because the play-through drops what arrives before its
        // output has run. The first round is therefore silent, and each later one plays the block
        // of the round before.
        system->runOutput(kHeadset, out.data(), out.size() * 2);
        heard.insert(heard.end(), out.begin(), out.end());
        play(shared, 1000, 480);
    }
    EXPECT_GT(cvn::testing::toneShare(heard, 1000, 48000, 2, 0, 480 * 4), 0.9);

    // Its own name would loop the sound back into itself.
    cvn::testing::LogCapture log;
    device->setPlayoutDeviceName(kName);
    EXPECT_TRUE(log.contains(Log::PNC, "trying to play through same device"));
    // The refused name changes nothing: the headset stays in use until the sharing is stopped.
    EXPECT_EQ(device->playThroughDeviceForTesting(), kHeadset);
    device->stopRecording();
    EXPECT_EQ(system->runningCount(), 0u) << "the play-through stops with the sharing";
}

}  // namespace
