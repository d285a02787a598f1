/*
 * Drives the Linux sound sharing device against a private PulseAudio server and checks the outcome
 * through a second, independent audio system. The fixture starts the server first, because the
 * observer and the device's system factory both connect to it, and replaces the engine's factories
 * before creating the engine. Each test then gives the engine the sink name, constructs the device
 * and calls init. Recording makes the shared sink the default, and stopping gives the former
 * default back.
 */
#include "cvn_voe/SoundSharingDeviceLinux.h"

#include "TestAudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioDeviceModule.h"
#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_voe/DeviceMonitor.h"
#include "cvn_voe/Engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using mediakit::DeviceId;
using vz::VoE::Engine;
using vz::VoE::SoundSharingDeviceLinux;

using cvn::testing::eventually;

// Plays a 440 Hz tone into a device.
int toneProc(DeviceId, mediakit::IOCycle& cycle, void* client) {
    // The sample counter belongs to the caller and runs on from cycle to cycle, so the sine does
    // not jump where one block ends and the next begins.
    auto* phase = static_cast<uint32_t*>(client);
    auto* s = static_cast<int16_t*>(cycle.output);
    // A stereo frame of 16-bit samples takes 4 bytes, so a 1920-byte cycle holds 480 frames, and
    // both channels get the same value.
    for (size_t i = 0; i < cycle.outputBytes / 4; ++i, ++*phase)
        s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * *phase / 48000));
    return 0;
}

// The loudest sample a device played.
int peakProc(DeviceId, mediakit::IOCycle& cycle, void* client) {
    // Atomic because the test thread polls the value while this callback is still updating it.
    auto* peak = static_cast<std::atomic<int>*>(client);
    const auto* s = static_cast<const int16_t*>(cycle.input);
    // Counts single samples of 2 bytes, whatever the channel. The sample is widened to int before
    // abs, so -32768 gives 32768 without overflow.
    for (size_t i = 0; i < cycle.inputBytes / 2; ++i)
        if (std::abs(s[i]) > *peak) *peak = std::abs(s[i]);
    return 0;
}

// A private sound server with the user's speakers (the default) and headset; the test watches it through an audio
// system of its own.
class SoundSharingPulseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(daemon.start({"speakers", "headset"}));
        observer = mediakit::CreatePulseAudioSystem(daemon.server());
        ASSERT_NE(observer, nullptr);
        // An engine left from earlier must go first, so that the one created below is built with
        // the factories set here.
        Engine::destroy();
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting([] { return nullptr; });
        mediakit::AudioDeviceModule::SetFactoryForTesting(
            [] { return std::make_shared<cvn::testing::TestAudioDeviceModule>(); });
        Engine::create();
        // The lambda carries its own server value, since it is called after SetUp has returned.
        SoundSharingDeviceLinux::setSystemFactoryForTesting([server = daemon.server()] {
            return std::shared_ptr<mediakit::AudioSystem>(mediakit::CreatePulseAudioSystem(server));
        });
    }
    void TearDown() override {
        // The device goes while the engine and its factory are still in place. The factories are
        // static, so they are reset too, or they would carry over into later tests.
        device.reset();
        SoundSharingDeviceLinux::setSystemFactoryForTesting(nullptr);
        Engine::destroy();
        mediakit::AudioDeviceModule::SetFactoryForTesting(nullptr);
        vz::VoE::DeviceMonitor::setSystemFactoryForTesting(nullptr);
    }

    void name(const std::string& virtualName) {
        Engine::instance()->setSoundSharingDeviceName(virtualName);
        // An empty job, waited for, lets work already queued on the engine thread finish first, so
        // a following init sees the new name.
        ASSERT_TRUE(Engine::instance()->postAndWait("sync", [] {}));
    }
    std::string defaultSink() { return observer->deviceName(observer->defaultOutputDevice()); }
    // The loudest sample of the 48 kHz stereo blocks the device hands out within the time.
    int capturedPeak(std::chrono::milliseconds time) {
        int peak = 0;
        const auto deadline = std::chrono::steady_clock::now() + time;
        device->setAudioFrameFormat(48000, 2);
        // A loud enough sample ends the loop early, so the time is an upper bound and not a fixed
        // delay.
        while (std::chrono::steady_clock::now() < deadline && peak < 7000) {
            if (mediakit::AudioFrame* frame = device->getAudioFrame(480))
                for (size_t i = 0; i < 960; ++i) peak = std::max(peak, std::abs(int(frame->data()[i])));
            else
                std::this_thread::sleep_for(5ms);
        }
        return peak;
    }

    // Declared first and so destroyed last: the observer and the device still have a running
    // server while they go.
    cvn::testing::PulseAudioDaemon daemon;
    std::unique_ptr<mediakit::AudioSystem> observer;
    std::shared_ptr<SoundSharingDeviceLinux> device;
};

TEST_F(SoundSharingPulseTest, NullSinkIsCapturedAndPlayedThroughWhileItIsTheDefault) {
    const std::string shared = "CVN Sound Sharing";
    name(shared);
    device = std::make_shared<SoundSharingDeviceLinux>();
    // The speakers are the default, so a tone heard on the headset shows that this name was
    // followed.
    device->setPlayoutDeviceName("headset");
    ASSERT_EQ(device->init(), 0);
    const DeviceId sink = observer->findDevice(shared);
    ASSERT_NE(sink, 0u) << "a null sink of that name was loaded";
    ASSERT_EQ(device->startRecording(), 0);
    EXPECT_EQ(defaultSink(), shared);

    uint32_t phase = 0;
    mediakit::IOProcId tone = 0;
    ASSERT_EQ(observer->createIOProc(sink, mediakit::Scope::Output, &toneProc, &phase, tone), 0);
    ASSERT_EQ(observer->start(sink, tone), 0);
    std::atomic<int> heard{0};
    mediakit::IOProcId listen = 0;
    const DeviceId headset = observer->findDevice("headset");
    ASSERT_EQ(observer->createIOProc(headset, mediakit::Scope::Input, &peakProc, &heard, listen), 0);
    ASSERT_EQ(observer->start(headset, listen), 0);

    // The tone peaks at 8000, so a threshold of 7000 tells it from silence and leaves room for
    // small losses on the way.
    EXPECT_GT(capturedPeak(10s), 7000) << "the sink's monitor is captured";
    EXPECT_TRUE(eventually([&] { return heard > 7000; })) << "played through to the headset, peak " << heard;

    // The procs hold pointers to the locals phase and heard, so they are destroyed before the test
    // returns, and before stopRecording unloads the sink the tone plays into.
    observer->stop(sink, tone);
    observer->destroyIOProc(sink, tone);
    observer->stop(headset, listen);
    observer->destroyIOProc(headset, listen);
    device->stopRecording();
    EXPECT_EQ(defaultSink(), "speakers");
    EXPECT_EQ(observer->findDevice(shared), 0u) << "the loaded sink is unloaded";
}

TEST_F(SoundSharingPulseTest, ExistingSinkIsUsedAsItIsAndAFormerDefaultIsRestored) {
    ASSERT_TRUE(daemon.loadNullSink("sharing"));
    // Differs from the server's initial default, the speakers, so the check at the end proves that
    // the former default was remembered.
    ASSERT_TRUE(daemon.setDefaultSink("headset"));
    name("sharing");
    device = std::make_shared<SoundSharingDeviceLinux>();
    ASSERT_EQ(device->init(), 0);
    ASSERT_EQ(device->startRecording(), 0);
    EXPECT_EQ(defaultSink(), "sharing");
    device->stopRecording();
    device.reset();
    EXPECT_EQ(defaultSink(), "headset");
    // This sink was there before the device, so it must outlive it, unlike one that init loaded
    // itself.
    EXPECT_NE(observer->findDevice("sharing"), 0u);
}

TEST_F(SoundSharingPulseTest, NameThatCannotBeQuotedIsRefused) {
    // Holds both a single and a double quote, so neither kind of quoting can enclose it.
    name("it's \"shared\"");
    device = std::make_shared<SoundSharingDeviceLinux>();
    EXPECT_EQ(device->init(), -1);
    // Just the speakers and the headset: the refused init left no sink behind.
    EXPECT_EQ(observer->devices().size(), 2u);
}

}  // namespace
