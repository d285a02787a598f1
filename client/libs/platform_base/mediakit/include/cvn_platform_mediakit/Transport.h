#pragma once

#include <cstddef>
#include <cstdint>

namespace mediakit {

// What the kit knows about an outgoing RTP packet besides its bytes.
struct PacketOptions {
    // -1 when the packet carries no transport-wide sequence number.
    int packet_id = -1;
    bool included_in_feedback = false;
    bool included_in_allocation = false;
};

// The outgoing-packet sink of the kit's streams. Called on the kit's own threads for every packet; the answer says
// whether the packet left.
class Transport {
public:
    virtual bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) = 0;
    virtual bool SendRtcp(const uint8_t* packet, size_t length) = 0;

protected:
    virtual ~Transport() = default;
};

}  // namespace mediakit
