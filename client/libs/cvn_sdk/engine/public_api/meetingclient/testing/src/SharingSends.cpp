/*
 * Puts expected and actual control packets into the same SharingSend form so tests can compare
 * them with ==. dataTo and streamProperty build the expected side by serializing a packet;
 * sharingSends copies the actual side from the engine's test record, whose keeping is switched on
 * during static initialization.
 */
#include "cvn_meetingclient_testing/SharingSends.h"

#include "cvn_meetingclient/rz/VZPacket.h"
#include "cvn_voip/ScreenSharingEngine.h"

#include <cstdio>

namespace cvn::testing {

namespace {

std::vector<char> wireOf(const rz::VZPacket& packet) {
    rz::Buffer buffer;
    packet.serialize(buffer);
    // Copies the bytes, since the buffer ends with this function.
    return std::vector<char>(buffer.data(), buffer.data() + buffer.size());
}

// Every binary that compares sends links this file: the engine keeps them from the start.
[[maybe_unused]] const bool keepingSends = (vz::ScreenSharingEngine::keepSendsForTesting(true), true);

}  // namespace

SharingSend dataTo(unsigned node, const rz::VZPacket& packet) { return {false, node, wireOf(packet)}; }

SharingSend streamProperty(const rz::VZPacket& packet) {
    return {true, static_cast<unsigned>(packet.type()), wireOf(packet)};
}

std::vector<SharingSend> sharingSends(const vz::ScreenSharingEngine& engine) {
    std::vector<SharingSend> out;
    for (const auto& sent : engine.recordForTesting().sent) out.push_back({sent.property, sent.target, sent.bytes});
    return out;
}

// Bytes 01 and FF sent as data to node 7 give "data to 7: 01 FF".
std::string describe(const SharingSend& send) {
    std::string out = send.property ? "property " : "data to ";
    out += std::to_string(send.target) + ":";
    for (const char c : send.bytes) {
        char hex[4];
        // Without the cast to unsigned char, a byte such as FF would be negative where char is
        // signed and print as FFFFFFFF, cut off by the buffer. The buffer fits a space, two digits
        // and the terminator.
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += hex;
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup and prints it when a comparison fails.
void PrintTo(const SharingSend& send, std::ostream* out) { *out << describe(send); }

}  // namespace cvn::testing
