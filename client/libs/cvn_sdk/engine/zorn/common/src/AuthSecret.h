#pragma once

#include "cvn_common/NCrypt/Base64.h"

#include <string.h>

#include <string>

namespace Auth {

// Overwrites a credential before its memory goes back to the allocator.
inline void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// Appends the standard Base64 (with padding) of the bytes.
inline void appendBase64(std::string& out, const void* data, unsigned size) {
    size_t at = out.size();
    out.resize(at + (size_t(size) + 2) / 3 * 4);
    out.resize(at + NCrypt::Base64StdEnc::encode(data, size, out.data() + at, true));
}

}  // namespace Auth
