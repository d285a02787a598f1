/*
 * Checks when the phone's ringing sounds and dial pad tones start, stop, loop and queue. Most
 * tests give the phone a fake player that writes each request into a shared PlayerLog; the test
 * then plays the platform's part by reporting statuses through the same log and compares the new
 * lines with the expected ones. TestMainLoop supplies the time for tones whose end is never
 * reported. The last test uses the platform player on a null sink, where the ends of the tones
 * arrive by themselves while a GLib loop runs.
 */
#include "Phone/PhoneController.h"
#include "Phone/Tones/TonePlayers.h"

#include "cvn_platform_mainloop/TestMainLoop.h"
#include "cvn_testing/LogCapture.h"
#include "cvn_testing/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tone_players_test {

// A platform player that lists what it was asked to do, by file name; the test reports its statuses.
struct PlayerLog {
    std::vector<std::string> lines;
    // Where the statuses for a file go, keyed by bare file name: a player adds itself when made
    // and takes the entry out when destroyed.
    std::map<std::string, Audio::AudioPlayerEvents*> sinks;
    // A stop that the platform answers with the sound's completion.
    bool completeOnStop = false;
    // The file needs a living player: at() throws for a name that is not in the map.
    void report(const std::string& file, Audio::PlaybackStatus status) { sinks.at(file)->playbackStatus(status); }
};

class ListedPlayer final : public Audio::AudioPlayer {
public:
    ListedPlayer(PlayerLog& log, Audio::AudioPlayerEvents& events, const std::string& path)
        : m_log(log), m_file(std::filesystem::path(path).filename().string()) {
        m_log.sinks[m_file] = &events;
        // Which folder it came from, for the ring tones that the user's folder replaces.
        m_log.lines.push_back("open " + std::filesystem::path(path).parent_path().filename().string() + "/" + m_file);
    }
    ~ListedPlayer() override { m_log.sinks.erase(m_file); }
    void play() override { m_log.lines.push_back("play " + m_file); }
    void pause() override {}
    void stop() override {
        m_log.lines.push_back("stop " + m_file);
        // The completion arrives inside the stop call, so the code under test is re-entered before
        // its own stop() returns. Code that still counts the sound as current at that moment would
        // take this for a normal end.
        if (m_log.completeOnStop) m_log.report(m_file, Audio::Complete);
    }
    bool isPlaying() override { return false; }
    float getCurrentTime() override { return 0; }
    void setCurrentTime(float seconds) override {
        // Whole seconds are enough here, as the tests only expect rewinds to 0, listed as "rewind
        // 1.wav 0".
        m_log.lines.push_back("rewind " + m_file + " " + std::to_string(static_cast<int>(seconds)));
    }
    void setPlaybackDeviceByName(const std::string& name) override { m_log.lines.push_back("device " + name); }

private:
    PlayerLog& m_log;
    const std::string m_file;
};

// Builds a PhoneController whose services lead to ListedPlayer and to two folders under a
// temporary one. The folders start out empty: the fake player never opens a file, so only the
// paths matter.
class TonePlayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir / "ringtones");
        std::filesystem::create_directories(dir / "resources");
        Phone::PhoneServices services;
        services.makeAudioPlayer = [this](Audio::AudioPlayerEvents& events, const std::string& path) {
            return std::unique_ptr<Audio::AudioPlayer>(new ListedPlayer(players, events, path));
        };
        services.ringtones = [this] { return dir / "ringtones"; };
        services.resources = [this] { return dir / "resources"; };
        services.defaultPlayoutDevice = [] { return std::string("Null Output"); };
        phone = std::make_shared<Phone::PhoneController>(std::move(services));
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // The lines since the last call.
    std::vector<std::string> fresh() {
        // Copies the lines from index seen onward and then moves seen to the end. With 3 lines
        // read and 5 in the log, the call returns the last 2, and a second call returns none.
        std::vector<std::string> out(players.lines.begin() + static_cast<long>(seen), players.lines.end());
        seen = players.lines.size();
        return out;
    }

    cvn::testing::LogCapture capture;
    cvn::mainloop::TestMainLoop loop;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("cvn-tones-" + std::to_string(::getpid()));
    PlayerLog players;
    size_t seen = 0;
    // Declared last and so destroyed first: its players still write to the player log when they
    // are stopped and destroyed.
    std::shared_ptr<Phone::PhoneController> phone;
};

TEST_F(TonePlayersTest, ALoopGoesOnForItsOwnFileAndEveryOtherRequestReplacesTheSound) {
    phone->playRingingSound(Phone::SOUND_RINGING, true);
    EXPECT_EQ(fresh(),
              (std::vector<std::string>{"open resources/ringing.wav", "device Null Output", "play ringing.wav"}));
    players.report("ringing.wav", Audio::Complete);
    // A loop is made by playing the same player again at each completion, without opening the file
    // a second time.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"play ringing.wav"}));
    // The same file keeps looping, also when asked without the loop.
    phone->playRingingSound(Phone::SOUND_RINGING, true);
    phone->playRingingSound(Phone::SOUND_RINGING, false);
    EXPECT_TRUE(fresh().empty());

    phone->playRingingSound(Phone::SOUND_ERROR, false);
    // The new sound is opened and started before the old one is stopped, so the stop comes last in
    // the list.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"open resources/error.wav", "device Null Output", "play error.wav",
                                                 "stop ringing.wav"}));
    players.report("error.wav", Audio::Complete);
    EXPECT_TRUE(fresh().empty()) << "a sound without the loop ends";
    // Asked again, a sound that does not loop starts over.
    phone->playRingingSound(Phone::SOUND_ERROR, false);
    EXPECT_EQ(fresh(), (std::vector<std::string>{"open resources/error.wav", "device Null Output", "play error.wav",
                                                 "stop error.wav"}));

    // An id outside the known sounds is turned down before the current player is touched.
    phone->playRingingSound(static_cast<Phone::Sound>(7), true);
    EXPECT_TRUE(capture.contains(Log::WRN, "[phone] Unknown soundId: 7"));
    EXPECT_TRUE(fresh().empty()) << "the sound that plays goes on";

    phone->playRingingSound(Phone::SOUND_CONNECTION, true);
    // Drops the lines of the start, so that the next list holds nothing but the stop.
    fresh();
    phone->stopPlayRingingSound();
    EXPECT_EQ(fresh(), (std::vector<std::string>{"stop connection.wav"}));
}

TEST_F(TonePlayersTest, TheUsersRingToneIsPreferredOverTheShippedOne) {
    // Being there is what makes this file win; the content is not a playable sound, and the fake
    // player does not read it.
    std::ofstream(dir / "ringtones" / "ringback.wav") << "RIFF";
    phone->playRingingSound(Phone::SOUND_RINGBACK, true);
    phone->playRingingSound(Phone::SOUND_START_TALK, false);
    const auto lines = fresh();
    EXPECT_EQ(lines[0], "open ringtones/ringback.wav");
    // Each start lists three lines, open, device and play, so the second sound's open is at index
    // 3. It has no counterpart in the user's folder and comes from the resources.
    EXPECT_EQ(lines[3], "open resources/start_talk.wav");
}

TEST_F(TonePlayersTest, KeysPressedDuringAToneSoundInOrderAndKeysWithoutAToneAreSkipped) {
    // The first key finds nothing sounding and is played within the call; later keys have to wait
    // for its end.
    phone->playDialPadKeySound("1");
    // The twelve tones are opened once, up front.
    const auto opened = fresh();
    EXPECT_EQ(std::count_if(opened.begin(), opened.end(), [](const std::string& l) { return l.rfind("open", 0) == 0; }),
              12);
    EXPECT_EQ(opened.back(), "play 1.wav");
    for (const char* key : {"2", "A", "3"}) phone->playDialPadKeySound(key);
    EXPECT_TRUE(fresh().empty());
    players.report("1.wav", Audio::Complete);
    // A finished tone is set back to its start because its player is kept for the next press of
    // the same key.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"rewind 1.wav 0", "play 2.wav"}));
    // A tone that failed moves on as well, past the key without a tone.
    players.report("2.wav", Audio::Error);
    // Error frees the queue just as Complete does. Behind 2 wait A and 3; A has no tone, so 3
    // follows in the same step.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"rewind 2.wav 0", "play 3.wav"}));
    EXPECT_TRUE(capture.contains(Log::WRN, "[playback] Missing dialpad key id: A"));
    // Playing reports change nothing.
    players.report("3.wav", Audio::Playing);
    phone->playDialPadKeySound("#");
    players.report("3.wav", Audio::Complete);
    // The key # has a file name of its own, pound.wav. A single play line here also shows that the
    // Playing report did not let it start early.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"rewind 3.wav 0", "play pound.wav"}));
    players.report("pound.wav", Audio::Complete);
    phone->playDialPadKeySound("1");
    // The rewind belongs to the end of the pound tone, when no key was waiting. The next key then
    // starts at once, and no open line appears, since 1.wav is still open.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"rewind pound.wav 0", "play 1.wav"}));
}

TEST_F(TonePlayersTest, AToneWhoseEndIsNeverReportedStopsHoldingUpTheKeysBehindIt) {
    // As the platform player does, a stop is answered with the sound's completion.
    players.completeOnStop = true;
    const auto wait = Phone::DialpadTonesPlayer::kToneEndWait;
    phone->playDialPadKeySound("1");
    fresh();
    phone->playDialPadKeySound("2");
    phone->playDialPadKeySound("3");
    // One millisecond short of the limit, to pin the exact moment at which the player gives up
    // waiting.
    loop.advance(wait - std::chrono::milliseconds(1));
    EXPECT_TRUE(fresh().empty()) << "a slow end is still waited for";
    loop.advance(std::chrono::milliseconds(1));
    // The stop itself reports a completion for 1.wav. If that counted as well, the queue would
    // move twice and 3.wav would start on top of 2.wav; the list shows a single step.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"stop 1.wav", "rewind 1.wav 0", "play 2.wav"}));
    EXPECT_TRUE(capture.contains(Log::WRN, "[playback] No end of the dialpad tone reported, going on"));

    // The overdue tone's late end is not the end of the one that sounds now.
    players.report("1.wav", Audio::Complete);
    EXPECT_TRUE(fresh().empty());
    // These 500 ms must stay below kToneEndWait, or tone 2 would be stopped here rather than ended
    // by its report. They also set the two waits apart: counted from the start of tone 2, its own
    // would run out at kToneEndWait, that of tone 3 only 500 ms later.
    loop.advance(std::chrono::milliseconds(500));
    players.report("2.wav", Audio::Complete);
    EXPECT_EQ(fresh(), (std::vector<std::string>{"rewind 2.wav 0", "play 3.wav"}));
    // The wait runs from each tone's own start: the ended tone's wait is gone.
    loop.advance(wait - std::chrono::milliseconds(1));
    EXPECT_TRUE(fresh().empty());
    loop.advance(std::chrono::milliseconds(1));
    // With nothing left in the queue the overdue tone is still stopped and rewound, which leaves
    // the player idle: the next key sounds without any wait.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"stop 3.wav", "rewind 3.wav 0"}));
    phone->playDialPadKeySound("#");
    EXPECT_EQ(fresh(), (std::vector<std::string>{"play pound.wav"}));
}

TEST_F(TonePlayersTest, AStoppedLoopDoesNotRestartAtItsLastCompletion) {
    players.completeOnStop = true;
    const Phone::AudioPlayerFactory factory = [this](Audio::AudioPlayerEvents& events, const std::string& path) {
        return std::unique_ptr<Audio::AudioPlayer>(new ListedPlayer(players, events, path));
    };
    {
        // Made directly rather than through the controller, so that the end of the scope is the
        // only thing that stops the loop.
        Phone::RingingTonePlayer player(factory, (dir / "resources" / "ringing.wav").string(), true, "");
        // No device named: the system's.
        EXPECT_EQ(fresh(), (std::vector<std::string>{"open resources/ringing.wav", "play ringing.wav"}));
    }
    // The destructor's stop is answered with Complete, which a loop normally takes as the cue to
    // play again. The loop must therefore be over before the stop is sent, or a "play ringing.wav"
    // would follow here.
    EXPECT_EQ(fresh(), (std::vector<std::string>{"stop ringing.wav"}));
}

}  // namespace tone_players_test

namespace tone_players_test {

// The platform player, each play listed by file name before it starts.
class LoggedPlatformPlayer final : public Audio::AudioPlayer {
public:
    LoggedPlatformPlayer(std::vector<std::string>& plays, Audio::AudioPlayerEvents& events, const std::string& path)
        : m_plays(plays),
          m_file(std::filesystem::path(path).filename().string()),
          m_player(Audio::AudioPlayer::createAudioPlayer(events, path)) {}
    void play() override {
        m_plays.push_back(m_file);
        m_player->play();
    }
    void pause() override { m_player->pause(); }
    void stop() override { m_player->stop(); }
    bool isPlaying() override { return m_player->isPlaying(); }
    float getCurrentTime() override { return m_player->getCurrentTime(); }
    void setCurrentTime(float seconds) override { m_player->setCurrentTime(seconds); }
    void setPlaybackDeviceByName(const std::string& name) override { m_player->setPlaybackDeviceByName(name); }

private:
    std::vector<std::string>& m_plays;
    const std::string m_file;
    std::unique_ptr<Audio::AudioPlayer> m_player;
};

// A short mono 16-bit tone at 8 kHz.
void writeTone(const std::filesystem::path& path, double hz) {
    const uint32_t rate = 8000;
    const uint32_t samples = rate / 5;
    std::ofstream out(path, std::ios::binary);
    // Writes the low bytes first, as WAV wants them, whatever the byte order of the machine:
    // put(8000, 4) gives 40 1f 00 00 in hex.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    out.write("RIFF", 4);
    // The size counts what follows this field: 36 bytes of remaining header and 1600 * 2 of
    // samples, 3236 in all.
    put(36 + samples * 2, 4);
    out.write("WAVEfmt ", 8);
    put(16, 4);
    put(1, 2);
    put(1, 2);
    put(rate, 4);
    put(rate * 2, 4);
    put(2, 2);
    put(16, 2);
    out.write("data", 4);
    put(samples * 2, 4);
    // A sample goes through int16_t to uint16_t so that negative values keep their two's
    // complement bits: -2 is written as fe ff.
    for (uint32_t i = 0; i < samples; ++i)
        put(static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * i / rate))), 2);
}

// On a null sink of a PulseAudio daemon of the test's own, through the platform player.
TEST(TonePlayersOnASinkTest, KeysPressedTogetherSoundOneAfterAnotherInTheirOrder) {
    cvn::testing::LogCapture capture;
    cvn::testing::PulseAudioDaemon daemon;
    std::string error;
    ASSERT_TRUE(daemon.start("tones:Tones", &error)) << error;
    ASSERT_TRUE(daemon.setDefaultSink("tones"));
    const auto loop = cvn::mainloop::createGLibMainLoop();
    const auto dir = std::filesystem::temp_directory_path() / ("cvn-keys-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // Only the keys that the test plays get a file, each with its own pitch: 700, 800 and 900 Hz.
    for (const char* key : {"1", "2", "3"}) writeTone(dir / (std::string(key) + ".wav"), 600 + 100 * (key[0] - '0'));

    // Outlives the scope below, because the players hold a reference to it.
    std::vector<std::string> plays;
    {
        Phone::DialpadTonesPlayer keys(
            [&plays](Audio::AudioPlayerEvents& events, const std::string& path) {
                return std::unique_ptr<Audio::AudioPlayer>(new LoggedPlatformPlayer(plays, events, path));
            },
            dir);
        for (const char* key : {"1", "2", "A", "3"}) keys.playTone(key);
        // The calls return without waiting for the tones; the loop has not run yet, so only the
        // first has been started.
        EXPECT_EQ(plays, (std::vector<std::string>{"1.wav"}));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const auto timer = loop->addRepeatingTimer(cvn::mainloop::Duration(5), [&] {
            // The start of the third tone is enough, its end is not awaited. If the deadline comes
            // first, the comparison below fails with the shorter list.
            if (plays.size() >= 3 || std::chrono::steady_clock::now() > deadline) loop->quit();
        });
        loop->run();
        loop->removeTimer(timer);
        EXPECT_EQ(plays, (std::vector<std::string>{"1.wav", "2.wav", "3.wav"}));
        EXPECT_TRUE(capture.contains(Log::WRN, "[playback] Missing dialpad key id: A"));
    }
    std::filesystem::remove_all(dir);
}

}  // namespace tone_players_test
