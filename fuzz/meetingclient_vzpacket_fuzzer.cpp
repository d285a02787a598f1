// Reads screen-sharing control packets as another client sends them: arbitrary bytes through the packet reader.
// A packet that reads writes back as many bytes as it was read from (a flag byte other than 0 and 1 comes back as 1),
// and those bytes read again to the same packet.
#include "cvn_common/Exception.h"
#include "cvn_meetingclient/rz/VZPacket.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    if (size > 65536) return 0;
    rz::Buffer received;
    received.assign(bytes, static_cast<uint32_t>(size), false);
    rz::VZPacket::Ptr packet;
    try {
        packet = rz::VZPacket::deserialize(received);
    } catch (const Exception&) {
        return 0;
    }
    if (!packet) std::abort();
    rz::Buffer written;
    packet->serialize(written);
    if (written.size() != received.readPosition()) std::abort();
    const auto again = rz::VZPacket::deserialize(written);
    if (again->type() != packet->type() || written.readPosition() != written.size()) std::abort();
    rz::Buffer rewritten;
    again->serialize(rewritten);
    if (rewritten.size() != written.size() || std::memcmp(rewritten.data(), written.data(), written.size()) != 0) {
        std::abort();
    }
    return 0;
}
