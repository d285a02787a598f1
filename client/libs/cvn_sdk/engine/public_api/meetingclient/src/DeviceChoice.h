#pragma once

#include "cvn_voe/VoETypes.h"

#include <string>
#include <vector>

namespace rz::device_choice {

// The device to select out of a list, and whether the audio devices must restart because the requested one is
// missing (the fallback, or else the first device, is taken then).
struct Choice {
    int index = 0;
    bool restart = true;
};

// The first device with exactly that GUID; else the last one with the fallback GUID.
Choice byGuid(const std::vector<vz::VoE::Device>& devices, const std::string& guid, const std::string& fallback);
// Names trimmed of white space; a device matches a name that begins with the device's trimmed name, so a device
// whose name is blank matches every request. The first device with the whole name wins, else the first match;
// else, the same way, the last one matching the fallback.
Choice byName(const std::vector<vz::VoE::Device>& devices, const std::string& name, const std::string& fallback);

}  // namespace rz::device_choice
