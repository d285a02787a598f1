#pragma once

#include <cstdint>
#include <string>

namespace vz::VoE {

// An audio device as the device lists hold it; a default device has both texts empty.
struct Device {
    Device() = default;
    Device(const char* name, const char* guid);

    bool operator==(const Device& other) const = default;

    std::string name;
    std::string guid;
};

struct Codec {
    int32_t payloadType = -1;
    int32_t clockRate = 0;
    std::string name;
    int32_t channels = 0;
};

struct KrispAudioState {
    bool voiceDetected = false;
    bool noiseDetected = false;

    bool operator!=(const KrispAudioState& other) const {
        return voiceDetected != other.voiceDetected || noiseDetected != other.noiseDetected;
    }
    bool operator==(const KrispAudioState& other) const { return !(*this != other); }
};

}  // namespace vz::VoE
