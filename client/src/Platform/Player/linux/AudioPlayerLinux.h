/*
 * Declares the Linux player and the small path by which the end of a sound gets back to it: the
 * finished handler holds a pointer to the holder, and the holder points to the player as a
 * delegate.
 */
#pragma once

#include "Platform/Player/AudioPlayer.h"

#include <memory>

namespace cvn::sound {
class Sound;
}

class AudioPlayerDelegateEvents {
public:
    virtual ~AudioPlayerDelegateEvents() = default;
    virtual void audioPlayerDidFinishPlaying(bool finished) = 0;
};

struct AudioPlayerDelegateEventsHolder {
    // Null until a sound has loaded; the finished handler checks it before each call.
    AudioPlayerDelegateEvents* events = nullptr;
};

namespace Player {

// The Linux player over the sound stand-in. Main thread only.
class AudioPlayer final : public Audio::AudioPlayer, public AudioPlayerDelegateEvents {
public:
    AudioPlayer(Audio::AudioPlayerEvents& events, const std::string& path);
    // Defined in the source file, where Sound is a complete type, as the unique_ptr needs to
    // delete it.
    ~AudioPlayer() override;

    void play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() override;
    float getCurrentTime() override;
    void setCurrentTime(float seconds) override;
    void setPlaybackDeviceByName(const std::string& name) override;

    void audioPlayerDidFinishPlaying(bool finished) override;

private:
    Audio::AudioPlayerEvents& m_events;  // The creator's; outlives the player.
    std::unique_ptr<cvn::sound::Sound> m_sound;
    AudioPlayerDelegateEventsHolder m_holder;
    // True between pause() and the next play(), stop() or end of the sound.
    bool m_paused = false;
};

}  // namespace Player
