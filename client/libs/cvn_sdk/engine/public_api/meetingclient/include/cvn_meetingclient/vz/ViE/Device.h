#pragma once

#include <string>

namespace vz::ViE {

// A camera as the video engine lists it; the default value is the empty device (no camera).
struct Device {
    std::string id;
    std::string name;
    std::string uniqueId;
    bool isDefault = false;

    bool operator==(const Device&) const = default;
};

}  // namespace vz::ViE
