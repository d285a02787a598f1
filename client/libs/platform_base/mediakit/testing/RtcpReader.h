#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace mediakit::testing {

// A compound RTCP packet as a peer reads it off the wire: RFC 3550's validity checks (appendix A.2) and the fields
// of its sender and receiver reports and SDES chunks, read from the bytes alone, without the kit's own parsers.
struct RtcpReading {
    struct Block {
        uint32_t ssrc = 0;
        uint32_t lastSr = 0;
        uint32_t delaySinceLastSr = 0;
    };
    struct Report {
        uint8_t type = 0;  // 200 or 201
        uint32_t sender = 0;
        uint32_t ntpSeconds = 0;  // sender reports only
        uint32_t ntpFraction = 0;
        uint32_t rtpTimestamp = 0;
        uint32_t packetCount = 0;
        uint32_t octetCount = 0;
        std::vector<Block> blocks;
    };
    std::vector<uint8_t> types;              // every packet's type, in order
    std::vector<Report> reports;             // in order
    std::map<uint32_t, std::string> cnames;  // SDES CNAME by source
    std::string error;                       // empty when the compound is valid
};

RtcpReading ReadRtcp(const uint8_t* data, size_t size);

}  // namespace mediakit::testing
