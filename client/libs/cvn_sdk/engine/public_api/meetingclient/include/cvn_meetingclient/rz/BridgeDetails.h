#pragma once

#include <string>
#include <string_view>

namespace rz {

// What is known about the conference bridge of the call: its version text from the last "NOTIFY-VERSION".
// One record per call, shared by the protocol controller and every handler; touched on the SDK thread only.
struct BridgeDetails {
    std::string version;

    // Orders versions by their dot-separated numbers: a missing part counts as 0 and the empty version is lowest,
    // so "4.0.2" ranks below "4.0.188". Returns <0, 0 or >0.
    static int compareVersions(std::string_view a, std::string_view b);
    // True when the bridge's version orders before the threshold (always, before the first "NOTIFY-VERSION").
    bool isVersionBelow(std::string_view threshold) const { return compareVersions(version, threshold) < 0; }
};

}  // namespace rz
