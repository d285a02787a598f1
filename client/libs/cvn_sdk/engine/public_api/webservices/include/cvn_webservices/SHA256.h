#pragma once

#include "cvn_common/NCrypt/SHA256Hash.h"

#include <string>

// One SHA-256 computation for request signatures; the digest itself is the engine's NCrypt one.
class SHA256 {
public:
    static constexpr unsigned digestSize = 32;
    static constexpr unsigned blockSize = 64;

    // Starts a new computation; a fresh object is already started.
    void init();
    // May be called any number of times between init and final.
    void update(const unsigned char* message, unsigned int length);
    // Writes the 32-byte digest; init is needed before the object is fed again.
    void final(unsigned char* digest);

private:
    NCrypt::SHA256Hash m_hash;
};

// The digest of the bytes of input as 64 lower-case hexadecimal characters.
std::string sha256(std::string input);
