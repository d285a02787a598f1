#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn::devices {

struct AudioDevice {
    uint32_t index = 0;
    std::string name;         // the sound server's unique name
    std::string description;  // what users see
};

struct AudioSnapshot {
    std::vector<AudioDevice> playout;  // sinks
    std::vector<AudioDevice> record;   // sources, monitor sources left out
    std::string defaultPlayout;        // names; empty when there is none
    std::string defaultRecord;
};

// The sound server's devices, read and changed through a client connection of our own. The reads and writes
// block the calling thread (never the server's event thread) until the server answers or the connection fails.
class AudioHardware {
public:
    // On the server connection's own thread: the list of devices or a default may have changed
    // (devicesChanged), or the volume of a device changed.
    struct Events {
        std::function<void()> devicesChanged;
        std::function<void(bool input, uint32_t index)> volumeChanged;
    };

    virtual ~AudioHardware() = default;

    // False with the server's error code when the server cannot be reached or the read fails.
    virtual bool snapshot(AudioSnapshot& out, int& error) = 0;
    // The average channel volume as a scalar (1.0 is the nominal full volume); false when the read fails.
    virtual bool volume(bool input, uint32_t index, float& scalar) = 0;
    // Sets every channel to the scalar; the result is not reported.
    virtual void setVolume(bool input, uint32_t index, float scalar) = 0;
    // Volume events are only raised for the watched device of a direction; UINT32_MAX watches nothing.
    virtual void watchVolume(bool input, uint32_t index) = 0;
    // Loads a module of the sound server ("module-null-sink", its arguments); its index, or false with the
    // server's error code. The module stays until it is unloaded or the server ends.
    virtual bool loadModule(const std::string& name, const std::string& arguments, uint32_t& index, int& error) = 0;
    virtual bool unloadModule(uint32_t index, int& error) = 0;

    // Connects to the sound server that the environment names (PULSE_SERVER) or the user's default one, without
    // starting a server. The connection is made in the background; a later read waits for it.
    static std::unique_ptr<AudioHardware> createPulse(Events events);
};

}  // namespace cvn::devices
