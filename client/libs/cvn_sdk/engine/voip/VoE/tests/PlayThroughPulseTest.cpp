/*
 * Runs the play-through against a real PulseAudio server that the test starts for itself. toneProc
 * feeds a 440 Hz tone into the sink "shared", the play-through carries it to "speakers", and
 * peakProc reads the input side of "speakers" and keeps the loudest sample in an atomic that the
 * test polls. Audio runs in its own time here, so results are awaited with eventually() instead of
 * being checked at once. At the end the second sink is unloaded and the play-through has to stop
 * by itself.
 */
#include "cvn_voe/PlayThrough.h"

#include "cvn_platform_mediakit/AudioSystem.h"
#include "cvn_platform_mediakit/PulseAudio.h"
#include "cvn_testing/Eventually.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace {

using namespace std::chrono_literals;

using cvn::testing::eventually;

// Plays a tone into a device.
int toneProc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
    auto* phase = static_cast<uint32_t*>(client);
    auto* s = static_cast<int16_t*>(cycle.output);
    // A stereo 16-bit frame takes 4 bytes, so 1920 bytes are 480 frames. The phase counts frames
    // across calls, which keeps the sine unbroken from one buffer to the next.
    for (size_t i = 0; i < cycle.outputBytes / 4; ++i, ++*phase)
        s[2 * i] = s[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * *phase / 48000));
    return 0;
}

// The loudest sample a device played.
int peakProc(mediakit::DeviceId, mediakit::IOCycle& cycle, void* client) {
    auto* peak = static_cast<std::atomic<int>*>(client);
    const auto* s = static_cast<const int16_t*>(cycle.input);
    for (size_t i = 0; i < cycle.inputBytes / 2; ++i)
        if (std::abs(s[i]) > *peak) *peak = std::abs(s[i]);
    return 0;
}

// Two null sinks of a private server: what is played into the first reaches the second through the play-through.
TEST(PlayThroughPulseTest, CopiesOneSinkToAnotherUntilItGoes) {
    cvn::testing::PulseAudioDaemon daemon;
    ASSERT_TRUE(daemon.start({"shared", "speakers"}));
    auto system = mediakit::CreatePulseAudioSystem(daemon.server());
    ASSERT_NE(system, nullptr);
    const mediakit::DeviceId shared = system->findDevice("shared");
    const mediakit::DeviceId speakers = system->findDevice("speakers");

    uint32_t phase = 0;
    mediakit::IOProcId tone = 0;
    ASSERT_EQ(system->createIOProc(shared, mediakit::Scope::Output, &toneProc, &phase, tone), 0);
    ASSERT_EQ(system->start(shared, tone), 0);
    std::atomic<int> heard{0};
    mediakit::IOProcId listen = 0;
    ASSERT_EQ(system->createIOProc(speakers, mediakit::Scope::Input, &peakProc, &heard, listen), 0);
    ASSERT_EQ(system->start(speakers, listen), 0);

    vz::VoE::PlayThrough playThrough(*system);
    ASSERT_TRUE(playThrough.init(shared, speakers));
    ASSERT_TRUE(playThrough.startPlayThrough());
    // The tone peaks at 8000, so a peak above 7000 means it came through at nearly full level.
    EXPECT_TRUE(eventually([&] { return heard > 7000; })) << "peak " << heard;

    // The output device goes: the play-through stops itself.
    system->stop(speakers, listen);
    system->destroyIOProc(speakers, listen);
    // The test's own listener has left the sink by now, so what has to notice the loss is the
    // play-through.
    ASSERT_TRUE(daemon.unload("speakers"));
    EXPECT_TRUE(eventually([&] { return !playThrough.isPlayThrough(); }));
    EXPECT_EQ(playThrough.outputDeviceForTesting(), 0u);
    system->stop(shared, tone);
    system->destroyIOProc(shared, tone);
}

}  // namespace
