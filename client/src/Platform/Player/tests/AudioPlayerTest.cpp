/*
 * Runs the Linux player against a PulseAudio daemon with two sinks and checks both the reported
 * statuses and the sound that reaches each sink. Every test writes its own WAV file if it needs
 * one, creates the player through the public factory and turns the main loop until an expected
 * state appears. The statuses gather in the fixture's recorder, which outlives the players because
 * they are locals of the test bodies.
 */
#include "Platform/Player/linux/AudioPlayerLinux.h"

#include "Platform/Devices/DevicesMonitor.h"

#include "cvn_common/Log/Levels.h"
#include "cvn_platform_mainloop/MainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"
#include "cvn_testing/Tone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct StatusRecorder : Audio::AudioPlayerEvents {
    void playbackStatus(Audio::PlaybackStatus status) override { statuses.push_back(status); }
    std::vector<Audio::PlaybackStatus> statuses;
};

// The playout devices the player may be sent to, by display name.
class KnownDevices final : public Devices::DevicesMonitor {
public:
    // Knows playout names only. An input request or another name gives an empty uid, which the
    // player treats as not found.
    std::string getAudioDeviceUID(const std::string& name, bool input) override {
        if (input) return {};
        if (name == "Out One") return "out1";
        if (name == "Out Two") return "out2";
        return {};
    }
};

// Writes the lowest byte first, as WAV requires, whatever the byte order of the machine: 8000
// (0x1f40) in 4 bytes becomes 40 1f 00 00.
void writePCM16(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(char((value >> (8 * i)) & 0xff));
}

// A mono 16-bit PCM WAV of a 440 Hz tone, named for this process: another run of the suite may play its own.
std::string makeWav(const std::string& name, double seconds) {
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name);
    const uint32_t rate = 8000;
    // At 2 bytes a sample, 3 seconds give 24000 samples and 48000 bytes of data.
    const uint32_t samples = uint32_t(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, so 3 seconds give 48036.
    writePCM16(out, 36 + samples * 2, 4);
    out.write("WAVEfmt ", 8);
    writePCM16(out, 16, 4);
    writePCM16(out, 1, 2);  // PCM
    writePCM16(out, 1, 2);  // mono
    writePCM16(out, rate, 4);
    // Bytes per second, then bytes per frame and bits per sample; all three must agree with mono
    // 16-bit samples.
    writePCM16(out, rate * 2, 4);
    writePCM16(out, 2, 2);
    writePCM16(out, 16, 2);
    out.write("data", 4);
    writePCM16(out, samples * 2, 4);
    for (uint32_t i = 0; i < samples; ++i)
        writePCM16(out, uint16_t(int16_t(8000 * std::sin(2 * M_PI * 440 * i / rate))), 2);
    return path.string();
}

class AudioPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(daemon.start("out1:Out One,out2:Out Two", &error)) << error;
        // The default is the sink that the device tests do not choose first, so a stream on out2
        // can only come from the player's choice.
        ASSERT_TRUE(daemon.setDefaultSink("out1"));
        Devices::setDevicesMonitor(std::make_shared<KnownDevices>());
    }
    // The monitor is shared beyond the fixture, so it is taken back after each test.
    void TearDown() override { Devices::setDevicesMonitor(nullptr); }

    // Runs the main loop until the condition holds (at most 20 s).
    template <class F>
    bool runUntil(F condition) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The timer wakes the loop to look at the condition again even when nothing else happens,
        // and also ends the wait at the deadline.
        const auto timer = loop->addRepeatingTimer(cvn::mainloop::Duration(5), [&] {
            if (condition() || std::chrono::steady_clock::now() > deadline) loop->quit();
        });
        // A condition that already holds needs no loop. It is evaluated once more at the end, so a
        // timeout returns false.
        if (!condition()) loop->run();
        loop->removeTimer(timer);
        return condition();
    }

    std::unique_ptr<cvn::mainloop::MainLoop> loop = cvn::mainloop::createGLibMainLoop();
    cvn::testing::PulseAudioDaemon daemon;
    StatusRecorder events;
};

TEST_F(AudioPlayerTest, PlaysToTheEnd) {
    const std::string wav = makeWav("cvn-player-short.wav", 0.3);
    std::unique_ptr<Audio::AudioPlayer> player(Audio::AudioPlayer::createAudioPlayer(events, wav));
    player->play();
    // The loop has not run yet: this status must come from within play() itself.
    EXPECT_EQ(std::vector<Audio::PlaybackStatus>{Audio::Playing}, events.statuses);
    EXPECT_TRUE(player->isPlaying());
    // The end of the sound is delivered by the main loop, so it can't arrive before this wait.
    ASSERT_TRUE(runUntil([&] { return events.statuses.size() == 2; }));
    EXPECT_EQ(Audio::Complete, events.statuses[1]);
    EXPECT_FALSE(player->isPlaying());

    // A caller that loops the sound restarts it on that status.
    player->play();
    ASSERT_TRUE(runUntil([&] { return events.statuses.size() == 4; }));
    EXPECT_EQ((std::vector<Audio::PlaybackStatus>{Audio::Playing, Audio::Complete, Audio::Playing, Audio::Complete}),
              events.statuses);
    std::filesystem::remove(wav);
}

TEST_F(AudioPlayerTest, PauseThenPlayResumes) {
    const std::string wav = makeWav("cvn-player-long.wav", 3);
    std::unique_ptr<Audio::AudioPlayer> player(Audio::AudioPlayer::createAudioPlayer(events, wav));
    player->play();
    ASSERT_TRUE(runUntil([&] { return player->getCurrentTime() >= 0.3f; }));
    player->pause();
    EXPECT_FALSE(player->isPlaying());
    const float pausedAt = player->getCurrentTime();
    EXPECT_GE(pausedAt, 0.3f);
    player->play();
    EXPECT_TRUE(player->isPlaying());
    // A restart from the beginning would read close to 0 and fail, since the bound is at least
    // 0.25 s; the 0.05 s only allows for small differences in the reported position.
    EXPECT_GE(player->getCurrentTime(), pausedAt - 0.05f);
    EXPECT_EQ((std::vector<Audio::PlaybackStatus>{Audio::Playing, Audio::Paused, Audio::Playing}), events.statuses);

    // Leaves 0.2 s of the 3 s file, so the end comes soon and shows that the seek took effect.
    player->setCurrentTime(2.8f);
    ASSERT_TRUE(runUntil([&] { return events.statuses.size() == 4; }));
    EXPECT_EQ(Audio::Complete, events.statuses[3]);
    std::filesystem::remove(wav);
}

TEST_F(AudioPlayerTest, MissingFileReportsErrors) {
    // The warning is written during creation, so the capture has to start before it.
    cvn::testing::LogCapture log;
    const std::string path = "/nonexistent/cvn-missing.wav";
    std::unique_ptr<Audio::AudioPlayer> player(Audio::AudioPlayer::createAudioPlayer(events, path));
    ASSERT_TRUE(player);
    EXPECT_TRUE(log.contains(Log::WRN, "[player] Error creating player with: " + path));
    player->play();
    player->pause();
    player->stop();
    EXPECT_EQ((std::vector<Audio::PlaybackStatus>{Audio::Error, Audio::Error, Audio::Error}), events.statuses);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(0.0f, player->getCurrentTime());
    // These two report no status without a sound; they only have to return.
    player->setCurrentTime(1);
    player->setPlaybackDeviceByName("Out Two");
}

TEST_F(AudioPlayerTest, OutputDeviceByName) {
    const std::string wav = makeWav("cvn-player-device.wav", 3);
    std::unique_ptr<Audio::AudioPlayer> player(Audio::AudioPlayer::createAudioPlayer(events, wav));
    // Chosen before play(), so the stream has to appear on out2 although out1 is the default.
    player->setPlaybackDeviceByName("Out Two");
    player->play();
    ASSERT_TRUE(runUntil([&] { return daemon.streamSinks() == std::vector<std::string>{"out2"}; }));

    cvn::testing::LogCapture log;
    // An unknown name must leave the running stream where it is and only log a warning.
    player->setPlaybackDeviceByName("Headphones");
    EXPECT_TRUE(log.contains(Log::WRN, "[player] Cannot get device uid from name: Headphones"));
    EXPECT_EQ(std::vector<std::string>{"out2"}, daemon.streamSinks());
    EXPECT_TRUE(player->isPlaying());

    player->stop();
    EXPECT_EQ(Audio::Complete, events.statuses.back());
    EXPECT_FALSE(player->isPlaying());
    std::filesystem::remove(wav);
}

// The sound itself comes out of the chosen device, and nothing of it out of the other one; moved while it plays,
// it sounds on from the new one.
TEST_F(AudioPlayerTest, TheChosenSinkCarriesTheSound) {
    // The three recordings add up to 1.5 s, so 3 s of tone leave time for the waits between them.
    const std::string wav = makeWav("cvn-player-heard.wav", 3);
    std::unique_ptr<Audio::AudioPlayer> player(Audio::AudioPlayer::createAudioPlayer(events, wav));
    player->setPlaybackDeviceByName("Out Two");
    player->play();
    ASSERT_TRUE(runUntil([&] { return daemon.streamSinks() == std::vector<std::string>{"out2"}; }));
    const std::vector<int16_t> chosen = daemon.record("out2", 600ms);
    const std::vector<int16_t> other = daemon.record("out1", 300ms);
    ASSERT_FALSE(chosen.empty());
    ASSERT_FALSE(other.empty());
    // The first fragments may still be the sink's silence before the stream began.
    EXPECT_GT(cvn::testing::toneShare(chosen, 440, 16000, 1, 0, 1600), 0.8);
    // Exactly zero: out1 is the default sink, where a stream that ignored the choice would be
    // heard.
    EXPECT_EQ(cvn::testing::toneShare(other, 440, 16000), 0.0) << "silent";

    // Sent to the other device while it plays, it goes on there.
    player->setPlaybackDeviceByName("Out One");
    EXPECT_TRUE(player->isPlaying());
    ASSERT_TRUE(runUntil([&] { return daemon.streamSinks() == std::vector<std::string>{"out1"}; }));
    const std::vector<int16_t> moved = daemon.record("out1", 600ms);
    EXPECT_GT(cvn::testing::toneShare(moved, 440, 16000, 1, 0, 1600), 0.8);
    // The move must neither end the sound nor start it anew, as either would add a status.
    EXPECT_EQ((std::vector<Audio::PlaybackStatus>{Audio::Playing}), events.statuses) << "no end on the way";
    player->stop();
    std::filesystem::remove(wav);
}

}  // namespace
