#pragma once

#include <functional>
#include <memory>
#include <string>

namespace cvn::sound {

// One short sound file, played through the sound server. Main thread only: the end of the sound is reported
// from the main loop. Like the system sound it stands in for, it counts as playing from play until stop or its
// end, also while paused.
class Sound {
public:
    virtual ~Sound() = default;

    // Loads the file and readies it for playing; null when it cannot be read or decoded.
    static std::unique_ptr<Sound> load(const std::string& path);

    // False when playing was refused.
    virtual bool play() = 0;
    virtual bool resume() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Seconds.
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // The sound server's device name; the sound moves there, also while playing.
    virtual void setPlaybackDeviceIdentifier(const std::string& identifier) = 0;
    virtual std::string playbackDeviceIdentifier() const = 0;
    // Called on the main thread when the sound ends: true when it played to its end, false on an error. An empty
    // function detaches.
    virtual void setFinishedHandler(std::function<void(bool finished)> handler) = 0;
};

}  // namespace cvn::sound
