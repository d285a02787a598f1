#pragma once

#include <cstdint>
#include <string>

namespace dptest {

// A little-endian 32-bit word as the wire carries it.
inline std::string le32(uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i)));
    return out;
}

inline uint32_t readLe32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// One packet as a peer writes it: the size with the header, the type, the body.
inline std::string wire(uint32_t type, const std::string& body = "") {
    return le32(uint32_t(8 + body.size())) + le32(type) + body;
}

// A codec info block as the encoder writes it: format marker, width, height, block size, lossy off, 8 bits.
inline std::string infoBlock(uint16_t width, uint16_t height, uint16_t blockSize) {
    std::string out;
    const uint16_t values[][2] = {{0, 0x0100}, {1, width}, {2, height}, {3, blockSize}, {4, 0xFFFF}, {5, 8}};
    for (const auto& v : values) {
        out.push_back(char(v[0]));
        out.push_back('\0');
        out.push_back(char(v[1]));
        out.push_back(char(v[1] >> 8));
    }
    return out;
}

}  // namespace dptest
