#pragma once

#include "cvn_common/Protocols/LPProtocol.h"
#include "cvn_libucc/UCP/PKT/BasePacket.h"
#include "cvn_libucc/UCP/PacketHeader.h"

#include <cstdint>

namespace UCP {

// The length-prefixed chat protocol: a received header becomes a packet object of its command's class, and a
// whole packet goes to its command's processor. Both tables are filled by static constructors before the
// first connection and only read afterwards.
class BaseProtocol : public Protocols::LPProtocol {
public:
    using PacketFactory = PKT::BasePacket* (*)(const uint8_t* header);
    using PacketProcessor = void (BaseProtocol::*)(PKT::BasePacket* packet);

    BaseProtocol();
    ~BaseProtocol() override;

    // Raises "unsupported command type" for a command without a factory.
    Protocols::LPPacket* createPacket(const uint8_t* header) override;
    // Takes over the stream's reference to the packet; raises "no packet processor" for a command without one.
    bool onGetPacket(Protocols::LPPacket* packet) override;

    // Fills the factory entries of the commands every chat connection receives.
    static void s_class_constructor();

    static PacketFactory s_packetFactory[kMaxCommand + 1];
    static PacketProcessor s_packetProcessors[kMaxCommand + 1];
};

}  // namespace UCP
