#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rz {
class VZPacket;
}
namespace vz {
class ScreenSharingEngine;
}

namespace cvn::testing {

// One control packet the screen-sharing controller handed to the sharing engine: as data to a node (0: every node)
// or as a stream property of a kind.
struct SharingSend {
    bool property = false;
    unsigned target = 0;  // the node, or the property's kind
    std::vector<char> bytes;
    bool operator==(const SharingSend&) const = default;
};

SharingSend dataTo(unsigned node, const rz::VZPacket& packet);
// Under the packet's own kind.
SharingSend streamProperty(const rz::VZPacket& packet);
// What the engine was handed, oldest first.
std::vector<SharingSend> sharingSends(const vz::ScreenSharingEngine& engine);
// Kind, target and bytes, for failure messages.
std::string describe(const SharingSend& send);
void PrintTo(const SharingSend& send, std::ostream* out);

}  // namespace cvn::testing
