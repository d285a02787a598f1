#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vz {

namespace VoE {
class Player;
}

// Plays one sound file for the voice facade on a chosen playout device. The voice engine has one current playout
// device, so while the file plays the engine (and every voice channel) is moved to the file's device, and moved back
// by stop() to the device that was current when the player was made. Used on the VoIP service's io thread only;
// held by a shared pointer.
class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
public:
    AudioPlayer();
    virtual ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Without fullPath, file is a sound's name looked up in the resources. A file that cannot be played raises
    // VoIPException; the playout device has been moved by then and stop() moves it back.
    void playFile(int device, const std::string& file, bool loop, float volume, bool fullPath);
    // Nothing when no file was played.
    void stop();

    // -1 when none.
    int device() const { return m_device; }
    int savedDevice() const { return m_savedDevice; }

private:
    std::shared_ptr<VoE::Player> m_player;
    int32_t m_device = -1;
    int32_t m_savedDevice = 0;
};

}  // namespace vz
