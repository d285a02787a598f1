#include "cvn_webservices/SHA256.h"

#include <algorithm>
#include <climits>
#include <cstdint>

void SHA256::init() { m_hash.reset(); }

void SHA256::update(const unsigned char* message, unsigned int length) {
    // The engine digest takes signed 32-bit counts; larger pieces are fed in parts.
    while (length > 0) {
        const unsigned int piece = std::min<unsigned int>(length, INT32_MAX);
        m_hash.update(message, int32_t(piece));
        message += piece;
        length -= piece;
    }
}

void SHA256::final(unsigned char* digest) { m_hash.final(digest); }

std::string sha256(std::string input) {
    static const char digits[] = "0123456789abcdef";
    SHA256 hash;
    // Whole strings of any size: a string longer than one update takes is fed in pieces.
    const auto* p = reinterpret_cast<const unsigned char*>(input.data());
    for (size_t left = input.size(); left > 0;) {
        const auto piece = static_cast<unsigned int>(std::min<size_t>(left, UINT_MAX));
        hash.update(p, piece);
        p += piece;
        left -= piece;
    }
    unsigned char digest[SHA256::digestSize];
    hash.final(digest);
    char text[2 * SHA256::digestSize + 1];
    for (unsigned i = 0; i < SHA256::digestSize; ++i) {
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 0x0F];
    }
    return std::string(text, 2 * SHA256::digestSize);
}
