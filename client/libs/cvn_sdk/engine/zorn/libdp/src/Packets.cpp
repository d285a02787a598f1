#include "cvn_libdp/DP/Packets.h"

namespace DP::Packets {
namespace {

void putLE(std::string& out, uint64_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

std::string headerOnly(uint32_t size, uint32_t type) {
    Header header;
    header.size = size;
    header.type = type;
    return header.encode();
}

}  // namespace

std::string Header::encode() const {
    std::string out;
    putLE(out, size, 4);
    putLE(out, type, 4);
    return out;
}

std::string StartTLS::encode() const { return headerOnly(kSize, kType); }

std::string Connect::encode() const {
    std::string out = headerOnly(kSize, kType);
    putLE(out, address, 4);
    putLE(out, port, 2);
    return out;
}

std::string Bye::encode() const { return headerOnly(kSize, kType); }

}  // namespace DP::Packets
