#pragma once

#include <cstdint>
#include <string>

namespace Audio {

enum PlaybackStatus : int32_t { None = 0, Error = 1, Downloading = 2, Playing = 3, Paused = 4, Complete = 5 };

class AudioPlayerEvents {
public:
    virtual ~AudioPlayerEvents() = default;
    virtual void playbackStatus(PlaybackStatus status) = 0;
};

// One sound file played on one thread. Every operation reports its status to the events listener before it
// returns; the end of the sound is reported when the system delivers it.
class AudioPlayer {
public:
    // Never null, also when the file does not load (the player then reports errors); the caller owns it. events
    // must outlive the player.
    static AudioPlayer* createAudioPlayer(AudioPlayerEvents& events, const std::string& path);

    virtual ~AudioPlayer() = default;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() = 0;
    virtual float getCurrentTime() = 0;
    virtual void setCurrentTime(float seconds) = 0;
    // The name is a playout device's display name in the devices monitor.
    virtual void setPlaybackDeviceByName(const std::string& name) = 0;
};

}  // namespace Audio
