#pragma once

#include <cstddef>

namespace cvn::crypto {

constexpr size_t kDesKeyLength = 8;
constexpr size_t kDesBlockLength = 8;

// Encrypts one 8-byte block with DES in ECB mode under an 8-byte key. The parity bits of the key are ignored and
// weak keys (the all-zero key among them) are accepted. The key schedule is wiped before the call returns.
void desEcbEncrypt(const void* key, const void* in, void* out);

}  // namespace cvn::crypto
