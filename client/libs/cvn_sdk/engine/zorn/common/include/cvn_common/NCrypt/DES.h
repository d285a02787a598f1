#pragma once

#include <cstdint>
#include <memory>

namespace NCrypt {

// Single-block DES in ECB mode. The key starts all zero and is wiped when the object goes.
class DES {
public:
    DES();
    ~DES();
    DES(const DES&) = delete;
    DES& operator=(const DES&) = delete;

    // Takes 8 key bytes; the parity bits are ignored and weak keys are accepted.
    void setKey(const void* key);
    // Encrypts 8 bytes from in to out; in and out may be the same block.
    void ecbEncrypt(const void* in, void* out) const;

private:
    std::unique_ptr<uint8_t[]> m_key;
};

// Expands the 7 key bytes (56 bits) to the 8-byte DES form as NTLM does, sets it as the key of des and encrypts the
// 8 bytes from in to out.
void des56(DES& des, const void* key, const void* in, void* out);

}  // namespace NCrypt
