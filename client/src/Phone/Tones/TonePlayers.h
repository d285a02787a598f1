#pragma once

#include "Platform/Player/AudioPlayer.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Phone {

// Makes the platform player of a sound file reporting to events; never null.
using AudioPlayerFactory =
    std::function<std::unique_ptr<Audio::AudioPlayer>(Audio::AudioPlayerEvents& events, const std::string& path)>;

// One ringing sound, restarted at each completion while it loops. Main thread only.
class RingingTonePlayer final : public Audio::AudioPlayerEvents {
public:
    // Starts at once on the device of that name (empty: the system's).
    RingingTonePlayer(const AudioPlayerFactory& factory, const std::string& path, bool loop, const std::string& device);
    ~RingingTonePlayer() override;
    RingingTonePlayer(const RingingTonePlayer&) = delete;
    RingingTonePlayer& operator=(const RingingTonePlayer&) = delete;

    void playbackStatus(Audio::PlaybackStatus status) override;

    const std::string& path() const { return m_path; }
    bool loops() const { return m_loop; }

private:
    const std::string m_path;
    const bool m_loop;
    bool m_stopping = false;
    std::unique_ptr<Audio::AudioPlayer> m_player;
};

// The dial pad's twelve key tones, loaded once; keys pressed while one sounds wait their turn. A tone whose end is
// not reported within kToneEndWait counts as ended, so a lost end never silences the keys after it. Main thread only.
class DialpadTonesPlayer final : public Audio::AudioPlayerEvents {
public:
    // The shipped tones last 150 ms; the wait leaves room for a starved sound server.
    static constexpr std::chrono::milliseconds kToneEndWait{2000};

    DialpadTonesPlayer(const AudioPlayerFactory& factory, const std::filesystem::path& resources);
    ~DialpadTonesPlayer() override;
    DialpadTonesPlayer(const DialpadTonesPlayer&) = delete;
    DialpadTonesPlayer& operator=(const DialpadTonesPlayer&) = delete;

    void playTone(const std::string& key);
    // A report about the tone that sounds now.
    void playbackStatus(Audio::PlaybackStatus status) override;

private:
    // Each key's player reports through its own sink, so a late end of an earlier tone is not taken for the end of
    // the one that sounds now.
    struct KeySink final : Audio::AudioPlayerEvents {
        DialpadTonesPlayer* owner = nullptr;
        const Audio::AudioPlayer* player = nullptr;
        void playbackStatus(Audio::PlaybackStatus status) override;
    };

    bool startTone(const std::string& key);
    void toneOverdue();
    void cancelEndWait();

    std::map<std::string, std::unique_ptr<KeySink>> m_sinks;
    std::shared_ptr<Audio::AudioPlayer> m_current;
    std::map<std::string, std::shared_ptr<Audio::AudioPlayer>> m_players;
    std::deque<std::string> m_pending;
    uint64_t m_endWait = 0;  // The main loop's timer, 0 when none.
};

// The sound file of a softphone sound, "" for a value without one.
std::string soundFileName(int sound);

}  // namespace Phone
